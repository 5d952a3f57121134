// One full panel per kind painted through the Linux editor's cairo canvas
// into its off-screen image, as the X11 view does, at scale 1.0 (960 x 580)
// and 2.0 (1920 x 1160, four times the pixels); and the same followed by the
// copy to an X window, answered by the server (needs a display). Targets: the
// busiest panel within 2 ms at 1.0, within 4 ms at 2.0.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "cairo_canvas.h"
#include "content_scale.h"
#include <string>

#include "paint_panel.h"
#include "panel_rig.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <cairo-xlib.h>

namespace korvalest::plugins::bench {
namespace {

// The second argument is the scale in tenths.
double scaleOf(const benchmark::State& state) { return static_cast<double>(state.range(1)) / 10.0; }

void label(benchmark::State& state, ModuleKind kind)
{
    state.SetLabel(std::string(displayName(kind)) + " at " + (state.range(1) == 10 ? "1.0" : "2.0"));
}

void paintInto(cairo_surface_t* image, UtilityPlugin& plugin, EditorState& editorState, double scale)
{
    cairo_t* cr = cairo_create(image);
    {
        CairoCanvas canvas(cr, scale);
        paintPanel(canvas, plugin, editorState);
    }
    cairo_destroy(cr);
    cairo_surface_flush(image);
}

void BM_CairoPaint(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    const double scale = scaleOf(state);
    PanelRig rig(kind);
    EditorState editorState;
    cairo_surface_t* image
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, scaledPanelWidth(scale), scaledPanelHeight(scale));
    for (auto _ : state) {
        paintInto(image, *rig.plugin, editorState, scale);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
    }
    cairo_surface_destroy(image);
    label(state, kind);
}
BENCHMARK(BM_CairoPaint)->ArgsProduct({benchmark::CreateDenseRange(1, 8, 1), {10, 20}})->Unit(benchmark::kMicrosecond);

// A meter update of the busiest panel, as the refresh timer makes it: eight
// FADER BANK meters moved on, then only the live elements painted into the
// view's kept image. Target: within 1 ms at 2.0.
void BM_CairoMeterUpdate(benchmark::State& state)
{
    const double scale = scaleOf(state);
    PanelRig rig(ModuleKind::FaderBank);
    EditorState editorState;
    cairo_surface_t* image
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, scaledPanelWidth(scale), scaledPanelHeight(scale));
    paintInto(image, *rig.plugin, editorState, scale);
    int n = 0;
    for (auto _ : state) {
        moveMeters(*rig.plugin, editorState, ++n);
        cairo_t* cr = cairo_create(image);
        {
            CairoCanvas canvas(cr, scale);
            paintLivePanel(canvas, *rig.plugin, editorState, true);
        }
        cairo_destroy(cr);
        cairo_surface_flush(image);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
    }
    cairo_surface_destroy(image);
    label(state, ModuleKind::FaderBank);
}
BENCHMARK(BM_CairoMeterUpdate)->Args({7, 10})->Args({7, 20})->Unit(benchmark::kMicrosecond);

void BM_CairoPaintAndCopy(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    const double scale = scaleOf(state);
    const int32_t width = scaledPanelWidth(scale), height = scaledPanelHeight(scale);
    // One connection for the whole program: cairo keeps per-connection
    // state, and a connection per run wore out the server's client slots.
    static Display* const display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    cairo_surface_t* target = cairo_xlib_surface_create(display, window, DefaultVisual(display, 0), width, height);
    PanelRig rig(kind);
    EditorState editorState;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    for (auto _ : state) {
        paintInto(image, *rig.plugin, editorState, scale);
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
    label(state, kind);
}
// The X server copies in its own process: wall-clock time is what counts.
// A fixed count: the library's statistics refuse repetitions whose counts
// differ, and a busy server makes them differ.
BENCHMARK(BM_CairoPaintAndCopy)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 8, 1), {10, 20}})
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
} // namespace korvalest::plugins::bench

BENCHMARK_MAIN();
