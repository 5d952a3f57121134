#pragma once
// The canvas primitives in GDI, for one paint, at any display scale:
// coordinates and widths in panel units are multiplied by the scale, fonts are
// made at the scaled character height. Brushes are made for one fill.
// Consecutive lines of one colour and width are drawn together, with one pen
// made for them, before the next primitive of another kind or look. Fonts
// come from the caller's kept set, or from one made for this paint. When
// destroyed, the canvas has drawn everything, leaves the device context as it
// found it and has deleted everything it made.
//
// Given the pixels of the DIB section selected into the device context, the
// canvas writes solid boxes, and the lines that are exactly boxes, into them
// itself: the same pixels GDI would set, for a fraction of the cost at large
// scales. Text, slanted lines, wide lines at 1.0 (GDI's pens have round ends)
// and reversed boxes stay with GDI.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "canvas.h"
#include "gdi_fonts.h"

namespace korvalest::plugins {

// A 32-bit DIB section's pixels (0x00RRGGBB): top is the top row, and row y
// starts stride pixels after row y - 1 (negative for a bottom-up DIB).
struct DibPixels {
    uint32_t* top = nullptr;
    ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class GdiCanvas : public Canvas {
public:
    // pixels, when given, must be those of the bitmap selected into dc, whose
    // clipping and transform must be the identity. keptFonts, when given,
    // must outlive the canvas.
    explicit GdiCanvas(HDC dc, double scale = 1.0, DibPixels pixels = {}, GdiFonts* keptFonts = nullptr);
    ~GdiCanvas() override;
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;

    void fillBox(const Rect& box, Colour colour) override;
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width) override;
    void drawLabel(const Rect& box, std::string_view utf8, Colour colour, int32_t sizePx, bool bold,
                   TextLayout layout) override;
    int32_t labelSize(const Rect& box, std::string_view utf8, int32_t sizePx, bool bold, TextLayout layout) override;

private:
    void drawPendingLines();
    void drawPendingBoxes();
    void writeBox(const Rect& device, COLORREF colour);

    HDC dc;
    double scale;
    DibPixels pixels;
    // GDI may hold drawing back; the pixels are written only after GdiFlush.
    bool gdiUnflushed = true;
    // What the device context held before the paint, put back at the end.
    HGDIOBJ originalFont;
    int originalBackgroundMode;
    COLORREF originalTextColour;

    GdiFonts ownFonts; // when the caller keeps none
    GdiFonts& fonts;
    HFONT selectedFont = nullptr;
    COLORREF textColour = CLR_INVALID;

    // The run of lines not yet drawn: two points each, one colour and width.
    std::vector<POINT> linePoints;
    std::vector<DWORD> linePointCounts;
    COLORREF lineColour = 0;
    int32_t lineWidth = 0;

    // Away from 1.0 a line is the box it covers, scaled: pens cannot follow
    // fractional widths. The run of such boxes of one colour, one brush for all.
    std::vector<RECT> boxes;
    COLORREF boxColour = 0;
};

} // namespace korvalest::plugins
