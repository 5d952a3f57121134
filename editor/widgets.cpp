/*
 * Draws the panel's bevelled buttons and knobs from filled boxes and lines: buttons get a fill,
 * lit top and left edges, a dark bottom edge and a centred caption, and knobs a banded shade with
 * a centre line.
 */
#include "widgets.h"

#include <algorithm>

#include "palette.h"

namespace korvalest::plugins {

void drawButton(Canvas& canvas, const Rect& box, std::string_view caption, bool active)
{
    canvas.fillBox(box, active ? palette::kButtonActiveFill : palette::kButtonIdleFill);
    canvas.drawLine(box.left, box.top, box.right, box.top, palette::kButtonTopEdge, 1);
    canvas.drawLine(box.left, box.top, box.left, box.bottom, palette::kButtonLeftEdge, 1);
    canvas.drawLine(box.left, box.bottom - 1, box.right, box.bottom - 1, palette::kButtonBottomEdge, 2);
    canvas.drawLabel(box, caption, active ? palette::kActiveCaption : palette::kPrimaryText, 14, true,
                     TextLayout::Centred);
}

void drawKnob(Canvas& canvas, const Rect& box)
{
    // Upper half darkens downwards from 218, lower half brightens from 151:
    // a step at the middle.
    const int32_t height = box.bottom - box.top;
    const int32_t half = height / 2;
    for (int32_t r = 0; r < height; ++r) {
        // With a 20-pixel knob, rows 0 to 9 run from 218 down to 200 and rows 10 to 19 from 151 up
        // to 169; the clamp to 110..224 keeps d - 11 and d + 3 inside a byte.
        const int32_t d = std::clamp(r < half ? 218 - 2 * r : 151 + 2 * (r - half), 110, 224);
        canvas.fillBox({box.left, box.top + r, box.right, box.top + r + 1},
                       Colour{static_cast<uint8_t>(d - 11), static_cast<uint8_t>(d), static_cast<uint8_t>(d + 3)});
    }
    canvas.drawLine(box.left, box.top, box.right, box.top, palette::kKnobTopHighlight, 2);
    canvas.drawLine(box.left, box.bottom - 1, box.right, box.bottom - 1, palette::kKnobBottomShadow, 2);
    const int32_t middle = (box.top + box.bottom) / 2;
    canvas.drawLine(box.left, middle, box.right, middle, palette::kKnobCentreLine, 3);
}

} // namespace korvalest::plugins
