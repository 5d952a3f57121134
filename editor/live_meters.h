#pragma once
// The editor's peak meters: which meters each kind shows and where, their
// ballistics fed from the plug-in's published peaks, and their painting. The
// meters sit in space the panel leaves free, so painting one never touches
// another element.

#include <array>
#include <cstdint>

#include "canvas.h"
#include "meter_ballistics.h"
#include "parameters.h"

namespace korvalest::plugins {

class UtilityPlugin;

// One meter on the panel: its bar, its clip indicator and which published
// peak feeds it (0 to 63 the channel slots, 64 to 127 the bus slots).
struct MeterView {
    Rect bar;
    Rect clip;
    bool vertical = true; // 0 dB at the top; else at the right
    int32_t slot = 0;
};

inline constexpr int32_t kMeterSlots = 2 * static_cast<int32_t>(kStripCount);
inline constexpr int32_t kMaxMeterViews = kMeterSlots;

struct MeterLayout {
    std::array<MeterView, kMaxMeterViews> views;
    int32_t count = 0;
    Rect bounds; // around every view; empty when there is none
};

// The meters the panel shows now (the FADER BANK's page, the counts and
// channel counts in force).
MeterLayout meterLayout(UtilityPlugin& plugin, uint32_t stripPage);

class LiveMeters {
public:
    // Takes every published peak and moves the ballistics on to `now`
    // (seconds on any steady clock). True when a meter of `layout` now looks
    // different.
    bool tick(UtilityPlugin& plugin, const MeterLayout& layout, double now);
    // The clip indicator under (x, y), cleared; false when there is none.
    bool clearClipAt(const MeterLayout& layout, int32_t x, int32_t y);
    const MeterBallistics& meter(int32_t slot) const { return meters[static_cast<size_t>(slot)]; }

private:
    std::array<MeterBallistics, kMeterSlots> meters{};
    double lastTick = -1.0;
};

// The meters of the layout, each over its own background.
void paintMeters(Canvas& canvas, const MeterLayout& layout, const LiveMeters& meters);

// Where a level falls on a bar of `length` pixels: 0 at -60 dB and below.
int32_t meterPixels(double db, int32_t length);

} // namespace korvalest::plugins
