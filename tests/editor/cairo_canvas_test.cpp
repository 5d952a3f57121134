// The cairo canvas primitives on an image: exact box and line pixels, text
// clipped to its box in each of the three layouts.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "../../bench/editor/panel_rig.h"
#include "cairo_canvas.h"
#include "content_scale.h"
#include "label_fit.h"
#include "meter_pixels.h"
#include "paint_panel.h"

namespace korvalest::plugins::test {
namespace {

constexpr Colour kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{200, 10, 20};

// A 200 by 100 RGB24 image cleared to black, so ink() finds only what a test draws; it owns the
// surface and its cairo context and destroys both.
struct Surface {
    Surface() : image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100)), cr(cairo_create(image))
    {
        CairoCanvas(cr).fillBox({0, 0, 200, 100}, kBlack);
    }
    ~Surface()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(image);
    }
    Colour at(int x, int y)
    {
        // Flushes first, so pixels drawn through cairo are present in the data read below.
        cairo_surface_flush(image);
        uint32_t p;
        // RGB24 keeps each pixel in a native-endian 32-bit word with red, green and blue in bits
        // 16, 8 and 0; rows start stride bytes apart, which may be more than 4 * width.
        std::memcpy(&p, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + x * 4, 4);
        return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
    }
    // The bounding box of every pixel that is not black; empty when none.
    Rect ink()
    {
        // Starts inverted, with right before left and bottom above top, so each non-black pixel
        // widens it and an untouched image gives an empty box.
        Rect r{200, 100, 0, 0};
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (!(at(x, y) == kBlack))
                    r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
        return r;
    }
    cairo_surface_t* image;
    cairo_t* cr;
};

TEST(CairoCanvas, BoxesAndLinesCoverExactPixels)
{
    Surface s;
    CairoCanvas canvas(s.cr);
    // Right and bottom are exclusive: this box covers the 3 by 2 pixels from (10, 20).
    canvas.fillBox({10, 20, 13, 22}, kRed);
    EXPECT_EQ(s.ink(), (Rect{10, 20, 13, 22}));
    canvas.fillBox({-5, -5, 300, 300}, kBlack); // clipped to the image
    // From the start up to, not including, the end; the width centred.
    struct Case {
        int32_t x0, y0, x1, y1, width;
        Rect covered;
    };
    // Drawn from 30 back to 20, the line covers 21 to 30, the start included and the end not;
    // width 2 on row 50 takes rows 49 and 50, width 3 rows 49 to 51, and the upward vertical line
    // of width 3 covers x 39 to 41 and y 11 to 60.
    for (const Case& c : {Case{20, 50, 30, 50, 1, {20, 50, 30, 51}}, Case{30, 50, 20, 50, 1, {21, 50, 31, 51}},
                          Case{20, 50, 30, 50, 2, {20, 49, 30, 51}}, Case{20, 50, 30, 50, 3, {20, 49, 30, 52}},
                          Case{40, 10, 40, 60, 1, {40, 10, 41, 60}}, Case{40, 60, 40, 10, 3, {39, 11, 42, 61}}}) {
        canvas.fillBox({0, 0, 200, 100}, kBlack);
        canvas.drawLine(c.x0, c.y0, c.x1, c.y1, kWhite, c.width);
        EXPECT_EQ(s.ink(), c.covered) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " w" << c.width;
    }
}

// At a display scale every edge lands at its panel position times the scale,
// rounded; boxes that meet in panel units meet on the image, lines are as
// much wider, and text is set that much taller.
TEST(CairoCanvas, AtAScaleBoxesLinesAndTextScale)
{
    struct Case {
        double scale;
        Rect box, scaledBox;          // fillBox
        Rect line, scaledLine;        // drawLine from (left, top) to (right, top) with width bottom
    };
    // At 1.5 the box {10, 20, 13, 22} maps to 15, 30, 19.5 and 33, the half rounded up to 20; {11,
    // 20, 12, 21} maps 16.5 to 17 and 31.5 to 32. At 2.0 the width-1 line from x 20 to 40 on row
    // 30 covers x 40 to 80 and rows 60 and 61.
    for (const Case& c : {Case{2.0, {10, 20, 13, 22}, {20, 40, 26, 44}, {20, 30, 40, 1}, {40, 60, 80, 62}},
                          Case{1.5, {10, 20, 13, 22}, {15, 30, 20, 33}, {21, 31, 41, 1}, {32, 47, 62, 48}},
                          Case{1.5, {11, 20, 12, 21}, {17, 30, 18, 32}, {21, 30, 41, 3}, {32, 44, 62, 48}}}) {
        SCOPED_TRACE(c.scale);
        Surface s;
        CairoCanvas canvas(s.cr, c.scale);
        canvas.fillBox(c.box, kRed);
        EXPECT_EQ(s.ink(), c.scaledBox);
        canvas.fillBox({0, 0, 200, 100}, kBlack);
        canvas.drawLine(c.line.left, c.line.top, c.line.right, c.line.top, kWhite, c.line.bottom);
        EXPECT_EQ(s.ink(), c.scaledLine);
    }
    {
        // Two boxes side by side at 1.5 leave no gap and do not overlap.
        Surface s;
        CairoCanvas canvas(s.cr, 1.5);
        // 11, 12 and 13 scale to 16.5, 18 and 19.5, rounded to 17, 18 and 20: red takes column 17
        // and white columns 18 and 19, the two sharing the edge at 18.
        canvas.fillBox({11, 11, 12, 12}, kRed);
        canvas.fillBox({12, 11, 13, 12}, kWhite);
        EXPECT_EQ(s.ink(), (Rect{17, 17, 20, 18}));
        EXPECT_EQ(s.at(17, 17), kRed);
        EXPECT_EQ(s.at(18, 17), kWhite);
    }
    Rect plain, doubled;
    {
        Surface s;
        CairoCanvas(s.cr).drawLabel({0, 0, 100, 50}, "Hg", kWhite, 16, false, TextLayout::Single);
        plain = s.ink();
    }
    {
        Surface s;
        CairoCanvas(s.cr, 2.0).drawLabel({0, 0, 100, 50}, "Hg", kWhite, 16, false, TextLayout::Single);
        doubled = s.ink();
    }
    EXPECT_NEAR(doubled.bottom - doubled.top, 2.0 * (plain.bottom - plain.top), 2.0);
    EXPECT_NEAR(doubled.right - doubled.left, 2.0 * (plain.right - plain.left), 3.0);
}

TEST(CairoCanvas, TextStaysInItsBoxInEveryLayout)
{
    // Its centre is (100, 50), which the layouts below are checked against.
    const Rect box{20, 20, 180, 80};
    {
        Surface s; // one line, left-aligned, vertically centred
        CairoCanvas(s.cr).drawLabel(box, "Gain", kWhite, 20, true, TextLayout::Single);
        const Rect ink = s.ink();
        EXPECT_GE(ink.left, 20);
        // Left-aligned text starts at most 4 pixels in from the box's left edge, and "Gain" at 20
        // px ends before x 100.
        EXPECT_LE(ink.left, 24);
        EXPECT_LE(ink.right, 100);
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 50.0, 5.0);
    }
    {
        Surface s; // centred both ways
        CairoCanvas(s.cr).drawLabel(box, "Stop", kWhite, 20, false, TextLayout::Centred);
        const Rect ink = s.ink();
        EXPECT_NEAR((ink.left + ink.right) / 2.0, 100.0, 3.0);
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 50.0, 5.0);
    }
    {
        Surface s; // wrapped from the top left into several lines
        CairoCanvas(s.cr).drawLabel(box, "one two three four five six seven", kWhite, 14, false,
                                    TextLayout::Wrapped);
        const Rect ink = s.ink();
        EXPECT_LE(ink.top, 26);
        EXPECT_GT(ink.bottom - ink.top, 20) << "more than one line of 14 px";
        EXPECT_LE(ink.right, 180);
    }
    {
        Surface s; // too long for the box: clipped on every side
        CairoCanvas canvas(s.cr);
        canvas.drawLabel(box, "A label far too long for its little box", kWhite, 40, true, TextLayout::Centred);
        // This box and the next lie inside `box`, so every ink pixel of all three labels must fall
        // within it.
        canvas.drawLabel({20, 20, 180, 30}, "Tall text", kWhite, 40, true, TextLayout::Single);
        canvas.drawLabel({20, 20, 60, 40}, "wrapped words clipped below", kWhite, 16, false, TextLayout::Wrapped);
        const Rect ink = s.ink();
        EXPECT_GE(ink.left, box.left);
        EXPECT_GE(ink.top, box.top);
        EXPECT_LE(ink.right, box.right);
        EXPECT_LE(ink.bottom, box.bottom);
    }
}

// A whole panel of each kind on an image at a scale.
struct PanelImage {
    // Draws the panel through `draw` on a surface of the scaled panel size. The canvas lives in an
    // inner block so it is gone before its context is destroyed, and the flush makes the pixels
    // readable by at().
    PanelImage(double scale, const std::function<void(Canvas&)>& draw)
        : width(scaledPanelWidth(scale)), image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width,
                                                                          scaledPanelHeight(scale)))
    {
        cairo_t* cr = cairo_create(image);
        {
            CairoCanvas canvas(cr, scale);
            draw(canvas);
        }
        cairo_destroy(cr);
        cairo_surface_flush(image);
    }
    ~PanelImage() { cairo_surface_destroy(image); }
    // Unlike Surface::at it does not flush, relying on the flush at the end of construction.
    Colour at(int32_t x, int32_t y) const
    {
        uint32_t p;
        std::memcpy(&p, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + x * 4, 4);
        return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
    }
    // Declared before `image`, because members are initialised in declaration order and `image` is
    // created with this width.
    int32_t width;
    cairo_surface_t* image;
};

TEST(CairoCanvas, MetersOfEveryKindAtFixedLevelsOnFreeSpace)
{
    // For each kind, meters painted at fixed levels must show the expected pixels at scales 1 and
    // 2, and the panel painted without meters must leave the meter areas free at 1, 1.5 and 2.
    for (ModuleKind kind : bench::kAllKinds) {
        bench::PanelRig rig(kind);
        EditorState state;
        setFixedMeterLevels(*rig.plugin, state);
        const MeterLayout layout = meterLayout(*rig.plugin, state.stripPage);
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(displayName(kind)) + " at " + std::to_string(scale));
            const PanelImage panel(scale, [&](Canvas& c) { paintPanel(c, *rig.plugin, state); });
            expectFixedMeterPixels(layout, [&](int32_t x, int32_t y) { return panel.at(x, y); }, scale);
        }
        for (double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(displayName(kind)) + " without meters at " + std::to_string(scale));
            const PanelImage panel(scale, [&](Canvas& c) { paintStaticPanel(c, *rig.plugin, state); });
            expectMetersOnFreeSpace(layout, [&](int32_t x, int32_t y) { return panel.at(x, y); }, scale);
        }
    }
}

TEST(CairoCanvas, EveryLabelOfEveryKindFitsItsBoxAtEveryScale)
{
    // Draws onto a 1700 by 1000 panel-unit area, scaled to pixels, over a black fill, and returns
    // the pixels packed row after row; rows are copied one at a time because the surface stride
    // may be wider than width * 4.
    const RenderPicture render = [](double scale, const std::function<void(Canvas&)>& draw) {
        const int32_t width = static_cast<int32_t>(1700 * scale), height = static_cast<int32_t>(1000 * scale);
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(image);
        {
            CairoCanvas canvas(cr, scale);
            canvas.fillBox({0, 0, 1700, 1000}, kBlack);
            draw(canvas);
        }
        cairo_destroy(cr);
        cairo_surface_flush(image);
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image),
                        static_cast<size_t>(width) * 4);
        cairo_surface_destroy(image);
        return pixels;
    };
    // expectEveryLabelFits counts into `shrunk` the labels drawn smaller than their size; the
    // count is printed for information only.
    int32_t shrunk = 0;
    expectEveryLabelFits(render, shrunk);
    std::printf("labels drawn smaller than their size to fit: %d\n", shrunk);
}

} // namespace
} // namespace korvalest::plugins::test
