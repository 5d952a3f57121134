#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audiofile/audio_clip.h"

namespace korvalest::plugins {

// Plays one preloaded clip against the host position. Clips are decoded,
// converted to the host's rate and freed on the user-interface thread; the
// audio thread only swaps pointers and plays the clip frame for frame (it
// interpolates only a clip that could not be converted).
// Every clip is owned by exactly one of activeClip, pendingClip, nextStartClip
// or a retired slot; at most one of pendingClip and nextStartClip is set.
struct FilePlayer {
    static constexpr uint32_t kRetiredSlots = 32;
    static constexpr uint64_t kNoPosition = ~uint64_t{0};

    AudioClip* activeClip;                    // audio thread only; never null
    std::atomic<AudioClip*> pendingClip{nullptr};
    // A clip handed over without interrupting playback: the audio thread
    // takes it over at the next start, or at a block while nothing plays.
    std::atomic<AudioClip*> nextStartClip{nullptr};
    std::atomic<AudioClip*> publishedClip;    // newest clip, for the editor; not owning
    AudioClip* retiredClips[kRetiredSlots] = {};
    std::atomic<uint32_t> retireReadIndex{0};
    std::atomic<uint32_t> retireWriteIndex{0};
    std::atomic<uint64_t> frameCount{0};
    std::atomic<bool> playing{false};
    std::atomic<uint64_t> startPosition{0};
    std::atomic<uint64_t> startFrame{0};
    std::atomic<uint64_t> endPosition{kNoPosition};

    // User-interface thread only. The rate published clips are converted to
    // (0 until the host has set one up), and the clip as loaded while the
    // published clip is a conversion of it: a new host rate converts again
    // from the original samples, never from a conversion.
    uint32_t hostRate = 0;
    std::unique_ptr<AudioClip> sourceClip;

    FilePlayer();
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // User-interface thread. atNextStart: the clip replaces the playing one
    // only from the next start on (a state restore never interrupts playback);
    // otherwise playback stops and the clip is there at once.
    void load(const std::wstring& path, bool atNextStart = false);
    // User-interface thread: no clip any more (a restore naming no file);
    // atNextStart as for load. The next start plays silence.
    void unload(bool atNextStart = false);
    // Converts the clip to hostRate first when their rates differ; throws
    // "Converted clip exceeds preload limit" when the clip and its conversion
    // together would hold more than the preload limit.
    void publishClip(AudioClip&& clip, bool atNextStart = false);
    void reclaimRetired();
    // The host's new rate (setupProcessing, between processing): the held clip
    // is converted to it from its original samples and published again. Never
    // throws: if the conversion cannot be made, the original is published and
    // the audio thread interpolates it.
    void setHostRate(double rate);
    // The clip as loaded: its frames, rate and waveform are what the editor
    // shows, whatever rate it plays at.
    const AudioClip& loadedClip() const { return sourceClip ? *sourceClip : *publishedClip.load(); }

    // Audio thread (stop from any thread).
    void start(uint64_t hostPosition, uint64_t clipFrame);
    void stop();
    void render(float* const* outputs, uint32_t channelCount, uint32_t frames, double sampleRate, uint64_t hostPosition);

private:
    // Hands a checked clip to the audio thread; on failure nothing changed.
    void handOver(AudioClip&& clip, bool atNextStart = false);
    // Audio thread: nextStartClip becomes the active clip if the retired
    // ring has room for the one it replaces.
    void takeNextStartClip();
};

} // namespace korvalest::plugins
