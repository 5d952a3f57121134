// korvalest-soak: many randomized takes from one seed, a PLAYER module driving
// a RECORDER module through the VST 3 ABI. Each take is checked against an
// independent model of what it must hold, every file in the folder is checked
// for a finalized header, and files that existed before a take must not change.
//
// usage: korvalest-soak [--takes N] [--seed S] [--dir FOLDER] [--bundles FOLDER]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audiofile/take_header.h"
#include "audiofile/wav_reader.h"
#include "module_loader.h"
#include "soak_clip.h"
#include "soak_model.h"
#include "soak_session.h"

namespace korvalest::plugins::soak {
namespace {

namespace fs = std::filesystem;
using Steinberg::int32;

// Hosts restore state while processing (a preset, a reopened project): the
// soak restores mid-take too, and the take must not notice.
constexpr bool kRestoreWhileProcessing = true;

constexpr Steinberg::Vst::ParamID kGain = 1;
constexpr Steinberg::Vst::ParamID kFollow = 2;
constexpr Steinberg::Vst::ParamID kPlayRecord = 3;
constexpr Steinberg::Vst::ParamID kTailSilence = 400;
constexpr Steinberg::Vst::ParamID kMaxTail = 401;

struct Totals {
    uint64_t takes = 0;
    uint64_t framesCompared = 0;
    uint64_t framesLostOrWrong = 0;
    uint64_t filesOverwritten = 0;
    uint64_t filesNotFinalized = 0;
    uint64_t messagesWrong = 0;
    uint64_t stampsWrong = 0;
};

std::string utf8(const fs::path& p)
{
    const std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

uint64_t checksum(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    std::vector<uint64_t> words(8192);
    for (;;) {
        std::fill(words.begin(), words.end(), 0);
        in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * 8));
        const size_t n = static_cast<size_t>((in.gcount() + 7) / 8);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ words[i]) * 1099511628211ull;
        h = (h ^ static_cast<uint64_t>(in.gcount())) * 1099511628211ull;
        if (!in)
            return h;
    }
}

std::map<fs::path, uint64_t> snapshot(const fs::path& dir)
{
    std::map<fs::path, uint64_t> sums;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            sums[entry.path()] = checksum(entry.path());
    return sums;
}

// The recorder's header must count exactly the whole frames on disk.
bool finalized(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    uint8_t h[kTakeHeaderBytes] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h))
        return false;
    auto u32 = [&](size_t at) {
        return static_cast<uint64_t>(h[at]) | uint64_t{h[at + 1]} << 8 | uint64_t{h[at + 2]} << 16
            | uint64_t{h[at + 3]} << 24;
    };
    const uint64_t channels = uint64_t{h[22]} | uint64_t{h[23]} << 8;
    const uint64_t data = u32(kTakeHeaderBytes - 4);
    return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 36, "bext", 4) == 0
        && std::memcmp(h + kTakeHeaderBytes - 8, "data", 4) == 0 && u32(4) == data + kTakeHeaderBytes - 8
        && channels != 0 && data % (4 * channels) == 0 && fs::file_size(file) == data + kTakeHeaderBytes;
}

class Soak {
public:
    Soak(uint64_t seed, fs::path dir, const fs::path& bundles)
        : random(seed)
        , timeline(seed * 0x9E3779B97F4A7C15ull + 1)
        , dir(std::move(dir))
        , playerModule(testhost::LoadedModule::load(bundles / "KorvalestPlayer.vst3"))
        , recorderModule(testhost::LoadedModule::load(bundles / "KorvalestRecorder.vst3"))
    {
        fs::create_directories(this->dir / "clips");
    }

    void runTake(uint64_t index);
    Totals totals;

private:
    uint64_t below(uint64_t n) { return n == 0 ? 0 : random() % n; }
    double uniform(double a, double b) { return a + (b - a) * static_cast<double>(random() >> 11) * 0x1p-53; }
    uint64_t logUniform(uint64_t lo, uint64_t hi)
    {
        const double x = std::exp(uniform(std::log(static_cast<double>(lo)), std::log(static_cast<double>(hi) + 1.0)));
        return std::clamp<uint64_t>(static_cast<uint64_t>(x), lo, hi);
    }
    uint32_t pickRate()
    {
        static const uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
        return below(4) == 0 ? static_cast<uint32_t>(8000 + below(376001)) : kRates[below(std::size(kRates))];
    }
    uint32_t pickChannels() { return static_cast<uint32_t>(below(3) == 0 ? 1 + below(64) : 1 + below(2)); }
    int32 pickBlock() { return static_cast<int32>(logUniform(1, SoakSession::kMaxBlock)); }
    void reportFailure(uint64_t index, const std::string& what);

    std::mt19937_64 random;
    // The host's project times come from a sequence of their own, so that a
    // seed's takes stay the takes it always made.
    std::mt19937_64 timeline;
    std::set<std::string> references; // every take's OriginatorReference
    fs::path dir;
    std::unique_ptr<testhost::LoadedModule> playerModule;
    std::unique_ptr<testhost::LoadedModule> recorderModule;
    std::unique_ptr<SoakSession> session;
    uint64_t sessions = 0;
    std::string description;
};

void Soak::reportFailure(uint64_t index, const std::string& what)
{
    std::cerr << "take " << index << " (" << description << "): " << what << "\n";
}

void Soak::runTake(uint64_t index)
{
    // A session is a project: its instances record several takes in a row.
    const bool newSession = !session || below(3) == 0;
    if (newSession) {
        // The previous session's takes stay as the files nothing may touch;
        // older ones go, so that checking them stays cheap.
        const std::string keep = "s" + std::to_string(sessions);
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind(keep + ".", 0) != 0 && name.rfind(keep + "-", 0) != 0)
                fs::remove(entry.path());
        }
        for (const auto& entry : fs::directory_iterator(dir / "clips"))
            fs::remove(entry.path());
        session.reset();
        session = std::make_unique<SoakSession>(*playerModule, *recorderModule);
        ++sessions;
    }
    if (newSession || below(4) == 0) {
        SessionSetup setup;
        setup.sampleRate = pickRate();
        setup.sampleSize = below(2) == 0 ? Steinberg::Vst::kSample32 : Steinberg::Vst::kSample64;
        setup.processMode = below(2) == 0 ? Steinberg::Vst::kOffline : Steinberg::Vst::kRealtime;
        setup.channels = static_cast<int32>(pickChannels());
        session->configure(setup);
    }
    const SessionSetup setup = session->setup();
    const double rate = setup.sampleRate;
    const uint32_t channels = static_cast<uint32_t>(setup.channels);
    const bool realtime = setup.processMode == Steinberg::Vst::kRealtime;

    // A realtime take must fit the recorder's ring: the soak does not pace
    // itself to the clock, so the writer might otherwise fall behind.
    const uint64_t budgetSamples = realtime ? 600000 : 6000000;
    const uint32_t clipChannels = below(4) == 0 ? pickChannels() : channels;
    const uint32_t clipRate = below(2) == 0 ? static_cast<uint32_t>(rate) : pickRate();
    const double hostFramesPerClipFrame = rate / clipRate;
    uint64_t maxFrames = static_cast<uint64_t>(static_cast<double>(budgetSamples / channels) / hostFramesPerClipFrame);
    maxFrames = std::clamp<uint64_t>(std::min<uint64_t>(maxFrames, 8000000 / clipChannels), 1, 60ull * clipRate * 4);
    const uint64_t clipFrames = logUniform(1, maxFrames);
    const fs::path clipFile = dir / "clips" / ("clip" + std::to_string(index) + ".wav");
    const SoakClip clip = writeRandomClip(clipFile, clipChannels, clipRate, clipFrames, random);

    // Short tails; a realtime one small enough for the ring.
    const double tailCap = realtime ? 150000.0 / (channels * rate) : 0.3;
    double silence = uniform(0.001, std::min(0.02, std::max(0.001, tailCap / 10.0)));
    double maxTail = uniform(0.01, std::max(0.01, tailCap)) / 3600.0;
    const bool follows = below(2) == 0;

    const std::string destination = newSession ? utf8(dir / ("s" + std::to_string(sessions) + ".wav")) : session->recorderPath();
    session->restore(utf8(clipFile), destination, follows, silence, maxTail);
    if (!newSession && below(3) == 0)
        session->saveAndRestore();

    std::ostringstream d;
    d << rate << " Hz, " << (setup.sampleSize == Steinberg::Vst::kSample64 ? 64 : 32) << "-bit, "
      << (realtime ? "realtime" : "offline") << ", " << channels << " ch; clip " << clip.encoding << " "
      << clipChannels << " ch " << clipRate << " Hz " << clipFrames << " frames; "
      << (follows ? "host transport" : "Play / Record");
    description = d.str();

    const std::map<fs::path, uint64_t> before = snapshot(dir);
    session->activate();
    fs::path take = fromUtf8(session->recorderPath());

    std::vector<std::pair<uint64_t, int>> messages;
    std::vector<Change> forPlayer;
    std::vector<Change> forRecorder;
    auto automate = [&](int32 frames) {
        // Gains (which the take must not show) and the follow switches kept on their side.
        forPlayer.clear();
        forRecorder.clear();
        if (below(3) == 0)
            forPlayer.push_back({kGain, static_cast<int32>(below(frames)), uniform(0, 1)});
        if (below(3) == 0)
            forRecorder.push_back({kGain, static_cast<int32>(below(frames)), uniform(0, 1)});
        if (below(8) == 0)
            forPlayer.push_back({kFollow, static_cast<int32>(below(frames)), follows ? uniform(0.51, 1) : uniform(0, 0.5)});
        if (below(8) == 0)
            forRecorder.push_back({kFollow, static_cast<int32>(below(frames)), uniform(0, 0.5)});
    };

    // Pre-roll, with tail settings automated before the start.
    // Before the start, switching processing off and on leaves the prepared
    // take as it is; deactivation finalizes it empty and activation prepares
    // the next one, which then records the take.
    const int preroll = static_cast<int>(below(4));
    const int switchAt = static_cast<int>(below(8));
    const bool switchDeactivates = below(2) == 0;
    for (int k = 0; k < preroll; ++k) {
        if (k == switchAt) {
            if (switchDeactivates) {
                session->deactivate();
                session->activate();
                take = fromUtf8(session->recorderPath());
            } else {
                session->setProcessing(false);
                session->setProcessing(true);
            }
        }
        const int32 frames = pickBlock();
        automate(frames);
        if (below(2) == 0) {
            silence = uniform(0.001, std::min(0.02, std::max(0.001, tailCap / 10.0)));
            forRecorder.push_back({kTailSilence, static_cast<int32>(below(frames)), silence});
        }
        if (below(2) == 0) {
            maxTail = uniform(0.01, std::max(0.01, tailCap)) / 3600.0;
            forRecorder.push_back({kMaxTail, static_cast<int32>(below(frames)), maxTail});
        }
        session->block(frames, false, forPlayer, forRecorder, messages);
    }

    // Where the host's timeline stands at the start, and a block of the take
    // at which its project time jumps back (a loop, a locate).
    const int64_t startTime = timeline() % 4 == 0 ? 0 : static_cast<int64_t>(timeline() % (1ull << 40));
    const uint64_t jumpBlock = timeline() % 3 == 0 ? 2 + timeline() % 8 : ~uint64_t{0};
    session->projectTime = startTime;
    uint64_t blocksInTake = 0;

    // The start: the host transport from a block's first frame, or "Play /
    // Record" at any frame inside a block.
    TakeEvents events;
    int32 frames = pickBlock();
    automate(frames);
    const int32 startOffset = follows ? 0 : static_cast<int32>(below(frames));
    events.start = session->position() + static_cast<uint64_t>(startOffset);
    if (!follows)
        forPlayer.push_back({kPlayRecord, startOffset, 1.0});
    const uint64_t naturalStop = events.start + playedFrames(clip, rate);
    events.stop = naturalStop;
    events.silenceFrames = silenceFramesOf(silence, rate);
    events.maxTailFrames = maxTailFramesOf(maxTail, rate);
    const uint64_t tailGuess = std::min(events.silenceFrames, events.maxTailFrames);

    // How the take ends: the clip's end; an early stop; processing switched
    // off and on; or deactivation and activation. A stop after the clip's end
    // sends a second stop message, which may fall into the tail.
    const int ending = static_cast<int>(below(6));
    uint64_t stopAt = naturalStop + below(tailGuess * 3 / 2 + 1);
    if (ending == 3 && naturalStop - events.start > 1)
        stopAt = events.start + 1 + below(naturalStop - events.start - 1);
    uint64_t cutAt = ~uint64_t{0};
    if (ending >= 4)
        cutAt = events.start + 1 + below(naturalStop - events.start + tailGuess + 1);

    bool running = true; // the transport or "Play / Record" is on
    bool cutDone = false;
    std::optional<uint64_t> releasedAt;
    std::optional<uint64_t> end; // the model's end of the take, once known
    for (bool first = true;; first = false) {
        const uint64_t at = session->position();
        if (!first) {
            if (end && at > *end)
                break;
            frames = pickBlock();
            automate(frames);
            if (!cutDone && at >= cutAt) {
                events.cut = at; // the first frame not processed
                cutDone = true;
                if (ending == 4) {
                    session->setProcessing(false);
                    session->setProcessing(true);
                } else {
                    session->deactivate();
                    session->activate();
                }
                if (running && !follows)
                    forPlayer.push_back({kPlayRecord, 0, 0.0});
                running = false;
            }
        }
        bool transport = follows && running;
        if (running && follows && !first && at >= stopAt) {
            // The host stops its transport at the first block boundary from the chosen frame on.
            transport = false;
            releasedAt = at;
            running = false;
        } else if (running && !follows && stopAt < at + static_cast<uint64_t>(frames)) {
            forPlayer.push_back({kPlayRecord, static_cast<int32>(stopAt - at), 0.0});
            releasedAt = stopAt;
            running = false;
        }
        if (!running && !end) {
            if (releasedAt && *releasedAt < events.stop)
                events.stop = *releasedAt;
            else if (releasedAt && *releasedAt > events.stop)
                events.secondStop = *releasedAt;
            end = takeEnd(events);
        }
        if (kRestoreWhileProcessing && below(64) == 0)
            session->saveAndRestore(); // mid-take, between blocks
        if (++blocksInTake == jumpBlock)
            session->projectTime = startTime / 2;
        std::stable_sort(forPlayer.begin(), forPlayer.end(),
                         [](const Change& x, const Change& y) { return x.offset < y.offset; });
        session->block(frames, transport, forPlayer, forRecorder, messages);
    }
    session->deactivate();

    // The messages the PLAYER sent before any cut.
    std::vector<std::pair<uint64_t, int>> expectedMessages{{events.start, 1}};
    if (!events.cut || events.stop < *events.cut)
        expectedMessages.emplace_back(events.stop, 2);
    if (events.secondStop && (!events.cut || *events.secondStop < *events.cut))
        expectedMessages.emplace_back(*events.secondStop, 2);
    std::vector<std::pair<uint64_t, int>> sent;
    for (const auto& m : messages)
        if (!events.cut || m.first < *events.cut)
            sent.push_back(m);
    ++totals.takes;
    if (sent != expectedMessages) {
        ++totals.messagesWrong;
        std::ostringstream s;
        s << "sync messages differ from the plan:";
        for (const auto& m : sent)
            s << " " << (m.second == 1 ? "start" : "stop") << "@" << m.first;
        s << " (planned:";
        for (const auto& m : expectedMessages)
            s << " " << (m.second == 1 ? "start" : "stop") << "@" << m.first;
        reportFailure(index, s.str() + ")");
    }

    // The take against the model.
    const std::vector<float> expected = expectedTake(clip, rate, channels, events);
    const uint64_t expectedFrames = expected.size() / channels;
    AudioClip got;
    try {
        got = readWavFile(take.wstring(), 1ull << 31);
    } catch (const std::exception& e) {
        reportFailure(index, "take " + utf8(take) + " unreadable: " + e.what());
    }
    const uint64_t gotFrames = got.channels == channels ? got.frameCount() : 0;
    uint64_t bad = expectedFrames > gotFrames ? expectedFrames - gotFrames : gotFrames - expectedFrames;
    const uint64_t common = std::min(expectedFrames, gotFrames);
    uint64_t firstBad = ~uint64_t{0};
    for (uint64_t f = 0; f < common; ++f)
        if (std::memcmp(&expected[f * channels], &got.samples[f * channels], sizeof(float) * channels) != 0) {
            ++bad;
            firstBad = std::min(firstBad, f);
        }
    totals.framesCompared += common;
    totals.framesLostOrWrong += bad;
    if (bad != 0) {
        std::ostringstream s;
        s << "take holds " << gotFrames << " frames, model " << expectedFrames << " (start " << events.start
          << ", stop " << events.stop << (events.secondStop ? ", second stop " + std::to_string(*events.secondStop) : "")
          << (events.cut ? ", cut " + std::to_string(*events.cut) : "") << ", silence " << events.silenceFrames
          << ", max tail " << events.maxTailFrames << ")";
        if (firstBad != ~uint64_t{0})
            s << "; first wrong frame " << firstBad;
        reportFailure(index, s.str());
    }

    // The take's bext: the project position of its first frame where the
    // host's transport ran, else 0; a reference no other take has.
    if (expectedFrames != 0) {
        const std::optional<BroadcastInfo> info = readBroadcastInfo(take.wstring());
        const uint64_t want = follows ? static_cast<uint64_t>(startTime) : 0;
        const std::u8string name = take.filename().u8string();
        if (!info || info->version != 1 || info->originator != kTakeOriginator || info->timeReference != want
            || info->description != "Take " + std::string(name.begin(), name.end())
            || !references.insert(info->originatorReference).second) {
            ++totals.stampsWrong;
            reportFailure(index, "bext wrong: " + (info ? "time reference " + std::to_string(info->timeReference)
                                                           + " (expected " + std::to_string(want) + "), reference "
                                                           + info->originatorReference + ", description "
                                                           + info->description
                                                     : std::string("none")));
        }
    }

    // Nothing that existed changed; every take file is finalized.
    const std::map<fs::path, uint64_t> after = snapshot(dir);
    for (const auto& [file, sum] : before) {
        const auto it = after.find(file);
        if (it == after.end() || it->second != sum) {
            ++totals.filesOverwritten;
            reportFailure(index, "existing file changed: " + utf8(file));
        }
    }
    for (const auto& [file, sum] : after)
        if (file.extension() == ".wav" && !finalized(file)) {
            ++totals.filesNotFinalized;
            reportFailure(index, "not finalized: " + utf8(file));
        }
}

} // namespace
} // namespace korvalest::plugins::soak

int main(int argc, char** argv)
{
    using namespace korvalest::plugins::soak;
    namespace fs = std::filesystem;
    uint64_t takes = 100;
    uint64_t seed = 1;
    fs::path dir = fs::temp_directory_path() / "korvalest-soak";
    fs::path bundles = "bundles";
    if (const char* b = std::getenv("KORVALEST_BUNDLE_DIR"))
        bundles = b;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--takes")
            takes = std::stoull(argv[i + 1]);
        else if (option == "--seed")
            seed = std::stoull(argv[i + 1]);
        else if (option == "--dir")
            dir = argv[i + 1];
        else if (option == "--bundles")
            bundles = argv[i + 1];
        else {
            std::cerr << "usage: korvalest-soak [--takes N] [--seed S] [--dir FOLDER] [--bundles FOLDER]\n";
            return 2;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    const auto began = std::chrono::steady_clock::now();
    Totals totals;
    bool crashed = false;
    try {
        Soak soak(seed, dir, bundles);
        for (uint64_t k = 0; k < takes; ++k)
            soak.runTake(k);
        totals = soak.totals;
    } catch (const std::exception& e) {
        std::cerr << "soak stopped: " << e.what() << "\n";
        crashed = true;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("Seed: %llu\nTakes: %llu\nFrames compared: %llu\nFrames lost or wrong: %llu\nFiles overwritten: %llu\n"
                "Files not finalized: %llu\nSync messages wrong: %llu\nTime stamps wrong: %llu\nTime: %.1f s\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(totals.takes),
                static_cast<unsigned long long>(totals.framesCompared),
                static_cast<unsigned long long>(totals.framesLostOrWrong),
                static_cast<unsigned long long>(totals.filesOverwritten),
                static_cast<unsigned long long>(totals.filesNotFinalized),
                static_cast<unsigned long long>(totals.messagesWrong),
                static_cast<unsigned long long>(totals.stampsWrong), seconds);
    const bool clean = !crashed && totals.takes == takes && totals.framesLostOrWrong == 0 && totals.filesOverwritten == 0
        && totals.filesNotFinalized == 0 && totals.messagesWrong == 0 && totals.stampsWrong == 0;
    if (clean)
        fs::remove_all(dir, ec);
    return clean ? 0 : 1;
}
