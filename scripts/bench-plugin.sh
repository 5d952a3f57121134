#!/usr/bin/env bash
# The audio path's cost.
#
#   bash scripts/bench-plugin.sh           block cost through the modules as they
#                                          ship (the linux and windows presets),
#                                          on Linux, then under wine
#   bash scripts/bench-plugin.sh linux     Linux only; "wine" for wine only
#   bash scripts/bench-plugin.sh engines   the Google Benchmark cases of the
#                                          optimised preset (engines at work;
#                                          BM_MeteringCost: each kind with
#                                          metering (second argument 1) within
#                                          5 % of its time without (0), their
#                                          repetitions interleaved)
#
# Block cost targets, every kind at its largest layout, 32- and 64-bit, 32 to
# 2048 frames, 48 and 96 kHz: gains settled at most 2 x memcpy of the output
# bytes in the same run, every gain moving at most 4 x; INPUT, OUTPUT, PLAYER
# and RECORDER at most 2 x memcpy + 0.25 us a block; a parameter change (65
# queues of one point) at most 15 ns. Exits non-zero when a target is missed.
# A second argument picks kinds by name (e.g. "FADER").
set -euo pipefail
source "$(dirname "$0")/lib.sh"
what="${1:-both}"
only="${2:-}"

if [ "$what" = engines ]; then
  cmake --preset bench -S "$root" >/dev/null
  cmake --build "$root/build/bench" -j "$jobs" --target bench_process
  "$root/build/bench/bench/plugin/bench_process" --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true
  exit 0
fi

modules=(KorvalestInput KorvalestOutput KorvalestSumming KorvalestBreakout KorvalestPlayer KorvalestRecorder
  KorvalestFaderBank KorvalestDistributor)

# The modules come from the presets as packaged; the measuring host is built
# beside them with the same compiler and build type.
status=0
if [ "$what" = both ] || [ "$what" = linux ]; then
  cmake --preset linux -S "$root" >/dev/null
  cmake --build "$root/build/linux" -j "$jobs" --target "${modules[@]}" >/dev/null
  cmake -S "$root" -B "$root/build/bench-host-linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DKORVALEST_TESTS=OFF -DKORVALEST_BENCH=ON -DKORVALEST_WERROR=ON >/dev/null
  cmake --build "$root/build/bench-host-linux" -j "$jobs" --target bench_block_cost >/dev/null
  echo "Linux ($(uname -r)), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  "$root/build/bench-host-linux/bench/plugin/bench_block_cost" "$root/build/linux/bundles" $only || status=$?
fi
if [ "$what" = both ] || [ "$what" = wine ]; then
  cmake --preset windows -S "$root" >/dev/null
  cmake --build "$root/build/windows" -j "$jobs" --target "${modules[@]}" >/dev/null
  cmake -S "$root" -B "$root/build/bench-host-windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DKORVALEST_TESTS=OFF -DKORVALEST_BENCH=ON -DKORVALEST_WERROR=ON >/dev/null
  cmake --build "$root/build/bench-host-windows" -j "$jobs" --target bench_block_cost >/dev/null
  setup_wine
  echo "wine ($(/usr/lib/wine/wine64 --version)), load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
  /usr/lib/wine/wine64 "$root/build/bench-host-windows/bench/plugin/bench_block_cost.exe" \
    "Z:$root/build/windows/bundles" $only || status=$?
  echo "load average at end $(cut -d' ' -f1-3 /proc/loadavg)"
fi
exit "$status"
