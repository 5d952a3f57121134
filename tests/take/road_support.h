#pragma once
// What the take-road tests share: the modules, a clip whose every sample is
// distinct, and reading a take back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"
#include "audiofile/wav_reader.h"
#include "take_rig.h"

namespace korvalest::plugins::test {

using namespace Steinberg;
namespace sv = Steinberg::Vst;
using testhost::SyncRecord;
using testhost::TakeRig;
using testhost::TakeSettings;
namespace fs = std::filesystem;

constexpr uint8_t kStart = 1;
constexpr uint8_t kStop = 2;
constexpr int32 kBlock = 512;

inline fs::path bundle(const char* name)
{
    const char* dir = std::getenv("KORVALEST_BUNDLE_DIR");
    return fs::path(dir ? dir : "bundles") / (std::string(name) + ".vst3");
}

inline std::string utf8(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// A stereo float clip whose every sample is distinct and loud enough to count
// as sound for the tail.
inline std::vector<float> clipSamples(uint32_t frames)
{
    std::vector<float> samples;
    for (uint32_t f = 0; f < frames; ++f) {
        samples.push_back(0.25f + 0.5f * static_cast<float>(f) / static_cast<float>(frames));
        samples.push_back(-0.25f - 0.5f * static_cast<float>(f) / static_cast<float>(frames));
    }
    return samples;
}

inline void writeClip(const fs::path& file, const std::vector<float>& samples, uint32_t rate)
{
    testing::Bytes data;
    for (float x : samples) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        testing::put32(data, bits);
    }
    testing::writeBytes(file, testing::simpleWav(3, 2, rate, 32, data));
}

inline AudioClip readTake(const std::string& path)
{
    return readWavFile(fs::path(std::u8string(path.begin(), path.end())).wstring(), kPreloadLimitBytes);
}

} // namespace korvalest::plugins::test
