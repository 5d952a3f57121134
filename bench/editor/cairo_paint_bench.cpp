// One full panel per kind painted through the Linux editor's cairo canvas
// into its 960 x 580 off-screen image, as the X11 view does before copying
// the image to its window. Target: the busiest panel within 2 ms.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "cairo_canvas.h"
#include "geometry.h"
#include "paint_panel.h"
#include "panel_rig.h"

namespace korvalest::plugins::bench {
namespace {

void BM_CairoPaint(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    PanelRig rig(kind);
    EditorState editorState;
    cairo_surface_t* image
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, geometry::kEditorWidth, geometry::kEditorHeight);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(image);
        {
            CairoCanvas canvas(cr);
            paintPanel(canvas, *rig.plugin, editorState);
        }
        cairo_destroy(cr);
        cairo_surface_flush(image);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
    }
    cairo_surface_destroy(image);
    state.SetLabel(displayName(kind));
}
BENCHMARK(BM_CairoPaint)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace korvalest::plugins::bench

BENCHMARK_MAIN();
