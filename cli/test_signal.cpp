#include "test_signal.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace korvalest::plugins::cli {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

void writeTestSignal(const std::filesystem::path& file)
{
    constexpr uint32_t channels = 2;
    constexpr double pi = 3.14159265358979323846;
    const uint32_t dataBytes = kTestSignalFrames * channels * 4;
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 3);
    put16(out, channels);
    put32(out, kTestSignalRate);
    put32(out, kTestSignalRate * channels * 4);
    put16(out, channels * 4);
    put16(out, 32);
    putTag(out, "data");
    put32(out, dataBytes);
    // A 440 Hz tone on the left, a rising sweep on the right, each with short
    // fades, so that the start, the end and the interpolation are audible.
    for (uint32_t i = 0; i < kTestSignalFrames; ++i) {
        const double t = static_cast<double>(i) / kTestSignalRate;
        const double edge = std::min(1.0, std::min(t, 3.0 - t) / 0.01);
        const float left = static_cast<float>(0.5 * edge * std::sin(2 * pi * 440.0 * t));
        const float right = static_cast<float>(0.5 * edge * std::sin(2 * pi * (220.0 + 220.0 * t / 3.0) * t));
        for (float x : {left, right}) {
            uint32_t bits;
            static_assert(sizeof bits == sizeof x);
            std::memcpy(&bits, &x, sizeof bits);
            put32(out, bits);
        }
    }
    std::ofstream stream(file, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    stream.close();
    if (!stream)
        throw std::runtime_error("cannot write the test signal to " + file.string());
}

} // namespace korvalest::plugins::cli
