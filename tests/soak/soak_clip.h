#pragma once
// The soak's clips: random WAV files of every encoding the PLAYER reads, with
// the float values a correct reader must decode them to.

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace korvalest::plugins::soak {

struct SoakClip {
    std::string encoding; // for reports: "pcm16", "float32 extensible", ...
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    std::vector<float> samples; // decoded, interleaved
    uint64_t frames() const { return samples.size() / channels; }
};

// Writes a clip of the given shape in a random encoding and returns what it
// decodes to.
SoakClip writeRandomClip(const std::filesystem::path& file, uint32_t channels, uint32_t sampleRate, uint64_t frames,
                         std::mt19937_64& random);

} // namespace korvalest::plugins::soak
