#pragma once
// A host's road of one take: a PLAYER module whose audio and sync outputs are
// routed into a RECORDER module, both driven block by block through the ABI
// against a host transport.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "event_list.h"
#include "public.sdk/source/common/memorystream.h"
#include "module_loader.h"
#include "parameter_changes.h"
#include "plugin_instance.h"
#include "process_buffers.h"

namespace korvalest::plugins::testhost {

// A failure on the road, with a one-line reason for the user.
struct TakeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TakeSettings {
    std::filesystem::path playerBundle;
    std::filesystem::path recorderBundle;
    std::string clipPath;    // UTF-8, as the state document holds it
    std::string destination; // UTF-8
    double sampleRate = 48000.0;
    Steinberg::int32 blockSize = 512;
    Steinberg::int32 sampleSize = Steinberg::Vst::kSample32;
    Steinberg::int32 processMode = Steinberg::Vst::kOffline;
    Steinberg::int32 channels = 2; // the PLAYER's output and the RECORDER's input
    double tailSilenceSeconds = 0.5;
    double maxTailSeconds = 30.0;
    bool playerFollowsTransport = true;
    // The RECORDER follows the host transport itself instead of the PLAYER's
    // sync messages.
    bool recorderFollowsTransport = false;
    // The order some hosts load a project in: set up, active and processing
    // first, then the state three times (component, controller, component).
    bool restoreWhileProcessing = false;
    // The PLAYER's sync messages reach the RECORDER's event input.
    bool routeSyncMessages = true;
};

struct SyncRecord {
    uint64_t position; // host frame the message belongs to
    uint8_t command;   // 1 start, 2 stop
};

// The speaker arrangement of a bus with this many channels (1 to 64).
Steinberg::Vst::SpeakerArrangement arrangementOf(Steinberg::int32 channels);

// The document a module saves, and one it restores, as JSON text without the
// length prefix.
std::string saveState(Steinberg::Vst::IComponent& component);
Steinberg::tresult restoreState(Steinberg::Vst::IComponent& component, const std::string& json);
// A saved state document as a host hands it back: the length prefix, the JSON,
// read from the start.
Steinberg::IPtr<Steinberg::MemoryStream> stateStream(const std::string& json);

class TakeRig {
public:
    // Loads both modules, restores their documents (clip, destination, tail and
    // transport settings), sets up, activates and starts processing.
    explicit TakeRig(const TakeSettings& settings);
    ~TakeRig();

    // One block: the host transport runs or not; playOffset >= 0 adds a
    // "Play / Record" change of playValue for the PLAYER at that offset.
    void processBlock(bool transportRuns, Steinberg::int32 playOffset = -1, double playValue = 1.0);
    // Processing off and deactivation of both: the take is finalized.
    void finish();
    // A state restore into a running instance, as a preset load does.
    Steinberg::tresult restore(PluginInstance& instance, const std::string& json);

    // The host's project time at the next block's first frame: it advances
    // with every block in which the transport runs; a test may set it (a
    // pre-roll starts below 0).
    int64_t projectTime = 0;
    // The host holds its continuous time still (an offline export).
    bool frozenContinuousTime = false;

    uint64_t position() const { return hostPosition; }
    const std::vector<SyncRecord>& syncMessages() const { return messages; }
    // The RECORDER's file path as its saved document names it (UTF-8).
    std::string savedRecorderPath();
    // Every file the RECORDER's saved document named while the rig ran, in
    // order, that exists now: the takes that received frames (an empty take
    // leaves no file).
    std::vector<std::string> recordedTakes();
    // The last of them, or empty.
    std::string takePath();
    // The PLAYER's output of the last block, channel by channel, as floats.
    std::vector<std::vector<float>> lastPlayerOutput() const;

    const TakeSettings settings;
    std::unique_ptr<LoadedModule> playerModule;
    std::unique_ptr<LoadedModule> recorderModule;
    std::unique_ptr<PluginInstance> player;
    std::unique_ptr<PluginInstance> recorder;

private:
    void prepare(PluginInstance& instance, const char* name, Steinberg::int32 inputs, Steinberg::int32 outputs);

    std::unique_ptr<ProcessBuffers> playerBuffers;
    std::unique_ptr<ProcessBuffers> recorderBuffers;
    EventList syncEvents;
    ParameterChanges playerChanges;
    uint64_t hostPosition = 0;
    std::vector<SyncRecord> messages;
    std::vector<std::string> namedPaths;
    bool finished = false;
    void notePath();
};

} // namespace korvalest::plugins::testhost
