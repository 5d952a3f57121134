#include "gdi_fonts.h"

#include <algorithm>

#include "content_scale.h"

namespace korvalest::plugins {

namespace {

// A panel uses at most ten sizes, a few of them in both weights.
constexpr size_t kFontsPerScale = 16;

} // namespace

GdiFonts::GdiFonts() { fonts.reserve(kFontsPerScale); }

HFONT GdiFonts::font(HDC dc, int32_t sizePx, bool bold, double wantedScale)
{
    if (wantedScale != scale) {
        release();
        scale = wantedScale;
    }
    for (const Font& font : fonts)
        if (font.sizePx == sizePx && font.bold == bold)
            return font.handle;
    // A negative height asks for the character height rather than the cell
    // height; the glyphs are made at the scaled size, not enlarged.
    HFONT made = CreateFontW(-std::max(scaledCoordinate(sizePx, scale), 1), 0, 0, 0, bold ? 600 : 400, FALSE, FALSE,
                             FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
    if (!made)
        return nullptr;
    Font font{sizePx, bold, made, CreateCompatibleDC(dc), nullptr};
    if (font.holder)
        font.holderPrevious = SelectObject(font.holder, made);
    fonts.push_back(font);
    return made;
}

void GdiFonts::release()
{
    for (const Font& font : fonts) {
        if (font.holder) {
            SelectObject(font.holder, font.holderPrevious);
            DeleteDC(font.holder);
        }
        DeleteObject(font.handle);
    }
    fonts.clear();
    scale = 0;
}

} // namespace korvalest::plugins
