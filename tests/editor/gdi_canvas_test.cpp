// The GDI canvas writing boxes into a DIB section's pixels itself, with the
// fonts a window keeps, must set exactly the pixels GDI sets with fonts made
// for one paint: every kind's busiest panel (twice per scale), and the cases at
// the edges (reversed boxes, lines either way and of every width, lines off
// the surface, boxes over text), at 1.0, 1.5, 2.0 and 3.0, each drawn onto
// magenta through GDI alone, and through the pixels of a top-down DIB section
// and of the window's bottom-up kept surface.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../bench/editor/panel_rig.h"
#include "content_scale.h"
#include "editor_state.h"
#include "free_space.h"
#include "gdi_canvas.h"
#include "label_fit.h"
#include "meter_pixels.h"
#include "paint_buffer.h"
#include "paint_panel.h"

namespace korvalest::plugins::test {
namespace {

constexpr uint32_t kMagenta = 0x00FF00FFu;

class Surface {
public:
    Surface(int32_t width, int32_t height) : width(width), height(height)
    {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<uint32_t*>(memory);
        previous = SelectObject(dc, bitmap);
        std::fill_n(bits, static_cast<size_t>(width) * static_cast<size_t>(height), kMagenta);
    }
    ~Surface()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int32_t width, height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;
};

// Draws once through GDI alone and, with the pixels, once into a top-down
// DIB section and once into a window's kept surface (bottom-up); true when
// all three are equal. On a difference, says where the first and how many.
::testing::AssertionResult samePixels(double scale, const std::function<void(Canvas&)>& draw,
                                      GdiFonts* kept = nullptr)
{
    const int32_t width = scaledPanelWidth(scale), height = scaledPanelHeight(scale);
    Surface gdi(width, height), topDown(width, height);
    PaintBuffer buffer(width, height);
    HDC bottomUp = buffer.surface(gdi.dc);
    const DibPixels keptPixels = buffer.pixels();
    if (!gdi.bits || !topDown.bits || !bottomUp || !keptPixels.top)
        return ::testing::AssertionFailure() << "no surface";
    for (int32_t y = 0; y < height; ++y)
        std::fill_n(keptPixels.top + y * keptPixels.stride, width, kMagenta);
    {
        GdiCanvas canvas(gdi.dc, scale);
        draw(canvas);
    }
    {
        GdiCanvas canvas(topDown.dc, scale, DibPixels{topDown.bits, width, width, height}, kept);
        draw(canvas);
    }
    {
        GdiCanvas canvas(bottomUp, scale, keptPixels, kept);
        draw(canvas);
    }
    GdiFlush();
    const DibPixels expected{gdi.bits, width, width, height};
    for (const DibPixels& actual : {DibPixels{topDown.bits, width, width, height}, keptPixels}) {
        size_t differing = 0;
        int32_t firstX = 0, firstY = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (expected.top[y * expected.stride + x] != actual.top[y * actual.stride + x] && differing++ == 0)
                    firstX = x, firstY = y;
        if (differing)
            return ::testing::AssertionFailure()
                << differing << " pixels differ " << (actual.stride > 0 ? "top-down" : "bottom-up") << ", first at "
                << firstX << "," << firstY << ": GDI " << expected.top[firstY * expected.stride + firstX]
                << ", written " << actual.top[firstY * actual.stride + firstX];
    }
    return ::testing::AssertionSuccess();
}

constexpr double kScales[] = {1.0, 1.5, 2.0, 3.0};

TEST(GdiCanvas, WrittenPanelsMatchGdiAtEveryScale)
{
    for (ModuleKind kind : bench::kAllKinds) {
        bench::PanelRig rig(kind);
        EditorState state;
        GdiFonts kept; // from scale to scale, and a second paint with them
        for (double scale : kScales)
            for (int paint = 0; paint < 2; ++paint) {
                SCOPED_TRACE(std::string(displayName(kind)) + " at " + std::to_string(scale));
                EXPECT_TRUE(samePixels(scale, [&](Canvas& canvas) { paintPanel(canvas, *rig.plugin, state); }, &kept));
            }
    }
}

TEST(GdiCanvas, WrittenEdgeCasesMatchGdiAtEveryScale)
{
    constexpr Colour red{200, 30, 40}, green{20, 180, 60}, blue{10, 20, 230};
    struct Case {
        const char* name;
        std::function<void(Canvas&)> draw;
    };
    const Case cases[] = {
        {"boxes: plain, empty, reversed, off the surface",
         [&](Canvas& c) {
             c.fillBox({10, 10, 41, 23}, red);
             c.fillBox({50, 10, 50, 30}, green);
             c.fillBox({90, 30, 60, 10}, blue);
             c.fillBox({-20, -20, 7, 5}, green);
             c.fillBox({940, 560, 1000, 620}, red);
         }},
        {"lines of widths 0 to 4, either way, zero length",
         [&](Canvas& c) {
             for (int32_t w = 0; w <= 4; ++w) {
                 const int32_t y = 100 + 20 * w, x = 300 + 20 * w;
                 c.drawLine(10, y, 121, y, red, w);
                 c.drawLine(251, y + 7, 140, y + 7, green, w);
                 c.drawLine(x, 100, x, 211, blue, w);
                 c.drawLine(x + 9, 321, x + 9, 230, red, w);
                 c.drawLine(500, y, 500, y, green, w);
             }
         }},
        {"lines at and beyond the surface's edges",
         [&](Canvas& c) {
             c.drawLine(-30, 0, 990, 0, red, 3);
             c.drawLine(0, -30, 0, 610, green, 2);
             c.drawLine(959, 100, 959, 300, blue, 1);
             c.drawLine(100, 579, 900, 579, red, 2);
         }},
        {"slanted lines between boxes",
         [&](Canvas& c) {
             c.fillBox({600, 100, 700, 200}, blue);
             c.drawLine(600, 100, 700, 200, red, 1);
             c.drawLine(600, 200, 700, 100, green, 3);
             c.fillBox({640, 140, 660, 160}, red);
         }},
        {"boxes and lines over and under text",
         [&](Canvas& c) {
             c.fillBox({20, 400, 420, 440}, blue);
             c.drawLabel({20, 400, 420, 440}, "Gain -12.0 dB", {255, 255, 255}, 16, true, TextLayout::Centred);
             c.fillBox({100, 410, 140, 430}, red);
             c.drawLine(20, 420, 420, 420, green, 1);
             c.drawLabel({20, 450, 300, 520}, "A label long enough to wrap onto a second line", {230, 230, 230},
                         13, false, TextLayout::Wrapped);
             c.drawLine(30, 450, 30, 520, red, 2);
         }},
    };
    for (const Case& test : cases)
        for (double scale : kScales) {
            SCOPED_TRACE(std::string(test.name) + " at " + std::to_string(scale));
            EXPECT_TRUE(samePixels(scale, test.draw));
        }
}

// The meters through the window's way of painting (the kept fonts, pixels
// written into a DIB section) at fixed levels, and their places free in the
// panel as GDI draws it.
TEST(GdiCanvas, MetersOfEveryKindAtFixedLevelsOnFreeSpace)
{
    GdiFonts kept;
    for (ModuleKind kind : bench::kAllKinds) {
        bench::PanelRig rig(kind);
        EditorState state;
        setFixedMeterLevels(*rig.plugin, state);
        const MeterLayout layout = meterLayout(*rig.plugin, state.stripPage);
        auto render = [&](double scale, bool meters, const auto& check) {
            Surface surface(scaledPanelWidth(scale), scaledPanelHeight(scale));
            {
                GdiCanvas canvas(surface.dc, scale, DibPixels{surface.bits, surface.width, surface.width, surface.height},
                                 &kept);
                if (meters)
                    paintPanel(canvas, *rig.plugin, state);
                else
                    paintStaticPanel(canvas, *rig.plugin, state);
            }
            GdiFlush();
            check([&](int32_t x, int32_t y) {
                const uint32_t p = surface.bits[static_cast<size_t>(y) * static_cast<size_t>(surface.width)
                                                + static_cast<size_t>(x)];
                return Colour{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
            });
        };
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(displayName(kind)) + " at " + std::to_string(scale));
            render(scale, true, [&](const PixelAt& at) { expectFixedMeterPixels(layout, at, scale); });
        }
        for (double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(displayName(kind)) + " without meters at " + std::to_string(scale));
            render(scale, false, [&](const PixelAt& at) { expectMetersOnFreeSpace(layout, at, scale); });
        }
    }
}

// With the fonts wine has (no "Segoe UI"), every label fits its box, drawn
// smaller where its size does not.
TEST(GdiCanvas, EveryLabelOfEveryKindFitsItsBoxAtEveryScale)
{
    GdiFonts kept;
    const RenderPicture render = [&](double scale, const std::function<void(Canvas&)>& draw) {
        Surface surface(static_cast<int32_t>(1700 * scale), static_cast<int32_t>(1000 * scale));
        {
            GdiCanvas canvas(surface.dc, scale, DibPixels{surface.bits, surface.width, surface.width, surface.height},
                             &kept);
            canvas.fillBox({0, 0, 1700, 1000}, Colour{0, 0, 0});
            draw(canvas);
        }
        GdiFlush();
        return std::vector<uint32_t>(surface.bits,
                                     surface.bits + static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height));
    };
    int32_t shrunk = 0;
    expectEveryLabelFits(render, shrunk);
    std::printf("labels drawn smaller than their size to fit: %d\n", shrunk);
}

// The RECORDER's free space through GetDiskFreeSpaceExW: the temp folder's
// volume as the C++ library reads it at the same moment (within 64 MB, for
// others' writes), and a folder that does not exist as unknown.
TEST(FreeSpace, OfTheTempVolumeAndOfAFolderThatDoesNotExist)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const FreeSpace space = freeSpaceOf((folder / "take.wav").wstring());
    const std::filesystem::space_info library = std::filesystem::space(folder);
    ASSERT_TRUE(space.known);
    EXPECT_NEAR(static_cast<double>(space.bytes), static_cast<double>(library.available), 64e6);
    EXPECT_FALSE(freeSpaceOf(L"Q:\\no such folder\\take.wav").known);
    EXPECT_FALSE(freeSpaceOf(L"").known);
}

} // namespace
} // namespace korvalest::plugins::test
