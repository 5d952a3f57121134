// One full GDI paint per kind, as WM_PAINT does it: the view's kept off-screen
// surface, paintPanel through the GDI canvas, one block transfer to the
// window (here a memory surface standing in for it). Runs under wine (xvfb);
// prints the median and worst of 5 runs of 40 paints, and what making the
// surface costs the first paint of a window.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "gdi_canvas.h"
#include "paint_buffer.h"
#include "paint_panel.h"
#include "panel_rig.h"

using namespace korvalest::plugins;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void paintOnce(PaintBuffer& buffer, HDC window, UtilityPlugin& plugin, EditorState& state)
{
    if (HDC surface = buffer.surface(window)) {
        {
            GdiCanvas canvas(surface);
            paintPanel(canvas, plugin, state);
        }
        buffer.copyTo(window);
    }
}

} // namespace

int main()
{
    constexpr int kRuns = 5;
    constexpr int kPaints = 40;
    HDC screen = GetDC(nullptr);
    HDC window = CreateCompatibleDC(screen);
    HBITMAP windowBitmap = CreateCompatibleBitmap(screen, 960, 580);
    HGDIOBJ windowPrevious = SelectObject(window, windowBitmap);
    std::printf("%-24s %12s %12s\n", "kind", "median ms", "worst ms");
    for (ModuleKind kind : bench::kAllKinds) {
        bench::PanelRig rig(kind);
        EditorState state;
        PaintBuffer buffer(960, 580);
        std::vector<double> perPaint;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            for (int i = 0; i < kPaints; ++i)
                paintOnce(buffer, window, *rig.plugin, state);
            GdiFlush();
            perPaint.push_back(millisecondsSince(start) / kPaints);
        }
        std::sort(perPaint.begin(), perPaint.end());
        std::printf("%-24s %12.3f %12.3f\n", displayName(kind), perPaint[kRuns / 2], perPaint.back());
    }
    // A window's first paint also makes the surface.
    std::vector<double> making;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < kPaints; ++i) {
            PaintBuffer buffer(960, 580);
            buffer.surface(window);
        }
        GdiFlush();
        making.push_back(millisecondsSince(start) / kPaints);
    }
    std::sort(making.begin(), making.end());
    std::printf("%-24s %12.3f %12.3f\n", "(making the surface)", making[kRuns / 2], making.back());
    SelectObject(window, windowPrevious);
    DeleteObject(windowBitmap);
    DeleteDC(window);
    ReleaseDC(nullptr, screen);
    return 0;
}
