// A PLAYER's clip at another rate, through the real modules: the take holds
// the converted clip, measured by an FFT against the converter's targets and,
// on Linux, beside libsoxr converting the same samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef KORVALEST_HAS_SOXR
#include <soxr.h>
#endif

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"
#include "../support/tone_analysis.h"
#include "audiofile/wav_reader.h"
#include "take_rig.h"

namespace korvalest::plugins::test {
namespace {

namespace fs = std::filesystem;
using testhost::SyncRecord;
using testhost::TakeRig;
using testhost::TakeSettings;

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kAnalysed = 16384; // frames of the take under the FFT

fs::path bundle(const char* name)
{
    const char* dir = std::getenv("KORVALEST_BUNDLE_DIR");
    return fs::path(dir ? dir : "bundles") / (std::string(name) + ".vst3");
}

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

void writeMonoClip(const fs::path& file, const std::vector<float>& samples, uint32_t rate)
{
    testing::Bytes data;
    for (float x : samples) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        testing::put32(data, bits);
    }
    testing::writeBytes(file, testing::simpleWav(3, 1, rate, 32, data));
}

// Today's end of a clip at another rate: the first host frame whose clip
// position, frame times the rate ratio, reaches the clip's length.
uint64_t interpolationEnd(uint64_t frames, uint32_t clipRate, double hostRate)
{
    const double ratio = clipRate / hostRate;
    uint64_t k = 0;
    while (static_cast<uint64_t>(static_cast<double>(k) * ratio) < frames)
        ++k;
    return k;
}

struct Played {
    std::vector<float> take; // the clip's frames in the take, mono
    uint64_t startPosition = 0;
    uint64_t stopPosition = 0;
};

// Plays a mono clip at clipRate through a PLAYER into a RECORDER at hostRate.
Played play(const testing::TempDir& dir, const std::string& name, const std::vector<float>& clip, uint32_t clipRate,
            double hostRate)
{
    writeMonoClip(dir.native(name + ".wav"), clip, clipRate);
    TakeSettings s;
    s.playerBundle = bundle("KorvalestPlayer");
    s.recorderBundle = bundle("KorvalestRecorder");
    s.clipPath = utf8(dir.native(name + ".wav"));
    s.destination = utf8(dir.native(name + "-take.wav"));
    s.sampleRate = hostRate;
    s.blockSize = 1024;
    s.channels = 1;
    s.tailSilenceSeconds = 0.01;
    s.maxTailSeconds = 0.01;
    TakeRig rig(s);
    rig.processBlock(false);
    auto stopped = [&] {
        return std::any_of(rig.syncMessages().begin(), rig.syncMessages().end(),
                           [](const SyncRecord& m) { return m.command == 2; });
    };
    while (!stopped())
        rig.processBlock(true);
    for (int k = 0; k < 4; ++k)
        rig.processBlock(false);
    rig.finish();
    Played played;
    played.startPosition = rig.syncMessages().front().position;
    played.stopPosition = std::find_if(rig.syncMessages().begin(), rig.syncMessages().end(),
                                       [](const SyncRecord& m) { return m.command == 2; })
                              ->position;
    const std::string path = rig.takePath();
    AudioClip take = readWavFile(fs::path(std::u8string(path.begin(), path.end())).wstring(), kPreloadLimitBytes);
    played.take.assign(take.samples.begin(), take.samples.end());
    return played;
}

std::vector<float> sine(uint32_t rate, double hz, uint64_t frames)
{
    std::vector<float> samples(frames);
    for (uint64_t f = 0; f < frames; ++f)
        samples[f] = static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(f) / rate));
    return samples;
}

#ifdef KORVALEST_HAS_SOXR
std::vector<float> soxrConvert(const std::vector<float>& in, uint32_t from, uint32_t to)
{
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * to / from)) + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_error_t error =
        soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &quality, nullptr);
    EXPECT_EQ(error, nullptr);
    out.resize(done);
    return out;
}
#endif

#ifdef KORVALEST_HAS_SOXR
// The largest sample of ours minus libsoxr's, in dB of full scale, once the
// tone's own share of the difference (cycles per frame; 0 for none) is fitted
// and taken out: libsoxr's pass band droops by up to 0.006 dB near its edge,
// which is its level figure, not a disagreement in what else is there.
double differenceBesideTheTone(const float* ours, const float* theirs, size_t n, double cycles)
{
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<double>(ours[i]) - static_cast<double>(theirs[i]);
    if (cycles > 0.0) {
        double cc = 0, cs = 0, ss = 0, dc = 0, ds = 0;
        for (size_t i = 0; i < n; ++i) {
            const double c = std::cos(2.0 * kPi * cycles * static_cast<double>(i));
            const double s = std::sin(2.0 * kPi * cycles * static_cast<double>(i));
            cc += c * c;
            cs += c * s;
            ss += s * s;
            dc += d[i] * c;
            ds += d[i] * s;
        }
        const double det = cc * ss - cs * cs;
        const double a = (dc * ss - ds * cs) / det;
        const double b = (ds * cc - dc * cs) / det;
        for (size_t i = 0; i < n; ++i)
            d[i] -= a * std::cos(2.0 * kPi * cycles * static_cast<double>(i)) + b * std::sin(2.0 * kPi * cycles * static_cast<double>(i));
    }
    double largest = 0.0;
    for (double v : d)
        largest = std::max(largest, std::abs(v));
    return 20.0 * std::log10(std::max(largest, 1e-20));
}
#endif

// Sines at 1 kHz, 10 kHz and 0.45 of the lower rate: the largest spur at most
// -120 dB under a full-scale tone, the tone's level within 0.01 dB. A 10 kHz
// tone in a clip bound for 8 kHz must vanish: all of it counts as spur.
TEST(RateConversion, SinesThroughTheModulesMeetTheTargets)
{
    struct Pair {
        uint32_t from, to;
    };
    const Pair pairs[] = {{44100, 48000}, {48000, 44100}, {96000, 48000}, {8000, 384000}, {384000, 8000}};
    testing::TempDir dir;
    for (const Pair& pair : pairs) {
        const double lower = std::min(pair.from, pair.to);
        for (const double hz : {1000.0, 10000.0, 0.45 * lower}) {
            if (hz >= pair.from / 2.0)
                continue; // the clip cannot hold it
            // The stretch under the FFT keeps clear of the clip's edges by more
            // than either converter's kernel reaches: 1000 clip frames.
            const double margin = 4096.0 + 1000.0 * pair.to / pair.from;
            const uint64_t frames = static_cast<uint64_t>(std::ceil((kAnalysed + 2.0 * margin) * pair.from / pair.to));
            const std::vector<float> clip = sine(pair.from, hz, frames);
            const Played played = play(dir, "sine", clip, pair.from, pair.to);
            const uint64_t end = interpolationEnd(frames, pair.from, pair.to);
            ASSERT_EQ(played.stopPosition - played.startPosition, end) << pair.from << " -> " << pair.to;
            ASSERT_GE(played.take.size(), end);
            const size_t offset = (end - kAnalysed) / 2;
            const ToneFigures ours = measureTone(played.take.data() + offset, kAnalysed, 1, hz, pair.to, 1.0);
            char line[256];
            const bool inBand = hz < pair.to / 2.0;
            auto level = [&](double db) {
                char text[32];
                std::snprintf(text, sizeof text, inBand ? "level %+.6f dB" : "(tone above the new Nyquist)", db);
                return std::string(text);
            };
            std::snprintf(line, sizeof line, "%6u -> %6u Hz, %5.0f Hz tone: ours spur %6.1f dB, %s", pair.from, pair.to,
                          hz, ours.spurDb, level(ours.levelDb).c_str());
            std::string report = line;
#ifdef KORVALEST_HAS_SOXR
            const std::vector<float> reference = soxrConvert(clip, pair.from, pair.to);
            ASSERT_GE(reference.size(), offset + kAnalysed);
            const ToneFigures theirs = measureTone(reference.data() + offset, kAnalysed, 1, hz, pair.to, 1.0);
            const double differenceDb = differenceBesideTheTone(played.take.data() + offset, reference.data() + offset,
                                                                kAnalysed, inBand ? hz / pair.to : 0.0);
            std::snprintf(line, sizeof line, "; libsoxr spur %6.1f dB, %s; difference beside the tone %6.1f dB",
                          theirs.spurDb, level(theirs.levelDb).c_str(), differenceDb);
            report += line;
            EXPECT_LE(differenceDb, -100.0) << report;
#endif
            std::printf("%s\n", report.c_str());
            EXPECT_LE(ours.spurDb, -120.0) << report;
            if (inBand) {
                EXPECT_LE(std::abs(ours.levelDb), 0.01) << report;
            }
        }
    }
}

// The converter is centred on each output frame: an impulse at clip frame 0
// sounds on the start message's frame, one at a later frame on its own frame
// at the host's rate, each symmetric about it (linear phase, no delay).
TEST(RateConversion, ImpulsesLandOnTheirFramesSymmetrically)
{
    struct Case {
        uint32_t from, to;
        uint64_t frame, hostFrame;
    };
    testing::TempDir dir;
    for (const Case& c : {Case{44100, 48000, 1470, 1600}, Case{48000, 44100, 1600, 1470}, Case{8000, 384000, 400, 19200}}) {
        std::vector<float> clip(3 * c.frame, 0.0f);
        clip[0] = 1.0f;
        clip[c.frame] = 1.0f;
        const Played played = play(dir, "impulse", clip, c.from, c.to);
        const std::vector<float>& y = played.take;
        ASSERT_EQ(played.stopPosition - played.startPosition, interpolationEnd(clip.size(), c.from, c.to));
        const auto loudest = std::max_element(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(c.hostFrame / 2));
        EXPECT_EQ(loudest - y.begin(), 0) << c.from << " -> " << c.to;
        const auto second = std::max_element(y.begin() + static_cast<std::ptrdiff_t>(c.hostFrame / 2),
                                             y.begin() + static_cast<std::ptrdiff_t>(3 * c.hostFrame / 2));
        EXPECT_EQ(static_cast<uint64_t>(second - y.begin()), c.hostFrame) << c.from << " -> " << c.to;
        for (uint64_t d = 1; d < c.hostFrame / 2; ++d)
            ASSERT_NEAR(y[c.hostFrame - d], y[c.hostFrame + d], 1e-6) << c.from << " -> " << c.to << " at " << d;
    }
}

} // namespace
} // namespace korvalest::plugins::test
