// Saving and restoring survive a failed allocation at any point: the host
// gets kResultFalse, never an exception, and a refused restore changes nothing.
// Its own executable: it links the replaced allocation functions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"
#include "../plugin/plugin_fixture.h"
#include "allocation_hooks.h"
#include "test_stream.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;

std::string savedText(UtilityPlugin& plugin)
{
    TestStream stream;
    EXPECT_EQ(plugin.getState(&stream), kResultOk);
    return stream.text();
}

TEST(StateAllocation, FailedAllocationsAreRefusals)
{
    testing::TempDir dir;
    testing::writeBytes(dir.native("a.wav"), testing::simpleWav(1, 1, 48000, 16, testing::pcm16({1, 2, 3})));
    PluginUnderTest source(ModuleKind::Player);
    source->filePath = dir.file("a.wav");
    source->storeParamValue(kParamGain, 0.25);
    const std::string document = savedText(*source.plugin);

    // Fail the first, second, ... allocation until the call gets through.
    bool saved = false;
    for (long n = 0; !saved; ++n) {
        ASSERT_LT(n, 10000);
        TestStream stream;
        stream.data.reserve(1 << 16);
        failAfter = n;
        const tresult result = source->getState(&stream);
        failAfter = -1;
        saved = result == kResultOk;
        EXPECT_TRUE(saved || result == kResultFalse) << n;
    }

    PluginUnderTest target(ModuleKind::Player);
    const std::string before = savedText(*target.plugin);
    bool restored = false;
    for (long n = 0; !restored; ++n) {
        ASSERT_LT(n, 10000);
        TestStream stream = TestStream::framed(document);
        failAfter = n;
        const tresult result = target->setState(&stream);
        failAfter = -1;
        restored = result == kResultOk;
        if (!restored) {
            ASSERT_EQ(result, kResultFalse) << n;
            ASSERT_EQ(savedText(*target.plugin), before) << n;
            ASSERT_EQ(target->player.frameCount.load(), 0u) << n;
        }
    }
    EXPECT_EQ(savedText(*target.plugin), document);
    EXPECT_EQ(target->player.frameCount.load(), 3u);
}

} // namespace
} // namespace korvalest::plugins::test
