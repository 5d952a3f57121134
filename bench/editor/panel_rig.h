#pragma once
// A plug-in of one kind with its busiest panel: FADER BANK with eight strips
// on the page, PLAYER with a 10-minute stereo clip, RECORDER armed-looking.

#include <bit>
#include <cmath>
#include <vector>

#include "editor_state.h"
#include "live_meters.h"
#include "plugin_instance.h"
#include "utility_plugin.h"

namespace korvalest::plugins::bench {

struct PanelRig {
    explicit PanelRig(ModuleKind kind) : plugin(new UtilityPlugin(kind))
    {
        plugin->initialize(testhost::hostContext());
        if (kind == ModuleKind::Player) {
            AudioClip clip;
            clip.channels = 2;
            clip.sampleRate = 48000;
            clip.samples.resize(2 * 48000 * 600);
            for (size_t i = 0; i < clip.samples.size(); ++i)
                clip.samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.001f);
            plugin->player.publishClip(std::move(clip));
            plugin->filePath = L"C:\\Audio\\Long session.wav";
        }
        if (kind == ModuleKind::Recorder)
            plugin->recorder.ready.store(true);
    }
    ~PanelRig()
    {
        plugin->recorder.ready.store(false);
        plugin->terminate();
        plugin->release();
    }
    UtilityPlugin* plugin;
};

inline constexpr ModuleKind kAllKinds[] = {ModuleKind::Input, ModuleKind::Output, ModuleKind::Summing,
                                           ModuleKind::Breakout, ModuleKind::Player, ModuleKind::Recorder,
                                           ModuleKind::FaderBank, ModuleKind::Distributor};

// One refresh tick with every meter of the panel moving: the audio thread's
// peaks for tick n (a different level for each meter and tick), taken by the
// editor's meters 1/30 s after the last tick.
inline void moveMeters(UtilityPlugin& plugin, EditorState& state, int n)
{
    const MeterLayout layout = meterLayout(plugin, state.stripPage);
    for (int32_t i = 0; i < layout.count; ++i) {
        const double db = -3.0 - static_cast<double>((n * 7 + i * 13) % 50);
        const auto slot = static_cast<size_t>(layout.views[static_cast<size_t>(i)].slot);
        const auto peak = std::bit_cast<uint32_t>(static_cast<float>(std::pow(10.0, db / 20.0)));
        (slot < kStripCount ? plugin.meters.channels[slot] : plugin.meters.buses[slot - kStripCount]).store(peak);
    }
    state.meters.tick(plugin, layout, n / 30.0);
}

} // namespace korvalest::plugins::bench
