// UtilityPlugin::setActive: deactivation brings both engines to rest and
// finalizes a recording; activation of a RECORDER keeps a prepared destination
// or prepares the next take, never an existing file.

#include <string>

#include "audiofile/native_path.h"
#include "audiofile/take_names.h"
#include "parameters.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API UtilityPlugin::setActive(TBool state)
{
    if (!state) {
        processing.exchange(false);
        player.stop();
        recorder.stop();
        try {
            recorder.close();
        } catch (...) {
            // A join that fails leaves no writer to wait for.
        }
        paramValues[kParamPlayRecord].exchange(0.0);
        transportWasRunning = false;
        return kResultOk;
    }

    if (kind != ModuleKind::Recorder || filePath.empty())
        return kResultOk;
    try {
        BusInfo info{};
        getBusInfo(kAudio, kInput, 0, info);
        const uint32_t channelCount = static_cast<uint32_t>(info.channelCount);
        const uint32_t rate = static_cast<uint32_t>(sampleRate);
        // A destination whose recording has ended (still draining) takes no
        // further recording, so it is not kept.
        if (recorder.ready.load() && !recorder.stopRequested.load() && recorder.channels.load() == channelCount
            && recorder.sampleRate.load() == rate)
            return kResultOk;
        recorder.stop();
        recorder.close();

        std::wstring candidate = filePath;
        for (uint32_t take = 1; entryExists(candidate) && take <= kMaxTakeNumber; ++take)
            candidate = takeName(filePath, take);
        recorder.prepareDestination(candidate, channelCount, rate);
        filePath = candidate;
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

} // namespace korvalest::plugins
