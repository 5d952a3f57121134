#!/usr/bin/env bash
# Records one take past the real 4 GiB limit of a WAV file and checks that the
# two files hold the input frame for frame. Writes about 4.3 GB into a
# temporary folder (or $1) and removes it afterwards.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build linux >/dev/null
folder="${1:-$(mktemp -d)}"
mkdir -p "$folder"
trap 'rm -f "$folder/long.wav" "$folder/long-take1.wav"' EXIT
"$root/build/linux/tests/audiofile/split_at_limit" "$folder"
echo "sox reads the full file as: $(sox --i -s "$folder/long.wav") samples per channel"
