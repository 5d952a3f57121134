// The editor's refresh: meters moved on by the timer, and a full repaint only
// when something else the panel shows has changed.

#include <algorithm>
#include <cstring>
#include <string>

#include "editor.h"
#include "live_meters.h"
#include "paint_panel.h"
#include "take_display.h"
#include "status_text.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

namespace {

// FNV-1a.
struct Digest {
    uint64_t value = 14695981039346656037u;
    void add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211u;
    }
    template <typename T>
    void add(const T& item)
    {
        add(&item, sizeof item);
    }
};

} // namespace

// Folds into one FNV-1a hash everything the full panel shows apart from the meters and the take
// display: parameter values, status text, the loaded clip, bus channel counts, the strip page and
// the low-space warning. Any change to these almost surely gives a new value.
uint64_t Editor::panelDigest()
{
    Digest digest;
    // Each parameter is read with a relaxed load; only its current value feeds the hash, and no
    // ordering with other data is needed.
    for (const auto& slot : plugin.paramValues)
        digest.add(slot.load(std::memory_order_relaxed));
    const std::string status = statusText(plugin);
    digest.add(status.data(), status.size());
    const AudioClip& clip = plugin.player.loadedClip();
    // This hashes the clip's address, not its samples, so loading another clip object changes the
    // digest even at the same length; the frame count below catches a clip that grows, such as a
    // recording.
    digest.add(&clip);
    digest.add(clip.frameCount());
    // Strip formats and meter counts follow the buses' channel counts.
    for (auto direction : {Steinberg::Vst::kInput, Steinberg::Vst::kOutput})
        for (int32_t bus = 0; bus < plugin.getBusCount(Steinberg::Vst::kAudio, direction); ++bus) {
            Steinberg::Vst::BusInfo info{};
            plugin.getBusInfo(Steinberg::Vst::kAudio, direction, bus, info);
            digest.add(info.channelCount);
        }
    digest.add(state.stripPage);
    const std::string warning = lowSpaceWarning(plugin, state.freeSpace);
    digest.add(warning.data(), warning.size());
    return digest.value;
}

// Returns Full when the panel digest changed, Live when only a meter or the take display looks
// different, and Idle otherwise; Full wins over Live because a full repaint also draws the live
// layer.
Editor::Refresh Editor::tick(double now)
{
    bool moved = state.meters.tick(plugin, meterLayout(plugin, state.stripPage), now);
    // The free-space query runs only for the RECORDER and at most once per kFreeSpaceSeconds; a
    // negative time means it was never asked, and a clock reading earlier than the last ask forces
    // a fresh one.
    if (plugin.kind == ModuleKind::Recorder
        && (state.freeSpaceAskedAt < 0.0 || now - state.freeSpaceAskedAt >= kFreeSpaceSeconds
            || now < state.freeSpaceAskedAt)) {
        state.freeSpace = freeSpaceOf(plugin.filePath);
        state.freeSpaceAskedAt = now;
    }
    if (plugin.kind == ModuleKind::Player || plugin.kind == ModuleKind::Recorder) {
        TakeDisplay display = takeDisplayOf(plugin, state.freeSpace);
        // The new take display is compared with the one kept from the last tick, then replaces it,
        // so each change is reported once.
        moved |= !(display == shownTake);
        shownTake = std::move(display);
    }
    // Whole-panel repaints (a recording's frame count) stay at ten a second.
    if (lastDigestCheck < 0.0 || now - lastDigestCheck >= kFullRefreshSeconds || now < lastDigestCheck) {
        lastDigestCheck = now;
        const uint64_t digest = panelDigest();
        if (digest != lastDigest) {
            lastDigest = digest;
            lastFullRefresh = now;
            // The meters have already been ticked, so the repaint draws their current state.
            return Refresh::Full;
        }
    }
    return moved ? Refresh::Live : Refresh::Idle;
}

void Editor::paintLive(Canvas& canvas)
{
    paintLivePanel(canvas, plugin, state, true);
}

// One rectangle per meter, the union of its bar and clip indicator, plus the take display when it
// has width; a caller can repaint just these areas.
std::vector<Rect> Editor::liveAreas()
{
    const MeterLayout layout = meterLayout(plugin, state.stripPage);
    std::vector<Rect> areas;
    for (int32_t i = 0; i < layout.count; ++i) {
        const MeterView& view = layout.views[static_cast<size_t>(i)];
        areas.push_back({std::min(view.bar.left, view.clip.left), std::min(view.bar.top, view.clip.top),
                         std::max(view.bar.right, view.clip.right), std::max(view.bar.bottom, view.clip.bottom)});
    }
    if (const Rect take = takeDisplayBounds(plugin); take.right > take.left)
        areas.push_back(take);
    return areas;
}

// One rectangle around all live areas; an empty meter or take rectangle (right not past left) is
// left out of the union.
Rect Editor::liveBounds()
{
    Rect bounds = meterLayout(plugin, state.stripPage).bounds;
    const Rect take = takeDisplayBounds(plugin);
    if (take.right <= take.left)
        return bounds;
    if (bounds.right <= bounds.left)
        return take;
    return {std::min(bounds.left, take.left), std::min(bounds.top, take.top), std::max(bounds.right, take.right),
            std::max(bounds.bottom, take.bottom)};
}

} // namespace korvalest::plugins
