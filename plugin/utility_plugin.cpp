#include "utility_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "bus_layout.h"
#include "editor_view.h"
#include "widen.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

UtilityPlugin::UtilityPlugin(ModuleKind kind) : kind(kind)
{
    writeParameterDefaults(paramValues);
    recorder.chainTakes = true;
    processContextRequirements |= IProcessContextRequirements::kNeedContinousTimeSamples
        | IProcessContextRequirements::kNeedTransportState;
}

UtilityPlugin::~UtilityPlugin()
{
    // The writer finalizes its file before the members go: the scratch bank
    // and the path, then the recorder, then the player. close, not stop: a
    // stop alone would let the writer prepare a next take.
    try {
        recorder.close();
    } catch (...) {
        // A join that fails leaves nothing to finalize; never throw from here.
    }
}

tresult PLUGIN_API UtilityPlugin::initialize(FUnknown* context)
{
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk)
        return result;
    try {
        createBuses();
        registerParameters(parameters, kind);
    } catch (...) {
        // Out of memory: leave nothing half-built, and no exception may reach the host.
        SingleComponentEffect::terminate();
        return kOutOfMemory;
    }
    return kResultOk;
}

void UtilityPlugin::createBuses()
{
    const BusLayout layout = busLayoutOf(kind);
    for (int32 k = 0; k < layout.audioInputs; ++k) {
        const String128Buffer name = widen128("Input " + std::to_string(k + 1));
        addAudioInput(name.data(), SpeakerArr::kStereo, k == 0 ? kMain : kAux,
                      k == 0 ? BusInfo::kDefaultActive : 0);
    }
    const SpeakerArrangement outputArrangement
        = layout.maxOutputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    for (int32 k = 0; k < layout.audioOutputs; ++k) {
        const String128Buffer name = widen128("Output " + std::to_string(k + 1));
        addAudioOutput(name.data(), outputArrangement, k == 0 ? kMain : kAux, k == 0 ? BusInfo::kDefaultActive : 0);
    }
    if (layout.hasRecorderSyncInput)
        addEventInput(widen128("Recorder Sync").data(), 1, kMain, BusInfo::kDefaultActive);
    if (layout.hasPlayerSyncOutput)
        addEventOutput(widen128("Player Sync").data(), 1, kMain, BusInfo::kDefaultActive);
}

void UtilityPlugin::storeParamValue(uint32_t id, double value)
{
    if (id >= kParamSlotCount || !std::isfinite(value))
        return;
    // A plain store: each slot is a value of its own, ordered with nothing else.
    paramValues[id].store(value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value, std::memory_order_relaxed);
}

ParamValue PLUGIN_API UtilityPlugin::getParamNormalized(ParamID id)
{
    if (const std::array<double, kParamSlotCount>* restored = restoredValues.pending();
        restored != nullptr && id < kParamSlotCount && id != kParamPlayRecord)
        return (*restored)[id];
    return loadParamValue(id);
}

tresult PLUGIN_API UtilityPlugin::setParamNormalized(ParamID id, ParamValue value)
{
    storeParamValue(id, value);
    return SingleComponentEffect::setParamNormalized(id, value);
}

tresult PLUGIN_API UtilityPlugin::setComponentState(IBStream* state)
{
    return setState(state);
}

IPlugView* PLUGIN_API UtilityPlugin::createView(FIDString name)
{
    if (!name || std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    return createEditorView(*this);
}

void UtilityPlugin::editParameter(uint32_t id, double value)
{
    beginGesture(id);
    changeInGesture(id, value);
    endGesture(id);
}

void UtilityPlugin::beginGesture(uint32_t id)
{
    if (IComponentHandler* handler = getComponentHandler())
        handler->beginEdit(id);
}

void UtilityPlugin::changeInGesture(uint32_t id, double value)
{
    // The edit is newer than a restore still waiting for the audio thread:
    // it goes into that restore first, so the block that takes it keeps the edit.
    if (std::isfinite(value))
        restoredValues.replacePending(id, std::clamp(value, 0.0, 1.0));
    storeParamValue(id, value);
    SingleComponentEffect::setParamNormalized(id, value);
    if (IComponentHandler* handler = getComponentHandler())
        handler->performEdit(id, value);
}

void UtilityPlugin::endGesture(uint32_t id)
{
    if (IComponentHandler* handler = getComponentHandler())
        handler->endEdit(id);
}

} // namespace korvalest::plugins
