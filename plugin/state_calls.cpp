// Saving and restoring an instance through the host's stream. A restore is all
// or nothing: the document is checked whole, and a PLAYER's file loaded,
// before anything of the instance changes. No error reaches the host.
//
// Hosts restore while processing too (a project loads into instances that are
// already active and processing; a preset loads into a running one), so a
// restore runs on the calling thread at any time and hands over to the audio
// thread only through atomic values and the player's lock-free clip hand-over.

#include <optional>
#include <stdexcept>
#include <string>

#include "audiofile/take_destination.h"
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
        followRecorderTake();
        // Restored values the audio thread has not taken yet are the state.
        const std::array<double, kParamSlotCount>* restored = restoredValues.pending();
        StateValues values{};
        for (uint32_t i = 0; i < kParamSlotCount; ++i)
            values[i] = restored != nullptr && i != kParamPlayRecord ? (*restored)[i] : paramValues[i].load();
        const std::string text = buildStateDocument(static_cast<int32_t>(kind), filePath, values);
        return writeStateFrame(*state, text) ? kResultOk : kResultFalse;
    } catch (...) {
        // A path without a UTF-8 form, or out of memory.
        return kResultFalse;
    }
}

tresult PLUGIN_API UtilityPlugin::setState(IBStream* state)
{
    if (state == nullptr)
        return kResultFalse;
    try {
        const std::optional<std::string> text = readStateFrame(*state);
        if (!text)
            return kResultFalse;
        std::optional<StateContent> content = parseStateDocument(*text, static_cast<int32_t>(kind));
        if (!content)
            return kResultFalse;

        restoreFile(content->path); // throws before anything has changed
        if (kind != ModuleKind::Recorder)
            filePath.swap(content->path);

        // "Play / Record" is never restored as on. While processing it keeps
        // its live value, so that a restore neither starts nor stops playback
        // or a take, and the values go to the audio thread whole at its next
        // block, which then takes the transport as it finds it.
        const bool live = processing.load();
        content->values[kParamPlayRecord] = live ? paramValues[kParamPlayRecord].load() : 0.0;
        if (live) {
            restoredValues.publish(content->values);
        } else {
            restoredValues.discard();
            for (uint32_t i = 0; i < kParamSlotCount; ++i)
                storeParamValue(i, content->values[i]);
            paramValues[kParamPlayRecord].exchange(0.0);
        }
        for (uint32_t i = 0; i < kParamSlotCount; ++i)
            SingleComponentEffect::setParamNormalized(i, content->values[i]);
        return kResultOk;
    } catch (...) {
        // A failed load or allocation: nothing has changed yet.
        return kResultFalse;
    }
}

void UtilityPlugin::restoreFile(const std::wstring& path)
{
    if (kind == ModuleKind::Player && !path.empty()) {
        // The clip already loaded from this file, unchanged since, stays: a
        // host restoring the same state again (three times per project load)
        // reads no file and does not interrupt the playback.
        const FileStamp stamp = fileStamp(path);
        if (path == loadedClipPath && stamp == loadedClipStamp)
            return;
        std::wstring clipPath = path; // copied first: nothing may fail after the load
        // While processing, a playing clip plays on: the restored one sounds
        // from the next start.
        player.load(path, processing.load());
        loadedClipPath.swap(clipPath);
        loadedClipStamp = stamp;
    } else if (kind == ModuleKind::Player) {
        // A state naming no file: the old clip is not offered any more, from
        // the next start on.
        if (player.loadedClip().channels != 0)
            player.unload(processing.load());
        loadedClipPath.clear();
        loadedClipStamp = FileStamp{};
    } else if (kind == ModuleKind::Recorder) {
        // Refused before anything changes, so the destination in force stays.
        if (!path.empty())
            if (std::string problem = destinationProblem(path); !problem.empty()) {
                destinationRefusal = std::move(problem);
                throw std::invalid_argument(destinationRefusal);
            }
        destinationRefusal.clear();
        restoreRecorderDestination(path);
    }
}

// filePath becomes the restored path, or the take prepared for it.
void UtilityPlugin::restoreRecorderDestination(const std::wstring& path)
{
    followRecorderTake();
    const bool chainRuns = !recorder.finished.load() && !recorder.failed.load();
    const bool sameDestination = !path.empty() && (path == filePath || path == destinationChoice);
    if (sameDestination && chainRuns)
        return; // filePath keeps naming the chain's current take
    filePath = path;
    // A running take (or its tail) is never cut: the restored destination
    // takes over from the next take on; no destination ends the chain there.
    if (path.empty() ? recorder.endChainAfterTake() : recorder.redirectNextTake(path)) {
        destinationChoice = path;
        return;
    }
    if (!recorder.withdrawPreparedTake()) {
        // A roll armed the prepared take since: it records on, and the
        // restored destination follows it.
        if (path.empty() ? recorder.endChainAfterTake() : recorder.redirectNextTake(path))
            destinationChoice = path;
        return;
    }
    // The prepared, still empty take goes (its file with it), so that no take
    // records into a file the state does not name.
    try {
        recorder.close();
    } catch (...) {
    }
    destinationChoice = path;
    seenTakeSerial = recorder.takeSerial.load();
    if (!active.load() || path.empty())
        return;
    // Active already (a project loading into a running instance): ready to
    // record at the next start, as a destination chosen in the editor is. A
    // destination that cannot be prepared is still remembered, as a restore
    // before activation would remember it; the status line tells the user.
    try {
        prepareTakeChain(path);
    } catch (...) {
    }
}

} // namespace korvalest::plugins
