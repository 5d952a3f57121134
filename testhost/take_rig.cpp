/*
 * Drives a PLAYER and a RECORDER module as a host would for one take. The constructor loads and
 * initializes both, rewrites their saved JSON documents with the clip, destination, transport and
 * tail settings, and restores them. It then configures buses and processing, restoring either
 * before activation or, with restoreWhileProcessing, three times after processing starts. Each
 * processBlock runs the PLAYER, records its seven-byte sync data events, copies its audio into the
 * RECORDER's input, runs the RECORDER and then advances host and project time. After blocks and
 * restores, notePath records the path the RECORDER's document names, and recordedTakes keeps those
 * that exist.
 */
#include "take_rig.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "public.sdk/source/common/memorystream.h"

namespace korvalest::plugins::testhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr ParamID kFollowTransport = 2;
constexpr ParamID kPlayRecord = 3;
constexpr ParamID kTailSilence = 400;
constexpr ParamID kMaxTail = 401;

// Channels beyond the smaller bus are not copied; silence flags carry over so the RECORDER sees
// the same silent channels, and wide selects the 64-bit buffers for both buses.
void copyBus(const AudioBusBuffers& from, AudioBusBuffers& to, int32 frames, bool wide)
{
    to.silenceFlags = from.silenceFlags;
    for (int32 c = 0; c < from.numChannels && c < to.numChannels; ++c) {
        if (wide)
            std::memcpy(to.channelBuffers64[c], from.channelBuffers64[c], sizeof(double) * frames);
        else
            std::memcpy(to.channelBuffers32[c], from.channelBuffers32[c], sizeof(float) * frames);
    }
}

// Any result but kResultOk becomes a TakeError naming the module and call, so setup stops at the
// first refusal.
void check(tresult result, const char* module, const char* call)
{
    if (result != kResultOk)
        throw TakeError(std::string(module) + " refused " + call + " (result " + std::to_string(result) + ")");
}

} // namespace

SpeakerArrangement arrangementOf(int32 channels)
{
    if (channels == 1)
        return SpeakerArr::kMono;
    if (channels == 2)
        return SpeakerArr::kStereo;
    // Other counts set one bit per channel from the lowest: 3 channels give 0b111, and 64 or more
    // set all 64 bits.
    return channels >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << channels) - 1;
}

std::string saveState(IComponent& component)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    if (component.getState(stream) != kResultOk)
        return {};
    const char* data = stream->getData();
    const int64 size = stream->getSize();
    // An empty string stands for a refused getState, a stream shorter than the prefix, or a length
    // beyond the bytes present.
    if (size < 4)
        return {};
    uint32_t length = 0;
    for (int k = 0; k < 4; ++k)
        length |= static_cast<uint32_t>(static_cast<uint8_t>(data[k])) << (8 * k);
    if (length > static_cast<uint64_t>(size - 4))
        return {};
    return std::string(data + 4, length);
}

IPtr<MemoryStream> stateStream(const std::string& json)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    const uint32_t length = static_cast<uint32_t>(json.size());
    uint8_t prefix[4];
    for (int k = 0; k < 4; ++k)
        prefix[k] = static_cast<uint8_t>(length >> (8 * k));
    int32 written = 0;
    stream->write(prefix, 4, &written);
    stream->write(const_cast<char*>(json.data()), static_cast<int32>(json.size()), &written);
    int64 at = 0;
    // Rewound so that setState reads from the prefix onward.
    stream->seek(0, IBStream::kIBSeekSet, &at);
    return stream;
}

tresult restoreState(IComponent& component, const std::string& json)
{
    return component.setState(stateStream(json));
}

TakeRig::TakeRig(const TakeSettings& s) : settings(s)
{
    try {
        // Loader and factory failures arrive as std::exception and are rethrown as TakeError with
        // the same message.
        playerModule = LoadedModule::load(s.playerBundle);
        recorderModule = LoadedModule::load(s.recorderBundle);
        player = std::make_unique<PluginInstance>(playerModule->factory());
        recorder = std::make_unique<PluginInstance>(recorderModule->factory());
    } catch (const std::exception& e) {
        throw TakeError(e.what());
    }
    check(player->initialize(), "KORVALEST PLAYER", "initialize");
    check(recorder->initialize(), "KORVALEST RECORDER", "initialize");

    // Both are configured as a host restores a project: through their documents.
    nlohmann::json playerDoc = nlohmann::json::parse(saveState(*player->component), nullptr, false);
    nlohmann::json recorderDoc = nlohmann::json::parse(saveState(*recorder->component), nullptr, false);
    if (!playerDoc.is_object() || !recorderDoc.is_object())
        throw TakeError("a module saved no readable state document");
    playerDoc["path"] = s.clipPath;
    playerDoc["parameters"][kFollowTransport] = s.playerFollowsTransport ? 1.0 : 0.0;
    recorderDoc["path"] = s.destination;
    // By default the RECORDER follows the PLAYER's sync messages, not the transport.
    recorderDoc["parameters"][kFollowTransport] = s.recorderFollowsTransport ? 1.0 : 0.0;
    // The settings are scaled to 0-to-1 values on 10 s and 3600 s: a 0.5 s tail silence gives
    // 0.05, and a 30 s maximum gives about 0.00833.
    recorderDoc["parameters"][kTailSilence] = s.tailSilenceSeconds / 10.0;
    recorderDoc["parameters"][kMaxTail] = s.maxTailSeconds / 3600.0;
    auto restoreBoth = [&] {
        if (restoreState(*player->component, playerDoc.dump()) != kResultOk)
            throw TakeError("KORVALEST PLAYER cannot load the clip " + s.clipPath);
        check(restoreState(*recorder->component, recorderDoc.dump()), "KORVALEST RECORDER", "setState");
    };
    // In the default order the state is in place before setup and activation.
    if (!s.restoreWhileProcessing)
        restoreBoth();

    // The PLAYER gets no audio input and one output, the RECORDER one input and one output, all
    // with the arrangement for settings.channels.
    prepare(*player, "KORVALEST PLAYER", 0, 1);
    prepare(*recorder, "KORVALEST RECORDER", 1, 1);
    // The event buses carry sync messages from the PLAYER's output to the RECORDER's input.
    player->component->activateBus(kEvent, kOutput, 0, true);
    recorder->component->activateBus(kEvent, kInput, 0, true);

    check(player->component->setActive(true), "KORVALEST PLAYER", "setActive");
    // A refused RECORDER activation is reported against the destination path.
    if (recorder->component->setActive(true) != kResultOk)
        throw TakeError("KORVALEST RECORDER cannot prepare a take at " + s.destination);
    check(player->processor->setProcessing(true), "KORVALEST PLAYER", "setProcessing");
    check(recorder->processor->setProcessing(true), "KORVALEST RECORDER", "setProcessing");
    if (s.restoreWhileProcessing) {
        restoreBoth();
        // The controller's copy of the state, then the component's again.
        for (PluginInstance* instance : {player.get(), recorder.get()}) {
            // Each instance gets its own document, dumped again from the JSON already restored.
            const std::string json = (instance == player.get() ? playerDoc : recorderDoc).dump();
            check(instance->controller->setComponentState(stateStream(json)), "a module", "setComponentState");
        }
        restoreBoth();
    }

    // The PLAYER's buffers have no input bus; the RECORDER's input has the PLAYER's output channel
    // count so copyBus can fill it.
    playerBuffers = std::make_unique<ProcessBuffers>(s.sampleSize, s.blockSize, std::vector<int32>{},
                                                     std::vector<int32>{s.channels});
    recorderBuffers = std::make_unique<ProcessBuffers>(s.sampleSize, s.blockSize, std::vector<int32>{s.channels},
                                                       std::vector<int32>{s.channels});
    for (ProcessBuffers* buffers : {playerBuffers.get(), recorderBuffers.get()}) {
        buffers->data.processMode = s.processMode;
        buffers->context.sampleRate = s.sampleRate;
    }
    // The destination path becomes the first named path before any block runs.
    notePath();
}

void TakeRig::prepare(PluginInstance& instance, const char* name, int32 inputs, int32 outputs)
{
    SpeakerArrangement arrangement = arrangementOf(settings.channels);
    std::vector<SpeakerArrangement> ins(static_cast<size_t>(inputs), arrangement);
    std::vector<SpeakerArrangement> outs(static_cast<size_t>(outputs), arrangement);
    check(instance.processor->setBusArrangements(ins.data(), inputs, outs.data(), outputs), name,
          "setBusArrangements");
    for (int32 i = 0; i < inputs; ++i)
        instance.component->activateBus(kAudio, kInput, i, true);
    for (int32 i = 0; i < outputs; ++i)
        instance.component->activateBus(kAudio, kOutput, i, true);
    // Fields in order: mode, sample size, maximum block size, sample rate.
    ProcessSetup setup{settings.processMode, settings.sampleSize, settings.blockSize, settings.sampleRate};
    check(instance.processor->setupProcessing(setup), name, "setupProcessing");
}

TakeRig::~TakeRig()
{
    try {
        // Exceptions are swallowed so cleanup below still runs and none leaves the destructor.
        finish();
    } catch (...) {
    }
    for (PluginInstance* instance : {player.get(), recorder.get()})
        if (instance != nullptr)
            instance->terminate();
    // Instances go before the modules that hold their code.
    player.reset();
    recorder.reset();
}

void TakeRig::processBlock(bool transportRuns, int32 playOffset, double playValue)
{
    for (ProcessBuffers* buffers : {playerBuffers.get(), recorderBuffers.get()}) {
        // With frozenContinuousTime the continuous time is written only while the context lacks
        // kContTimeValid; otherwise it tracks hostPosition on every block.
        if (!frozenContinuousTime || !(buffers->context.state & ProcessContext::kContTimeValid))
            buffers->setContinuousTime(static_cast<int64_t>(hostPosition));
        buffers->context.projectTimeSamples = projectTime;
        // kPlaying follows transportRuns, and projectTime advances only in running blocks, so a
        // stopped transport holds the project position.
        if (transportRuns)
            buffers->context.state |= ProcessContext::kPlaying;
        else
            buffers->context.state &= ~ProcessContext::kPlaying;
    }
    ProcessData& playerData = playerBuffers->data;
    playerChanges.clear();
    // A negative offset sends no Play / Record change; the queue is cleared every block, so a
    // change is sent only once.
    if (playOffset >= 0)
        playerChanges.queue(kPlayRecord).point(playOffset, playValue);
    playerData.inputParameterChanges = &playerChanges;
    // Cleared before process, so syncEvents holds only this block's PLAYER output when handed to
    // the RECORDER.
    syncEvents.events.clear();
    playerData.outputEvents = &syncEvents;
    check(player->processor->process(playerData), "KORVALEST PLAYER", "process");

    // Only seven-byte data events count; byte 5 is the command, and the position is the block's
    // host frame plus the event offset, so offset 100 in the block at 1024 gives 1124.
    for (const Event& event : syncEvents.events)
        if (event.type == Event::kDataEvent && event.data.size == 7 && event.data.bytes != nullptr)
            messages.push_back({hostPosition + static_cast<uint64_t>(event.sampleOffset), event.data.bytes[5]});

    ProcessData& recorderData = recorderBuffers->data;
    // The RECORDER receives the PLAYER's audio and events of this same block.
    copyBus(playerData.outputs[0], recorderData.inputs[0], settings.blockSize, playerBuffers->wide());
    // With routeSyncMessages off the RECORDER gets no event list at all.
    recorderData.inputEvents = settings.routeSyncMessages ? &syncEvents : nullptr;
    check(recorder->processor->process(recorderData), "KORVALEST RECORDER", "process");
    hostPosition += static_cast<uint64_t>(settings.blockSize);
    if (transportRuns)
        projectTime += settings.blockSize;
    // Picks up any path change this block caused.
    notePath();
}

tresult TakeRig::restore(PluginInstance& instance, const std::string& json)
{
    const tresult result = restoreState(*instance.component, json);
    notePath();
    return result;
}

void TakeRig::notePath()
{
    const std::string path = savedRecorderPath();
    // Only changes are appended: consecutive repeats are dropped, but a path that returns after
    // another is stored again.
    if (!path.empty() && (namedPaths.empty() || namedPaths.back() != path))
        namedPaths.push_back(path);
}

std::vector<std::string> TakeRig::recordedTakes()
{
    notePath();
    std::vector<std::string> takes;
    for (const std::string& path : namedPaths) {
        std::error_code error;
        // Through u8string the text is read as UTF-8 whatever the locale; a lookup error counts as
        // absent, and a path named again (A, B, A) is listed once, at its first place.
        if (std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())), error)
            && std::find(takes.begin(), takes.end(), path) == takes.end())
            takes.push_back(path);
    }
    return takes;
}

std::string TakeRig::takePath()
{
    const std::vector<std::string> takes = recordedTakes();
    // The last existing path in naming order.
    return takes.empty() ? std::string() : takes.back();
}

void TakeRig::finish()
{
    // Runs once; a later call, including the destructor's after an explicit finish, does nothing.
    if (finished || !player || !recorder)
        return;
    finished = true;
    for (PluginInstance* instance : {player.get(), recorder.get()}) {
        // Processing goes off before deactivation, the reverse of the start-up order.
        instance->processor->setProcessing(false);
        instance->component->setActive(false);
    }
}

std::string TakeRig::savedRecorderPath()
{
    // Each call saves the RECORDER's state anew; a document that does not parse, or lacks a string
    // path, gives empty.
    const nlohmann::json doc = nlohmann::json::parse(saveState(*recorder->component), nullptr, false);
    if (!doc.is_object() || !doc.contains("path") || !doc["path"].is_string())
        return {};
    return doc["path"].get<std::string>();
}

std::vector<std::vector<float>> TakeRig::lastPlayerOutput() const
{
    // One vector per channel, each holding blockSize samples from the PLAYER's output bus 0 cast
    // to float.
    std::vector<std::vector<float>> out(static_cast<size_t>(settings.channels));
    for (int32 c = 0; c < settings.channels; ++c)
        for (int32 i = 0; i < settings.blockSize; ++i)
            out[static_cast<size_t>(c)].push_back(static_cast<float>(playerBuffers->output(0, c, i)));
    return out;
}

} // namespace korvalest::plugins::testhost
