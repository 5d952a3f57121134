// WAV loading against libsndfile, each load in a process of its own.
//
// Without arguments this is the driver: it writes one stereo 48 kHz file with
// a 256 MiB data chunk per encoding, reads it once so that both loaders find it
// in the page cache, then starts this program again for every single load,
// alternating which loader goes first in each round. A child loads the file
// once and reports its wall time (open to close), how much its resident set
// grew at its peak, and a hash of the samples so that both sides are seen to
// decode the same values.
//
// Both sides get the same treatment: a fresh process, nothing pre-touched, no
// hint from the benchmark. Ours allocates its clip as it always does; the
// libsndfile side reads the whole file to float with one sf_readf_float call
// into a plain, untouched new float[], as a user would write it.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "audiofile/wav_reader.h"
#include "bench_memory.h"

namespace korvalest::plugins::bench {
namespace {

constexpr uint64_t kDataBytes = 256ull << 20;

struct Encoding { const char* name; const char* title; uint16_t tag, bits; };
constexpr Encoding kEncodings[] = {{"pcm16", "PCM 16-bit", 1, 16},
                                   {"pcm24", "PCM 24-bit", 1, 24},
                                   {"pcm32", "PCM 32-bit", 1, 32},
                                   {"float32", "float 32-bit", 3, 32}};

void put(std::FILE* f, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) std::fputc(static_cast<int>((v >> (8 * k)) & 0xFF), f);
}

// A stereo 48 kHz file whose data chunk is kDataBytes (rounded to whole frames) of noise.
void makeFile(const std::filesystem::path& path, const Encoding& e) {
    const uint32_t channels = 2, align = channels * e.bits / 8;
    const uint64_t data = kDataBytes / align * align;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path.string());
    std::fwrite("RIFF", 1, 4, f);
    put(f, static_cast<uint32_t>(data + 36), 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put(f, 16, 4);
    put(f, e.tag, 2);
    put(f, channels, 2);
    put(f, 48000, 4);
    put(f, 48000 * align, 4);
    put(f, align, 2);
    put(f, e.bits, 2);
    std::fwrite("data", 1, 4, f);
    put(f, static_cast<uint32_t>(data), 4);
    std::vector<uint8_t> block(1 << 20);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (uint64_t done = 0; done < data; done += block.size()) {
        if (e.tag == 3) {
            for (size_t k = 0; k < block.size(); k += 4) {
                const float v = unit(random);
                std::memcpy(&block[k], &v, 4);
            }
        } else {
            for (auto& b : block) b = static_cast<uint8_t>(random());
        }
        std::fwrite(block.data(), 1, std::min<uint64_t>(block.size(), data - done), f);
    }
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path.string());
}

// Reads the whole file so that every load finds it in the page cache.
void warm(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> block(1 << 20);
    while (f != nullptr && std::fread(block.data(), 1, block.size(), f) == block.size()) {
    }
    if (f != nullptr) std::fclose(f);
}

uint64_t hashSamples(const float* samples, size_t count) {
    uint64_t h = 1469598103934665603ull;
    for (size_t k = 0; k < count; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &samples[k], 4);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Child: one load, then "<ms> <peak growth bytes> <sample count> <hash>".
int loadOnce(const std::string& loader, const std::filesystem::path& path) {
    const uint64_t before = procStatusBytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    double ms = 0;
    uint64_t count = 0, hash = 0;
    if (loader == "ours") {
        AudioClip clip = readWavFile(path.wstring(), kPreloadLimitBytes);
        ms = msSince(start);
        count = clip.samples.size();
        hash = hashSamples(clip.samples.data(), clip.samples.size());
    } else {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) return 1;
        std::unique_ptr<float[]> samples(new float[static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels)]);
        const sf_count_t frames = sf_readf_float(file, samples.get(), info.frames);
        sf_close(file);
        ms = msSince(start);
        if (frames != info.frames) return 1;
        count = static_cast<uint64_t>(info.frames) * static_cast<uint64_t>(info.channels);
        hash = hashSamples(samples.get(), count);
    }
    const uint64_t peak = procStatusBytes("VmHWM");
    std::printf("%.3f %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", ms, peak > before ? peak - before : 0, count, hash);
    return 0;
}

struct Run { double ms; uint64_t peak, count, hash; };

Run runChild(const std::string& loader, const std::filesystem::path& path) {
    const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --load " + loader + " '" + path.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    Run run{};
    char line[256] = {};
    const bool got = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    if (!got || status != 0 ||
        std::sscanf(line, "%lf %" SCNu64 " %" SCNu64 " %" SCNu64, &run.ms, &run.peak, &run.count, &run.hash) != 4)
        throw std::runtime_error(loader + " failed to load " + path.string());
    return run;
}

struct Summary { double median, worst; uint64_t peak; };

Summary summarize(const std::vector<Run>& runs) {
    std::vector<double> ms;
    uint64_t peak = 0;
    for (const Run& r : runs) {
        ms.push_back(r.ms);
        peak = std::max(peak, r.peak);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back(), peak};
}

std::string list(const std::vector<Run>& runs) {
    std::string out;
    for (const Run& r : runs) {
        if (!out.empty()) out.push_back(' ');
        out.append(std::to_string(static_cast<int>(r.ms + 0.5)));
    }
    return out;
}

// The machine's load averages: other work on a shared machine shows in every figure.
std::string loadAverage() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    char line[128] = {};
    if (f != nullptr) {
        if (std::fgets(line, sizeof line, f) == nullptr) line[0] = 0;
        std::fclose(f);
    }
    std::string text(line);
    const size_t third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return third == std::string::npos ? text : text.substr(0, third);
}

double mib(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

int drive(int runs) {
    const auto dir = std::filesystem::temp_directory_path() / ("korvalest-bench-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    bool allMet = true;
    std::printf("WAV load, stereo 48 kHz, 256 MiB data chunk from the page cache; %d runs per loader, each in its own process\n",
                runs);
    std::printf("(ms; peak = largest growth of the resident set during a load); load average at start: %s\n\n",
                loadAverage().c_str());
    std::printf("| Encoding | Ours median | Ours worst | libsndfile median | libsndfile worst | Ours / libsndfile | "
                "Our worst / our median | Our peak | libsndfile peak | Decoded |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::string detail;
    for (const Encoding& e : kEncodings) {
        const auto path = dir / (std::string(e.name) + ".wav");
        makeFile(path, e);
        warm(path);
        std::vector<Run> ours, theirs;
        for (int r = 0; r < runs; ++r) {
            if (r % 2 == 0) {
                ours.push_back(runChild("ours", path));
                theirs.push_back(runChild("libsndfile", path));
            } else {
                theirs.push_back(runChild("libsndfile", path));
                ours.push_back(runChild("ours", path));
            }
        }
        std::filesystem::remove(path);
        const uint64_t decoded = ours.front().count * 4;
        const bool same = ours.front().hash == theirs.front().hash && ours.front().count == theirs.front().count;
        const Summary o = summarize(ours), t = summarize(theirs);
        const double ratio = o.median / t.median, spread = o.worst / o.median;
        const bool met = ratio <= 0.8 && spread <= 1.5 && o.peak <= decoded + (32u << 20);
        allMet = allMet && met;
        std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.2f | %.2f | %.0f MiB | %.0f MiB | %.0f MiB |\n", e.title,
                    o.median, o.worst, t.median, t.worst, ratio, spread, mib(o.peak), mib(t.peak), mib(decoded));
        detail += std::string(e.title) + ": ours " + list(ours) + "; libsndfile " + list(theirs) +
                  (same ? "; same samples" : "; SAMPLES DIFFER") + (met ? "; targets met\n" : "; TARGETS MISSED\n");
    }
    std::filesystem::remove_all(dir);
    std::printf("\nEvery run (ms), in order:\n%s", detail.c_str());
    std::printf("Load average at end: %s\n", loadAverage().c_str());
    std::printf("\nTargets: median at most 0.8 x libsndfile's, worst at most 1.5 x our median, peak at most decoded + 32 MiB: %s\n",
                allMet ? "met in every encoding" : "NOT met in every encoding");
    return 0;
}

} // namespace
} // namespace korvalest::plugins::bench

int main(int argc, char** argv) {
    using namespace korvalest::plugins::bench;
    try {
        if (argc == 4 && std::strcmp(argv[1], "--load") == 0) return loadOnce(argv[2], argv[3]);
        int runs = 7;
        if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
        else if (argc != 1) {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
        return drive(runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
