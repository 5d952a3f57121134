#!/usr/bin/env bash
# Builds every bundle for Linux and Windows and records one take with each
# platform's modules: a KORVALEST PLAYER plays the embedded test signal against
# a running host transport and drives a KORVALEST RECORDER through its audio
# output and its sync messages. sox then reads each take back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$root/scripts/install-deps.sh"

build linux
build windows

takes="$root/build/takes"
mkdir -p "$takes"

echo "=== Linux modules: korvalest-host take"
linux_take=$("$root/build/linux/cli/korvalest-host" take --dest "$takes/linux.wav" | tee /dev/stderr |
  sed -n 's/^Take: //p')

echo "=== Windows modules under wine: korvalest-host.exe take"
setup_wine
windows_take=$(cd "$root/build/windows" &&
  /usr/lib/wine/wine64 cli/korvalest-host.exe take --bundles bundles --dest "Z:$takes/windows.wav" |
  tr -d '\r' | tee /dev/stderr | sed -n 's/^Take: Z://p')

for take in "$linux_take" "$windows_take"; do
  echo "=== sox reads $take"
  soxi -V1 "$take"
done
echo "Takes are in $takes; every run adds the next numbered take and never overwrites one."
