#!/usr/bin/env bash
# Builds the optimised preset and measures resident memory per instance of
# every kind through its module (each kind in fresh processes, five runs).
# Targets (64-bit, 512 frames, default layout): INPUT and OUTPUT at most
# 256 KiB; SUMMING, BREAKOUT, DISTRIBUTOR and FADER BANK at most 1 MiB; PLAYER
# without a clip and RECORDER without a destination at most 512 KiB.
# Exits non-zero when a target is missed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cmake --preset bench -S "$root" >/dev/null
cmake --build "$root/build/bench" -j "$jobs" --target bench_memory
"$root/build/bench/bench/plugin/bench_memory"
