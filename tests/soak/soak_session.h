#pragma once
// A PLAYER and a RECORDER instance driven through the VST 3 ABI as a host
// drives two tracks: the PLAYER's audio and sync outputs feed the RECORDER.
// Blocks of any length up to the set-up's maximum, parameter changes at any
// offset, set-up changes, state restores, processing and activation switches.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "event_list.h"
#include "module_loader.h"
#include "parameter_changes.h"
#include "plugin_instance.h"
#include "process_buffers.h"

namespace korvalest::plugins::soak {

struct Change {
    Steinberg::Vst::ParamID id;
    Steinberg::int32 offset;
    double value;
};

struct SessionSetup {
    double sampleRate = 48000.0;
    Steinberg::int32 sampleSize = Steinberg::Vst::kSample32;
    Steinberg::int32 processMode = Steinberg::Vst::kOffline;
    Steinberg::int32 channels = 2; // the PLAYER's output and the RECORDER's input
};

class SoakSession {
public:
    static constexpr Steinberg::int32 kMaxBlock = 4096;

    // Throws std::runtime_error naming the call a module refused.
    SoakSession(testhost::LoadedModule& playerModule, testhost::LoadedModule& recorderModule);
    ~SoakSession();

    // While inactive: buses, processing set-up and the host's buffers.
    void configure(const SessionSetup& setup);
    // While not processing: both documents as a host restores a project.
    void restore(const std::string& clipPath, const std::string& destination, bool playerFollows,
                 double tailSilence, double maxTail);
    // Saves both documents and restores them again, as a host reopening the project.
    void saveAndRestore();
    void activate();   // setActive(true), setProcessing(true)
    void deactivate(); // setProcessing(false), setActive(false)
    void setProcessing(bool on);

    // One block of `frames`; the start and stop messages the PLAYER sent are
    // appended as (host frame, command).
    void block(Steinberg::int32 frames, bool transportRuns, const std::vector<Change>& playerChanges,
               const std::vector<Change>& recorderChanges, std::vector<std::pair<uint64_t, int>>& messages);

    // The host's project time at the next block's first frame; it advances
    // with every block in which the transport runs.
    int64_t projectTime = 0;

    uint64_t position() const { return hostPosition; }
    const SessionSetup& setup() const { return current; }
    // The RECORDER's file path as its document names it (UTF-8).
    std::string recorderPath();

private:
    static void fill(testhost::ParameterChanges& list, const std::vector<Change>& changes);

    std::unique_ptr<testhost::PluginInstance> player;
    std::unique_ptr<testhost::PluginInstance> recorder;
    std::unique_ptr<testhost::ProcessBuffers> playerBuffers;
    std::unique_ptr<testhost::ProcessBuffers> recorderBuffers;
    testhost::EventList syncEvents;
    testhost::ParameterChanges playerChanges;
    testhost::ParameterChanges recorderChanges;
    SessionSetup current;
    uint64_t hostPosition = 0;
    bool active = false;
    bool processing = false;
};

} // namespace korvalest::plugins::soak
