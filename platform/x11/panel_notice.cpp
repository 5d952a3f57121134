/*
 * Paints the zenity notice as a band in kNoticeBox, with an accent rule along the top and a
 * button-edge rule along the bottom, then caption, message and install hint stacked inside a
 * 24-pixel margin.
 */
#include "panel_notice.h"

#include "palette.h"

namespace korvalest::plugins {

void drawNotice(Canvas& canvas, const PanelNotice& notice)
{
    namespace p = palette;
    const Rect& b = kNoticeBox;
    canvas.fillBox(b, p::kHeaderBand);
    canvas.drawLine(b.left, b.top, b.right, b.top, p::kAccent, 3);
    canvas.drawLine(b.left, b.bottom - 1, b.right, b.bottom - 1, p::kButtonBottomEdge, 2);
    canvas.drawLabel({b.left + 24, b.top + 18, b.right - 24, b.top + 50}, notice.caption, p::kPrimaryText, 17, true,
                     TextLayout::Single);
    // In the 260-high box the message gets 62 to 160 and the hint 172 to 408, leaving 76 pixels
    // for the hint.
    canvas.drawLabel({b.left + 24, b.top + 62, b.right - 24, b.top + 160}, notice.text, p::kPrimaryText, 15, false,
                     TextLayout::Wrapped);
    canvas.drawLabel({b.left + 24, b.top + 172, b.right - 24, b.bottom - 12}, kInstallZenity, p::kAccent, 14, false,
                     TextLayout::Wrapped);
}

} // namespace korvalest::plugins
