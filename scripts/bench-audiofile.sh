#!/usr/bin/env bash
# Builds the bench preset and runs the audio file engine benchmarks: "load"
# (WAV loading against libsndfile, each load in its own process, then a clip's
# rate conversion against sox), "convert" (that conversion alone), "recorder",
# or all of them when no name is given; further arguments go to the recorder's
# Google Benchmark. They write large temporary files under the temp directory
# and delete them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
what="all"
case "${1:-}" in load|convert|recorder) what="$1"; shift ;; esac
dir="${KORVALEST_BENCH_DIR:-$root/build/bench}"
cmake --preset bench -S "$root" -B "$dir" ${KORVALEST_BENCH_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir" -j "$jobs" --target audiofile_bench_load audiofile_bench_convert audiofile_bench_recorder
if [ "$what" = all ] || [ "$what" = load ]; then
  "$dir/bench/audiofile/audiofile_bench_load" ${KORVALEST_LOAD_RUNS:+--runs "$KORVALEST_LOAD_RUNS"}
fi
if [ "$what" != recorder ]; then "$dir/bench/audiofile/audiofile_bench_convert"; fi
if [ "$what" = all ] || [ "$what" = recorder ]; then "$dir/bench/audiofile/audiofile_bench_recorder" "$@"; fi
