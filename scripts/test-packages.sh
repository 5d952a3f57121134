#!/usr/bin/env bash
# Install tests of the packages that scripts/package.sh built in build/packages:
# the Debian package unpacked into a temporary root, its bundles loaded by
# korvalest-host and checked by lintian; the tarball's install.sh into a
# temporary HOME and back out, with its refusals; the zip unpacked into the
# wine prefix's Common Files\VST3 and every bundle loaded there by
# korvalest-host.exe. Every moduleinfo.json is compared with its module's factory.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

out="$root/build/packages"
version="$(cat "$root/build/linux/korvalest-version.txt")"
tmp="$(mktemp -d /tmp/korvalest-install-test.XXXXXX)"
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 0755 "$tmp"

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
# A listing of everything under a folder, to show that nothing changed.
tree_of() { (cd "$1" && find . -printf '%p %s %m\n' | LC_ALL=C sort | md5sum); }
expect_eight() { [ "$1" -eq 8 ] || fail "$2: $1 bundles, not 8"; }
not_debug() {
  for f in "$@"; do
    if objdump -h "$f" | grep -q '\.debug_info'; then fail "$f carries debug information"; fi
  done
}

echo "=== Debian package"
deb=("$out"/korvalest_*_amd64.deb)
[ -f "${deb[0]}" ] || fail "no Debian package in $out (run scripts/package.sh)"
dpkg-deb -x "${deb[0]}" "$tmp/root"
host="$tmp/root/usr/bin/korvalest-host"
bundles=("$tmp/root/usr/lib/vst3"/*.vst3)
expect_eight "${#bundles[@]}" "/usr/lib/vst3"
[ "$("$host" --version)" = "korvalest-host $version" ] || fail "korvalest-host --version"
classes="$("$host" info "${bundles[@]}" | grep -c '^Class 0')"
expect_eight "$classes" "korvalest-host info"
"$host" moduleinfo --check "${bundles[@]}" >/dev/null
not_debug "$host" "$tmp/root"/usr/lib/vst3/*.vst3/Contents/x86_64-linux/*.so
"$host" take --bundles "$tmp/root/usr/lib/vst3" --dest "$tmp/deb-take.wav" | grep -q '^Frames: ' ||
  fail "no take with the packaged PLAYER and RECORDER"
dpkg-deb -f "${deb[0]}" Depends | grep -q 'libc6 (>= ' || fail "Depends has no libc6 version"
[ "$(dpkg-deb -f "${deb[0]}" Recommends)" = zenity ] || fail "zenity is not recommended"
ok "unpacked: 8 bundles load, each moduleinfo.json matches its factory, binaries stripped, a take recorded"
lintian --fail-on error "${deb[0]}" || fail "lintian reports an error"
ok "lintian: no error"

echo "=== Tarball and install.sh"
tar -xzf "$out/korvalest-$version-linux-x86_64.tar.gz" -C "$tmp"
pkg="$tmp/korvalest-$version-linux-x86_64"
for f in README.md LICENSE INSTALL.txt install.sh korvalest-host; do [ -e "$pkg/$f" ] || fail "tarball lacks $f"; done
home="$tmp/home"
mkdir -p "$home/.vst3/Other.vst3"
echo "a note" > "$home/.vst3/notes.txt"
HOME="$home" "$pkg/install.sh"
installed=("$home"/.vst3/Korvalest*.vst3)
expect_eight "${#installed[@]}" "~/.vst3"
"$pkg/korvalest-host" moduleinfo --check "${installed[@]}" >/dev/null
"$pkg/korvalest-host" take --dest "$tmp/tarball-take.wav" | grep -q '^Frames: ' ||
  fail "no take with the bundles beside the tarball's korvalest-host"
HOME="$home" "$pkg/install.sh" >/dev/null   # again, over its own install
# A file the user put into one of our bundles is not ours to delete.
echo "mine" > "$home/.vst3/KorvalestPlayer.vst3/Contents/Resources/user-notes.txt"
HOME="$home" "$pkg/install.sh" --uninstall
left="$(cd "$home/.vst3" && find . | LC_ALL=C sort | tr '\n' ' ')"
[ "$left" = ". ./KorvalestPlayer.vst3 ./KorvalestPlayer.vst3/Contents ./KorvalestPlayer.vst3/Contents/Resources ./KorvalestPlayer.vst3/Contents/Resources/user-notes.txt ./Other.vst3 ./notes.txt " ] ||
  fail "uninstall left: $left"
ok "install into ~/.vst3, reinstall, uninstall: exactly its own files removed"

# refuses <name> <HOME> [runner...]: install.sh exits 1 with one line and changes nothing.
refuses() {
  local name="$1" home="$2"
  shift 2
  local before status=0 message
  before="$(tree_of "$home")"
  message="$(HOME="$home" "$@" "$pkg/install.sh" 2>&1)" || status=$?
  [ "$status" -eq 1 ] || fail "$name: status $status"
  [ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] || fail "$name: more than one line: $message"
  [ "$(tree_of "$home")" = "$before" ] || fail "$name: the target changed"
  ok "$name refused: $message"
}
foreign="$tmp/foreign"
mkdir -p "$foreign/.vst3/KorvalestInput.vst3/Contents/Resources"
printf '{\n  "Name": "KorvalestInput",\n  "Factory Info": { "Vendor": "Someone Else" }\n}\n' \
  > "$foreign/.vst3/KorvalestInput.vst3/Contents/Resources/moduleinfo.json"
refuses "another vendor's bundle of the same name" "$foreign"
unknown="$tmp/unknown"
mkdir -p "$unknown/.vst3/KorvalestRecorder.vst3/Contents/x86_64-linux"
refuses "a bundle of the same name without moduleinfo.json" "$unknown"
locked="$tmp/locked"
mkdir -p "$locked/.vst3"
if [ "$(id -u)" -eq 0 ]; then
  # root writes anywhere: run install.sh as nobody on a folder nobody cannot write.
  refuses "a target it cannot write" "$locked" setpriv --reuid=nobody --regid=nogroup --clear-groups
else
  chmod 0555 "$locked/.vst3"
  refuses "a target it cannot write" "$locked"
fi

echo "=== Zip under wine"
setup_wine
unzip -q "$out/korvalest-$version-windows-x64.zip" -d "$tmp/zip"
zipped="$tmp/zip/korvalest-$version-windows-x64"
for f in README.md LICENSE INSTALL.txt korvalest-host.exe; do [ -e "$zipped/$f" ] || fail "zip lacks $f"; done
common="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
rm -rf "$common"
mkdir -p "$common"
cp -R "$zipped"/*.vst3 "$common/"
windows_bundles=()
for b in "$common"/*.vst3; do windows_bundles+=("C:\\Program Files\\Common Files\\VST3\\$(basename "$b")"); done
expect_eight "${#windows_bundles[@]}" "Common Files\\VST3"
exe="$zipped/korvalest-host.exe"
classes="$(/usr/lib/wine/wine64 "$exe" info "${windows_bundles[@]}" | tr -d '\r' | grep -c '^Class 0')"
expect_eight "$classes" "korvalest-host.exe info"
/usr/lib/wine/wine64 "$exe" moduleinfo --check "${windows_bundles[@]}" >/dev/null
not_debug "$exe" "$common"/*.vst3/Contents/x86_64-win/*.vst3
# The version resource Explorer shows (UTF-16 strings of the VERSIONINFO block).
for f in "$exe" "$common"/*.vst3/Contents/x86_64-win/*.vst3; do
  strings -e l "$f" | grep -qx "$version" || fail "$f has no version resource with $version"
done
ok "8 bundles from Common Files\\VST3 load under wine, moduleinfo.json matches, version resources carry $version"
rm -rf "$common"
echo "All install tests passed"
