#pragma once
// The fonts of GDI paints at one display scale, each made at its first label
// and kept until release(), a new scale or destruction. A window keeps one set
// for all its paints: making a panel's fonts afresh costs about 0.2 ms a
// paint under wine. Each font stays selected in a memory device context of
// its own while kept: wine keeps a font's rendered glyphs only while some
// device context has it selected (and those of the last few released), and a
// panel uses up to eight fonts in turn.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace korvalest::plugins {

class GdiFonts {
public:
    GdiFonts();
    ~GdiFonts() { release(); }
    GdiFonts(const GdiFonts&) = delete;
    GdiFonts& operator=(const GdiFonts&) = delete;

    // The font for text sizePx panel units tall at scale; null when none can
    // be made. Never selected into dc by this call.
    HFONT font(HDC dc, int32_t sizePx, bool bold, double scale);
    void release();

private:
    struct Font {
        int32_t sizePx;
        bool bold;
        HFONT handle;
        HDC holder;
        HGDIOBJ holderPrevious;
    };
    std::vector<Font> fonts;
    double scale = 0;
};

} // namespace korvalest::plugins
