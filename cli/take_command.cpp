/*
 * Drives a whole PLAYER-to-RECORDER take from the command line and reports what was recorded.
 * parseTakeOptions fills TakeOptions. runTake checks the destination and both bundles, writes an
 * embedded test signal when no input is given, and hands the settings to TakeRig. It processes
 * blocks until the PLAYER's stop message, keeps processing silence for the tail, then reads the
 * finished take's header and the rig's sync messages to print the frame count, the clip's span and
 * the broadcast time reference.
 */
#include "take_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <process.h>
// The Windows C runtime spells these functions with a leading underscore; the macros give the code
// below one name on both platforms.
#define KORVALEST_ISATTY _isatty
#define KORVALEST_GETPID _getpid
#else
#include <unistd.h>
#define KORVALEST_ISATTY isatty
#define KORVALEST_GETPID getpid
#endif

#include "audiofile/take_header.h"
#include "audiofile/wav_reader.h"
#include "take_rig.h"
#include "test_signal.h"

namespace korvalest::plugins::cli {

using testhost::TakeError;
namespace fs = std::filesystem;

const char* const kTakeUsage =
    "usage: korvalest-host take [--input FILE.wav] [--dest FILE.wav] [--rate HZ] [--block FRAMES]\n"
    "                           [--tail-silence SECONDS] [--max-tail SECONDS] [--realtime] [--double]\n"
    "                           [--position SAMPLES] [--bundles FOLDER]\n";

namespace {

fs::path fromUtf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Parses the whole text as a double within [low, high]: "44.1k" stops after four characters and is
// refused, and NaN fails both comparisons. The message prints the bounds with %g, e.g. "8000 to
// 384000".
double number(const std::string& option, const std::string& text, double low, double high)
{
    size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(text, &used);
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || !(value >= low && value <= high)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw std::invalid_argument(option + " takes a number from " + range + ", not \"" + text + "\"");
    }
    return value;
}

struct ClipFacts {
    uint32_t channels;
    uint32_t sampleRate;
    uint64_t frames;
};

ClipFacts inspectInput(const fs::path& input)
{
    std::error_code ec;
    // Existence is checked first so a missing file gets its own message; any failure of the reader
    // is rethrown as a TakeError that names the file.
    if (!fs::exists(input, ec))
        throw TakeError("input WAV not found: " + toUtf8(input));
    try {
        const AudioClip clip = readWavFile(input.wstring(), kPreloadLimitBytes);
        return {clip.channels, clip.sampleRate, clip.frameCount()};
    } catch (const std::exception& e) {
        throw TakeError("cannot use input WAV " + toUtf8(input) + ": " + e.what());
    }
}

void checkDestinationFolder(const fs::path& destination)
{
    // The RECORDER refuses it too; said here in the command's own words.
    std::string extension = toUtf8(destination.extension());
    // Only ASCII letters are lowered, so "Take.WAV" is accepted.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (extension != ".wav")
        throw TakeError("destination is not a .wav file: " + toUtf8(destination));
    // A bare file name has an empty parent and is checked against the current folder.
    fs::path folder = destination.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw TakeError("destination folder does not exist: " + toUtf8(folder));
    // Writability is tested by creating a probe file named with the process id and then removing
    // it; a failed removal is ignored.
    const fs::path probe = folder / (".korvalest-write-test-" + std::to_string(KORVALEST_GETPID()));
    {
        std::ofstream test(probe, std::ios::binary);
        if (!test)
            throw TakeError("destination folder is not writable: " + toUtf8(folder));
    }
    fs::remove(probe, ec);
}

struct TakeFacts {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint64_t frames = 0;
};

TakeFacts readTakeHeader(const fs::path& take)
{
    // The format chunk comes first in a take, the data chunk's size ends the header.
    std::ifstream in(take, std::ios::binary);
    unsigned char header[kTakeHeaderBytes] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        throw TakeError("cannot read the take " + toUtf8(take));
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(header[at]) | static_cast<uint32_t>(header[at + 1]) << 8
            | static_cast<uint32_t>(header[at + 2]) << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
    };
    TakeFacts facts;
    // The channel count is the 16-bit little-endian word at byte 22 and the sample rate the 32-bit
    // word at byte 24, as in a canonical WAVE format chunk.
    facts.channels = static_cast<uint32_t>(header[22]) | static_cast<uint32_t>(header[23]) << 8;
    facts.sampleRate = u32(24);
    // The data size is divided by 4 bytes per sample per channel: 800 bytes in two channels make
    // 100 frames. Zero channels give zero frames instead of a division by zero.
    facts.frames = facts.channels == 0 ? 0 : u32(kTakeHeaderBytes - 4) / (4u * facts.channels);
    return facts;
}

class Progress {
public:
    // Progress is drawn only when stderr is a terminal.
    explicit Progress(double rate) : rate(rate), shown(KORVALEST_ISATTY(2) != 0) {}
    void update(uint64_t frames)
    {
        const auto now = std::chrono::steady_clock::now();
        // Nothing is drawn during the first second, and after that at most once every 100 ms; the
        // '\r' rewrites the same line.
        if (!shown || now - begin < std::chrono::seconds(1) || now - last < std::chrono::milliseconds(100))
            return;
        last = now;
        std::fprintf(stderr, "\rRecording: %.1f s of audio processed", static_cast<double>(frames) / rate);
        std::fflush(stderr);
        drawn = true;
    }
    // Ends the progress line before the results are printed.
    void finish()
    {
        if (drawn)
            std::fprintf(stderr, "\n");
        drawn = false;
    }
    // The destructor ends the line too, so an exception during the take leaves no half-drawn
    // progress line.
    ~Progress() { finish(); }

private:
    const std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = begin;
    double rate;
    bool shown;
    bool drawn = false;
};

} // namespace

TakeOptions parseTakeOptions(const std::vector<std::string>& args, const fs::path& defaultBundles)
{
    TakeOptions options;
    options.bundles = defaultBundles;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // --realtime and --double take no value; every other argument takes the next one as its
        // value.
        if (option == "--realtime") {
            options.realtime = true;
            continue;
        }
        if (option == "--double") {
            options.wide = true;
            continue;
        }
        // A last argument with no value is reported as missing its value when it starts with "--",
        // otherwise as unknown.
        if (i + 1 >= args.size())
            throw std::invalid_argument(option.rfind("--", 0) == 0 ? option + " needs a value"
                                                                    : "unknown argument \"" + option + "\"");
        const std::string& value = args[++i];
        if (option == "--input")
            options.input = value;
        else if (option == "--dest")
            options.destination = value;
        else if (option == "--bundles")
            options.bundles = fromUtf8(value);
        else if (option == "--rate")
            options.sampleRate = number(option, value, 8000, 384000);
        else if (option == "--block")
            options.blockSize = static_cast<int>(number(option, value, 1, 65536));
        else if (option == "--tail-silence")
            options.tailSilenceSeconds = number(option, value, 0, 10);
        else if (option == "--max-tail")
            options.maxTailSeconds = number(option, value, 0, 3600);
        else if (option == "--position") {
            const double at = number(option, value, 0, 1e15);
            // The position must be whole, so "48000.5" is refused; the 1e15 bound keeps it well
            // inside int64_t.
            if (at != std::floor(at))
                throw std::invalid_argument(option + " takes a whole number of samples, not \"" + value + "\"");
            options.position = static_cast<int64_t>(at);
        }
        else
            throw std::invalid_argument("unknown option \"" + option + "\"");
    }
    return options;
}

// The embedded default's folder, removed with the run.
class TemporaryFolder {
public:
    // The folder is named by process id under the system temporary folder, and create_directories
    // throws if it cannot be made.
    TemporaryFolder() : path(fs::temp_directory_path() / ("korvalest-" + std::to_string(KORVALEST_GETPID())))
    {
        fs::create_directories(path);
    }
    ~TemporaryFolder()
    {
        std::error_code ec;
        // Removal errors are swallowed so that the destructor never throws.
        fs::remove_all(path, ec);
    }
    const fs::path path;
};

void runTake(const TakeOptions& options, std::ostream& out)
{
    const fs::path destination = fromUtf8(options.destination);
    // The destination and both bundles are checked before any test signal is written or any
    // plug-in is loaded.
    checkDestinationFolder(destination);
    const fs::path playerBundle = options.bundles / "KorvalestPlayer.vst3";
    const fs::path recorderBundle = options.bundles / "KorvalestRecorder.vst3";
    for (const fs::path& bundle : {playerBundle, recorderBundle}) {
        std::error_code ec;
        if (!fs::exists(bundle, ec))
            throw TakeError("bundle not found: " + toUtf8(bundle));
    }
    fs::path input = fromUtf8(options.input);
    // temporary is declared before rig, so the rig is destroyed first and the test signal's folder
    // is removed only after it.
    std::optional<TemporaryFolder> temporary;
    if (options.input.empty()) {
        temporary.emplace();
        input = temporary->path / "korvalest-test-signal.wav";
        writeTestSignal(input);
        out << "Input: embedded test signal (" << kTestSignalFrames / kTestSignalRate << " s, stereo, "
            << kTestSignalRate << " Hz)\n";
    }
    const ClipFacts clip = inspectInput(input);

    testhost::TakeSettings settings;
    settings.playerBundle = playerBundle;
    settings.recorderBundle = recorderBundle;
    settings.clipPath = toUtf8(fs::absolute(input));
    settings.destination = toUtf8(fs::absolute(destination));
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.sampleSize = options.wide ? Steinberg::Vst::kSample64 : Steinberg::Vst::kSample32;
    settings.processMode = options.realtime ? Steinberg::Vst::kRealtime : Steinberg::Vst::kOffline;
    // The clip's channel count sets the take's, capped at 64.
    settings.channels = static_cast<Steinberg::int32>(std::min<uint32_t>(clip.channels, 64));
    settings.tailSilenceSeconds = options.tailSilenceSeconds;
    settings.maxTailSeconds = options.maxTailSeconds;

    testhost::TakeRig rig(settings);
    Progress progress(options.sampleRate);
    const auto clock = std::chrono::steady_clock::now();
    // pace reports progress and, with --realtime, sleeps until the wall time since clock catches
    // up with the processed audio: after 96000 frames at 48000 Hz it waits until 2 s have passed.
    auto pace = [&] {
        progress.update(rig.position());
        if (options.realtime)
            std::this_thread::sleep_until(
                clock + std::chrono::duration<double>(static_cast<double>(rig.position()) / options.sampleRate));
    };
    // Command 2 is counted as the stop; the reading of the results below takes command 1 as the
    // start.
    auto stopsSeen = [&] {
        return std::count_if(rig.syncMessages().begin(), rig.syncMessages().end(),
                             [](const testhost::SyncRecord& m) { return m.command == 2; });
    };

    // One block before the transport starts, then play from the project
    // position until the clip's end.
    rig.processBlock(false);
    // The project position is set after the first block, so only the playing blocks carry it.
    rig.projectTime = options.position;
    const double clipSeconds = static_cast<double>(clip.frames) / clip.sampleRate;
    // The limit allows the clip's length plus 1 s and two blocks: a 10 s clip at 48000 Hz with
    // 512-frame blocks may run 529024 frames past this point before a missing stop is an error.
    const uint64_t playLimit = rig.position() + static_cast<uint64_t>((clipSeconds + 1.0) * options.sampleRate)
        + 2 * static_cast<uint64_t>(options.blockSize);
    while (stopsSeen() == 0) {
        if (rig.position() > playLimit)
            throw TakeError("KORVALEST PLAYER sent no stop message at the clip's end");
        rig.processBlock(true);
        pace();
    }
    // The transport stops; the RECORDER records its tail on silent input.
    const uint64_t transportStop = rig.position();
    // The tail is the shorter of --tail-silence and --max-tail, at least 0.01 s, plus one block: 2
    // s at 48000 Hz with 512-frame blocks processes 96512 frames after the stop.
    const double tailSeconds = std::max(0.01, std::min(options.tailSilenceSeconds, options.maxTailSeconds));
    const uint64_t tailEnd = transportStop + static_cast<uint64_t>(std::ceil(tailSeconds * options.sampleRate))
        + static_cast<uint64_t>(options.blockSize);
    while (rig.position() < tailEnd) {
        rig.processBlock(false);
        pace();
    }
    rig.finish();
    // Progress is finished before the report so that the result lines start on a line of their
    // own.
    progress.finish();

    std::optional<uint64_t> start;
    std::optional<uint64_t> end;
    // Only the first start and the first stop count; the clip fills frames 0 to end - start - 1 of
    // the take, e.g. start 1024 and end 481024 give frames 0 to 479999.
    for (const testhost::SyncRecord& m : rig.syncMessages()) {
        if (m.command == 1 && !start)
            start = m.position;
        if (m.command == 2 && !end)
            end = m.position;
    }
    const fs::path take = fromUtf8(rig.takePath());
    // The frame count and format come from the finished file's header, not from the settings.
    const TakeFacts facts = readTakeHeader(take);
    out << "Take: " << toUtf8(take) << "\n";
    out << "Frames: " << facts.frames << " (" << facts.channels << " channels, " << facts.sampleRate
        << " Hz, 32-bit float)\n";
    if (start && end && *end > *start)
        out << "Clip in the take: frames 0 to " << (*end - *start - 1) << "\n";
    else
        out << "Clip in the take: none (the clip has no frames)\n";
    // The time reference is printed only when the take carries broadcast information.
    if (const std::optional<BroadcastInfo> info = readBroadcastInfo(take.wstring()))
        out << "Time reference: " << info->timeReference << " samples (" << info->description << ", "
            << info->originationDate << " " << info->originationTime << ")\n";
}

} // namespace korvalest::plugins::cli
