#pragma once
// The three drawing primitives a platform supplies to paint the panel. Texts
// arrive as UTF-8; each platform converts them for its own text renderer.

#include <cstdint>
#include <string_view>

namespace korvalest::plugins {

// Left and top included, right and bottom excluded.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr bool contains(int32_t x, int32_t y) const
    {
        return left <= x && x < right && top <= y && y < bottom;
    }
    constexpr bool operator==(const Rect&) const = default;
};

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    constexpr bool operator==(const Colour&) const = default;
};

enum class TextLayout {
    Single,   // one line, vertically centred, left-aligned
    Centred,  // one line, centred both ways
    Wrapped,  // word-wrapped from the top left
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fillBox(const Rect& box, Colour colour) = 0;
    // From (x0, y0) up to, not including, (x1, y1); the pen is centred on the line.
    virtual void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width) = 0;
    // Sans-serif text of sizePx character height, weight 600 when bold, else 400,
    // transparent background, clipped to the box. Text that does not fit its
    // box at sizePx with the platform's fonts is drawn at the largest smaller
    // size that fits (labelSize).
    virtual void drawLabel(const Rect& box, std::string_view utf8, Colour colour, int32_t sizePx, bool bold,
                           TextLayout layout)
        = 0;
    // The size drawLabel draws this label at: sizePx, or less down to
    // kMinLabelPx when it would not fit.
    virtual int32_t labelSize(const Rect& box, std::string_view utf8, int32_t sizePx, bool bold, TextLayout layout)
    {
        (void)box, (void)utf8, (void)bold, (void)layout;
        return sizePx;
    }
    static constexpr int32_t kMinLabelPx = 6;
};

} // namespace korvalest::plugins
