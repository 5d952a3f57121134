#!/usr/bin/env bash
# Install tests of the packages that scripts/package.sh built in build/packages:
# the Debian package unpacked into a temporary root, its bundles loaded by
# korvalest-host and checked by lintian; the tarball's install.sh into a
# temporary HOME and back out, with its refusals; the zip unpacked into the
# wine prefix's Common Files\VST3 and every bundle loaded there by
# korvalest-host.exe; the MSI's tables read back with msiinfo, then under wine
# installed, upgraded, refused as a downgrade and uninstalled. Every
# moduleinfo.json is compared with its module's factory.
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

echo "=== Windows installer: its tables"
msi="$out/korvalest-$version-windows-x64.msi"
[ -f "$msi" ] || fail "no MSI in $out (run scripts/package.sh)"
numbers="${version%%-*}"
IFS=. read -r major minor patch <<<"$numbers"
bumped="$major.$minor.$((patch + 1))"
"$root/scripts/make-msi.sh" "$zipped" "$bumped" "$tmp/bumped.msi"
# table <msi> <name>: the table's rows, without its three header lines.
table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
# The folder every file installs into, from the Directory, Component and File tables.
installed_paths() {
  table "$1" Directory > "$tmp/directory"
  table "$1" Component > "$tmp/component"
  table "$1" File > "$tmp/file"
  awk -F '\t' '
    FILENAME ~ /directory$/ { n = split($3, part, "|"); parent[$1] = $2; name[$1] = part[n]; next }
    FILENAME ~ /component$/ { dir[$1] = $3; next }
    { n = split($3, f, "|"); d = dir[$2]; path = f[n]
      while (d != "TARGETDIR") {
        if (d == "CommonFiles64Folder") { path = "Common Files/" path; break }
        if (d == "ProgramFiles64Folder") { path = "Program Files/" path; break }
        if (name[d] != ".") path = name[d] "/" path
        d = parent[d]
      }
      print path }' "$tmp/directory" "$tmp/component" "$tmp/file" | LC_ALL=C sort
}
expected="$( (cd "$zipped" && find ./*.vst3 -type f | sed 's|^\./|Common Files/VST3/|'
  printf 'Program Files/Korvalest/%s\n' korvalest-host.exe LICENSE.txt README.txt) | LC_ALL=C sort)"
[ "$(installed_paths "$msi")" = "$expected" ] || {
  diff <(installed_paths "$msi") <(printf '%s\n' "$expected") >&2; fail "the MSI's files are not the zip's"; }
# Every component is a 64-bit one with a GUID of its own, the same in every
# version: one for each file, and one that creates (and so removes) each
# folder holding no file.
components="$(table "$msi" Component)"
[ "$(printf '%s\n' "$components" | awk -F '\t' 'length($2) != 38 || $2 !~ /^\{[0-9A-F-]+\}$/ || $4 != 256' | wc -l)" -eq 0 ] ||
  fail "a component is not a 64-bit one with a GUID"
[ "$(printf '%s\n' "$components" | cut -f2 | sort -u | wc -l)" -eq "$(printf '%s\n' "$components" | wc -l)" ] ||
  fail "two components share a GUID"
[ "$(printf '%s\n' "$components" | awk -F '\t' '$6 != ""' | wc -l)" -eq "$(table "$msi" File | wc -l)" ] ||
  fail "not one component for each file"
[ "$(printf '%s\n' "$components" | awk -F '\t' '$6 == "" { print $3 "\t" $1 }' | LC_ALL=C sort)" = \
  "$(table "$msi" CreateFolder | LC_ALL=C sort)" ] || fail "a component without a file creates no folder"
[ "$(printf '%s\n' "$components" | cut -f1,2 | sort)" = "$(table "$tmp/bumped.msi" Component | cut -f1,2 | sort)" ] ||
  fail "the components' GUIDs change with the version"
property() { table "$1" Property | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }
[ "$(property "$msi" Manufacturer)" = Korvalest ] || fail "Manufacturer"
[ "$(property "$msi" ProductVersion)" = "$numbers" ] || fail "ProductVersion is not $numbers"
[ "$(property "$msi" ProductName)" = "Korvalest utility plug-ins $version" ] || fail "ProductName"
# Windows (not wine) keeps a file changed since it was made unless told to replace every file.
[ "$(property "$msi" REINSTALLMODE)" = amus ] || fail "REINSTALLMODE does not replace every file"
[ "$(property "$msi" UpgradeCode)" = "$(property "$tmp/bumped.msi" UpgradeCode)" ] || fail "the upgrade code changes"
[ "$(property "$msi" ProductCode)" != "$(property "$tmp/bumped.msi" ProductCode)" ] ||
  fail "two versions share a product code"
# Older and same-numbers products are removed first; a newer one is only detected, and refuses.
upgrade_code="$(property "$msi" UpgradeCode)"
[ "$(table "$msi" Upgrade | LC_ALL=C sort)" = "$(printf '%s\t0.0.0\t%s\t\t768\t\tKORVALEST_OLDER_FOUND\n%s\t%s\t\t\t2\t\tKORVALEST_NEWER_FOUND\n' \
  "$upgrade_code" "$numbers" "$upgrade_code" "$numbers" | LC_ALL=C sort)" ] || { table "$msi" Upgrade >&2; fail "Upgrade table"; }
table "$msi" LaunchCondition | grep -q '^NOT KORVALEST_NEWER_FOUND	A newer version' || fail "no refusal of a downgrade"
table "$msi" InstallExecuteSequence | grep -q '^RemoveExistingProducts	' || fail "RemoveExistingProducts is not scheduled"
ok "MSI tables: $(table "$msi" File | wc -l) files in their components under Common Files\\VST3 and Program Files\\Korvalest, upgrade rows for $numbers"

echo "=== Windows installer under wine"
drive="$WINEPREFIX/drive_c"
programs="$drive/Program Files/Korvalest"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# msiexec <msi action> <msi> <log>: the exit status of a quiet run.
msiexec() {
  local status=0
  /usr/lib/wine/wine64 msiexec "$1" "$(windows_path "$2")" /qn /l*v "$(windows_path "$3")" || status=$?
  return "$status"
}
# The products in Installed apps, as "{product code} name=version" lines (the
# registry is written out when the wine server stops).
installed_entries() {
  /usr/lib/wine/wineserver -w
  awk 'function flush() { if (name ~ /^Korvalest/) print code " " name "=" v; name = ""; v = "" }
       function value(line) { sub(/^"[A-Za-z]*"="/, "", line); sub(/"$/, "", line); return line }
       /^\[/ { flush(); key = /^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\\{/
               code = $1; sub(/^.*\\\\/, "", code); sub(/\]$/, "", code); next }
       key && /^"DisplayName"=/ { name = value($0) }
       key && /^"DisplayVersion"=/ { v = value($0) }
       END { flush() }' \
    "$WINEPREFIX/system.reg" | LC_ALL=C sort
}
installed_products() { installed_entries | cut -d' ' -f2-; }
# What an earlier, failed run left installed goes first.
for code in $(installed_entries | cut -d' ' -f1); do
  /usr/lib/wine/wine64 msiexec /x "$code" /qn || fail "cannot uninstall $code, left by an earlier run"
done
rm -rf "$common" "$programs"
mkdir -p "$common/Other Vendor.vst3/Contents/x86_64-win" "$common/My takes"
echo "not ours" > "$common/Other Vendor.vst3/Contents/x86_64-win/Other Vendor.vst3"
echo "a take" > "$common/My takes/song-take1.wav"
theirs="$(tree_of "$common")"
# Bundles of ours copied by hand from the zip, one of them since changed: the
# installer takes them over.
cp -R "$zipped"/*.vst3 "$common/"
echo '{ "stale": true }' > "$common/KorvalestPlayer.vst3/Contents/Resources/moduleinfo.json"
touch -d '+1 day' "$common/KorvalestPlayer.vst3/Contents/Resources/moduleinfo.json"
msiexec /i "$msi" "$tmp/install.log" || fail "msiexec /i: status $?"
# same_as_zip: the installed bundles and program are exactly the zip's.
same_as_zip() {
  local b
  for b in "$zipped"/*.vst3; do diff -r "$b" "$common/$(basename "$b")" >&2 || fail "$1: $(basename "$b") differs from the zip's"; done
  cmp -s "$zipped/korvalest-host.exe" "$programs/korvalest-host.exe" || fail "$1: korvalest-host.exe"
  [ -f "$programs/LICENSE.txt" ] || fail "$1: no LICENSE.txt"
}
same_as_zip "install"
installed=("$common"/Korvalest*.vst3)
expect_eight "${#installed[@]}" "Common Files\\VST3 after the install"
installed_exe="C:\\Program Files\\Korvalest\\korvalest-host.exe"
[ "$(/usr/lib/wine/wine64 "$installed_exe" --version | tr -d '\r')" = "korvalest-host $version" ] ||
  fail "the installed korvalest-host.exe --version"
classes="$(/usr/lib/wine/wine64 "$installed_exe" info "${windows_bundles[@]}" | tr -d '\r' | grep -c '^Class 0')"
expect_eight "$classes" "the installed korvalest-host.exe info"
# Without --bundles, the installed program finds the installed bundles.
/usr/lib/wine/wine64 "$installed_exe" take --dest "$(windows_path "$tmp/msi-take.wav")" | tr -d '\r' | grep -q '^Frames: ' ||
  fail "no take with the installed PLAYER and RECORDER"
[ "$(installed_products)" = "Korvalest utility plug-ins $version=$numbers" ] || fail "installed: $(installed_products)"
ok "installed: 8 bundles in Common Files\\VST3 (those copied by hand replaced), they load, korvalest-host.exe reports $version and records a take"

if [ "$numbers" != "$version" ]; then
  # The release of the same numbers replaces its pre-release.
  "$root/scripts/make-msi.sh" "$zipped" "$numbers" "$tmp/release.msi"
  msiexec /i "$tmp/release.msi" "$tmp/release.log" || fail "the release over its pre-release: status $?"
  [ "$(installed_products)" = "Korvalest utility plug-ins $numbers=$numbers" ] || fail "after the release: $(installed_products)"
  ok "the release $numbers replaced the pre-release $version"
fi
msiexec /i "$tmp/bumped.msi" "$tmp/upgrade.log" || fail "upgrade to $bumped: status $?"
[ "$(installed_products)" = "Korvalest utility plug-ins $bumped=$bumped" ] || fail "after the upgrade: $(installed_products)"
grep -q "plug-ins $bumped for 64-bit Windows" "$programs/README.txt" || fail "the upgrade left the old README.txt"
same_as_zip "upgrade"
ok "$bumped upgraded in place: one product installed, its files present"

before="$(tree_of "$drive/Program Files")"
status=0
msiexec /i "$msi" "$tmp/downgrade.log" || status=$?
# ERROR_INSTALL_FAILURE (1603) as an exit status; wine's msiexec shows the
# launch condition's message (checked in the tables above) only with a UI.
[ "$status" -eq $((1603 % 256)) ] || fail "$version over $bumped: status $status, not 1603"
grep -q "^Property(S): KORVALEST_NEWER_FOUND = {" "$tmp/downgrade.log" || fail "the downgrade did not find the newer product"
[ "$(tree_of "$drive/Program Files")" = "$before" ] || fail "the refused downgrade changed files"
[ "$(installed_products)" = "Korvalest utility plug-ins $bumped=$bumped" ] || fail "after the refusal: $(installed_products)"
ok "$version over $bumped refused (1603), nothing changed"

msiexec /x "$tmp/bumped.msi" "$tmp/uninstall.log" || fail "msiexec /x: status $?"
[ "$(tree_of "$common")" = "$theirs" ] || fail "uninstall left: $(cd "$common" && find . | LC_ALL=C sort | tr '\n' ' ')"
[ ! -e "$programs" ] || fail "uninstall left $programs"
[ -z "$(installed_products)" ] || fail "still installed: $(installed_products)"
ok "uninstalled: exactly its own files removed, another vendor's bundle and a take folder untouched"
rm -rf "$common"
echo "All install tests passed"
