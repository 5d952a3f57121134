#!/usr/bin/env bash
# The editor's paint cost: paintPanel of every kind through the recording
# canvas and through cairo (Linux, optimised), then full GDI paints under wine;
# cairo and GDI at display scale 1.0 and 2.0. Targets: the busiest panel
# paints within 2 ms at 1.0 (2 % of a core at one paint every 100 ms) and
# within 4 ms at 2.0 (four times the pixels); a FADER BANK meter update at 2.0
# within 1 ms on Linux and 2 ms under wine; an open editor with moving meters
# within 2 % of a core.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cmake --preset bench -S "$root" >/dev/null
cmake --build "$root/build/bench" -j "$jobs" --target bench_paint_panel
"$root/build/bench/bench/editor/bench_paint_panel" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_display_aggregates_only=false "$@"

# The Linux editor's drawing: cairo into the view's off-screen image, then
# with the copy to a window on Xvfb (a screen that holds the panel at 2.0).
cmake --build "$root/build/bench" -j "$jobs" --target bench_cairo_paint
xvfb-run -a -s "-screen 0 2000x1200x24" "$root/build/bench/bench/editor/bench_cairo_paint" --benchmark_min_time=0.2 \
  --benchmark_repetitions=5 --benchmark_display_aggregates_only=false "$@"

# An open FADER BANK editor with every meter moving, for 10 s, five times:
# the processor time of the thread its refresh timer runs on. Target: 2 % of
# a core.
cmake --build "$root/build/bench" -j "$jobs" --target bench_editor_cpu
xvfb-run -a -s "-screen 0 2000x1200x24" "$root/build/bench/bench/editor/bench_editor_cpu"

# The Windows side: an optimised cross build of the GDI timer only.
cmake -S "$root" -B "$root/build/windows-bench" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DKORVALEST_TESTS=OFF -DKORVALEST_BENCH=ON >/dev/null
cmake --build "$root/build/windows-bench" -j "$jobs" --target bench_gdi_paint
setup_wine
xvfb-run -a /usr/lib/wine/wine64 "$root/build/windows-bench/bench/editor/bench_gdi_paint.exe"
