#pragma once
// A plug-in of one kind with its busiest panel: FADER BANK with eight strips
// on the page, PLAYER with a 10-minute stereo clip, RECORDER armed-looking.

#include <cmath>
#include <vector>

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

} // namespace korvalest::plugins::bench
