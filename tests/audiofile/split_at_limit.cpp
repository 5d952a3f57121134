// One take past the real 4 GiB limit of a WAV file: the recorder fills the
// first file to the limit and goes on in the next take name. Reads both files
// back and checks that together they hold the input frame for frame.
//
// usage: split_at_limit FOLDER   (needs about 4.3 GB free there)

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audiofile/file_recorder.h"

namespace {

using korvalest::plugins::FileRecorder;
namespace fs = std::filesystem;

constexpr uint32_t kChannels = 2;
constexpr uint32_t kBlock = 4096;

// Frame f: +f and -f modulo 2^24, exact in float, so a lost or repeated
// frame shows anywhere in the take.
float sampleOf(uint64_t f, uint32_t c)
{
    const float x = static_cast<float>(f & 0xFFFFFF);
    return c == 0 ? x : -x;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Checks one file's header and samples from frame `first` on; returns its frames or -1.
int64_t checkFile(const fs::path& file, uint64_t first)
{
    std::ifstream in(file, std::ios::binary);
    uint8_t header[korvalest::plugins::kTakeHeaderBytes];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return -1;
    const uint64_t data = le32(header + sizeof header - 4);
    if (le32(header + 4) != data + sizeof header - 8 || fs::file_size(file) != data + sizeof header
        || data % (4 * kChannels) != 0)
        return -1;
    const uint64_t frames = data / (4 * kChannels);
    std::vector<float> block(kBlock * kChannels);
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min<uint64_t>(kBlock, frames - done);
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(n * kChannels * 4));
        for (uint64_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < kChannels; ++c)
                if (block[i * kChannels + c] != sampleOf(first + done + i, c)) {
                    std::printf("%s: frame %llu channel %u differs\n", file.string().c_str(),
                                static_cast<unsigned long long>(done + i), c);
                    return -1;
                }
        done += n;
    }
    return static_cast<int64_t>(frames);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: split_at_limit FOLDER\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const fs::path first = dir / "long.wav";
    const fs::path second = dir / "long-take1.wav";
    const uint64_t limitFrames = FileRecorder::kMaxDataBytes / (4 * kChannels);
    const uint64_t total = limitFrames + 480000; // ten seconds more
    const auto began = std::chrono::steady_clock::now();

    {
        FileRecorder recorder;
        recorder.prepareDestination(first.wstring(), kChannels, 48000);
        recorder.arm(0);
        std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(kBlock));
        const float* inputs[kChannels] = {buffers[0].data(), buffers[1].data()};
        for (uint64_t done = 0; done < total;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, total - done));
            for (uint32_t c = 0; c < kChannels; ++c)
                for (uint32_t i = 0; i < n; ++i)
                    buffers[c][i] = sampleOf(done + i, c);
            recorder.capture(inputs, kChannels, n, done, true);
            done += n;
        }
        recorder.close();
        std::printf("Recorded %llu frames: failed %d, dropped %llu, files %u\n",
                    static_cast<unsigned long long>(recorder.framesWritten.load()), recorder.failed.load() ? 1 : 0,
                    static_cast<unsigned long long>(recorder.droppedFrames.load()), recorder.filesInTake.load());
    }
    const int64_t a = checkFile(first, 0);
    const int64_t b = a < 0 ? -1 : checkFile(second, static_cast<uint64_t>(a));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%s: %lld frames (limit %llu)\n%s: %lld frames\nInput frames: %llu; equal frame for frame: %s\n"
                "Time: %.1f s\n",
                first.filename().string().c_str(), static_cast<long long>(a), static_cast<unsigned long long>(limitFrames),
                second.filename().string().c_str(), static_cast<long long>(b), static_cast<unsigned long long>(total),
                a == static_cast<int64_t>(limitFrames) && b >= 0 && static_cast<uint64_t>(a + b) == total ? "yes" : "NO",
                seconds);
    return a == static_cast<int64_t>(limitFrames) && b >= 0 && static_cast<uint64_t>(a + b) == total ? 0 : 1;
}
