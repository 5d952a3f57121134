/*
 * Drives one PLAYER and one RECORDER instance as a host would, feeding the PLAYER's audio and sync
 * events straight into the RECORDER. Construction initializes both and enables their event buses.
 * configure must run before block, since it sets the bus layout and processing setup and builds
 * the buffers. restore rewrites each module's saved JSON state with the clip, the destination and
 * the follow and tail parameters. activate, setProcessing and deactivate keep the active and
 * processing flags so that each state change reaches the modules once. block runs the PLAYER, then
 * the RECORDER, and advances host position and project time.
 */
#include "soak_session.h"

#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "take_rig.h"

namespace korvalest::plugins::soak {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// IDs of the follow and tail parameters inside the saved state documents.
constexpr ParamID kFollowTransport = 2;
constexpr ParamID kTailSilence = 400;
constexpr ParamID kMaxTail = 401;

// Any result other than kResultOk throws, which ends the soak with the named call.
void check(tresult result, const char* what)
{
    if (result != kResultOk)
        throw std::runtime_error(std::string(what) + " refused (result " + std::to_string(result) + ")");
}

} // namespace

SoakSession::SoakSession(testhost::LoadedModule& playerModule, testhost::LoadedModule& recorderModule)
    : player(std::make_unique<testhost::PluginInstance>(playerModule.factory()))
    , recorder(std::make_unique<testhost::PluginInstance>(recorderModule.factory()))
{
    check(player->initialize(), "PLAYER initialize");
    check(recorder->initialize(), "RECORDER initialize");
    // The PLAYER's event output and the RECORDER's event input carry the sync messages block
    // passes between them.
    player->component->activateBus(kEvent, kOutput, 0, true);
    recorder->component->activateBus(kEvent, kInput, 0, true);
}

SoakSession::~SoakSession()
{
    // Processing and activation end before the instances are terminated.
    deactivate();
    player->terminate();
    recorder->terminate();
}

void SoakSession::configure(const SessionSetup& setup)
{
    // Kept so block knows how many channels to copy.
    current = setup;
    SpeakerArrangement arrangement = testhost::arrangementOf(setup.channels);
    // The PLAYER has no audio input; the RECORDER takes and gives the same layout.
    check(player->processor->setBusArrangements(nullptr, 0, &arrangement, 1), "PLAYER setBusArrangements");
    SpeakerArrangement in = arrangement;
    SpeakerArrangement out = arrangement;
    check(recorder->processor->setBusArrangements(&in, 1, &out, 1), "RECORDER setBusArrangements");
    player->component->activateBus(kAudio, kOutput, 0, true);
    recorder->component->activateBus(kAudio, kInput, 0, true);
    recorder->component->activateBus(kAudio, kOutput, 0, true);
    // kMaxBlock bounds every block; the buffers below are sized to it.
    ProcessSetup ps{setup.processMode, setup.sampleSize, kMaxBlock, setup.sampleRate};
    check(player->processor->setupProcessing(ps), "PLAYER setupProcessing");
    check(recorder->processor->setupProcessing(ps), "RECORDER setupProcessing");
    // Each configure replaces both buffer sets with ones of the new sample size and channel count.
    playerBuffers = std::make_unique<testhost::ProcessBuffers>(setup.sampleSize, kMaxBlock, std::vector<int32>{},
                                                               std::vector<int32>{setup.channels});
    recorderBuffers = std::make_unique<testhost::ProcessBuffers>(
        setup.sampleSize, kMaxBlock, std::vector<int32>{setup.channels}, std::vector<int32>{setup.channels});
    for (testhost::ProcessBuffers* b : {playerBuffers.get(), recorderBuffers.get()}) {
        b->data.processMode = setup.processMode;
        b->context.sampleRate = setup.sampleRate;
    }
}

void SoakSession::restore(const std::string& clipPath, const std::string& destination, bool playerFollows,
                          double tailSilence, double maxTail)
{
    // Parsing without exceptions yields a discarded value for bad text, which the object check
    // turns into a runtime_error.
    nlohmann::json p = nlohmann::json::parse(testhost::saveState(*player->component), nullptr, false);
    nlohmann::json r = nlohmann::json::parse(testhost::saveState(*recorder->component), nullptr, false);
    if (!p.is_object() || !r.is_object())
        throw std::runtime_error("a module saved no readable document");
    p["path"] = clipPath;
    // An integer index addresses "parameters" as an array, so IDs 400 and 401 extend it with nulls
    // up to that position.
    p["parameters"][kFollowTransport] = playerFollows ? 1.0 : 0.0;
    r["path"] = destination;
    // The RECORDER's follow switch is always set off here, whatever the PLAYER does.
    r["parameters"][kFollowTransport] = 0.0;
    r["parameters"][kTailSilence] = tailSilence;
    r["parameters"][kMaxTail] = maxTail;
    check(testhost::restoreState(*player->component, p.dump()), "PLAYER setState");
    check(testhost::restoreState(*recorder->component, r.dump()), "RECORDER setState");
}

void SoakSession::saveAndRestore()
{
    for (testhost::PluginInstance* i : {player.get(), recorder.get()}) {
        const std::string doc = testhost::saveState(*i->component);
        // An empty saved document counts as a refusal rather than being restored.
        check(doc.empty() ? kResultFalse : testhost::restoreState(*i->component, doc), "setState of a saved document");
    }
}

void SoakSession::activate()
{
    check(player->component->setActive(true), "PLAYER setActive");
    check(recorder->component->setActive(true), "RECORDER setActive");
    active = true;
    // Activation always also switches processing on.
    setProcessing(true);
}

void SoakSession::setProcessing(bool on)
{
    // Repeated calls with the same value reach neither module.
    if (processing == on)
        return;
    check(player->processor->setProcessing(on), "PLAYER setProcessing");
    check(recorder->processor->setProcessing(on), "RECORDER setProcessing");
    processing = on;
}

void SoakSession::deactivate()
{
    // Processing goes off first; setActive(false) results are not checked.
    setProcessing(false);
    if (!active)
        return;
    player->component->setActive(false);
    recorder->component->setActive(false);
    active = false;
}

void SoakSession::fill(testhost::ParameterChanges& list, const std::vector<Change>& changes)
{
    // Cleared so each block carries only its own changes.
    list.clear();
    for (const Change& c : changes)
        list.queue(c.id).point(c.offset, c.value);
}

void SoakSession::block(int32 frames, bool transportRuns, const std::vector<Change>& forPlayer,
                        const std::vector<Change>& forRecorder, std::vector<std::pair<uint64_t, int>>& messages)
{
    // Both modules see the same continuous time, project time and playing flag for a block.
    for (testhost::ProcessBuffers* b : {playerBuffers.get(), recorderBuffers.get()}) {
        b->data.numSamples = frames;
        b->setContinuousTime(static_cast<int64_t>(hostPosition));
        b->context.projectTimeSamples = projectTime;
        if (transportRuns)
            b->context.state |= ProcessContext::kPlaying;
        else
            b->context.state &= ~ProcessContext::kPlaying;
    }
    ProcessData& pd = playerBuffers->data;
    fill(playerChanges, forPlayer);
    pd.inputParameterChanges = &playerChanges;
    // Cleared each block, so the RECORDER receives only the events the PLAYER emits in this block.
    syncEvents.events.clear();
    pd.outputEvents = &syncEvents;
    check(player->processor->process(pd), "PLAYER process");
    // Each seven-byte data event is logged at its absolute host frame, with byte 5 as its kind.
    for (const Event& e : syncEvents.events)
        if (e.type == Event::kDataEvent && e.data.size == 7 && e.data.bytes != nullptr)
            messages.emplace_back(hostPosition + static_cast<uint64_t>(e.sampleOffset), e.data.bytes[5]);

    ProcessData& rd = recorderBuffers->data;
    const bool wide = playerBuffers->wide();
    // The PLAYER's silence flags pass through with its samples, copied at whichever width the
    // buffers use.
    rd.inputs[0].silenceFlags = pd.outputs[0].silenceFlags;
    for (int32 c = 0; c < current.channels; ++c) {
        if (wide)
            std::memcpy(rd.inputs[0].channelBuffers64[c], pd.outputs[0].channelBuffers64[c], sizeof(double) * frames);
        else
            std::memcpy(rd.inputs[0].channelBuffers32[c], pd.outputs[0].channelBuffers32[c], sizeof(float) * frames);
    }
    fill(recorderChanges, forRecorder);
    rd.inputParameterChanges = &recorderChanges;
    // The RECORDER reads the very list the PLAYER just wrote.
    rd.inputEvents = &syncEvents;
    check(recorder->processor->process(rd), "RECORDER process");
    // Host position always advances; project time only while the transport runs.
    hostPosition += static_cast<uint64_t>(frames);
    if (transportRuns)
        projectTime += frames;
}

std::string SoakSession::recorderPath()
{
    // The RECORDER's current destination is read back from its saved state; any unreadable or
    // missing path gives an empty string.
    const nlohmann::json doc = nlohmann::json::parse(testhost::saveState(*recorder->component), nullptr, false);
    if (!doc.is_object() || !doc.contains("path") || !doc["path"].is_string())
        return {};
    return doc["path"].get<std::string>();
}

} // namespace korvalest::plugins::soak
