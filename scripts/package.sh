#!/usr/bin/env bash
# Builds the release packages into build/packages/:
#   korvalest-<version>-windows-x64.zip      the eight bundles, korvalest-host.exe, README, LICENSE, INSTALL.txt
#   korvalest-<version>-windows-x64.msi      the installer of the same files (scripts/make-msi.sh)
#   korvalest-<version>-linux-x86_64.tar.gz  the same for Linux, with install.sh
#   korvalest_<debian version>_amd64.deb     bundles in /usr/lib/vst3, korvalest-host in /usr/bin
# and beside them the modules' debug information (the packaged modules are
# stripped): korvalest-<version>-{linux-x86_64,windows-x64}-debug.tar.xz.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$root/scripts/install-deps.sh"

build linux
build windows
setup_wine

version="$(cat "$root/build/linux/korvalest-version.txt")"
# Debian sorts a pre-release before its release only with a tilde.
debversion="${version/-/\~}"
out="$root/build/packages"
stage="$out/stage"
rm -rf "$out"
mkdir -p "$stage"
# The debug archives are large: xz on both cores.
export XZ_OPT="${XZ_OPT:--T2}"

# strip_keeping_debug <objcopy> <strip> <binary> <debug folder>: moves the
# binary's debug information into <debug folder>/<name>.debug and links it.
strip_keeping_debug() {
  local objcopy="$1" strip="$2" binary="$3" debug_dir="$4"
  local debug="$debug_dir/$(basename "$binary").debug"
  mkdir -p "$debug_dir"
  "$objcopy" --only-keep-debug "$binary" "$debug"
  chmod 0644 "$debug"
  # .comment only names the compiler; hosts and debuggers need neither it nor the symbols.
  "$strip" --strip-unneeded --remove-section=.comment "$binary"
  (cd "$debug_dir" && "$objcopy" --add-gnu-debuglink="$(basename "$debug")" "$binary")
}

# The newest symbol versions the Linux binaries need: the oldest systems they run on.
# newest_version <symbol version prefix> <binary>...
newest_version() {
  local prefix="$1"
  shift
  objdump -T "$@" | grep -o "$prefix[0-9.]*[0-9]" | sed "s/^$prefix//" | sort -Vu | tail -n 1
}

# ---- Linux
linux_name="korvalest-$version-linux-x86_64"
linux="$stage/$linux_name"
linux_debug="$stage/$linux_name-debug"
mkdir -p "$linux"
cp -R "$root"/build/linux/bundles/*.vst3 "$linux/"
cp "$root/build/linux/cli/korvalest-host" "$linux/"
for binary in "$linux"/*.vst3/Contents/x86_64-linux/*.so "$linux/korvalest-host"; do
  strip_keeping_debug objcopy strip "$binary" "$linux_debug"
done
chmod 0644 "$linux"/*.vst3/Contents/x86_64-linux/*.so
glibc="$(newest_version GLIBC_ "$linux"/*.vst3/Contents/x86_64-linux/*.so "$linux/korvalest-host")"
glibcxx="$(newest_version GLIBCXX_ "$linux"/*.vst3/Contents/x86_64-linux/*.so "$linux/korvalest-host")"
# libstdc++'s symbol versions by the GCC release that introduced them.
case "$glibcxx" in
  3.4.33) gcc=" from GCC 14" ;; 3.4.32) gcc=" from GCC 13.2" ;; 3.4.31) gcc=" from GCC 13" ;;
  3.4.30) gcc=" from GCC 12" ;; 3.4.29) gcc=" from GCC 11" ;; 3.4.28) gcc=" from GCC 10" ;;
  3.4.26|3.4.27) gcc=" from GCC 9" ;; *) gcc="" ;;
esac
systems="glibc $glibc or later and libstdc++$gcc or later (GLIBC_$glibc, GLIBCXX_$glibcxx)"
echo "Oldest systems: the Linux modules need $systems"

cp "$root/README.md" "$root/LICENSE" "$linux/"
sed -e "s/@VERSION@/$version/" -e "s/@SYSTEMS@/$systems/" "$root/packaging/INSTALL-linux.txt" > "$linux/INSTALL.txt"
install -m 0755 "$root/packaging/install.sh" "$linux/install.sh"
tar -C "$stage" --owner=0 --group=0 --sort=name -czf "$out/$linux_name.tar.gz" "$linux_name"
tar -C "$stage" --owner=0 --group=0 --sort=name -cJf "$out/$linux_name-debug.tar.xz" "$linux_name-debug"

# ---- Windows: snapshots painted by the Linux build (the same panel code),
# moduleinfo.json written under wine by the Windows korvalest-host from each
# stripped module's own factory.
windows_name="korvalest-$version-windows-x64"
windows="$stage/$windows_name"
windows_debug="$stage/$windows_name-debug"
mkdir -p "$windows"
cp -R "$root"/build/windows/bundles/*.vst3 "$windows/"
cp "$root/build/windows/cli/korvalest-host.exe" "$windows/"
for binary in "$windows"/*.vst3/Contents/x86_64-win/*.vst3 "$windows/korvalest-host.exe"; do
  strip_keeping_debug x86_64-w64-mingw32-objcopy x86_64-w64-mingw32-strip "$binary" "$windows_debug"
done
for bundle in "$windows"/*.vst3; do
  mkdir -p "$bundle/Contents/Resources"
  cp -R "$root/build/linux/bundles/$(basename "$bundle")/Contents/Resources/Snapshots" "$bundle/Contents/Resources/"
done
(cd "$windows" && /usr/lib/wine/wine64 korvalest-host.exe moduleinfo --write ./*.vst3 | tr -d '\r')
cp "$root/README.md" "$root/LICENSE" "$windows/"
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/INSTALL-windows.txt" > "$windows/INSTALL.txt"
(cd "$stage" && zip -q -r -X "$out/$windows_name.zip" "$windows_name")
"$root/scripts/make-msi.sh" "$windows" "$version" "$out/$windows_name.msi"
tar -C "$stage" --owner=0 --group=0 --sort=name -cJf "$out/$windows_name-debug.tar.xz" "$windows_name-debug"

# ---- Debian package, from the stripped Linux files.
deb="$stage/deb"
mkdir -p "$deb/DEBIAN" "$deb/usr/lib/vst3" "$deb/usr/bin" "$deb/usr/share/doc/korvalest" "$deb/usr/share/man/man1"
cp -R "$linux"/*.vst3 "$deb/usr/lib/vst3/"
install -m 0755 "$linux/korvalest-host" "$deb/usr/bin/korvalest-host"
install -m 0644 "$root/packaging/debian/copyright" "$deb/usr/share/doc/korvalest/copyright"
gzip -9n < "$root/README.md" > "$deb/usr/share/doc/korvalest/README.md.gz"
changed="$(git -C "$root" log -1 --format=%cD 2>/dev/null || date -R)"
printf 'korvalest (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Korvalest <support@korvalest.example>  %s\n' \
  "$debversion" "$version" "$changed" | gzip -9n > "$deb/usr/share/doc/korvalest/changelog.gz"
sed "s/@VERSION@/$version/" "$root/packaging/debian/korvalest-host.1" | gzip -9n > "$deb/usr/share/man/man1/korvalest-host.1.gz"
find "$deb" -type d -exec chmod 0755 {} +
find "$deb/usr" -type f ! -path "$deb/usr/bin/*" -exec chmod 0644 {} +

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
shlibs="$stage/shlibdeps"
mkdir -p "$shlibs/debian"
printf 'Source: korvalest\n\nPackage: korvalest\nArchitecture: amd64\n' > "$shlibs/debian/control"
mapfile -t elf_files < <(find "$deb/usr" -type f \( -name '*.so' -o -path '*/usr/bin/*' \))
depends="$(cd "$shlibs" && dpkg-shlibdeps -O "${elf_files[@]/#/-e}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size="$(du -sk --exclude=DEBIAN "$deb" | cut -f1)"
# The description's lines stay within 80 columns.
description_systems="$(printf 'The modules need %s.' "$systems" | fold -s -w 76 | sed 's/ *$//; s/^/ /')"
sed -e "s/@DEBVERSION@/$debversion/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$root/packaging/debian/control.in" |
  SYSTEMS="$description_systems" awk '$0 == " The modules need @SYSTEMS@." { print ENVIRON["SYSTEMS"]; next } { print }' \
  > "$deb/DEBIAN/control"
(cd "$deb" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/korvalest_${debversion}_amd64.deb" >/dev/null

rm -rf "$stage"
echo "Packages in $out:"
(cd "$out" && ls -l --time-style=+ | sed 1d | awk '{print "  " $NF "  (" $5 " bytes)"}')
