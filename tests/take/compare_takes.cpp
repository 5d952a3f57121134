// take_compare A.wav B.wav [STEPS]: whether two takes hold the same frames,
// sample by sample within STEPS float steps (default 2). Used to hold the
// Windows modules' takes to the Linux modules' takes of the same input.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "audiofile/wav_reader.h"

namespace {

// Position of a float on the line of all floats, so that neighbours differ by 1.
int64_t floatStep(float x)
{
    int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? -static_cast<int64_t>(bits & 0x7FFFFFFF) : bits;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace korvalest::plugins;
    if (argc < 3) {
        std::fprintf(stderr, "usage: take_compare A.wav B.wav [STEPS]\n");
        return 2;
    }
    const int64_t allowed = argc > 3 ? std::atoll(argv[3]) : 2;
    try {
        const AudioClip a = readWavFile(std::filesystem::path(argv[1]).wstring(), kPreloadLimitBytes);
        const AudioClip b = readWavFile(std::filesystem::path(argv[2]).wstring(), kPreloadLimitBytes);
        if (a.channels != b.channels || a.sampleRate != b.sampleRate || a.samples.size() != b.samples.size()) {
            std::printf("different formats or lengths: %u ch %u Hz %llu frames against %u ch %u Hz %llu frames\n",
                        a.channels, a.sampleRate, static_cast<unsigned long long>(a.frameCount()), b.channels,
                        b.sampleRate, static_cast<unsigned long long>(b.frameCount()));
            return 1;
        }
        int64_t worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < a.samples.size(); ++i) {
            const int64_t steps = std::llabs(floatStep(a.samples[i]) - floatStep(b.samples[i]));
            differing += steps != 0;
            worst = std::max(worst, steps);
        }
        std::printf("%llu frames, %zu of %zu samples differ, by at most %lld float steps (allowed %lld)\n",
                    static_cast<unsigned long long>(a.frameCount()), differing, a.samples.size(),
                    static_cast<long long>(worst), static_cast<long long>(allowed));
        return worst <= allowed ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("take_compare: %s\n", e.what());
        return 1;
    }
}
