/*
 * Decides which peak meters the editor shows for each module kind and where, advances their
 * ballistics from the plug-in's published peaks, and paints them. meterLayout places views into
 * the free areas from geometry, each view naming a slot: channel slots first, bus slots after.
 * LiveMeters::tick feeds every slot on each call and reports whether any visible view changed by a
 * pixel, and paintMeters draws those views from the same slots. The layout is rebuilt from the
 * plug-in's state on each call, so tick, painting and clip clicks all see the current page and
 * counts.
 */
#include "live_meters.h"

#include <algorithm>
#include <cmath>

#include "geometry.h"
#include "level_meters.h"
#include "paint_panel.h"
#include "palette.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

namespace g = geometry;
namespace p = palette;

namespace {

// Bus slots start right after the channel slots, so bus peak k lives in slot kStripCount + k.
constexpr int32_t kBusSlot = static_cast<int32_t>(kStripCount);
constexpr double kTicksDb[] = {0.0, -6.0, -12.0, -24.0, -48.0};
// Colour zones of the bar, from their lower end up.
constexpr double kWarmDb = -18.0;
constexpr double kHotDb = -6.0;

// Channel count of the first audio bus in a direction, clamped to the slot count so a group never
// outgrows the view array; a failed query gives no meters.
int32_t busChannels(UtilityPlugin& plugin, Steinberg::Vst::BusDirection direction)
{
    Steinberg::Vst::BusInfo info{};
    if (plugin.getBusInfo(Steinberg::Vst::kAudio, direction, 0, info) != Steinberg::kResultOk)
        return 0;
    return std::clamp<int32_t>(info.channelCount, 0, static_cast<int32_t>(kStripCount));
}

// n meters side by side in `area`: up to four as rows (0 dB at the right,
// clip indicator at the row's end), more as narrow columns.
void addGroup(MeterLayout& layout, const Rect& area, int32_t n, int32_t firstSlot)
{
    // Nothing to place for zero or negative counts.
    if (n <= 0)
        return;
    if (n <= 4) {
        constexpr int32_t kGap = 3, kClipWidth = 10;
        // Row height shares the area's height between rows with 3-pixel gaps: kOutputMeters is 36
        // high, so two meters get (36 - 3) / 2 = 16-pixel rows at y 452 and 471.
        const int32_t row = (area.bottom - area.top - (n - 1) * kGap) / n;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t top = area.top + i * (row + kGap);
            // Each bar stops 13 pixels short of the right edge, leaving 3 pixels of gap and 10 for
            // the clip indicator.
            layout.views[static_cast<size_t>(layout.count++)]
                = {{area.left, top, area.right - kClipWidth - kGap, top + row},
                   {area.right - kClipWidth, top, area.right, top + row},
                   false,
                   firstSlot + i};
        }
        return;
    }
    constexpr int32_t kGap = 2, kClipHeight = 6, kMaxWidth = 14;
    // Column width spreads the area over n columns and is clamped to 1 through 14: 8 meters in the
    // 450-wide RECORDER area compute 54 and get 14, and 64 meters in 300 pixels get 2.
    const int32_t width = std::clamp((area.right - area.left + kGap) / n - kGap, 1, kMaxWidth);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t left = area.left + i * (width + kGap);
        // The clip indicator is a 6-pixel strip at the top, and the bar starts below it after the
        // gap.
        layout.views[static_cast<size_t>(layout.count++)] = {{left, area.top + kClipHeight + kGap, left + width, area.bottom},
                                                             {left, area.top, left + width, area.top + kClipHeight},
                                                             true,
                                                             firstSlot + i};
    }
}

// The pixel length of the bar of a view.
int32_t lengthOf(const MeterView& view)
{
    return view.vertical ? view.bar.bottom - view.bar.top : view.bar.right - view.bar.left;
}

// The part of the bar from `from` to `to` pixels along it.
Rect span(const MeterView& view, int32_t from, int32_t to)
{
    // A vertical bar grows up from its bottom edge, a horizontal one rightwards from its left
    // edge.
    if (view.vertical)
        return {view.bar.left, view.bar.bottom - to, view.bar.right, view.bar.bottom - from};
    return {view.bar.left + from, view.bar.top, view.bar.left + to, view.bar.bottom};
}

// What a meter shows, in pixels; comparing looks instead of decibels means a change smaller than a
// pixel does not count as movement.
struct Look {
    int32_t level;
    int32_t hold;
    bool clip;
    bool operator==(const Look&) const = default;
};

Look lookOf(const MeterView& view, const MeterBallistics& meter)
{
    const int32_t length = lengthOf(view);
    return {meterPixels(meter.level(), length), meterPixels(meter.hold(), length), meter.clipped()};
}

} // namespace

int32_t meterPixels(double db, int32_t length)
{
    // Written as a negated comparison so that NaN and kSilent, as well as anything at or below the
    // floor, all give 0.
    if (!(db > MeterBallistics::kFloorDb))
        return 0;
    if (db >= 0.0)
        return length;
    // Linear in decibels from the floor to 0 dB: -30 dB on a 187-pixel bar is 0.5 * 187 = 93.5,
    // rounded to 94.
    return static_cast<int32_t>(std::lround((db - MeterBallistics::kFloorDb) / -MeterBallistics::kFloorDb * length));
}

MeterLayout meterLayout(UtilityPlugin& plugin, uint32_t stripPage)
{
    MeterLayout layout;
    switch (plugin.kind) {
    case ModuleKind::FaderBank: {
        const int32_t count = activeCount(plugin);
        for (int32_t slot = 0; slot < g::kStripsPerPage; ++slot) {
            // One vertical meter per strip on the current page, fed from that strip's bus slot;
            // the page stops early at the last active strip.
            const int32_t strip = static_cast<int32_t>(stripPage) * g::kStripsPerPage + slot;
            if (strip >= count)
                break;
            const int32_t x = g::stripX(slot);
            layout.views[static_cast<size_t>(layout.count++)]
                = {g::stripMeter(x), g::stripMeterClip(x), true, kBusSlot + strip};
        }
        break;
    }
    case ModuleKind::Player:
        addGroup(layout, g::kPlayerMeters, busChannels(plugin, Steinberg::Vst::kOutput), 0);
        break;
    case ModuleKind::Recorder:
        addGroup(layout, g::kRecorderMeters, busChannels(plugin, Steinberg::Vst::kInput), 0);
        break;
    // The BREAKOUT's meters follow its active output count and read the bus slots.
    case ModuleKind::Breakout: addGroup(layout, g::kOutputMeters, activeCount(plugin), kBusSlot); break;
    case ModuleKind::Distributor:
        addGroup(layout, g::kInputMeters, busChannels(plugin, Steinberg::Vst::kInput), 0);
        addGroup(layout, g::kOutputMeters, activeCount(plugin), kBusSlot);
        break;
    // Every other kind shows meters for its first output bus's channels.
    default: addGroup(layout, g::kOutputMeters, busChannels(plugin, Steinberg::Vst::kOutput), 0); break;
    }
    // Bounds grow from the first bar to cover every bar and clip indicator; with no views they
    // stay at their default.
    if (layout.count > 0) {
        layout.bounds = layout.views[0].bar;
        for (int32_t i = 0; i < layout.count; ++i)
            for (const Rect& r : {layout.views[static_cast<size_t>(i)].bar, layout.views[static_cast<size_t>(i)].clip}) {
                layout.bounds.left = std::min(layout.bounds.left, r.left);
                layout.bounds.top = std::min(layout.bounds.top, r.top);
                layout.bounds.right = std::max(layout.bounds.right, r.right);
                layout.bounds.bottom = std::max(layout.bounds.bottom, r.bottom);
            }
    }
    return layout;
}

bool LiveMeters::tick(UtilityPlugin& plugin, const MeterLayout& layout, double now)
{
    // The first tick moves nothing on, and a clock that went backwards counts as no time passing.
    const double seconds = lastTick < 0.0 ? 0.0 : std::max(now - lastTick, 0.0);
    lastTick = now;
    // The looks are captured before the update so the comparison below sees what the last paint
    // showed.
    std::array<Look, kMaxMeterViews> before;
    for (int32_t i = 0; i < layout.count; ++i)
        before[static_cast<size_t>(i)] = lookOf(layout.views[static_cast<size_t>(i)], meter(layout.views[static_cast<size_t>(i)].slot));
    // Every slot is taken, shown or not: a meter that appears later starts
    // from what came since, not from a peak long gone.
    for (size_t k = 0; k < kStripCount; ++k) {
        meters[k].update(LevelMeters::take(plugin.meters.channels[k]), seconds);
        meters[kStripCount + k].update(LevelMeters::take(plugin.meters.buses[k]), seconds);
    }
    // Only views in the layout are compared; hidden slots change without asking for a repaint.
    bool changed = false;
    for (int32_t i = 0; i < layout.count; ++i)
        changed |= !(before[static_cast<size_t>(i)] == lookOf(layout.views[static_cast<size_t>(i)], meter(layout.views[static_cast<size_t>(i)].slot)));
    return changed;
}

bool LiveMeters::clearClipAt(const MeterLayout& layout, int32_t x, int32_t y)
{
    for (int32_t i = 0; i < layout.count; ++i) {
        const MeterView& view = layout.views[static_cast<size_t>(i)];
        if (view.clip.contains(x, y)) {
            // Only the first indicator under the point is cleared.
            meters[static_cast<size_t>(view.slot)].clearClip();
            return true;
        }
    }
    return false;
}

void paintMeters(Canvas& canvas, const MeterLayout& layout, const LiveMeters& meters)
{
    for (int32_t i = 0; i < layout.count; ++i) {
        const MeterView& view = layout.views[static_cast<size_t>(i)];
        const MeterBallistics& meter = meters.meter(view.slot);
        const int32_t length = lengthOf(view);
        // Background first, then the lit zones, scale marks, hold line and clip indicator, each
        // over the previous.
        canvas.fillBox(view.bar, p::kMeterBackground);
        const int32_t lit = meterPixels(meter.level(), length);
        // Zone edges on a 187-pixel bar: -18 dB at 131 and -6 dB at 168, so the bar is low colour
        // to 131, warm to 168 and hot above.
        const int32_t warm = meterPixels(kWarmDb, length), hot = meterPixels(kHotDb, length);
        if (lit > 0)
            canvas.fillBox(span(view, 0, std::min(lit, warm)), p::kMeterLow);
        if (lit > warm)
            canvas.fillBox(span(view, warm, std::min(lit, hot)), p::kMeterWarm);
        if (lit > hot)
            canvas.fillBox(span(view, hot, lit), p::kMeterHot);
        // Scale marks: gaps through the bar, lit or not.
        for (double db : kTicksDb) {
            // 0 dB maps to the full length, one pixel past the bar, so the mark is pulled back to
            // the last pixel.
            const int32_t at = std::min(meterPixels(db, length), length - 1);
            canvas.fillBox(span(view, at, at + 1), p::kMeterTick);
        }
        if (const int32_t hold = meterPixels(meter.hold(), length); hold > 0)
            canvas.fillBox(span(view, std::max(hold - 2, 0), hold), p::kMeterHold);
        // The indicator is always repainted, so a cleared clip is erased on the next paint.
        canvas.fillBox(view.clip, meter.clipped() ? p::kClipLit : p::kMeterBackground);
    }
}

} // namespace korvalest::plugins
