// One full panel per kind painted through the Linux editor's cairo canvas
// into its 960 x 580 off-screen image, as the X11 view does; and the same
// followed by the copy to an X window, answered by the server (needs a
// display). Target: the busiest panel within 2 ms.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "cairo_canvas.h"
#include "geometry.h"
#include "paint_panel.h"
#include "panel_rig.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <cairo-xlib.h>

namespace korvalest::plugins::bench {
namespace {

void paintInto(cairo_surface_t* image, UtilityPlugin& plugin, EditorState& editorState)
{
    cairo_t* cr = cairo_create(image);
    {
        CairoCanvas canvas(cr);
        paintPanel(canvas, plugin, editorState);
    }
    cairo_destroy(cr);
    cairo_surface_flush(image);
}

void BM_CairoPaint(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    PanelRig rig(kind);
    EditorState editorState;
    cairo_surface_t* image
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, geometry::kEditorWidth, geometry::kEditorHeight);
    for (auto _ : state) {
        paintInto(image, *rig.plugin, editorState);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
    }
    cairo_surface_destroy(image);
    state.SetLabel(displayName(kind));
}
BENCHMARK(BM_CairoPaint)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

void BM_CairoPaintAndCopy(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, geometry::kEditorWidth,
                                              geometry::kEditorHeight, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    cairo_surface_t* target = cairo_xlib_surface_create(display, window, DefaultVisual(display, 0),
                                                        geometry::kEditorWidth, geometry::kEditorHeight);
    PanelRig rig(kind);
    EditorState editorState;
    cairo_surface_t* image
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, geometry::kEditorWidth, geometry::kEditorHeight);
    for (auto _ : state) {
        paintInto(image, *rig.plugin, editorState);
        cairo_t* out = cairo_create(target);
        cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(out, image, 0, 0);
        cairo_paint(out);
        cairo_destroy(out);
        cairo_surface_flush(target);
        XSync(display, False);
    }
    cairo_surface_destroy(image);
    cairo_surface_destroy(target);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    state.SetLabel(displayName(kind));
}
// The X server copies in its own process: wall-clock time is what counts.
BENCHMARK(BM_CairoPaintAndCopy)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace korvalest::plugins::bench

BENCHMARK_MAIN();
