#!/usr/bin/env bash
# Builds the Windows installer from the files of the Windows zip.
# usage: make-msi.sh <folder> <version> <output.msi>
#   <folder>   the eight .vst3 bundles, korvalest-host.exe and LICENSE
#   <version>  the product's version, e.g. 0.1.0-beta.1
# The package installs the bundles into [CommonFiles64Folder]VST3\ and
# korvalest-host.exe, LICENSE.txt and README.txt into
# [ProgramFiles64Folder]Korvalest\ (packaging/korvalest.wxs; the bundles'
# components are listed by msi-bundles.py).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 3 ] || { echo "usage: make-msi.sh <folder> <version> <output.msi>" >&2; exit 2; }
folder="$1" version="$2" output="$3"

# Windows Installer compares three numbers (at most 255.255.65535); the
# pre-release tag stays in the product's name and comments.
numbers="${version%%-*}"
IFS=. read -r major minor patch <<<"$numbers"
if ! [[ "$numbers" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || [ "$major" -gt 255 ] || [ "$minor" -gt 255 ] ||
  [ "$patch" -gt 65535 ]; then
  echo "make-msi.sh: version $version is not a Windows Installer version (three numbers, at most 255.255.65535)" >&2
  exit 1
fi

stage="$(mktemp -d /tmp/korvalest-msi.XXXXXX)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/files"
cp -R "$folder"/*.vst3 "$stage/files/"
cp "$folder/korvalest-host.exe" "$stage/files/"
sed -e 's/$/\r/' "$folder/LICENSE" > "$stage/files/LICENSE.txt"
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/README-windows-installer.txt" > "$stage/files/README.txt"

python3 "$root/scripts/msi-bundles.py" "$stage/files" > "$stage/bundles.wxs"

# wixl finds the sources by relative paths only.
output="$(realpath -m "$output")"
cp "$root/packaging/korvalest.wxs" "$stage/"
(cd "$stage" && wixl -a x64 -D Version="$numbers" -D FullVersion="$version" \
  -D SourceDir=files -D Win64=yes -o "$output" korvalest.wxs bundles.wxs)

# wixl leaves out IncludeMaximum: the row that finds older products must also
# find one of the same numbers, or a pre-release and its release would both stay.
# Attributes 768: IncludeMinimum (256) and IncludeMaximum (512).
upgrade_code="$(msiinfo export "$output" Property | sed -n 's/^UpgradeCode\t\(.*\)\r\?$/\1/p' | tr -d '\r')"
msibuild "$output" \
  -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'KORVALEST_OLDER_FOUND'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '0.0.0', '$numbers', 768, 'KORVALEST_OLDER_FOUND')"
