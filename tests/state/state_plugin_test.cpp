// Save and restore through the plug-in: every kind round-trips its values and
// path, every refused restore leaves the instance as it was, and a RECORDER
// never keeps a prepared file that the restored state does not name.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"
#include "../plugin/plugin_fixture.h"
#include "process_buffers.h"
#include "public.sdk/source/vst/vstparameters.h"
#include "test_stream.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testing::TempDir;

const ModuleKind kAllKinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,
                                ModuleKind::Breakout, ModuleKind::Player, ModuleKind::Recorder,
                                ModuleKind::FaderBank, ModuleKind::Distributor};

// The saved document's text (the length prefix checked).
std::string savedText(UtilityPlugin& plugin)
{
    TestStream stream;
    EXPECT_EQ(plugin.getState(&stream), kResultOk);
    const std::string text = stream.text();
    EXPECT_EQ(stream.data.size(), text.size() + 4);
    uint32_t length = 0;
    for (int k = 0; k < 4 && stream.data.size() >= 4; ++k)
        length |= static_cast<uint32_t>(stream.data[static_cast<size_t>(k)]) << (8 * k);
    EXPECT_EQ(length, text.size());
    return text;
}

tresult restore(UtilityPlugin& plugin, const std::string& text)
{
    TestStream stream = TestStream::framed(text);
    return plugin.setState(&stream);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Distinct values in every slot, "Play / Record" on.
void setEverySlot(UtilityPlugin& plugin)
{
    for (uint32_t i = 0; i < kParamSlotCount; ++i)
        plugin.storeParamValue(i, static_cast<double>((i * 37 + 11) % 1000) / 999.0);
    plugin.storeParamValue(kParamPlayRecord, 1.0);
}

std::wstring writeWav(const TempDir& dir, const std::string& name, int frames)
{
    testing::Bytes samples;
    for (int i = 0; i < frames * 2; ++i)
        testing::put16(samples, static_cast<uint32_t>(i * 100));
    testing::writeBytes(dir.native(name), testing::simpleWav(1, 2, 48000, 16, samples));
    return dir.file(name);
}

TEST(StateRestore, EveryKindRoundTripsAllValuesExceptPlayRecord)
{
    TempDir dir;
    const std::wstring wav = writeWav(dir, "clip.wav", 300);
    for (ModuleKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        PluginUnderTest saved(kind);
        setEverySlot(*saved.plugin);
        saved->filePath = kind == ModuleKind::Player ? wav : L"C:\\Takes\\J\u00fcrgen \u6f22\U0001F3B5.wav";
        const std::string text = savedText(*saved.plugin);

        PluginUnderTest restored(kind);
        for (bool throughController : {false, true}) {
            TestStream stream = TestStream::framed(text);
            ASSERT_EQ(throughController ? restored->setComponentState(&stream) : restored->setState(&stream),
                      kResultOk);
            for (uint32_t i = 0; i < kParamSlotCount; ++i)
                EXPECT_EQ(restored->loadParamValue(i), i == kParamPlayRecord ? 0.0 : saved->loadParamValue(i)) << i;
            // The host-facing parameter objects follow the store.
            for (uint32_t id : {kParamGain, kParamStripGainFirst + 5, kParamPlayRecord, kParamTailSilence})
                if (sv::Parameter* p = restored->getParameterObject(id)) {
                    EXPECT_EQ(p->getNormalized(), restored->loadParamValue(id)) << id;
                }
            EXPECT_EQ(savedText(*restored.plugin), text);
        }
        if (kind == ModuleKind::Player) {
            EXPECT_EQ(restored->filePath, wav);
            EXPECT_EQ(restored->player.frameCount.load(), 300u);
        } else {
            EXPECT_EQ(restored->filePath, L"C:/Takes/J\u00fcrgen \u6f22\U0001F3B5.wav");
        }
    }
}

// A state naming no file leaves the PLAYER without a clip: its next start
// plays silence (while processing, a playing clip plays on until then).
TEST(StateRestore, APlayerRestoredWithoutAFileOffersNoClip)
{
    for (bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "while processing" : "not processing");
        TempDir dir;
        PluginUnderTest player(ModuleKind::Player);
        player->filePath = writeWav(dir, "held.wav", 50);
        player->player.load(player->filePath);
        player->storeParamValue(kParamFollowTransport, 1.0);
        testhost::ProcessBuffers buffers(sv::kSample32, 512, {}, {2});
        buffers.context.state |= sv::ProcessContext::kPlaying;
        if (processing)
            player.start();
        PluginUnderTest fresh(ModuleKind::Player);
        ASSERT_EQ(restore(*player.plugin, savedText(*fresh.plugin)), kResultOk);
        EXPECT_EQ(player->filePath, L"");
        EXPECT_EQ(player->player.loadedClip().frameCount(), 0u);
        if (processing) {
            ASSERT_EQ(player->process(buffers.data), kResultOk); // the host's transport starts
        }
        EXPECT_EQ(player->player.frameCount.load(), 0u);
        EXPECT_FALSE(player->player.playing.load());
        // The same file restored again is read again.
        std::string named = savedText(*player.plugin);
        const std::string path = std::filesystem::path(dir.file("held.wav")).generic_string();
        named = replaced(named, "\"path\":\"\"", "\"path\":\"" + path + "\"");
        player->setProcessing(false);
        ASSERT_EQ(restore(*player.plugin, named), kResultOk);
        EXPECT_EQ(player->player.frameCount.load(), 50u);
    }
}

TEST(StateRestore, PlayRecordIsNeverRestoredAsOn)
{
    for (ModuleKind kind : {ModuleKind::Player, ModuleKind::Recorder}) {
        PluginUnderTest plugin(kind);
        plugin->setParamNormalized(kParamPlayRecord, 1.0);
        // A document written elsewhere with the switch on.
        const std::string on
            = replaced(savedText(*plugin.plugin), "0.8823529411764706,1.0,0,", "0.8823529411764706,1.0,1.0,");
        ASSERT_EQ(restore(*plugin.plugin, on), kResultOk);
        EXPECT_EQ(plugin->loadParamValue(kParamPlayRecord), 0.0);
        EXPECT_EQ(plugin->getParameterObject(kParamPlayRecord)->getNormalized(), 0.0);
    }
}

// Hosts restore the same state several times in a row (a project load calls
// setState for the component and the controller): a file already loaded and
// unchanged since is not read again; a changed one is.
TEST(StateRestore, TheSameUnchangedClipIsNotReadAgain)
{
    TempDir dir;
    PluginUnderTest source(ModuleKind::Player);
    source->filePath = writeWav(dir, "clip.wav", 10);
    const std::string document = savedText(*source.plugin);

    PluginUnderTest player(ModuleKind::Player);
    ASSERT_EQ(restore(*player.plugin, document), kResultOk);
    const AudioClip* first = player->player.publishedClip.load();
    ASSERT_EQ(restore(*player.plugin, document), kResultOk);
    EXPECT_EQ(player->player.publishedClip.load(), first);

    // Another length, then the same length written later.
    writeWav(dir, "clip.wav", 20);
    ASSERT_EQ(restore(*player.plugin, document), kResultOk);
    EXPECT_EQ(player->player.frameCount.load(), 20u);
    const AudioClip* second = player->player.publishedClip.load();
    writeWav(dir, "clip.wav", 20);
    const auto later = std::filesystem::last_write_time(dir.native("clip.wav")) + std::chrono::seconds(2);
    std::filesystem::last_write_time(dir.native("clip.wav"), later);
    ASSERT_EQ(restore(*player.plugin, document), kResultOk);
    EXPECT_NE(player->player.publishedClip.load(), second);
}

// A restore while processing reaches the audio thread whole, at its next
// block; the host sees the restored values at once.
TEST(StateRestore, WhileProcessingTheValuesActWholeFromTheNextBlock)
{
    PluginUnderTest source(ModuleKind::FaderBank);
    setEverySlot(*source.plugin);
    const std::string document = savedText(*source.plugin);
    for (bool nextBlock : {true, false}) {
        PluginUnderTest fader(ModuleKind::FaderBank);
        fader.start();
        const double before = fader->loadParamValue(kParamStripGainFirst + 7);
        ASSERT_EQ(restore(*fader.plugin, document), kResultOk);
        const double restored = source->loadParamValue(kParamStripGainFirst + 7);
        EXPECT_EQ(fader->loadParamValue(kParamStripGainFirst + 7), before) << "not in the middle of a block";
        EXPECT_EQ(fader->getParamNormalized(kParamStripGainFirst + 7), restored);
        EXPECT_EQ(savedText(*fader.plugin), document);
        if (nextBlock) {
            testhost::ProcessBuffers buffers(sv::kSample32, 512, std::vector<int32>(64, 1),
                                             std::vector<int32>(64, 1));
            ASSERT_EQ(fader->process(buffers.data), kResultOk);
        } else {
            fader->setProcessing(false); // no block comes: the values are stored there
        }
        for (uint32_t i = 0; i < kParamSlotCount; ++i) {
            if (i != kParamPlayRecord) {
                ASSERT_EQ(fader->loadParamValue(i), source->loadParamValue(i)) << i;
            }
        }
    }
}

// A restore into a processing instance neither starts nor stops anything:
// the transport is taken as the next block finds it.
TEST(StateRestore, WhileProcessingNothingStartsOrStops)
{
    TempDir dir;
    PluginUnderTest player(ModuleKind::Player);
    player->filePath = writeWav(dir, "clip.wav", 5000);
    player->player.load(player->filePath);
    player->storeParamValue(kParamFollowTransport, 0.0);
    const std::string manual = savedText(*player.plugin);
    player->storeParamValue(kParamFollowTransport, 1.0);
    const std::string following = savedText(*player.plugin);
    player.start();
    testhost::ProcessBuffers buffers(sv::kSample32, 512, {}, {2});
    const auto block = [&](bool hostPlaying) {
        buffers.setContinuousTime(0);
        buffers.context.state = hostPlaying ? (buffers.context.state | sv::ProcessContext::kPlaying)
                                            : (buffers.context.state & ~sv::ProcessContext::kPlaying);
        ASSERT_EQ(player->process(buffers.data), kResultOk);
    };

    // The host rolls while the PLAYER runs by its switch, which is off; a
    // restore that makes it follow the host does not start it mid-roll.
    ASSERT_EQ(restore(*player.plugin, manual), kResultOk);
    block(true);
    ASSERT_EQ(restore(*player.plugin, following), kResultOk);
    block(true);
    EXPECT_FALSE(player->player.playing.load());

    // Playing by its switch with the host stopped: a restore whose document
    // follows the host and has the switch off does not stop it.
    ASSERT_EQ(restore(*player.plugin, manual), kResultOk);
    block(false);
    player->storeParamValue(kParamPlayRecord, 1.0);
    block(false);
    ASSERT_TRUE(player->player.playing.load());
    ASSERT_EQ(restore(*player.plugin, following), kResultOk);
    block(false);
    EXPECT_TRUE(player->player.playing.load());
    EXPECT_EQ(player->loadParamValue(kParamPlayRecord), 1.0);
    EXPECT_EQ(player->loadParamValue(kParamFollowTransport), 1.0);
    // Once processing is off, the switch is never restored as on again.
    player->setProcessing(false);
    ASSERT_EQ(restore(*player.plugin, manual), kResultOk);
    EXPECT_EQ(player->loadParamValue(kParamPlayRecord), 0.0);
}

// A PLAYER with a clip, a path and values in every slot; each refused restore
// must leave all of it as it was.
class RefusedRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        wav = writeWav(dir, "kept.wav", 120);
        player->player.load(wav);
        player->filePath = wav;
        setEverySlot(*player.plugin);
        before = savedText(*player.plugin);
        clip = player->player.publishedClip.load();
    }
    void expectUnchanged(const char* what)
    {
        EXPECT_EQ(savedText(*player.plugin), before) << what;
        EXPECT_EQ(player->loadParamValue(kParamPlayRecord), 1.0) << what;
        EXPECT_EQ(player->player.publishedClip.load(), clip) << what;
        EXPECT_EQ(player->player.frameCount.load(), 120u) << what;
    }

    TempDir dir;
    std::wstring wav;
    PluginUnderTest player{ModuleKind::Player};
    std::string before;
    AudioClip* clip = nullptr;
};

TEST_F(RefusedRestore, EveryFailureLeavesTheInstanceUnchanged)
{
    // A valid document for this instance, with other values and another file.
    PluginUnderTest other(ModuleKind::Player);
    other->filePath = writeWav(dir, "other.wav", 10);
    const std::string valid = savedText(*other.plugin);
    const std::string validPath = std::filesystem::path(dir.file("other.wav")).generic_string();
    ASSERT_NE(valid.find(validPath), std::string::npos);
    testing::writeBytes(dir.native("text.wav"), {'n', 'o', 't', ' ', 'w', 'a', 'v'});
    const auto fileOf = [&](const std::string& name) {
        return std::filesystem::path(dir.file(name)).generic_string();
    };

    struct Case {
        const char* name;
        TestStream stream;
    };
    std::vector<Case> cases;
    cases.push_back({"empty stream", TestStream("")});
    cases.push_back({"length 0", TestStream::framed(valid, 0)});
    cases.push_back({"negative length", TestStream::framed(valid, -5)});
    cases.push_back({"length 1048577", TestStream::framed(valid, 1048577)});
    cases.push_back({"text shorter than its length",
                     TestStream::framed(valid, static_cast<int32_t>(valid.size()) + 1)});
    cases.push_back({"not JSON", TestStream::framed(valid.substr(0, valid.size() - 1))});
    for (auto [name, from, to] : std::vector<std::tuple<const char*, std::string, std::string>>{
             {"schema 2", "\"schema\":1}", "\"schema\":2}"},
             {"kind of a RECORDER", "\"kind\":5", "\"kind\":6"},
             {"511 parameters", "[0.1111111111111111,", "["},
             {"513 parameters", "[0.1111111111111111,", "[0.1111111111111111,0.5,"},
             {"parameter above 1.0", "[0.1111111111111111,", "[1.0000001,"},
             {"parameter below 0.0", "[0.1111111111111111,", "[-0.0001,"},
             {"parameter text", "[0.1111111111111111,", "[\"0.1\","},
             {"path not text", "\"path\":\"" + validPath + "\"", "\"path\":7"},
             {"path invalid UTF-8", "\"path\":\"", "\"path\":\"\xC3\x28"},
             {"path too long", "\"path\":\"", "\"path\":\"" + std::string(40000, 'x')},
             {"missing WAV", validPath, fileOf("gone.wav")},
             {"not a WAV", validPath, fileOf("text.wav")},
             {"folder", validPath, fileOf("")},
         })
        cases.push_back({name, TestStream::framed(replaced(valid, from, to))});

    for (Case& c : cases) {
        EXPECT_EQ(player->setState(&c.stream), kResultFalse) << c.name;
        expectUnchanged(c.name);
    }
    EXPECT_EQ(player->setState(nullptr), kResultFalse);
    expectUnchanged("null stream");
    EXPECT_EQ(player->setComponentState(nullptr), kResultFalse);

    // A refusal while processing changes nothing either.
    player.start();
    TestStream refusedWhileProcessing = TestStream::framed(replaced(valid, validPath, fileOf("gone.wav")));
    EXPECT_EQ(player->setState(&refusedWhileProcessing), kResultFalse);
    player->setProcessing(false);
    player->storeParamValue(kParamPlayRecord, 1.0); // switching processing off may clear it
    expectUnchanged("while processing");

    TestStream after = TestStream::framed(valid);
    EXPECT_EQ(player->setState(&after), kResultOk);
    EXPECT_EQ(player->player.frameCount.load(), 10u);
}

TEST(StateSave, RefusesWhatItCannotWrite)
{
    PluginUnderTest plugin(ModuleKind::Summing);
    EXPECT_EQ(plugin->getState(nullptr), kInvalidArgument);
    for (int n : {1, 2}) {
        TestStream failing;
        failing.failWrite = n;
        EXPECT_EQ(plugin->getState(&failing), kResultFalse) << n;
        TestStream cut;
        cut.shortWrite = n;
        EXPECT_EQ(plugin->getState(&cut), kResultFalse) << n;
    }
    // A path without a UTF-8 form is refused before anything is written.
    plugin->filePath = L"/a/";
    plugin->filePath.push_back(static_cast<wchar_t>(0xDC00));
    TestStream stream;
    EXPECT_EQ(plugin->getState(&stream), kResultFalse);
    EXPECT_EQ(stream.writes, 0);
}

TEST(StateRestore, RecorderDropsAPreparedFileThatTheStateDoesNotName)
{
    TempDir dir;
    PluginUnderTest recorder(ModuleKind::Recorder);
    const std::wstring prepared = dir.file("prepared.wav");
    recorder->recorder.prepareDestination(prepared, 2, 48000);
    recorder->filePath = prepared;
    ASSERT_TRUE(recorder->recorder.ready.load());

    // The same destination: the prepared file stays.
    const std::string same = savedText(*recorder.plugin);
    ASSERT_EQ(restore(*recorder.plugin, same), kResultOk);
    EXPECT_TRUE(recorder->recorder.ready.load());
    EXPECT_TRUE(recorder->recorder.writerThread.joinable());

    // A refused restore with another path changes nothing either.
    const std::string elsewhere = std::filesystem::path(dir.file("restored.wav")).generic_string();
    const std::string preparedText = std::filesystem::path(prepared).generic_string();
    ASSERT_EQ(restore(*recorder.plugin, replaced(replaced(same, preparedText, elsewhere), "\"kind\":6", "\"kind\":5")),
              kResultFalse);
    EXPECT_TRUE(recorder->recorder.ready.load());

    // Another destination: the prepared file is finalized and let go, so the
    // next activation prepares the restored one.
    ASSERT_EQ(restore(*recorder.plugin, replaced(same, preparedText, elsewhere)), kResultOk);
    EXPECT_FALSE(recorder->recorder.ready.load());
    EXPECT_FALSE(recorder->recorder.writerThread.joinable());
    EXPECT_FALSE(std::filesystem::exists(dir.native("prepared.wav"))) << "it never received a frame";
    EXPECT_FALSE(std::filesystem::exists(dir.native("restored.wav")));
    EXPECT_EQ(recorder->filePath, std::filesystem::path(elsewhere).wstring());
}

} // namespace
} // namespace korvalest::plugins::test
