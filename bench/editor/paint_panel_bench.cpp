// One full paintPanel per kind through the recording canvas (the editor's
// logic without the platform's drawing). Target: the busiest panel within
// 2 ms, so a 100 ms repaint costs at most 2 % of a core.

#include <benchmark/benchmark.h>

#include "../../tests/editor/recording_canvas.h"
#include "paint_panel.h"
#include "panel_rig.h"

namespace korvalest::plugins::bench {
namespace {

void BM_PaintPanel(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    PanelRig rig(kind);
    EditorState editorState;
    test::RecordingCanvas canvas;
    for (auto _ : state) {
        canvas.drawn.clear();
        paintPanel(canvas, *rig.plugin, editorState);
        benchmark::DoNotOptimize(canvas.drawn.data());
    }
    state.counters["primitives"] = static_cast<double>(canvas.drawn.size());
    state.SetLabel(displayName(kind));
}
BENCHMARK(BM_PaintPanel)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace korvalest::plugins::bench

BENCHMARK_MAIN();
