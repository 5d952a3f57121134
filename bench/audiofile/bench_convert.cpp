// Rate conversion of a clip against sox, each run in a process of its own.
// The conversion runs on one thread; sox's too. Every run reports its wall
// time and the processor time its process used (user and system), which a
// busy shared machine disturbs less.
//
// Without arguments this is the driver: it writes a 10-minute stereo 44.1 kHz
// 16-bit WAV file of noise, reads it once so that both sides find it in the
// page cache, then runs, alternating which goes first in each round:
//   ours: this program again, which loads the file as a PLAYER does and
//         converts it to 48 kHz as a PLAYER in a 48 kHz host does, reporting
//         the conversion's time and the load's and the conversion's together;
//   sox:  sox in.wav -r 48000 out.wav rate -v, timed from start to exit.
// sox reads, converts and writes; ours reads and converts (a player writes
// nothing), so the comparison of the whole is if anything in sox's favour.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "audiofile/rate_converter.h"
#include "audiofile/wav_reader.h"

namespace korvalest::plugins::bench {
namespace {

constexpr uint32_t kFromRate = 44100;
constexpr uint32_t kToRate = 48000;
constexpr uint64_t kFrames = uint64_t{kFromRate} * 600;

void put(std::FILE* f, uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        std::fputc(static_cast<int>((v >> (8 * k)) & 0xFF), f);
}

void makeFile(const std::filesystem::path& path)
{
    const uint32_t data = static_cast<uint32_t>(kFrames * 4);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw std::runtime_error("cannot create " + path.string());
    std::fwrite("RIFF", 1, 4, f);
    put(f, data + 36, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put(f, 16, 4);
    put(f, 1, 2);
    put(f, 2, 2);
    put(f, kFromRate, 4);
    put(f, kFromRate * 4, 4);
    put(f, 4, 2);
    put(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    put(f, data, 4);
    std::vector<uint8_t> block(1 << 20);
    std::mt19937 random(1);
    for (uint64_t done = 0; done < data; done += block.size()) {
        // Noise at a quarter of full scale, so that sox has nothing to clip.
        for (size_t k = 0; k < block.size(); k += 2) {
            const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(random() % 16384) - 8192));
            block[k] = static_cast<uint8_t>(v & 0xFF);
            block[k + 1] = static_cast<uint8_t>(v >> 8);
        }
        std::fwrite(block.data(), 1, std::min<uint64_t>(block.size(), data - done), f);
    }
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

void warm(const std::filesystem::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> block(1 << 20);
    while (f != nullptr && std::fread(block.data(), 1, block.size(), f) == block.size()) {
    }
    if (f != nullptr)
        std::fclose(f);
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of all waited-for children so far.
double childCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Child: "<load+convert ms> <convert ms> <frames>".
int convertOnce(const std::filesystem::path& path)
{
    const auto start = std::chrono::steady_clock::now();
    const AudioClip clip = readWavFile(path.wstring(), kPreloadLimitBytes);
    const auto loaded = std::chrono::steady_clock::now();
    const AudioClip out = convertClipRate(clip, kToRate, playedFrameCount(clip.frameCount(), clip.sampleRate, kToRate));
    const double total = msSince(start);
    std::printf("%.3f %.3f %llu\n", total, msSince(loaded), static_cast<unsigned long long>(out.frameCount()));
    return 0;
}

struct Run {
    double total = 0, convert = 0, cpu = 0;
};

Run runOurs(const std::filesystem::path& path)
{
    const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --convert '" + path.string() + "'";
    const double cpuBefore = childCpuMs();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    Run run;
    char line[256] = {};
    unsigned long long frames = 0;
    const bool got = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    run.cpu = childCpuMs() - cpuBefore;
    if (!got || status != 0 || std::sscanf(line, "%lf %lf %llu", &run.total, &run.convert, &frames) != 3)
        throw std::runtime_error("our conversion failed");
    return run;
}

Run runSox(const std::filesystem::path& in, const std::filesystem::path& out)
{
    std::filesystem::remove(out);
    const std::string command = "sox '" + in.string() + "' -r 48000 '" + out.string() + "' rate -v";
    const double cpuBefore = childCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Run run;
    run.total = msSince(start);
    run.cpu = childCpuMs() - cpuBefore;
    if (status != 0)
        throw std::runtime_error("sox failed: " + command);
    return run;
}

std::string loadAverage()
{
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    char line[128] = {};
    if (f != nullptr) {
        if (std::fgets(line, sizeof line, f) == nullptr)
            line[0] = 0;
        std::fclose(f);
    }
    std::string text(line);
    const size_t third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return third == std::string::npos ? text : text.substr(0, third);
}

struct Summary {
    double median, worst;
};

Summary summarize(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

std::string list(const std::vector<double>& ms)
{
    std::string out;
    for (double v : ms) {
        if (!out.empty())
            out.push_back(' ');
        out.append(std::to_string(static_cast<int>(v + 0.5)));
    }
    return out;
}

int drive(int runs)
{
    const auto dir = std::filesystem::temp_directory_path() / ("korvalest-bench-convert-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.wav";
    const auto out = dir / "out.wav";
    makeFile(in);
    warm(in);
    std::vector<double> oursTotal, oursConvert, oursCpu, sox, soxCpu;
    auto ours = [&] {
        const Run o = runOurs(in);
        oursTotal.push_back(o.total);
        oursConvert.push_back(o.convert);
        oursCpu.push_back(o.cpu);
    };
    auto theirs = [&] {
        const Run o = runSox(in, out);
        sox.push_back(o.total);
        soxCpu.push_back(o.cpu);
    };
    const std::string loadAtStart = loadAverage();
    for (int r = 0; r < runs; ++r) {
        if (r % 2 == 0) {
            ours();
            theirs();
        } else {
            theirs();
            ours();
        }
    }
    std::filesystem::remove_all(dir);
    const Summary t = summarize(oursTotal), c = summarize(oursConvert), p = summarize(oursCpu);
    const Summary s = summarize(sox), sp = summarize(soxCpu);
    std::printf("\nRate conversion, 10-minute stereo 16-bit WAV, 44.1 kHz to 48 kHz, from the page cache; %d runs per side,\n"
                "each in its own process; load average at start %s, at end %s\n\n",
                runs, loadAtStart.c_str(), loadAverage().c_str());
    std::printf("| Side | Wall median | Wall worst | Processor median | Processor worst | Wall median / sox's |\n"
                "|---|---|---|---|---|---|\n");
    std::printf("| ours: convert (one thread) | %.0f ms | %.0f ms | | | %.2f |\n", c.median, c.worst, c.median / s.median);
    std::printf("| ours: load and convert | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.2f |\n", t.median, t.worst, p.median,
                p.worst, t.median / s.median);
    std::printf("| sox rate -v: read, convert, write | %.0f ms | %.0f ms | %.0f ms | %.0f ms | 1.00 |\n", s.median, s.worst,
                sp.median, sp.worst);
    std::printf("\nEvery run (ms), in order: ours convert %s; ours load and convert %s (processor %s); sox %s (processor %s)\n",
                list(oursConvert).c_str(), list(oursTotal).c_str(), list(oursCpu).c_str(), list(sox).c_str(),
                list(soxCpu).c_str());
    const bool met = t.median <= 1.5 * s.median && p.median <= 1.5 * sp.median;
    std::printf("Target: our load and convert at most 1.5 x sox, wall and processor medians: %s\n", met ? "met" : "NOT met");
    return 0;
}

} // namespace
} // namespace korvalest::plugins::bench

int main(int argc, char** argv)
{
    using namespace korvalest::plugins::bench;
    try {
        if (argc == 3 && std::strcmp(argv[1], "--convert") == 0)
            return convertOnce(argv[2]);
        int runs = 5;
        if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[2]));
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
