#pragma once
// Meters at fixed levels for pixel tests on either platform, and what their
// pixels must show: every meter's slot reads -6 dB, then 1 s later -18 dB,
// so its bar stands at -17.8 dB with its hold line at -6 dB; the first
// meter's slot clipped first, so it stands at -11.8 dB, holds at 0 dB and
// shows a lit clip indicator.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "editor_state.h"
#include "live_meters.h"
#include "palette.h"
#include "utility_plugin.h"

namespace korvalest::plugins::test {

inline void setFixedMeterLevels(UtilityPlugin& plugin, EditorState& state)
{
    const MeterLayout layout = meterLayout(plugin, state.stripPage);
    auto publish = [&](float peak, float first) {
        for (size_t k = 0; k < kStripCount; ++k) {
            plugin.meters.channels[k].store(std::bit_cast<uint32_t>(peak));
            plugin.meters.buses[k].store(std::bit_cast<uint32_t>(peak));
        }
        if (layout.count > 0) {
            const auto slot = static_cast<size_t>(layout.views[0].slot);
            (slot < kStripCount ? plugin.meters.channels[slot] : plugin.meters.buses[slot - kStripCount])
                .store(std::bit_cast<uint32_t>(first));
        }
    };
    publish(0.5f, std::numeric_limits<float>::infinity());
    state.meters.tick(plugin, layout, 0.0);
    publish(0.125f, 0.125f);
    state.meters.tick(plugin, layout, 1.0);
}

// A pixel of the picture, in device pixels.
using PixelAt = std::function<Colour(int32_t x, int32_t y)>;

inline int32_t devicePixel(int32_t units, double scale)
{
    return static_cast<int32_t>(std::floor((units + 0.5) * scale));
}

// Checks the meters of `layout` in a picture painted at `scale` after
// setFixedMeterLevels.
inline void expectFixedMeterPixels(const MeterLayout& layout, const PixelAt& at, double scale)
{
    namespace p = palette;
    ASSERT_GT(layout.count, 0);
    for (int32_t i = 0; i < layout.count; ++i) {
        const MeterView& view = layout.views[static_cast<size_t>(i)];
        SCOPED_TRACE("meter " + std::to_string(i));
        const bool first = i == 0;
        const int32_t length = view.vertical ? view.bar.bottom - view.bar.top : view.bar.right - view.bar.left;
        // A point `along` pixels from the bar's -60 dB end, across its middle.
        auto pixel = [&](double fraction) {
            const int32_t along = static_cast<int32_t>(fraction * length);
            const int32_t x = view.vertical ? (view.bar.left + view.bar.right) / 2 : view.bar.left + along;
            const int32_t y = view.vertical ? view.bar.bottom - 1 - along : (view.bar.top + view.bar.bottom) / 2;
            return at(devicePixel(x, scale), devicePixel(y, scale));
        };
        EXPECT_EQ(pixel(0.05), p::kMeterLow);
        EXPECT_EQ(pixel(0.5), p::kMeterLow);
        if (first)
            EXPECT_EQ(pixel(0.75), p::kMeterWarm); // -15 dB: lit up to -11.8 dB
        else
            EXPECT_EQ(pixel(0.74), p::kMeterBackground); // -15.6 dB: above the bar at -17.8 dB
        // The hold line's pixel next to the tip: -6 dB, or 0 dB for the first.
        const double hold = first ? 1.0 : 53.98 / 60.0;
        const int32_t holdAt = static_cast<int32_t>(std::lround(hold * length)) - 1;
        EXPECT_EQ(pixel((holdAt + 0.5) / length), p::kMeterHold);
        const Rect& c = view.clip;
        EXPECT_EQ(at(devicePixel((c.left + c.right) / 2, scale), devicePixel((c.top + c.bottom) / 2, scale)),
                  first ? p::kClipLit : p::kMeterBackground);
    }
}

// The panel without its live elements left every meter's place, and a
// pixel's margin around it, in one colour: the meters cover nothing.
inline void expectMetersOnFreeSpace(const MeterLayout& layout, const PixelAt& staticPanel, double scale)
{
    for (int32_t i = 0; i < layout.count; ++i) {
        const MeterView& view = layout.views[static_cast<size_t>(i)];
        for (const Rect& r : {view.bar, view.clip}) {
            const int32_t left = static_cast<int32_t>(std::floor((r.left - 1) * scale));
            const int32_t top = static_cast<int32_t>(std::floor((r.top - 1) * scale));
            const int32_t right = static_cast<int32_t>(std::ceil((r.right + 1) * scale));
            const int32_t bottom = static_cast<int32_t>(std::ceil((r.bottom + 1) * scale));
            const Colour under = staticPanel(left, top);
            int32_t others = 0;
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = left; x < right; ++x)
                    others += !(staticPanel(x, y) == under);
            EXPECT_EQ(others, 0) << "meter " << i << " at " << r.left << "," << r.top << " covers something";
        }
    }
}

} // namespace korvalest::plugins::test
