// One full GDI paint per kind at scale 1.0 and 2.0, as WM_PAINT does it: the
// view's kept off-screen surface and fonts, paintPanel through the GDI canvas
// (boxes written into the surface's pixels), one block transfer to the window
// (here a memory surface standing in for it). Targets: the busiest panel
// within 2 ms at 1.0, within 4 ms at 2.0. Runs under wine (xvfb);
// prints the median and worst of 5 runs of 200 paints, as elapsed time and as
// the painting thread's own processor time (which a busy machine's other
// processes do not inflate; counted by the system in coarse ticks, hence the
// long runs), and what a fresh surface for every paint would add.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "content_scale.h"
#include "gdi_canvas.h"
#include "paint_buffer.h"
#include "live_meters.h"
#include "paint_panel.h"
#include "panel_rig.h"

using namespace korvalest::plugins;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User and kernel time of the calling thread.
double threadMilliseconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4; // 100 ns units
}

void paintOnce(PaintBuffer& buffer, GdiFonts& fonts, HDC window, UtilityPlugin& plugin, EditorState& state,
               double scale)
{
    if (HDC surface = buffer.surface(window)) {
        {
            GdiCanvas canvas(surface, scale, buffer.pixels(), &fonts);
            paintPanel(canvas, plugin, state);
        }
        buffer.copyTo(window);
    }
}

} // namespace

int main()
{
    constexpr int kRuns = 5;
    constexpr int kPaints = 200;
    HDC screen = GetDC(nullptr);
    HDC window = CreateCompatibleDC(screen);
    HBITMAP windowBitmap = CreateCompatibleBitmap(screen, scaledPanelWidth(2.0), scaledPanelHeight(2.0));
    HGDIOBJ windowPrevious = SelectObject(window, windowBitmap);
    std::printf("%-24s %6s %12s %12s %14s %14s\n", "kind", "scale", "median ms", "worst ms", "cpu median ms",
                "cpu worst ms");
    for (const double scale : {1.0, 2.0})
    for (ModuleKind kind : bench::kAllKinds) {
        bench::PanelRig rig(kind);
        EditorState state;
        PaintBuffer buffer(scaledPanelWidth(scale), scaledPanelHeight(scale));
        GdiFonts fonts;
        std::vector<double> perPaint;
        std::vector<double> cpuPerPaint;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            const double cpuStart = threadMilliseconds();
            for (int i = 0; i < kPaints; ++i)
                paintOnce(buffer, fonts, window, *rig.plugin, state, scale);
            GdiFlush();
            perPaint.push_back(millisecondsSince(start) / kPaints);
            cpuPerPaint.push_back((threadMilliseconds() - cpuStart) / kPaints);
        }
        std::sort(perPaint.begin(), perPaint.end());
        std::sort(cpuPerPaint.begin(), cpuPerPaint.end());
        std::printf("%-24s %6.1f %12.3f %12.3f %14.3f %14.3f\n", displayName(kind), scale, perPaint[kRuns / 2],
                    perPaint.back(), cpuPerPaint[kRuns / 2], cpuPerPaint.back());
    }
    // A meter update of the busiest panel at 2.0, as the refresh timer makes
    // it: eight FADER BANK meters moved on, only the live elements painted
    // into the kept surface, and only their area copied. Target: within 2 ms.
    for (const double scale : {1.0, 2.0}) {
        bench::PanelRig rig(ModuleKind::FaderBank);
        EditorState state;
        PaintBuffer buffer(scaledPanelWidth(scale), scaledPanelHeight(scale));
        GdiFonts fonts;
        paintOnce(buffer, fonts, window, *rig.plugin, state, scale);
        const Rect live = scaledRect(meterLayout(*rig.plugin, 0).bounds, scale);
        std::vector<double> perUpdate;
        std::vector<double> cpuPerUpdate;
        int n = 0;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            const double cpuStart = threadMilliseconds();
            for (int i = 0; i < kPaints; ++i) {
                bench::moveMeters(*rig.plugin, state, ++n);
                if (HDC surface = buffer.surface(window)) {
                    {
                        GdiCanvas canvas(surface, scale, buffer.pixels(), &fonts);
                        paintLivePanel(canvas, *rig.plugin, state, true);
                    }
                    BitBlt(window, live.left, live.top, live.right - live.left, live.bottom - live.top, surface,
                           live.left, live.top, SRCCOPY);
                }
            }
            GdiFlush();
            perUpdate.push_back(millisecondsSince(start) / kPaints);
            cpuPerUpdate.push_back((threadMilliseconds() - cpuStart) / kPaints);
        }
        std::sort(perUpdate.begin(), perUpdate.end());
        std::sort(cpuPerUpdate.begin(), cpuPerUpdate.end());
        std::printf("%-24s %6.1f %12.3f %12.3f %14.3f %14.3f\n", "(FADER BANK meter update)", scale,
                    perUpdate[kRuns / 2], perUpdate.back(), cpuPerUpdate[kRuns / 2], cpuPerUpdate.back());
    }
    // What keeping the surface saves each paint: making one, drawing over all
    // of it once (its memory is touched for the first time) and freeing it.
    std::vector<double> making;
    std::vector<double> cpuMaking;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        const double cpuStart = threadMilliseconds();
        for (int i = 0; i < kPaints; ++i) {
            PaintBuffer buffer(960, 580);
            if (HDC surface = buffer.surface(window))
                PatBlt(surface, 0, 0, 960, 580, BLACKNESS);
        }
        GdiFlush();
        making.push_back(millisecondsSince(start) / kPaints);
        cpuMaking.push_back((threadMilliseconds() - cpuStart) / kPaints);
    }
    std::sort(making.begin(), making.end());
    std::sort(cpuMaking.begin(), cpuMaking.end());
    std::printf("%-24s %6.1f %12.3f %12.3f %14.3f %14.3f\n", "(a fresh surface)", 1.0, making[kRuns / 2], making.back(),
                cpuMaking[kRuns / 2], cpuMaking.back());
    SelectObject(window, windowPrevious);
    DeleteObject(windowBitmap);
    DeleteDC(window);
    ReleaseDC(nullptr, screen);
    return 0;
}
