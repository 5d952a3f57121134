// UtilityPlugin::setActive: deactivation brings both engines to rest and
// finalizes a recording; activation of a RECORDER keeps its chain of takes or
// prepares the next take, never an existing file.

#include <string>

#include "audiofile/take_names.h"
#include "parameters.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

void UtilityPlugin::followRecorderTake()
{
    if (kind != ModuleKind::Recorder)
        return;
    const uint32_t serial = recorder.takeSerial.load();
    if (serial == seenTakeSerial)
        return;
    seenTakeSerial = serial;
    filePath = recorder.currentTake();
    destinationRefusal.clear();
}

void UtilityPlugin::prepareTakeChain(const std::wstring& chosen)
{
    BusInfo info{};
    getBusInfo(kAudio, kInput, 0, info);
    const uint32_t channelCount = static_cast<uint32_t>(info.channelCount);
    const uint32_t rate = static_cast<uint32_t>(sampleRate);
    recorder.close();
    const std::wstring candidate = nextFreeTakeName(chosen);
    recorder.prepareDestination(candidate, channelCount, rate);
    filePath = candidate;
    destinationChoice = chosen;
    seenTakeSerial = recorder.takeSerial.load();
}

tresult PLUGIN_API UtilityPlugin::setActive(TBool state)
{
    if (!state) {
        active.exchange(false);
        processing.exchange(false);
        player.stop();
        try {
            // Ends a recording at once and the chain with it: no next take.
            recorder.close();
        } catch (...) {
            // A join that fails leaves no writer to wait for.
        }
        followRecorderTake();
        restoredValues.take(paramValues, kParamPlayRecord);
        paramValues[kParamPlayRecord].exchange(0.0);
        transportWasRunning = false;
        hostTransportRan = false;
        return kResultOk;
    }

    active.exchange(true);
    if (kind != ModuleKind::Recorder)
        return kResultOk;
    followRecorderTake();
    if (filePath.empty())
        return kResultOk;
    try {
        BusInfo info{};
        getBusInfo(kAudio, kInput, 0, info);
        // A running chain in this format stays: between two takes its writer
        // is preparing the next one itself.
        if (!recorder.finished.load() && !recorder.failed.load()
            && recorder.channels.load() == static_cast<uint32_t>(info.channelCount)
            && recorder.sampleRate.load() == static_cast<uint32_t>(sampleRate))
            return kResultOk;
        prepareTakeChain(filePath);
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

} // namespace korvalest::plugins
