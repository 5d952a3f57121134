/*
 * Plays one in-memory clip in time with the host position, with a user-interface thread that
 * decodes, converts and frees clips and an audio thread that only swaps pointers and reads
 * samples. load, unload, publishClip and setHostRate lead to handOver, which puts a new clip in
 * pendingClip (taken at the next render) or nextStartClip (taken at a start or while stopped).
 * When the audio thread takes a clip, the one it replaces goes into the retired ring, and
 * reclaimRetired deletes those on the next handOver. start fixes where on the host timeline a
 * chosen clip frame begins, and render plays from there: frame for frame when rates match,
 * otherwise with linear interpolation.
 */
#include "audiofile/file_player.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "audiofile/rate_converter.h"
#include "audiofile/wav_reader.h"

namespace korvalest::plugins {

namespace {

// A clip and its conversion together stay within the preload limit.
constexpr uint64_t kHeldSampleLimit = kPreloadLimitBytes / sizeof(float);

// The clip converted to rate, refused when it and the clip would together
// hold more than the preload limit.
AudioClip convertWithinLimit(const AudioClip& clip, uint32_t rate)
{
    // The room left is counted in frames of the clip's own channel count. For example, with a
    // limit of 100 samples and a 60-sample stereo clip, 40 samples remain, which is 20 frames, so
    // 21 converted frames are refused.
    const uint64_t frames = playedFrameCount(clip.frameCount(), clip.sampleRate, rate);
    // The first test runs before the subtraction, so the unsigned difference cannot wrap. Both
    // callers ensure that channels is nonzero before this division.
    if (clip.samples.size() > kHeldSampleLimit
        || frames > (kHeldSampleLimit - clip.samples.size()) / clip.channels)
        throw std::runtime_error("Converted clip exceeds preload limit");
    return convertClipRate(clip, rate, frames);
}

} // namespace

// publishedClip starts at the empty active clip, so loadedClip always has a clip to return.
FilePlayer::FilePlayer() : activeClip(new AudioClip()), publishedClip(activeClip) {}

FilePlayer::~FilePlayer() {
    playing.exchange(false);
    // The destructor deletes every clip it owns; publishedClip owns nothing and is not deleted.
    delete pendingClip.exchange(nullptr);
    delete nextStartClip.exchange(nullptr);
    reclaimRetired();
    delete activeClip;
}

void FilePlayer::load(const std::wstring& path, bool atNextStart) {
    publishClip(readWavFile(path, kPreloadLimitBytes), atNextStart);
}

void FilePlayer::unload(bool atNextStart) {
    handOver(AudioClip(), atNextStart);
    sourceClip.reset();
}

void FilePlayer::publishClip(AudioClip&& clip, bool atNextStart) {
    if (clip.channels == 0 || clip.sampleRate == 0 || clip.samples.size() % clip.channels != 0)
        throw std::runtime_error("Invalid audio data");
    if (hostRate != 0 && clip.sampleRate != hostRate) {
        AudioClip converted = convertWithinLimit(clip, hostRate);
        // sourceClip is set only after handOver succeeds, so a throwing handOver leaves the
        // previous source paired with the previous published clip.
        auto source = std::make_unique<AudioClip>(std::move(clip));
        handOver(std::move(converted), atNextStart);
        sourceClip = std::move(source);
        return;
    }
    handOver(std::move(clip), atNextStart);
    // A clip already at the host rate is its own original, so a stale source from an earlier clip
    // is dropped.
    sourceClip.reset();
}

void FilePlayer::setHostRate(double rate) {
    const uint32_t target = conversionRate(rate);
    if (target == hostRate)
        return;
    hostRate = target;
    // Conversions always start from the samples as loaded, never from an earlier conversion.
    const AudioClip& original = sourceClip ? *sourceClip : *publishedClip.load();
    if (original.channels != 0 && target != 0 && original.sampleRate != target) {
        try {
            AudioClip converted = convertWithinLimit(original, target);
            std::unique_ptr<AudioClip> source = std::move(sourceClip);
            if (!source) {
                // The published clip is the original; the audio thread owns it.
                source = std::make_unique<AudioClip>();
                source->channels = original.channels;
                source->sampleRate = original.sampleRate;
                // The samples are copied rather than moved, because the audio thread may be
                // reading them.
                source->samples.assign(original.samples.begin(), original.samples.end());
            }
            handOver(std::move(converted));
            sourceClip = std::move(source);
            return;
        } catch (...) {
            // Falls through: the original plays, interpolated.
        }
    }
    // This is reached when the conversion failed or is not needed (target is 0 or equals the
    // clip's rate). The original is published again, and render interpolates it if the rates still
    // differ.
    if (sourceClip) {
        try {
            handOver(std::move(*sourceClip));
            sourceClip.reset();
        } catch (...) {
            // Out of memory for the clip object: the conversion keeps playing.
        }
    }
}

void FilePlayer::handOver(AudioClip&& clip, bool atNextStart) {
    // Retired slots are freed first, so the audio thread has room to retire the clip this call
    // displaces.
    reclaimRetired();
    AudioClip* fresh = new AudioClip(std::move(clip));
    if (atNextStart) {
        // The playing clip plays on; frameCount follows when the audio thread
        // takes the new one over. A clip the audio thread never took is ours.
        delete pendingClip.exchange(nullptr);
        // The editor sees the new clip at once, while the audio thread keeps playing the old one
        // and its frameCount.
        publishedClip.exchange(fresh);
        delete nextStartClip.exchange(fresh);
        return;
    }
    delete nextStartClip.exchange(nullptr);
    // Playback stops and frameCount is set before the clip is published, so a start never pairs
    // the new clip with the old length.
    playing.exchange(false);
    frameCount.exchange(fresh->frameCount());
    publishedClip.exchange(fresh);
    // A clip the audio thread never took over is ours again.
    delete pendingClip.exchange(fresh);
}

void FilePlayer::reclaimRetired() {
    // The acquire load pairs with the audio thread's release store, so each retired slot up to end
    // is already written. The indices wrap as uint32_t, and because 32 divides 2^32 the modulo
    // stays consistent across the wrap.
    const uint32_t end = retireWriteIndex.load(std::memory_order_acquire);
    uint32_t i = retireReadIndex.load(std::memory_order_relaxed);
    while (i != end) {
        AudioClip*& slot = retiredClips[i % kRetiredSlots];
        delete slot;
        slot = nullptr;
        ++i;
    }
    retireReadIndex.store(i, std::memory_order_release);
}

void FilePlayer::takeNextStartClip() {
    if (nextStartClip.load(std::memory_order_relaxed) == nullptr) return;
    const uint32_t writeIndex = retireWriteIndex.load(std::memory_order_relaxed);
    // When all 32 slots hold unreclaimed clips, the swap waits so no slot is overwritten. The clip
    // stays in nextStartClip for a later call.
    if (writeIndex - retireReadIndex.load(std::memory_order_acquire) >= kRetiredSlots) return;
    if (AudioClip* next = nextStartClip.exchange(nullptr)) {
        retiredClips[writeIndex % kRetiredSlots] = activeClip;
        activeClip = next;
        frameCount.exchange(next->frameCount());
        retireWriteIndex.store(writeIndex + 1, std::memory_order_release);
    }
}

void FilePlayer::start(uint64_t hostPosition, uint64_t clipFrame) {
    takeNextStartClip();
    const uint64_t frames = frameCount.load();
    // For example, with 1000 frames and clipFrame 1200, startFrame becomes 1000, endPosition
    // becomes hostPosition and nothing plays.
    startFrame.exchange(std::min(clipFrame, frames));
    startPosition.exchange(hostPosition);
    if (frames > clipFrame) {
        endPosition.exchange(kNoPosition);
        playing.exchange(true);
    } else {
        endPosition.exchange(hostPosition);
        playing.exchange(false);
    }
}

void FilePlayer::stop() { playing.exchange(false); }

void FilePlayer::render(float* const* outputs, uint32_t channelCount, uint32_t frames, double sampleRate,
                        uint64_t hostPosition) {
    const uint32_t writeIndex = retireWriteIndex.load(std::memory_order_relaxed);
    if (writeIndex - retireReadIndex.load(std::memory_order_acquire) < kRetiredSlots) {
        // An immediate hand-over is taken at every block, whether or not playback is running.
        if (AudioClip* next = pendingClip.exchange(nullptr)) {
            retiredClips[writeIndex % kRetiredSlots] = activeClip;
            activeClip = next;
            retireWriteIndex.store(writeIndex + 1, std::memory_order_release);
        }
    }
    if (!playing.load()) takeNextStartClip();

    // The outputs are cleared first, so every early return below leaves silence.
    if (frames != 0)
        for (uint32_t c = 0; c < channelCount; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * frames);

    const AudioClip& clip = *activeClip;
    const uint64_t clipFrames = clip.frameCount();
    if (!playing.load() || !(sampleRate > 0.0) || clip.channels == 0 || clipFrames == 0) return;

    const uint64_t anchor = startPosition.load();
    const float* samples = clip.samples.data();
    const uint32_t lastChannel = clip.channels - 1;

    if (static_cast<double>(clip.sampleRate) == sampleRate) {
        // Frame for frame: the clip was converted to this rate, or made at it.
        const uint64_t first = startFrame.load();
        for (uint32_t i = 0; i < frames; ++i) {
            const uint64_t p = hostPosition + i;
            // Host frames before the anchor stay silent.
            if (p < anchor) continue;
            const uint64_t n = p - anchor + first;
            if (n >= clipFrames) {
                // endPosition records the first host position past the clip's end.
                endPosition.exchange(p);
                playing.exchange(false);
                return;
            }
            const float* frame = samples + n * clip.channels;
            for (uint32_t c = 0; c < channelCount; ++c)
                if (outputs[c] != nullptr) outputs[c][i] = frame[std::min(c, lastChannel)];
        }
        return;
    }

    // For example, a 44100 Hz clip on a 48000 Hz host gives a ratio of 0.91875. Host frame 100
    // after the anchor maps to x = 91.875 + firstFrame, so n = 91 and t = 0.875.
    const double ratio = static_cast<double>(clip.sampleRate) / sampleRate;
    const double firstFrame = static_cast<double>(startFrame.load());
    const double frameLimit = static_cast<double>(clipFrames);

    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t p = hostPosition + i;
        if (p < anchor) continue;
        const double x = static_cast<double>(p - anchor) * ratio + firstFrame;
        // Compared as a double first: a huge or infinite x must not be cast.
        if (!(x < frameLimit) || static_cast<uint64_t>(x) >= clipFrames) {
            endPosition.exchange(p);
            playing.exchange(false);
            return;
        }
        const uint64_t n = static_cast<uint64_t>(x);
        const float t = static_cast<float>(x - static_cast<double>(n));
        // The last frame is paired with itself, so the neighbour read never goes past the samples.
        const uint64_t m = std::min(n + 1, clipFrames - 1);
        const float* frameA = samples + n * clip.channels;
        const float* frameB = samples + m * clip.channels;
        for (uint32_t c = 0; c < channelCount; ++c) {
            if (outputs[c] == nullptr) continue;
            const uint32_t s = std::min(c, lastChannel);
            const float a = frameA[s];
            outputs[c][i] = (frameB[s] - a) * t + a;
        }
    }
}

} // namespace korvalest::plugins
