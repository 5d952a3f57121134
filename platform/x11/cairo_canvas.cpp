/*
 * Draws the panel primitives through cairo, with panel units multiplied by the display scale. When
 * the target is an RGB24 or ARGB32 image surface, the constructor takes its pixels, and boxes,
 * including lines that axisLineBox turns into boxes, are written straight into them; other shapes
 * go through cairo paths. Text uses one font face per weight, matched once. labelSize steps the
 * size down until the text fits, and drawLabel draws at that size. Each cairo drawing ends with a
 * flush, so that direct writes which follow land on top of it.
 */
#include "cairo_canvas.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content_scale.h"

namespace korvalest::plugins {

namespace {

// The face of one weight, matched once per process: a fontconfig match costs
// more than a whole panel, and cairo keeps the sized fonts of a face itself.
cairo_font_face_t* matchFace(bool bold)
{
    FcPattern* pattern = FcPatternCreate();
    cairo_font_face_t* face = nullptr;
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Segoe UI"));
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_DEMIBOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        // The substitutions fill in the properties the pattern leaves open before FcFontMatch
        // ranks the fonts.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        if (match) {
            face = cairo_ft_font_face_create_for_pattern(match);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    // When fontconfig finds nothing or cairo cannot make the face, cairo's toy sans-serif face is
    // used, so a face is returned either way.
    if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (face)
            cairo_font_face_destroy(face);
        face = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                          bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    return face;
}

cairo_font_face_t* faceOf(bool bold)
{
    // Both statics are set on the first call and kept for the life of the process.
    static cairo_font_face_t* const regular = matchFace(false);
    static cairo_font_face_t* const semibold = matchFace(true);
    return bold ? semibold : regular;
}

void setColour(cairo_t* cr, Colour colour)
{
    // Channels go from 0..255 to cairo's 0..1: 255 gives 1.0, 128 gives about 0.502.
    cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

double advanceOf(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    // The advance is the distance the pen moves, the measure that wrapping, centring and fitting
    // compare with the width.
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// Greedy word wrap at spaces; a word wider than the box keeps a line of its
// own and is clipped. Line breaks in the text start new lines.
std::vector<std::string> wrapLines(cairo_t* cr, std::string_view text, double width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= gives an empty text, or a text ending in a newline, a final empty line: "a\n" yields
    // "a" and "".
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            // With no space left, the word runs to the paragraph's end. Doubled spaces give empty
            // words, which keep the extra space in the line.
            const size_t space = std::min(paragraph.find(' ', at), paragraph.size());
            const std::string word(paragraph.substr(at, space - at));
            std::string candidate = line.empty() ? word : line + ' ' + word;
            // A line's first word is taken without measuring, so a word that is too wide stands
            // alone. At width 50, if "aa bb" measures 60, "aa" is pushed and "bb" starts the next
            // line.
            if (!line.empty() && advanceOf(cr, candidate) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = std::move(candidate);
            }
            at = space + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

CairoCanvas::CairoCanvas(cairo_t* cr, double scale) : cr(cr), scale(scale)
{
    cairo_surface_t* target = cairo_get_target(cr);
    // Only these two formats have the 32-bit pixels that fillDevice writes; any other target
    // leaves pixels null, and everything goes through cairo.
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
        return;
    // The flush makes cairo finish pending drawing before the pixels are touched directly.
    cairo_surface_flush(target);
    image = target;
    pixels = cairo_image_surface_get_data(target);
    imageWidth = cairo_image_surface_get_width(target);
    imageHeight = cairo_image_surface_get_height(target);
    stride = cairo_image_surface_get_stride(target);
}

void CairoCanvas::fillBox(const Rect& box, Colour colour)
{
    fillDevice(scaledRect(box, scale), colour);
}

void CairoCanvas::fillDevice(const Rect& box, Colour colour)
{
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    if (pixels) {
        // Opaque pixels; cairo's transform and clip are the identity and
        // none here outside drawLabel.
        const int32_t left = std::max(box.left, 0), right = std::min(box.right, imageWidth);
        const int32_t top = std::max(box.top, 0), bottom = std::min(box.bottom, imageHeight);
        if (left >= right || top >= bottom)
            return;
        // Alpha 0xFF keeps the pixel opaque in ARGB32. Red 255, green 128 and blue 0 give
        // 0xFFFF8000.
        const uint32_t value = 0xFF000000u | (uint32_t{colour.red} << 16) | (uint32_t{colour.green} << 8)
            | uint32_t{colour.blue};
        for (int32_t y = top; y < bottom; ++y) {
            // Rows lie stride bytes apart, which can be more than width times 4.
            auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
            std::fill(row + left, row + right, value);
        }
        // Tells cairo this area changed outside it, so it keeps no older state of the area.
        cairo_surface_mark_dirty_rectangle(image, left, top, right - left, bottom - top);
        return;
    }
    setColour(cr, colour);
    cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
    cairo_fill(cr);
}

void CairoCanvas::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour, int32_t width)
{
    Rect box;
    // A line that axisLineBox turns into a box is filled as that box, taking the direct-pixel
    // path.
    if (axisLineBox(x0, y0, x1, y1, width, box)) {
        fillBox(box, colour);
        return;
    }
    setColour(cr, colour);
    cairo_save(cr);
    // Scaling the context also scales the line width: a width of 2 at scale 1.5 strokes 3 pixels.
    cairo_scale(cr, scale, scale);
    cairo_set_line_width(cr, std::max(width, 1));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // The half-unit offset puts the path through unit centres, so a thin line covers whole rows
    // rather than two half-lit ones.
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
    // Hands the stroked pixels back before any later direct write.
    if (image)
        cairo_surface_flush(image);
}

void CairoCanvas::drawLabel(const Rect& panelBox, std::string_view utf8, Colour colour, int32_t sizePx, bool bold,
                            TextLayout layout)
{
    const Rect box = scaledRect(panelBox, scale);
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    if (width <= 0 || height <= 0 || utf8.empty() || sizePx <= 0)
        return;
    // The size may be smaller than sizePx, stepped down by labelSize.
    const int32_t size = labelSize(panelBox, utf8, sizePx, bold, layout);
    cairo_save(cr);
    // The clip keeps over-wide words and lines past the bottom inside the box; the restore below
    // drops it.
    cairo_rectangle(cr, box.left, box.top, width, height);
    cairo_clip(cr);
    cairo_set_font_face(cr, faceOf(bold));
    // The em size in pixels is the character height; the glyphs are made at
    // the scaled size, not enlarged.
    cairo_set_font_size(cr, size * scale);
    setColour(cr, colour);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // Ascent 11 and descent 3 put baselines 14 pixels apart.
    const double lineHeight = font.ascent + font.descent;
    if (layout == TextLayout::Wrapped) {
        double baseline = box.top + font.ascent;
        for (const std::string& line : wrapLines(cr, utf8, width)) {
            // Stops at the first line whose top would start at or below the bottom; a partly
            // visible line is drawn and clipped.
            if (baseline - font.ascent >= box.bottom)
                break;
            cairo_move_to(cr, box.left, std::round(baseline));
            cairo_show_text(cr, line.c_str());
            baseline += lineHeight;
        }
    } else {
        const std::string text(utf8);
        double x = box.left;
        if (layout == TextLayout::Centred)
            x += (width - advanceOf(cr, text)) / 2.0;
        // A height of 20 with a line height of 14 puts the line's top 3 pixels below box.top and
        // the baseline the ascent below that.
        const double baseline = box.top + (height - lineHeight) / 2.0 + font.ascent;
        cairo_move_to(cr, std::round(x), std::round(baseline));
        cairo_show_text(cr, text.c_str());
    }
    cairo_restore(cr);
    // The next direct write must see the text.
    if (image)
        cairo_surface_flush(image);
}

bool CairoCanvas::fits(const Rect& box, std::string_view utf8, int32_t sizePx, TextLayout layout)
{
    // Measures with the face the caller set on cr; the size set here is undone by labelSize's
    // restore.
    const double width = box.right - box.left, height = box.bottom - box.top;
    cairo_set_font_size(cr, sizePx * scale);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double lineHeight = font.ascent + font.descent;
    if (layout != TextLayout::Wrapped)
        return advanceOf(cr, std::string(utf8)) <= width && lineHeight <= height + 0.5;
    const std::vector<std::string> lines = wrapLines(cr, utf8, width);
    for (const std::string& line : lines)
        if (advanceOf(cr, line) > width)
            return false; // a word wider than the box
    // Every wrapped line must fit the width, and their stack the height, with the same allowance.
    return lines.size() * lineHeight <= height + 0.5;
}

int32_t CairoCanvas::labelSize(const Rect& panelBox, std::string_view utf8, int32_t sizePx, bool bold,
                               TextLayout layout)
{
    const Rect box = scaledRect(panelBox, scale);
    if (box.right <= box.left || box.bottom <= box.top || utf8.empty() || sizePx <= kMinLabelPx)
        return sizePx;
    cairo_save(cr);
    cairo_set_font_face(cr, faceOf(bold));
    int32_t size = sizePx;
    // Steps down one panel pixel at a time: for sizePx 14 that fails at 14 and 13 but fits at 12,
    // 12 is returned. At kMinLabelPx it stops whether or not the text fits.
    while (size > kMinLabelPx && !fits(box, utf8, size, layout))
        --size;
    cairo_restore(cr);
    return size;
}

} // namespace korvalest::plugins
