#!/bin/sh
# Copies of a real bundle for the moduleinfo refusals: one whose class claims
# version 9.9.9 in its file, one whose class names no vendor (where a host
# reads the factory's), one without snapshots.
# usage: moduleinfo_copies.sh <bundle> <copy> <korvalest-host>
set -eu
bundle=$1 copy=$2 host=$3
rm -rf "$copy" "$copy-novendor" "$copy-nosnap"
mkdir -p "$(dirname "$copy")"
cp -r "$bundle" "$copy"
cp -r "$bundle" "$copy-novendor"
cp -r "$bundle" "$copy-nosnap"
rm -r "$copy-nosnap/Contents/Resources/Snapshots"
"$host" moduleinfo --write "$copy-nosnap" >/dev/null
# The class record is indented three levels deeper than the module's version.
sed -i 's/^      "Version": "[^"]*",$/      "Version": "9.9.9",/' "$copy/Contents/Resources/moduleinfo.json"
grep -q '^      "Version": "9.9.9",$' "$copy/Contents/Resources/moduleinfo.json"
sed -i 's/^      "Vendor": "[^"]*",$/      "Vendor": "",/' "$copy-novendor/Contents/Resources/moduleinfo.json"
grep -q '^      "Vendor": "",$' "$copy-novendor/Contents/Resources/moduleinfo.json"
