// The editor's meters: ballistics in time, fed through the ABI from the audio
// thread's peaks, the clip indicator's click, and what the refresh timer
// repaints.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "../plugin/plugin_fixture.h"
#include "component_handler.h"
#include "editor.h"
#include "live_meters.h"
#include "process_buffers.h"
#include "recording_canvas.h"

namespace korvalest::plugins::test {
namespace {

constexpr double kSilent = MeterBallistics::kSilent;

TEST(MeterBallistics, InstantAttackFallOfTwentyDecibelsIn1p7SecondsHoldForTwoSeconds)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double minus6 = 20.0 * std::log10(0.5);
    struct Step {
        double seconds; // since the previous step
        float peak;
        double level, hold;
        bool clip;
    };
    const Step steps[] = {
        {0.0, 0.5f, minus6, minus6, false},
        {1.7, 0.0f, minus6 - 20.0, minus6, false},                // the fall
        {0.2, 0.01f, minus6 - 20.0 - 20.0 * 0.2 / 1.7, minus6, false}, // -40 dB is below the falling bar
        {0.2, 0.0f, minus6 - 20.0 - 20.0 * 0.4 / 1.7, minus6 - 20.0 - 20.0 * 0.4 / 1.7, false}, // 2.1 s: hold drops
        {3.0, 0.0f, kSilent, kSilent, false},                      // below -60 dB: off the scale
        {0.1, 1.0f, 0.0, 0.0, true},                               // a sample at 1.0 clips
        {0.17, 0.1f, -2.0, 0.0, true},                             // and stays lit
        {0.1, inf, 0.0, 0.0, true},
        {0.1, nan, 0.0, 0.0, true},
    };
    MeterBallistics meter;
    EXPECT_EQ(meter.level(), kSilent);
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        meter.update(s.peak, s.seconds);
        if (s.level == kSilent) {
            EXPECT_EQ(meter.level(), kSilent);
            EXPECT_EQ(meter.hold(), kSilent);
        } else {
            EXPECT_NEAR(meter.level(), s.level, 1e-9);
            EXPECT_NEAR(meter.hold(), s.hold, 1e-9);
        }
        EXPECT_EQ(meter.clipped(), s.clip);
    }
    meter.clearClip();
    EXPECT_FALSE(meter.clipped());
}

struct EditorRig {
    explicit EditorRig(ModuleKind kind) : plugin(kind), editor(*plugin.plugin, platform)
    {
        plugin->setComponentHandler(&handler);
        plugin.start(48000.0, 480);
    }
    ~EditorRig() { plugin->setComponentHandler(nullptr); }

    // One block of a 1 kHz sine of this peak on both channels, through process.
    void play(double peak, int32_t clipAt = -1)
    {
        testhost::ProcessBuffers buffers(sv::kSample32, 480, {2}, {2});
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < 480; ++i)
                buffers.setInput(0, ch, i, i == clipAt ? 1.0 : peak * std::sin(2.0 * std::numbers::pi * i / 48.0));
        ASSERT_EQ(plugin->process(buffers.data), Steinberg::kResultOk);
    }
    const MeterBallistics& left() { return editor.state.meters.meter(0); }

    PluginUnderTest plugin;
    testhost::RecordingComponentHandler handler;
    FakePlatform platform;
    Editor editor;
};

TEST(LiveMeters, TheEditorReadsTheAudioThenFallsBackAndHoldsInTime)
{
    EditorRig t(ModuleKind::Input);
    // A host that never calls the timer: blocks pile up, nothing breaks, and
    // the first tick reads their peak.
    for (int block = 0; block < 2000; ++block)
        t.play(0.5);
    t.editor.tick(100.0);
    EXPECT_NEAR(t.left().level(), -6.0, 0.1);
    t.editor.tick(101.7);
    EXPECT_NEAR(t.left().level(), -26.0, 0.1);
    EXPECT_NEAR(t.left().hold(), -6.0, 0.1);
    t.editor.tick(102.1);
    EXPECT_EQ(t.left().hold(), t.left().level());
    t.editor.tick(110.0);
    EXPECT_EQ(t.left().level(), kSilent); // silence reads below the scale
}

TEST(LiveMeters, AClickOnTheLitClipIndicatorClearsItAndEditsNothing)
{
    EditorRig t(ModuleKind::Input);
    t.play(0.25, 100);
    t.editor.tick(1.0);
    ASSERT_TRUE(t.left().clipped());
    const MeterLayout layout = meterLayout(*t.plugin.plugin, 0);
    ASSERT_EQ(layout.count, 2);
    const Rect clip = layout.views[0].clip;
    t.editor.onMouseDown(clip.left - 1, clip.top); // beside it: nothing
    EXPECT_TRUE(t.left().clipped());
    t.editor.onMouseDown(layout.views[1].clip.left, layout.views[1].clip.top); // the other channel's
    EXPECT_TRUE(t.left().clipped());
    t.editor.onMouseDown(clip.right - 1, clip.bottom - 1);
    EXPECT_FALSE(t.left().clipped());
    EXPECT_TRUE(t.handler.edits.empty());
    // A later clip lights it again.
    t.play(0.25, 5);
    t.editor.tick(1.1);
    EXPECT_TRUE(t.left().clipped());
}

TEST(LiveMeters, TheTimerRepaintsOnlyWhatChanged)
{
    using R = Editor::Refresh;
    EditorRig t(ModuleKind::FaderBank);
    EXPECT_EQ(t.editor.tick(0.0), R::Full); // the first tick paints the panel
    EXPECT_EQ(t.editor.tick(0.2), R::Idle);
    testhost::ProcessBuffers buffers(sv::kSample32, 480, {2, 2}, {2, 2});
    buffers.fillInputs(0.5);
    ASSERT_EQ(t.plugin->process(buffers.data), Steinberg::kResultOk);
    EXPECT_EQ(t.editor.tick(0.4), R::Live); // the meters rose
    EXPECT_EQ(t.editor.tick(0.5), R::Live); // and fall
    // Strip 9 is on page 2: its meter moving changes nothing on page 1.
    EXPECT_EQ(t.editor.tick(60.0), R::Live);
    EXPECT_EQ(t.editor.tick(61.0), R::Idle);
    t.plugin->meters.buses[9].store(std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(t.editor.tick(61.1), R::Idle);
    // A parameter the host moved repaints everything, at most ten times a second.
    t.plugin->storeParamValue(kParamStripGainFirst, 0.3);
    EXPECT_EQ(t.editor.tick(61.2), R::Full);
    t.plugin->storeParamValue(kParamStripGainFirst, 0.4);
    EXPECT_EQ(t.editor.tick(61.25), R::Idle);
    EXPECT_EQ(t.editor.tick(61.35), R::Full);
    // The live area is the meters' and the live paint draws nothing else.
    const Rect live = t.editor.liveBounds();
    EXPECT_EQ(live, (Rect{114, 244, 114 + 7 * 115 + 10, 445}));
    RecordingCanvas canvas;
    t.editor.paintLive(canvas);
    EXPECT_TRUE(canvas.labels().empty());
    for (const Primitive& p : canvas.drawn)
        EXPECT_TRUE(live.contains(p.box.left, p.box.top) && p.box.right <= live.right && p.box.bottom <= live.bottom);
}

} // namespace
} // namespace korvalest::plugins::test
