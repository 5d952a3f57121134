// One full GDI paint per kind, as WM_PAINT does it: a memory surface with a
// 960 x 580 bitmap, paintPanel through the GDI canvas, one block transfer.
// Runs under wine (xvfb); prints the median and worst of 5 runs of 40 paints.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "gdi_canvas.h"
#include "paint_panel.h"
#include "panel_rig.h"

using namespace korvalest::plugins;

int main()
{
    constexpr int kRuns = 5;
    constexpr int kPaints = 40;
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP targetBitmap = CreateCompatibleBitmap(screen, 960, 580);
    SelectObject(target, targetBitmap);
    std::printf("%-24s %12s %12s\n", "kind", "median ms", "worst ms");
    for (ModuleKind kind : bench::kAllKinds) {
        bench::PanelRig rig(kind);
        EditorState state;
        std::vector<double> perPaint;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kPaints; ++i) {
                HDC memory = CreateCompatibleDC(target);
                HBITMAP bitmap = CreateCompatibleBitmap(target, 960, 580);
                HGDIOBJ previous = SelectObject(memory, bitmap);
                GdiCanvas canvas(memory);
                paintPanel(canvas, *rig.plugin, state);
                BitBlt(target, 0, 0, 960, 580, memory, 0, 0, SRCCOPY);
                SelectObject(memory, previous);
                DeleteObject(bitmap);
                DeleteDC(memory);
            }
            GdiFlush();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            perPaint.push_back(took.count() / kPaints);
        }
        std::sort(perPaint.begin(), perPaint.end());
        std::printf("%-24s %12.3f %12.3f\n", displayName(kind), perPaint[kRuns / 2], perPaint.back());
    }
    DeleteDC(target);
    DeleteObject(targetBitmap);
    ReleaseDC(nullptr, screen);
    return 0;
}
