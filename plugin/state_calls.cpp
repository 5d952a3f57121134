// Saving and restoring an instance through the host's stream. A restore is all
// or nothing: the document is checked whole, and a PLAYER's file loaded,
// before anything of the instance changes. No error reaches the host.

#include <optional>
#include <string>

#include "state/state_document.h"
#include "state/state_stream.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

using namespace Steinberg;

tresult PLUGIN_API UtilityPlugin::getState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    try {
        StateValues values{};
        for (uint32_t i = 0; i < kParamSlotCount; ++i)
            values[i] = paramValues[i].load();
        const std::string text = buildStateDocument(static_cast<int32_t>(kind), filePath, values);
        return writeStateFrame(*state, text) ? kResultOk : kResultFalse;
    } catch (...) {
        // A path without a UTF-8 form, or out of memory.
        return kResultFalse;
    }
}

tresult PLUGIN_API UtilityPlugin::setState(IBStream* state)
{
    // Never under a running process call: nothing is read then.
    if (state == nullptr || processing.load())
        return kResultFalse;
    try {
        const std::optional<std::string> text = readStateFrame(*state);
        if (!text)
            return kResultFalse;
        std::optional<StateContent> content = parseStateDocument(*text, static_cast<int32_t>(kind));
        if (!content)
            return kResultFalse;
        // "Play / Record" is never restored as on, in the store nor in the
        // host's parameter object.
        content->values[kParamPlayRecord] = 0.0;

        if (kind == ModuleKind::Player && !content->path.empty())
            player.load(content->path); // throws before publishing anything
        if (kind == ModuleKind::Recorder && recorder.ready.load() && !recorder.recording.load()
            && content->path != filePath) {
            // The prepared file is not the restored destination: finalize it,
            // so the next activation prepares the restored path instead of
            // recording into a file that neither the state nor the status
            // line names.
            recorder.stop();
            recorder.close();
        }

        filePath.swap(content->path);
        for (uint32_t i = 0; i < kParamSlotCount; ++i) {
            storeParamValue(i, content->values[i]);
            SingleComponentEffect::setParamNormalized(i, content->values[i]);
        }
        paramValues[kParamPlayRecord].exchange(0.0);
        return kResultOk;
    } catch (...) {
        // A failed load or allocation: nothing has changed yet.
        return kResultFalse;
    }
}

} // namespace korvalest::plugins
