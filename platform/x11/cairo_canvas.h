#pragma once
// The canvas primitives in cairo, for the X11 window and for pictures of the
// panel, at any display scale: coordinates and widths in panel units are
// multiplied by the scale, text is set at the scaled pixel height. Text is
// set in "Segoe UI" where fontconfig finds it, else in the system's
// sans-serif face.

#include <cairo.h>

#include "canvas.h"

namespace korvalest::plugins {

class CairoCanvas : public Canvas {
public:
    // Draws through cr, which the caller owns. On a 32-bit image surface,
    // solid boxes and straight lines are written into its pixels directly:
    // a cairo fill per waveform column costs more than the whole panel's
    // budget.
    explicit CairoCanvas(cairo_t* cr, double scale = 1.0);

    void fillBox(const Rect& box, Colour colour) override;
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width) override;
    void drawLabel(const Rect& box, std::string_view utf8, Colour colour, int32_t sizePx, bool bold,
                   TextLayout layout) override;
    int32_t labelSize(const Rect& box, std::string_view utf8, int32_t sizePx, bool bold, TextLayout layout) override;

private:
    // Whether the text fits the device box at this many panel pixels (the cairo font face set).
    bool fits(const Rect& box, std::string_view utf8, int32_t sizePx, TextLayout layout);
    void fillDevice(const Rect& box, Colour colour);

    cairo_t* cr;
    double scale;
    cairo_surface_t* image = nullptr; // the target, when its pixels can be written directly
    unsigned char* pixels = nullptr;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t stride = 0;
};

} // namespace korvalest::plugins
