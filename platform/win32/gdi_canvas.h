#pragma once
// The canvas primitives in GDI. Every brush, pen and font is made for one call
// and deleted right after it.

#include <windows.h>

#include "canvas.h"

namespace korvalest::plugins {

class GdiCanvas : public Canvas {
public:
    explicit GdiCanvas(HDC dc) : dc(dc) {}

    void fillBox(const Rect& box, Colour colour) override;
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width) override;
    void drawLabel(const Rect& box, std::string_view utf8, Colour colour, int32_t sizePx, bool bold,
                   TextLayout layout) override;

private:
    HDC dc;
};

} // namespace korvalest::plugins
