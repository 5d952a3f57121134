#pragma once
// Every label of every kind's panel against its box: drawn in its box at its
// size (the canvas shrinks what does not fit), it must show exactly the ink
// it shows at the canvas's chosen size in a box far larger, placed so that
// the text lands on the same spot. Any clipping shows as a difference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../bench/editor/panel_rig.h"
#include "editor_state.h"
#include "meter_pixels.h"
#include "paint_panel.h"
#include "recording_canvas.h"

namespace korvalest::plugins::test {

// Draws on a fresh black picture of 1700 x 1000 panel units at the scale and
// hands back its pixels; the canvas answers labelSize as drawLabel draws.
using RenderPicture = std::function<std::vector<uint32_t>(double scale, const std::function<void(Canvas&)>& draw)>;

// The same label in a box grown around it: wider on the side the layout
// does not anchor, taller where it is centred; wrapped text keeps its width.
// Growth by even amounts that keep coordinates non-negative: each scaled
// edge then rounds as the original one does (at 1.5 too), and centring lands
// on the same pixel.
inline Rect grownBox(const Rect& b, TextLayout layout)
{
    const int32_t up = std::min(100, b.top) / 2 * 2, aside = std::min(300, b.left) / 2 * 2;
    switch (layout) {
    case TextLayout::Single: return {b.left, b.top - up, b.right + 600, b.bottom + up};
    case TextLayout::Centred: return {b.left - aside, b.top - up, b.right + aside, b.bottom + up};
    case TextLayout::Wrapped: break;
    }
    return {b.left, b.top, b.right, b.bottom + 300};
}

inline void expectEveryLabelFits(const RenderPicture& render, int32_t& shrunk)
{
    constexpr Colour kInk{255, 255, 255};
    for (ModuleKind kind : bench::kAllKinds) {
        bench::PanelRig rig(kind);
        if (kind == ModuleKind::Recorder)
            rig.plugin->filePath = L"/home/someone/Recordings/Session of the long afternoon.wav";
        EditorState state;
        setFixedMeterLevels(*rig.plugin, state);
        RecordingCanvas labels;
        paintPanel(labels, *rig.plugin, state);
        for (double scale : {1.0, 1.5, 2.0})
            for (const Primitive& label : labels.labels()) {
                SCOPED_TRACE(std::string(displayName(kind)) + " \"" + label.text + "\" at " + std::to_string(scale));
                int32_t size = 0;
                const std::vector<uint32_t> inBox = render(scale, [&](Canvas& c) {
                    size = c.labelSize(label.box, label.text, label.size, label.bold, label.layout);
                    c.drawLabel(label.box, label.text, kInk, label.size, label.bold, label.layout);
                });
                const std::vector<uint32_t> free = render(scale, [&](Canvas& c) {
                    c.drawLabel(grownBox(label.box, label.layout), label.text, kInk, size, label.bold, label.layout);
                });
                EXPECT_TRUE(inBox == free) << "clipped at " << size << " px of " << label.size;
                EXPECT_GE(size, Canvas::kMinLabelPx);
                if (size < label.size) {
                    ++shrunk;
                    std::printf("  smaller: %s \"%s\" at %.1f: %d px of %d\n", displayName(kind), label.text.c_str(),
                                scale, size, label.size);
                }
            }
    }
}

} // namespace korvalest::plugins::test
