#include "test_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audiofile/take_header.h"

namespace korvalest::plugins::cli {

void writeTestSignal(const std::filesystem::path& file)
{
    constexpr uint32_t channels = 2;
    constexpr double pi = 3.14159265358979323846;
    // A 440 Hz tone on the left, a rising sweep on the right, each with short
    // fades, so that the start, the end and the interpolation are audible.
    std::vector<float> samples;
    samples.reserve(size_t{kTestSignalFrames} * channels);
    for (uint32_t i = 0; i < kTestSignalFrames; ++i) {
        const double t = static_cast<double>(i) / kTestSignalRate;
        const double edge = std::min(1.0, std::min(t, 3.0 - t) / 0.01);
        samples.push_back(static_cast<float>(0.5 * edge * std::sin(2 * pi * 440.0 * t)));
        samples.push_back(static_cast<float>(0.5 * edge * std::sin(2 * pi * (220.0 + 220.0 * t / 3.0) * t)));
    }
    // The same float WAV layout as a take.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
#ifdef _WIN32
        _wfopen(file.c_str(), L"wb"),
#else
        std::fopen(file.c_str(), "wb"),
#endif
        &std::fclose);
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    if (!stream || !writeWavHeader(stream.get(), channels, kTestSignalRate, dataBytes)
        || std::fwrite(samples.data(), sizeof(float), samples.size(), stream.get()) != samples.size()
        || std::fflush(stream.get()) != 0)
        throw std::runtime_error("cannot write the test signal to " + file.string());
}

} // namespace korvalest::plugins::cli
