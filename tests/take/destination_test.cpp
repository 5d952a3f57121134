// A RECORDER creates nothing but .wav takes, whatever a restored project or a
// loaded .vstpreset names: a refused destination leaves no file behind and the
// destination in force records on, counting up in .wav names.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "public.sdk/source/vst/vstpresetfile.h"
#include "road_support.h"

namespace korvalest::plugins::test {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct Destination {
    const char* name; // in the test's folder, or a whole path when absolute
    bool acceptedOnLinux;
    bool acceptedOnWindows;
    bool absolute = false;
};

const Destination kDestinations[] = {
    {"a.wav", true, true},
    {"B.WAV", true, true},
    {"c.Wav", true, true},
    {"take", false, false},
    {"take.cmd", false, false},
    {"take.wav.lnk", false, false},
    {"take.desktop", false, false},
    {"take.wav ", false, false},
    {"ta\x01ke.wav", false, false},
    {"NUL.wav", true, false}, // an ordinary name on Linux, a device on Windows
    {"C:\\x\\a.cmd:s.wav", false, false, true},
    {"\\\\.\\C:\\x.wav", false, false, true},
};

struct Destinations : ::testing::Test {
    TakeSettings settings()
    {
        clip = clipSamples(1000);
        writeClip(dir.native("clip.wav"), clip, 48000);
        TakeSettings s;
        s.playerBundle = bundle("KorvalestPlayer");
        s.recorderBundle = bundle("KorvalestRecorder");
        s.clipPath = utf8(dir.native("clip.wav"));
        s.destination = utf8(dir.native("first.wav"));
        s.blockSize = kBlock;
        s.tailSilenceSeconds = 0.01;
        return s;
    }

    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() != ".vstpreset")
                names.insert(utf8(e.path().filename()));
        return names;
    }

    // A .vstpreset holding the document as its component state, written to a
    // file and loaded back through the SDK's preset reader, as a host does.
    tresult loadPreset(TakeRig& rig, const std::string& json)
    {
        PClassInfo info{};
        rig.recorderModule->factory()->getClassInfo(0, &info);
        const FUID classId = FUID::fromTUID(info.cid);
        const std::string file = (dir.path() / ("p" + std::to_string(presets++) + ".vstpreset")).string();
        {
            IPtr<IBStream> out = owned(sv::FileStream::open(file.c_str(), "wb"));
            if (!out || !sv::PresetFile::savePreset(out, classId, testhost::stateStream(json)))
                return kInternalError;
        }
        IPtr<IBStream> in = owned(sv::FileStream::open(file.c_str(), "rb"));
        if (!in)
            return kInternalError;
        return sv::PresetFile::loadPreset(in, classId, rig.recorder->component, rig.recorder->controller)
            ? kResultOk
            : kResultFalse;
    }

    testing::TempDir dir;
    std::vector<float> clip;
    int presets = 0;
};

TEST_F(Destinations, RestoresAndPresetsNameOnlyWavTakes)
{
    TakeRig rig(settings());
    std::string inForce = rig.settings.destination;
    for (const Destination& d : kDestinations) {
        if (d.absolute && !kWindows)
            continue;
        const std::string path = d.absolute ? d.name : utf8(dir.native(d.name));
        const bool accepted = kWindows ? d.acceptedOnWindows : d.acceptedOnLinux;
        nlohmann::json doc = nlohmann::json::parse(testhost::saveState(*rig.recorder->component));
        doc["path"] = path;
        for (const bool preset : {false, true}) {
            SCOPED_TRACE(std::string(d.name) + (preset ? " in a .vstpreset" : " in a restored state"));
            const std::set<std::string> before = files();
            const tresult result = preset ? loadPreset(rig, doc.dump()) : rig.restore(*rig.recorder, doc.dump());
            if (accepted) {
                EXPECT_EQ(result, kResultOk);
                // Active and processing: the take is prepared at once.
                EXPECT_EQ(rig.savedRecorderPath(), path);
                EXPECT_TRUE(fs::exists(fs::path(std::u8string(path.begin(), path.end()))));
                inForce = path;
            } else {
                EXPECT_EQ(result, kResultFalse);
                EXPECT_EQ(rig.savedRecorderPath(), inForce);
                EXPECT_EQ(files(), before);
            }
        }
    }
    if (kWindows) {
        EXPECT_FALSE(fs::exists("C:\\x\\a.cmd"));
    }

    // The destination in force records the next roll, and the take after it
    // counts up to another .wav name.
    rig.processBlock(false);
    for (int k = 0; k < 100 && rig.syncMessages().size() < 2; ++k)
        rig.processBlock(true);
    for (int k = 0; k < 3; ++k)
        rig.processBlock(false);
    rig.finish();
    ASSERT_FALSE(rig.recordedTakes().empty());
    EXPECT_EQ(rig.recordedTakes().front(), inForce);
    EXPECT_EQ(readTake(inForce).frameCount(), 1000u + 479u);
    for (const std::string& name : files()) {
        SCOPED_TRACE(name);
        ASSERT_GE(name.size(), 4u);
        std::string ending = name.substr(name.size() - 4);
        for (char& ch : ending)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(ending, ".wav");
    }
}

} // namespace
} // namespace korvalest::plugins::test
