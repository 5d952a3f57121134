#include "gdi_canvas.h"

#include <string>

#include "wide_text.h"

namespace korvalest::plugins {

namespace {

COLORREF toColorRef(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

RECT toRECT(const Rect& box) { return RECT{box.left, box.top, box.right, box.bottom}; }

} // namespace

void GdiCanvas::fillBox(const Rect& box, Colour colour)
{
    HBRUSH brush = CreateSolidBrush(toColorRef(colour));
    if (!brush)
        return;
    const RECT rect = toRECT(box);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void GdiCanvas::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width)
{
    HPEN pen = CreatePen(PS_SOLID, width, toColorRef(colour));
    if (!pen)
        return;
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void GdiCanvas::drawLabel(const Rect& box, std::string_view utf8, Colour colour, int32_t sizePx, bool bold,
                          TextLayout layout)
{
    // A negative height asks for the character height rather than the cell height.
    HFONT font = CreateFontW(-sizePx, 0, 0, 0, bold ? 600 : 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                             L"Segoe UI");
    if (!font)
        return;
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, toColorRef(colour));
    UINT format = DT_WORDBREAK;
    if (layout == TextLayout::Single)
        format = DT_SINGLELINE | DT_VCENTER;
    else if (layout == TextLayout::Centred)
        format = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    std::wstring text = widenUtf8(utf8);
    RECT rect = toRECT(box);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    SelectObject(dc, previous);
    DeleteObject(font);
}

} // namespace korvalest::plugins
