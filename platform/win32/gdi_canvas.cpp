/*
 * Draws the editor's boxes, lines and labels onto a GDI device context, scaling panel units to
 * device pixels. When the caller hands over the DIB's pixel memory, axis-aligned fills are written
 * straight into it. Otherwise, scaled axis lines collect as same-coloured rectangles and other
 * lines as two-point polylines sharing one pen. Each run is drawn in one batch when its colour or
 * pen changes, before any other drawing call, and in the destructor. gdiUnflushed records GDI work
 * that a direct pixel write must flush first, so drawing order holds.
 */
#include "gdi_canvas.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "content_scale.h"
#include "wide_text.h"

namespace korvalest::plugins {

namespace {

COLORREF toColorRef(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

RECT toRECT(const Rect& box) { return RECT{box.left, box.top, box.right, box.bottom}; }

// The waveform is 898 lines of one look.
constexpr size_t kLinesPerRun = 1024;

} // namespace

// SetBkMode returns the earlier mode, or 0 on failure, and it is kept for the destructor; without
// the caller's fonts the canvas uses its own set.
GdiCanvas::GdiCanvas(HDC dc, double scale, DibPixels pixels, GdiFonts* keptFonts)
    : dc(dc),
      scale(scale),
      pixels(pixels),
      originalFont(GetCurrentObject(dc, OBJ_FONT)),
      originalBackgroundMode(SetBkMode(dc, TRANSPARENT)),
      originalTextColour(GetTextColor(dc)),
      fonts(keptFonts ? *keptFonts : ownFonts)
{
    // Room for a whole run of two-point lines, so the waveform appends without reallocating.
    linePoints.reserve(2 * kLinesPerRun);
    linePointCounts.reserve(kLinesPerRun);
    // Boxes queue only when scaled and without pixel memory; every other axis line is written
    // directly or joins the polyline run.
    if (scale != 1.0 && !pixels.top)
        boxes.reserve(kLinesPerRun);
}

GdiCanvas::~GdiCanvas()
{
    // Lines go first: boxes are flushed before any line is queued, so pending boxes always come
    // after pending lines.
    drawPendingLines();
    drawPendingBoxes();
    // The fonts are deleted after the paint or kept by the caller: neither
    // may stay selected in dc.
    if (selectedFont)
        SelectObject(dc, originalFont);
    // Zero means the constructor's SetBkMode failed, leaving no mode to restore.
    if (originalBackgroundMode)
        SetBkMode(dc, originalBackgroundMode);
    if (originalTextColour != CLR_INVALID)
        SetTextColor(dc, originalTextColour);
}

void GdiCanvas::fillBox(const Rect& box, Colour colour)
{
    // Both runs are drawn first so earlier lines and boxes stay under this fill.
    drawPendingLines();
    drawPendingBoxes();
    const Rect device = scaledRect(box, scale);
    // GDI fills a reversed box too; leave those to it.
    if (pixels.top && device.right >= device.left && device.bottom >= device.top) {
        writeBox(device, toColorRef(colour));
        return;
    }
    // The GDI path uses one brush per fill and deletes it at once.
    HBRUSH brush = CreateSolidBrush(toColorRef(colour));
    if (!brush)
        return;
    const RECT rect = toRECT(device);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    gdiUnflushed = true;
}

void GdiCanvas::writeBox(const Rect& device, COLORREF colour)
{
    // The box is clipped to the DIB; for example, a left of -3 becomes 0, and an empty result
    // writes nothing.
    const int32_t left = std::max(device.left, 0), right = std::min(device.right, pixels.width);
    const int32_t top = std::max(device.top, 0), bottom = std::min(device.bottom, pixels.height);
    if (left >= right || top >= bottom)
        return;
    // GDI may batch calls; flushing before touching memory keeps earlier GDI drawing from landing
    // over these pixels later.
    if (gdiUnflushed) {
        GdiFlush();
        gdiUnflushed = false;
    }
    // Packs 0x00RRGGBB, the layout of a 32-bit DIB pixel, unlike COLORREF's 0x00BBGGRR.
    const uint32_t value = (uint32_t{GetRValue(colour)} << 16) | (uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
    for (int32_t y = top; y < bottom; ++y) {
        // stride counts pixels, not bytes, since it offsets a uint32_t pointer.
        uint32_t* row = pixels.top + y * pixels.stride;
        std::fill(row + left, row + right, value);
    }
}

void GdiCanvas::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width)
{
    const COLORREF wanted = toColorRef(colour);
    Rect box;
    // A one-pixel pen at 1.0 sets exactly the box the line covers; wider pens
    // have round ends.
    if (pixels.top && (scale != 1.0 || width <= 1) && axisLineBox(x0, y0, x1, y1, width, box)) {
        // Queued lines are drawn first so this write lands after them; no boxes are pending here,
        // because boxes queue only without pixel memory.
        drawPendingLines();
        writeBox(scaledRect(box, scale), wanted);
        return;
    }
    if (scale != 1.0 && axisLineBox(x0, y0, x1, y1, width, box)) {
        // A new colour ends the run, since one brush fills all of it.
        if (!boxes.empty() && wanted != boxColour)
            drawPendingBoxes();
        boxColour = wanted;
        boxes.push_back(toRECT(scaledRect(box, scale)));
        return;
    }
    drawPendingBoxes();
    if (scale != 1.0) {
        x0 = scaledCoordinate(x0, scale), y0 = scaledCoordinate(y0, scale);
        x1 = scaledCoordinate(x1, scale), y1 = scaledCoordinate(y1, scale);
        width = std::max(scaledCoordinate(width, scale), 1);
    }
    // A new colour or width ends the run, since one pen draws all of it.
    if (!linePointCounts.empty() && (wanted != lineColour || width != lineWidth))
        drawPendingLines();
    lineColour = wanted;
    lineWidth = width;
    linePoints.push_back(POINT{x0, y0});
    linePoints.push_back(POINT{x1, y1});
    linePointCounts.push_back(2);
}

// Each two-point polyline is drawn exactly as MoveToEx and LineTo would draw
// it, end point excluded; one call for the run saves a pen and a call per line.
void GdiCanvas::drawPendingLines()
{
    if (linePointCounts.empty())
        return;
    // If the pen can't be made, the run is dropped rather than kept for later.
    if (HPEN pen = CreatePen(PS_SOLID, lineWidth, lineColour)) {
        HGDIOBJ previous = SelectObject(dc, pen);
        PolyPolyline(dc, linePoints.data(), linePointCounts.data(), static_cast<DWORD>(linePointCounts.size()));
        SelectObject(dc, previous);
        DeleteObject(pen);
        gdiUnflushed = true;
    }
    linePoints.clear();
    linePointCounts.clear();
}

void GdiCanvas::drawPendingBoxes()
{
    if (boxes.empty())
        return;
    if (HBRUSH brush = CreateSolidBrush(boxColour)) {
        for (const RECT& rect : boxes)
            FillRect(dc, &rect, brush);
        DeleteObject(brush);
        gdiUnflushed = true;
    }
    boxes.clear();
}

void GdiCanvas::drawLabel(const Rect& box, std::string_view utf8, Colour colour, int32_t sizePx, bool bold,
                          TextLayout layout)
{
    drawPendingLines();
    drawPendingBoxes();
    // labelSize picks the largest size that fits the box, and the font is fetched for that size.
    HFONT font = fonts.font(dc, labelSize(box, utf8, sizePx, bold, layout), bold, scale);
    if (!font)
        return;
    // Reselected only on change; the destructor puts the original back.
    if (font != selectedFont) {
        SelectObject(dc, font);
        selectedFont = font;
    }
    const COLORREF wanted = toColorRef(colour);
    if (wanted != textColour) {
        SetTextColor(dc, wanted);
        textColour = wanted;
    }
    // Wrapped text breaks at words within the box; Single and Centred stay on one vertically
    // centred line.
    UINT format = DT_WORDBREAK;
    if (layout == TextLayout::Single)
        format = DT_SINGLELINE | DT_VCENTER;
    else if (layout == TextLayout::Centred)
        format = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    std::wstring text = widenUtf8(utf8);
    RECT rect = toRECT(scaledRect(box, scale));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    gdiUnflushed = true;
}

// Steps down one pixel at a time from sizePx until DT_CALCRECT measures the text within the scaled
// box. For example, a label asked at 13 that fits at 11 but not at 12 returns 11. An empty box or
// text, or a size already at or below kMinLabelPx, keeps sizePx.
int32_t GdiCanvas::labelSize(const Rect& box, std::string_view utf8, int32_t sizePx, bool bold, TextLayout layout)
{
    const RECT target = toRECT(scaledRect(box, scale));
    const LONG width = target.right - target.left, height = target.bottom - target.top;
    if (width <= 0 || height <= 0 || utf8.empty() || sizePx <= kMinLabelPx)
        return sizePx;
    const std::wstring text = widenUtf8(utf8);
    const UINT format = DT_CALCRECT | (layout == TextLayout::Wrapped ? DT_WORDBREAK : DT_SINGLELINE);
    for (int32_t size = sizePx;; --size) {
        HFONT font = fonts.font(dc, size, bold, scale);
        // The minimum is returned without measuring; a size whose font can't be made is returned
        // as it is.
        if (!font || size == kMinLabelPx)
            return size;
        // The font is selected only while measuring, so selectedFont stays accurate.
        const HGDIOBJ previous = SelectObject(dc, font);
        // The width is fixed at the box's so wrapped text breaks as it will when drawn.
        RECT measured{0, 0, width, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, format);
        SelectObject(dc, previous);
        if (measured.right - measured.left <= width && measured.bottom - measured.top <= height)
            return size;
    }
}

} // namespace korvalest::plugins
