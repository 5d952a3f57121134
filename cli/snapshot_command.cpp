/*
 * Renders one panel picture for a chosen module kind from command-line options.
 * parseSnapshotOptions turns name/value pairs into SnapshotOptions and rejects combinations the
 * kinds do not support. runSnapshot then creates and initializes an instance, applies the saved
 * state and the PLAYER clip, optionally records a RECORDER take and sets meter levels, and at the
 * end paints the panel into a PNG. The meter helpers store peak values straight into the
 * instance's meter slots and advance the editor's meter state, so the picture shows live meters
 * without a running host.
 */
#include "snapshot_command.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "content_scale.h"
#include "editor.h"
#include "editor_state.h"
#include "free_space.h"
#include "live_meters.h"
#include "process_buffers.h"
#include "panel_snapshot.h"
#include "plugin_instance.h"
#include "take_rig.h"
#include "utility_plugin.h"

namespace korvalest::plugins::cli {

namespace {

// Index i names kind i + 1, so "player" and "5" both parse to 5.
constexpr std::array<const char*, 8> kKindNames{"input",    "output",   "summing",    "breakout",
                                                "player",   "recorder", "fader-bank", "distributor"};

int parseKind(const std::string& text)
{
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (text == kKindNames[i] || text == std::to_string(i + 1))
            return static_cast<int>(i + 1);
    throw std::invalid_argument("unknown kind \"" + text + "\"");
}

double parseScale(const std::string& text)
{
    // Plain decimal only: no hexadecimal, exponent, infinity or NaN.
    size_t used = 0;
    double value = 0;
    // Only digits and dots may appear, so "2e0", "0x2", "inf" and any sign are refused before
    // stod; "." passes this test, but stod throws on it and it is refused through used = 0.
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    try {
        value = plain ? std::stod(text, &used) : 0.0;
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must be consumed and the value must lie within the content-scale bounds, both
    // ends included.
    if (!plain || used != text.size() || !(value >= kMinContentScale && value <= kMaxContentScale))
        throw std::invalid_argument("--scale takes a number from 1 to 4, not \"" + text + "\"");
    return value;
}

std::filesystem::path utf8Path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The document's text: a saved JSON document, or the host's framed stream
// (a 4-byte length before it).
std::string readDocument(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + utf8Of(path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Text starting with '{' is taken as JSON as is. Otherwise the first four bytes are read as a
    // little-endian length and dropped only when it equals the size of the rest, e.g. 0A 00 00 00
    // before a 10-byte document; anything else is returned whole.
    if (bytes.size() >= 4 && bytes.front() != '{') {
        uint32_t length = 0;
        for (int k = 0; k < 4; ++k)
            length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[static_cast<size_t>(k)])) << (8 * k);
        if (length == bytes.size() - 4)
            bytes.erase(0, 4);
    }
    return bytes;
}

std::vector<double> parseLevels(const std::string& text)
{
    std::vector<double> levels;
    size_t at = 0;
    // Every comma-separated item must be a number from -60 to 0; an empty item, as in "-6,,-12" or
    // after a trailing comma, is refused. Empty text is refused as well, so a returned list always
    // has at least one level.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const bool plain = !item.empty() && item.find_first_not_of("-0123456789.") == std::string::npos;
        size_t used = 0;
        double value = 0.0;
        try {
            value = plain ? std::stod(item, &used) : 0.0;
        } catch (const std::exception&) {
            used = 0;
        }
        if (!plain || used != item.size() || !(value >= -60.0 && value <= 0.0))
            throw std::invalid_argument("--levels takes dBFS values from -60 to 0, not \"" + item + "\"");
        levels.push_back(value);
        // For the last item comma is text.size(), so at moves past the end and the loop stops.
        at = comma + 1;
    }
    return levels;
}

// Each meter peaks 4 dB above its level, then reads its level 0.6 s later:
// bars with their hold lines above them, as a running mix shows.
void showLevels(UtilityPlugin& plugin, EditorState& state, const std::vector<double>& levels)
{
    const MeterLayout layout = meterLayout(plugin, state.stripPage);
    for (double rise : {4.0, 0.0}) {
        for (int32_t i = 0; i < layout.count; ++i) {
            // Meters beyond the given levels repeat the last one: with levels -6,-12 and four
            // meters, meters 2 and 3 read -12. This needs a non-empty list.
            const double db = levels[std::min(static_cast<size_t>(i), levels.size() - 1)] + rise;
            // dBFS is turned into linear amplitude and kept below 1: -2 dB gives about 0.794, and
            // 0 + 4 dB would give 1.585, so 0.999 is stored.
            const auto peak = static_cast<float>(std::min(std::pow(10.0, db / 20.0), 0.999));
            // Slots below kStripCount are channel meters and the rest are bus meters counted from
            // kStripCount; the float is stored as its bit pattern.
            const auto slot = static_cast<size_t>(layout.views[static_cast<size_t>(i)].slot);
            (slot < kStripCount ? plugin.meters.channels[slot] : plugin.meters.buses[slot - kStripCount])
                .store(std::bit_cast<uint32_t>(peak));
        }
        // The tick's elapsed time is 0.0 on the raised pass and 0.6 on the plain pass.
        state.meters.tick(plugin, layout, rise > 0.0 ? 0.0 : 0.6);
    }
}

// 12.3 s of a stereo tone whose level swells, recorded through process as a
// host records, the take left running; the meters take the last blocks.
void recordTake(UtilityPlugin& plugin, EditorState& state, const std::filesystem::path& destination)
{
    namespace sv = Steinberg::Vst;
    constexpr int32_t kBlock = 480;
    sv::ProcessSetup setup{sv::kRealtime, sv::kSample32, kBlock, 48000.0};
    // Processing setup and bus activation come before setActive and setProcessing, and the
    // destination is applied before activation.
    plugin.setupProcessing(setup);
    for (auto dir : {sv::kInput, sv::kOutput})
        plugin.activateBus(sv::kAudio, dir, 0, true);
    std::string error;
    if (!applyFilePath(plugin, destination.wstring(), error))
        throw std::runtime_error(utf8Of(destination) + ": " + error);
    plugin.setActive(true);
    plugin.setProcessing(true);
    testhost::ProcessBuffers buffers(sv::kSample32, kBlock, {2}, {2});
    buffers.context.state |= sv::ProcessContext::kPlaying;
    // 48000 * 123 / 10 / 480 = 1230 blocks, which is 590400 frames, exactly 12.3 s at 48 kHz.
    constexpr int kBlocks = 48000 * 123 / 10 / kBlock;
    for (int block = 0; block < kBlocks; ++block) {
        buffers.setContinuousTime(static_cast<int64_t>(block) * kBlock);
        buffers.context.projectTimeSamples = static_cast<int64_t>(block) * kBlock;
        // The amplitude swings between 0.05 and 0.55 as the block count grows, and the right
        // channel carries 0.6 of the left.
        const double level = 0.3 + 0.25 * std::sin(block * 0.01);
        for (int32_t i = 0; i < kBlock; ++i) {
            const double tone = level * std::sin((block * kBlock + i) * 0.0575);
            buffers.setInput(0, 0, i, tone);
            buffers.setInput(0, 1, i, 0.6 * tone);
        }
        plugin.process(buffers.data);
        // Block 1210, twenty before the end, feeds the meters with no time elapsed; the tick after
        // the loop then advances them by 0.4.
        if (block == kBlocks - 20)
            state.meters.tick(plugin, meterLayout(plugin, state.stripPage), 0.0); // what came before
    }
    state.meters.tick(plugin, meterLayout(plugin, state.stripPage), 0.4);
    const uint64_t frames = static_cast<uint64_t>(kBlocks) * kBlock;
    // framesWritten can lag behind process, so this polls every millisecond, for about 5 s at
    // most, until all 590400 frames are counted before the panel reads the take.
    for (int wait = 0; wait < 5000 && plugin.recorder.framesWritten.load() < frames; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plugin.followRecorderTake();
    state.freeSpace = freeSpaceOf(plugin.filePath);
}

} // namespace

SnapshotOptions parseSnapshotOptions(const std::vector<std::string>& arguments)
{
    SnapshotOptions options;
    // Arguments are read as name/value pairs: a trailing name without a value throws, and a name
    // given twice keeps its last value.
    for (size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (i + 1 >= arguments.size())
            throw std::invalid_argument(name + " needs a value");
        const std::string& value = arguments[i + 1];
        if (name == "--kind")
            options.kind = parseKind(value);
        else if (name == "--out")
            options.out = utf8Path(value);
        else if (name == "--state")
            options.state = utf8Path(value);
        else if (name == "--wav")
            options.wav = utf8Path(value);
        else if (name == "--scale")
            options.scale = parseScale(value);
        else if (name == "--levels")
            options.levels = parseLevels(value);
        else if (name == "--take")
            options.take = utf8Path(value);
        else
            throw std::invalid_argument("unknown option " + name);
    }
    if (options.kind == 0 || options.out.empty())
        throw std::invalid_argument("--kind and --out are required");
    // These checks run after every pair is read, so --wav and --take are judged against the final
    // --kind whatever the order of the options.
    if (options.wav && options.kind != static_cast<int>(ModuleKind::Player))
        throw std::invalid_argument("--wav is for the PLAYER only");
    if (options.take && options.kind != static_cast<int>(ModuleKind::Recorder))
        throw std::invalid_argument("--take is for the RECORDER only");
    return options;
}

void runSnapshot(const SnapshotOptions& options)
{
    UtilityPlugin* plugin = new UtilityPlugin(static_cast<ModuleKind>(options.kind));
    // Release runs on every exit once the instance exists, including a throw from initialize,
    // state restoring, the take or painting; it stops processing, deactivates, terminates and
    // releases, in that order.
    struct Release {
        UtilityPlugin* plugin;
        ~Release()
        {
            plugin->setProcessing(false);
            plugin->setActive(false);
            plugin->terminate();
            plugin->release();
        }
    } release{plugin};
    if (plugin->initialize(testhost::hostContext()) != Steinberg::kResultOk)
        throw std::runtime_error("the instance refused initialize");
    // The state document is applied before the --wav clip, so the clip is set on top of whatever
    // the state restored.
    if (options.state && testhost::restoreState(*plugin, readDocument(*options.state)) != Steinberg::kResultOk)
        throw std::runtime_error("the instance refused the state document " + utf8Of(*options.state));
    if (options.wav) {
        std::string error;
        if (!applyFilePath(*plugin, options.wav->wstring(), error))
            throw std::runtime_error(utf8Of(*options.wav) + ": " + error);
    }
    EditorState state; // a fresh view: first page, no drag
    if (options.take)
        recordTake(*plugin, state, *options.take);
    // Levels are set after the take, so --levels overrides the meter readings the take left.
    if (!options.levels.empty())
        showLevels(*plugin, state, options.levels);
    std::string error;
    if (!writePanelSnapshot(*plugin, state, utf8Of(options.out), error, options.scale))
        throw std::runtime_error(error);
}

} // namespace korvalest::plugins::cli
