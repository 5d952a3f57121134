// Transport following and the hand-off to the file engines: start and stop
// edges, the PLAYER's sync messages and render, the RECORDER's capture.

#include <algorithm>

#include "parameters.h"
#include "signal_paths.h"
#include "sync_message.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kTailThresholdDb = -80.0;
constexpr double kMinTailSeconds = 0.01;

void sendSync(ProcessData& data, int32_t offset, uint8_t command)
{
    if (data.outputEvents == nullptr)
        return;
    Event event = makeSyncEvent(offset, command);
    data.outputEvents->addEvent(event);
}

// Copies input bus 0 into the scratch channels as float32; unreadable channels
// read as zeros. The copy also raises each channel's meter with the peak of
// what it copied (not when the benchmark switches metering off).
template <typename Sample, bool Metering = true>
void copyInputToScratch(const ProcessData& data, const BusList& buses, float* const* scratch, int32_t channels,
                        int32_t start, int32_t length, LevelMeters& meters, const SampleKernels<Sample>& kernels)
{
    for (int32_t l = 0; l < channels; ++l) {
        float* to = scratch[l];
        if (const Sample* from = readableInput<Sample>(data, buses, 0, l, start)) {
            const uint32_t largest = kernels.narrow(from, to, length);
            if (Metering && largest != 0)
                LevelMeters::raise(meters.channels[static_cast<size_t>(l)], peakOfShiftedWord(largest));
        } else {
            std::fill_n(to, length, 0.0f);
        }
    }
}

} // namespace

bool UtilityPlugin::transportRuns(const ProcessData& data, int32_t start) const
{
    if (loadParamValue(kParamFollowTransport) > 0.5) {
        const ProcessContext* context = data.processContext;
        if (context == nullptr || (context->state & ProcessContext::kPlaying) == 0)
            return false;
        // A start in a pre-roll (the host's latency pre-roll, a count-in)
        // takes effect where project time reaches 0; once running, a jump or
        // loop of the project time changes nothing.
        return transportWasRunning || context->projectTimeSamples >= -static_cast<int64>(start);
    }
    return loadParamValue(kParamPlayRecord) > 0.5;
}

int32_t UtilityPlugin::preRollEnd(const ProcessData& data) const
{
    if (kind != ModuleKind::Player && kind != ModuleKind::Recorder)
        return -1;
    const ProcessContext* context = data.processContext;
    if (context == nullptr || (context->state & ProcessContext::kPlaying) == 0)
        return -1;
    // Compared without negating: any 64-bit time may come from a host.
    const int64 time = context->projectTimeSamples;
    if (time >= 0 || time <= -static_cast<int64>(data.numSamples))
        return -1;
    return static_cast<int32_t>(-time);
}

template <typename Sample>
void UtilityPlugin::runTransportAndEngines(ProcessData& data, int32_t start, int32_t length)
{
    const uint64_t position = samplePosition;
    const bool isPlayer = kind == ModuleKind::Player;
    const bool isRecorder = kind == ModuleKind::Recorder;

    const bool runs = transportRuns(data, start);
    const ProcessContext* context = data.processContext;
    hostTransportRan = context != nullptr && (context->state & ProcessContext::kPlaying) != 0
        && (hostTransportRan || context->projectTimeSamples >= -static_cast<int64>(start));
    if (runs && !transportWasRunning) {
        if (isPlayer) {
            player.start(position, 0);
            sendSync(data, start, kSyncCommandStart);
            if (player.frameCount.load() == 0)
                sendSync(data, start, kSyncCommandStop);
        } else if (isRecorder) {
            syncStart(position); // its own start arms the recorder as a received one does
        }
    } else if (!runs && transportWasRunning) {
        player.stop();
        playheadFrames.store(0, std::memory_order_relaxed);
        playerEnded.store(false, std::memory_order_relaxed);
        if (isPlayer)
            sendSync(data, start, kSyncCommandStop);
        else if (isRecorder)
            syncStop(position);
    }
    transportWasRunning = runs;

    // Before the first set-up there is no scratch bank to render into or copy through.
    if (renderChannels[0] == nullptr)
        return;

    if (isPlayer) {
        const bool wasPlaying = player.playing.load();
        const uint32_t channels = data.numOutputs > 0 ? static_cast<uint32_t>(data.outputs[0].numChannels) : 0;
        player.render(renderChannels.data(), channels, static_cast<uint32_t>(length), sampleRate, position);
        const uint64_t frames = player.frameCount.load();
        if (wasPlaying && !player.playing.load()) {
            const uint64_t end = player.endPosition.load();
            if (end >= position && end - position < static_cast<uint64_t>(length))
                sendSync(data, start + static_cast<int32_t>(end - position), kSyncCommandStop);
            playheadFrames.store(frames, std::memory_order_relaxed);
            playerEnded.store(true, std::memory_order_relaxed);
        } else if (player.playing.load()) {
            const uint64_t after = position + static_cast<uint64_t>(length);
            const uint64_t anchor = player.startPosition.load();
            const uint64_t played = after > anchor ? after - anchor + player.startFrame.load() : 0;
            playheadFrames.store(std::min(played, frames), std::memory_order_relaxed);
            playerEnded.store(false, std::memory_order_relaxed);
        }
    } else if (isRecorder) {
        const int32_t inputChannels = data.numInputs > 0 ? data.inputs[0].numChannels : 0;
        const int32_t channels = std::min<int32_t>(inputChannels, static_cast<int32_t>(kStripCount));
        if (meteringOff)
            copyInputToScratch<Sample, false>(data, audioInputs, renderChannels.data(), channels, start, length, meters,
                                              kernels->of<Sample>());
        else
            copyInputToScratch<Sample>(data, audioInputs, renderChannels.data(), channels, start, length, meters,
                                       kernels->of<Sample>());
        // Where the take lies on the timeline: the project time of this
        // stretch's first frame, while the host's transport plays.
        int64_t projectTime = FileRecorder::kNoProjectTime;
        if (context != nullptr && (context->state & ProcessContext::kPlaying) != 0
            && context->projectTimeSamples <= INT64_MAX - start)
            projectTime = context->projectTimeSamples + start;
        // An offline bounce runs faster than real time: there the audio
        // thread may wait for the writer rather than lose frames.
        recorder.capture(captureChannels.data(), static_cast<uint32_t>(channels), static_cast<uint32_t>(length),
                         position, data.processMode == kOffline, projectTime);
    }
}

template void UtilityPlugin::runTransportAndEngines<float>(ProcessData&, int32_t, int32_t);
template void UtilityPlugin::runTransportAndEngines<double>(ProcessData&, int32_t, int32_t);

void UtilityPlugin::syncStart(uint64_t position)
{
    recorder.arm(position);
}

void UtilityPlugin::syncStop(uint64_t position)
{
    const double tailSilence = std::max(loadParamValue(kParamTailSilence) * 10.0, kMinTailSeconds);
    const double maxTail = std::max(loadParamValue(kParamMaxTail) * 3600.0, kMinTailSeconds);
    recorder.requestStop(position, tailSilence, maxTail, kTailThresholdDb);
}

void UtilityPlugin::stopFileEngines()
{
    player.stop();
    // Only a running recording ends here: stopping a prepared, not yet armed
    // recorder would finalize its empty file and refuse every later arm, so a
    // host that toggles processing without deactivating would record nothing.
    if (recorder.recording.load())
        recorder.stop();
}

} // namespace korvalest::plugins
