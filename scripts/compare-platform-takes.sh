#!/usr/bin/env bash
# Records a take of the same input with the Linux modules and, under wine,
# with the Windows modules, and holds the two to each other: the same frames,
# bit for bit, also where the PLAYER converts its clip to another rate.
# Needs the linux and windows presets built.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
setup_wine

out="$root/build/compare-takes"
rm -rf "$out"
mkdir -p "$out"
linux_host="$root/build/linux/cli/korvalest-host"
"$linux_host" test-signal "$out/input.wav"

for args in "" "--double --rate 96000 --block 333" "--rate 44100 --block 1000" "--rate 47999"; do
  rm -f "$out"/linux*.wav "$out"/windows*.wav
  echo "--- take ${args:-(defaults)}"
  # shellcheck disable=SC2086
  "$linux_host" take --input "$out/input.wav" --dest "$out/linux.wav" $args
  # shellcheck disable=SC2086
  (cd "$root/build/windows" && /usr/lib/wine/wine64 cli/korvalest-host.exe take --bundles bundles \
    --input "Z:$out/input.wav" --dest "Z:$out/windows.wav" $args)
  "$root/build/linux/tests/take/take_compare" "$out/linux.wav" "$out/windows.wav" 0
done
