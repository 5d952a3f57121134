// The plug-in object's controller side, driven directly: edit gestures and the
// component state hand-off.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "component_handler.h"
#include "utility_plugin.h"

using namespace Steinberg;
using namespace korvalest::plugins;
using testhost::EditRecord;

namespace {

// Owns one reference to a plug-in initialized with no host context; the destructor terminates it
// before releasing that reference.
struct PluginRef {
    explicit PluginRef(ModuleKind kind) : plugin(new UtilityPlugin(kind)) { plugin->initialize(nullptr); }
    ~PluginRef()
    {
        plugin->terminate();
        plugin->release();
    }
    UtilityPlugin* operator->() { return plugin; }
    UtilityPlugin* plugin;
};

} // namespace

TEST(EditParameter, IsOneCompleteGestureWithTheStoredValue)
{
    PluginRef plugin(ModuleKind::FaderBank);
    testhost::RecordingComponentHandler handler;
    plugin->setComponentHandler(&handler);

    // Each edit must reach the handler as its own begin, perform and end triple, and the begin and
    // end records carry 0.
    plugin->editParameter(105, 0.25);
    plugin->editParameter(205, 1.0);
    plugin->editParameter(105, 7.0); // clamped in the store, passed on as given
    const std::vector<EditRecord> expected{
        {EditRecord::Kind::Begin, 105, 0.0}, {EditRecord::Kind::Perform, 105, 0.25}, {EditRecord::Kind::End, 105, 0.0},
        {EditRecord::Kind::Begin, 205, 0.0}, {EditRecord::Kind::Perform, 205, 1.0},  {EditRecord::Kind::End, 205, 0.0},
        {EditRecord::Kind::Begin, 105, 0.0}, {EditRecord::Kind::Perform, 105, 7.0},  {EditRecord::Kind::End, 105, 0.0},
    };
    EXPECT_EQ(handler.edits, expected);
    // Slot 105 reads 1 because the last edit, 7, was clamped in the store; 205 is a mute slot set
    // to 1.
    EXPECT_EQ(plugin->getParamNormalized(105), 1.0);
    EXPECT_EQ(plugin->getParamNormalized(205), 1.0);
    // The parameter object follows too.
    EXPECT_EQ(plugin->getParameterObject(105)->getNormalized(), 1.0);
    plugin->setComponentHandler(nullptr);
}

TEST(EditParameter, WithoutAHandlerStillStores)
{
    PluginRef plugin(ModuleKind::Input);
    plugin->editParameter(1, 0.5);
    EXPECT_EQ(plugin->getParamNormalized(1), 0.5);
    EXPECT_EQ(plugin->getParameterObject(1)->getNormalized(), 0.5);
}

TEST(PluginObject, StoreIgnoresSlotsBeyondTheStoreAndNonFiniteValues)
{
    PluginRef plugin(ModuleKind::Recorder);
    // 512 is one past the store and is ignored. NaN leaves 401 at its default of 1/120, while 2 is
    // clamped to 1.
    plugin->storeParamValue(512, 0.5);
    plugin->storeParamValue(401, std::nan(""));
    EXPECT_DOUBLE_EQ(plugin->getParamNormalized(401), 1.0 / 120.0);
    plugin->storeParamValue(401, 2.0);
    EXPECT_EQ(plugin->getParamNormalized(401), 1.0);
}

TEST(PluginObject, UnknownKindNumbersAreNamedFaderBank)
{
    // 0 and 9 lie outside the named kinds and both fall back to the bank's name.
    EXPECT_STREQ(displayName(static_cast<ModuleKind>(0)), "KORVALEST FADER BANK");
    EXPECT_STREQ(displayName(static_cast<ModuleKind>(9)), "KORVALEST FADER BANK");
    EXPECT_STREQ(displayName(ModuleKind::Distributor), "KORVALEST DISTRIBUTOR");
}

TEST(PluginObject, DestructionFinalizesAPreparedRecording)
{
    namespace fs = std::filesystem;
    // The process ID in the folder name keeps concurrent runs apart.
    const fs::path dir = fs::temp_directory_path() / ("korvalest-destroy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "take.wav";
    {
        auto* plugin = new UtilityPlugin(ModuleKind::Recorder);
        plugin->recorder.prepareDestination(file.wstring(), 2, 48000);
        ASSERT_TRUE(plugin->recorder.ready.load());
        const float frames[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        const float* inputs[2] = {frames, frames};
        plugin->recorder.arm(0);
        // Ten frames of two channels; the sizes checked below imply 4 bytes per sample, so 80
        // bytes of data.
        plugin->recorder.capture(inputs, 2, 10, 0);
        plugin->release(); // stops and joins the writer, which finalizes the file
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must be exactly the header plus 80 bytes of samples, which shows the writer
    // finalized it before release returned.
    ASSERT_EQ(header.size(), kTakeHeaderBytes + 80u);
    // Reads a little-endian 32-bit field at a byte offset in the file.
    auto le32 = [&](size_t at) {
        return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16
            | uint32_t(header[at + 3]) << 24;
    };
    EXPECT_EQ(le32(4), kTakeHeaderBytes - 8 + 80u); // RIFF size
    EXPECT_EQ(le32(kTakeHeaderBytes - 4), 80u);     // data size
    // No next take was prepared on the way out.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}
