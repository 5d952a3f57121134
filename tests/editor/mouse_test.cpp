// Hit areas, drags and their boundaries, through the edits the host is told of.

#include <gtest/gtest.h>

#include "../plugin/plugin_fixture.h"
#include "component_handler.h"
#include "editor.h"
#include "recording_canvas.h"

namespace korvalest::plugins::test {
namespace {

using testhost::EditRecord;
using testhost::RecordingComponentHandler;
using E = EditRecord::Kind;

struct EditorUnderTest {
    explicit EditorUnderTest(ModuleKind kind) : plugin(kind), editor(*plugin.plugin, platform)
    {
        plugin->setComponentHandler(&handler);
    }
    ~EditorUnderTest() { plugin->setComponentHandler(nullptr); }

    // The values written by the presses and drags so far, as (id, value),
    // each inside one gesture (a drag's gesture stays open until endDrag).
    std::vector<std::pair<uint32_t, double>> writes()
    {
        const testhost::Gestures g = handler.takeGestures();
        EXPECT_EQ(g.fault, "");
        std::vector<std::pair<uint32_t, double>> out(g.performs.begin(), g.performs.end());
        if (!out.empty()) { // the store holds the value at once
            EXPECT_EQ(plugin->loadParamValue(out.back().first), out.back().second);
        }
        return out;
    }
    void press(int32_t x, int32_t y) { editor.onMouseDown(x, y); }

    PluginUnderTest plugin;
    RecordingComponentHandler handler;
    FakePlatform platform;
    Editor editor;
};

using Writes = std::vector<std::pair<uint32_t, double>>;

void loadShortClip(UtilityPlugin& plugin)
{
    AudioClip clip;
    clip.channels = 1;
    clip.sampleRate = 48000;
    clip.samples.assign(100, 0.25f);
    plugin.player.publishClip(std::move(clip));
}

TEST(EditorMouse, FileLayoutButtonsAndTheirEdges)
{
    EditorUnderTest t(ModuleKind::Player);
    loadShortClip(*t.plugin.plugin);
    struct Case { int32_t x, y; Writes writes; };
    const Case cases[] = {
        {222, 112, {{2, 0.0}, {3, 1.0}}},  // transport, top left corner
        {348, 154, {{2, 0.0}, {3, 1.0}}},  // bottom right pixel
        {362, 130, {{3, 0.0}, {2, 0.0}}},  // stop
        {479, 154, {{3, 0.0}, {2, 0.0}}},
        {498, 112, {{2, 1.0}}},            // follow: was 0 after stop
        {769, 154, {{2, 0.0}}},
        // Gaps, right and bottom edges, and the rows above and below: nothing.
        {206, 130, {}}, {221, 130, {}}, {349, 130, {}}, {480, 130, {}}, {770, 130, {}},
        {300, 111, {}}, {300, 155, {}}, {100, 440, {}}, {-5, -5, {}},
        // PLAYER has no tail buttons.
        {100, 430, {}},
    };
    for (const Case& c : cases) {
        const int before = t.platform.invalidations;
        t.press(c.x, c.y);
        EXPECT_EQ(t.writes(), c.writes) << c.x << "," << c.y;
        EXPECT_EQ(t.platform.invalidations, before + 1) << "every press repaints";
    }
    EXPECT_TRUE(t.platform.messages.empty());
    EXPECT_TRUE(t.platform.choosers.empty());
    EXPECT_EQ(t.platform.captures, 0);
    // Follow toggles on the 0.5 threshold.
    t.plugin->storeParamValue(2, 0.5);
    t.press(600, 130);
    EXPECT_EQ(t.writes(), (Writes{{2, 1.0}}));
    t.plugin->storeParamValue(2, 0.5000001);
    t.press(600, 130);
    EXPECT_EQ(t.writes(), (Writes{{2, 0.0}}));
}

TEST(EditorMouse, TransportRefusalsShowInformationBoxes)
{
    const ShownMessage chooseWav{"Choose a WAV file first.", "KORVALEST", MessageIcon::Information};
    const ShownMessage chooseDestination{
        "Choose a new WAV destination first. The recorder prepares it before recording starts.", "KORVALEST",
        MessageIcon::Information};
    {
        EditorUnderTest t(ModuleKind::Player);
        const double follow = t.plugin->loadParamValue(2);
        t.press(300, 130);
        EXPECT_EQ(t.writes(), Writes{});
        EXPECT_EQ(t.plugin->loadParamValue(2), follow);
        EXPECT_EQ(t.platform.messages, std::vector<ShownMessage>{chooseWav});
    }
    {
        EditorUnderTest t(ModuleKind::Recorder);
        t.press(300, 130);
        t.plugin->recorder.ready.store(true);
        t.plugin->recorder.failed.store(true); // a destination was chosen but failed
        t.press(300, 130);
        EXPECT_EQ(t.writes(), Writes{});
        EXPECT_EQ(t.platform.messages, (std::vector<ShownMessage>{chooseDestination, chooseDestination}));
        t.plugin->recorder.failed.store(false);
        t.press(300, 130);
        EXPECT_EQ(t.writes(), (Writes{{2, 0.0}, {3, 1.0}}));
        t.plugin->recorder.ready.store(false);
    }
}

TEST(EditorMouse, RecorderTailButtons)
{
    EditorUnderTest t(ModuleKind::Recorder);
    const auto setTail = [&](double seconds) { t.plugin->storeParamValue(401, seconds / 3600.0); };
    struct Case { double tail; int32_t x, y; double written; };
    const Case cases[] = {
        {30, 30, 421, 25}, {30, 168, 460, 25}, // both ends included
        {3, 100, 440, 1}, {1, 100, 440, 1},    // never below 1 s, still a complete edit
        {30, 181, 421, 35}, {30, 319, 460, 35},
        {3598, 200, 440, 3600}, {3600, 200, 440, 3600},
    };
    for (const Case& c : cases) {
        setTail(c.tail);
        t.press(c.x, c.y);
        const Writes w = t.writes();
        ASSERT_EQ(w.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(w[0].first, 401u);
        EXPECT_NEAR(w[0].second * 3600.0, c.written, 1e-9);
    }
    for (auto [x, y] : {std::pair{169, 440}, {180, 440}, {320, 440}, {29, 440}, {100, 420}, {100, 461}}) {
        t.press(x, y);
        EXPECT_EQ(t.writes(), Writes{}) << x << "," << y;
    }
}

TEST(EditorMouse, StripCountPagesAndMutes)
{
    EditorUnderTest t(ModuleKind::FaderBank);
    const auto setCount = [&](int n) { t.plugin->storeParamValue(0, (n - 1) / 63.0); };
    setCount(1);
    t.press(650, 101);
    EXPECT_EQ(t.writes(), (Writes{{0, 0.0}}));
    setCount(64);
    t.press(743, 134);
    EXPECT_EQ(t.writes(), (Writes{{0, 1.0}}));
    setCount(9);
    t.press(672, 120);
    EXPECT_EQ(t.writes(), (Writes{{0, 7.0 / 63.0}}));
    setCount(9);
    t.press(720, 120);
    EXPECT_EQ(t.writes(), (Writes{{0, 9.0 / 63.0}}));
    t.press(694, 120); // gap between minus and plus
    EXPECT_EQ(t.writes(), Writes{});

    // Count 8: one page only.
    setCount(8);
    t.press(91, 525);
    EXPECT_EQ(t.editor.state.stripPage, 0u);
    // Count 9: pages 0 and 1.
    setCount(9);
    t.press(147, 559);
    EXPECT_EQ(t.editor.state.stripPage, 1u);
    t.press(100, 540);
    EXPECT_EQ(t.editor.state.stripPage, 1u);
    // Page 1 shows strip 9 only: its mute toggles 208, the empty slot next to it does nothing.
    t.press(114 - 76, 204);
    EXPECT_EQ(t.writes(), (Writes{{208, 1.0}}));
    t.press(113, 234);
    EXPECT_EQ(t.writes(), (Writes{{208, 0.0}}));
    t.press(229 - 40, 220);
    EXPECT_EQ(t.writes(), Writes{});
    t.press(50, 540);
    EXPECT_EQ(t.editor.state.stripPage, 0u);
    t.press(28, 525);
    EXPECT_EQ(t.editor.state.stripPage, 0u);
    // Page 0, slot 2 (X = 344) is strip 2; the mute's right edge is excluded.
    t.press(344 - 1, 220);
    EXPECT_EQ(t.writes(), (Writes{{202, 1.0}}));
    t.press(344, 220);
    EXPECT_EQ(t.writes(), Writes{});
    EXPECT_EQ(t.platform.captures, 0);
}

TEST(EditorMouse, FaderDragJumpsOrGrabsAndClamps)
{
    EditorUnderTest t(ModuleKind::FaderBank);
    // Strip 1 (X = 229) at 0.5: knob centre 258 + 93.5 -> 351.
    t.plugin->storeParamValue(101, 0.5);
    const int32_t x = 229 - 40;
    t.press(x, 351 + 30); // far below the knob: jumps to the press
    EXPECT_EQ(t.editor.state.dragFader, 1);
    EXPECT_EQ(t.platform.captures, 1);
    Writes w = t.writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].first, 101u);
    EXPECT_DOUBLE_EQ(w[0].second, 1.0 - 123.0 / 187.0);
    t.editor.endDrag();

    t.plugin->storeParamValue(101, 0.5);
    t.press(x, 351 + 24); // near: grabbed where it is, the first step writes the start value
    w = t.writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_DOUBLE_EQ(w[0].second, 0.5);
    t.editor.onDrag(x + 300, 375 - 11); // only y counts
    w = t.writes();
    EXPECT_DOUBLE_EQ(w[0].second, 0.5 + 11.0 / 187.0);
    t.editor.endDrag();

    // From the bottom of the track, 187 pixels up reaches 1.0 and stays there.
    t.press(x, 445);
    EXPECT_EQ(t.writes(), (Writes{{101, 0.0}}));
    t.editor.onDrag(x, 258);
    t.editor.onDrag(x, -4000); // captured, far outside the window
    t.editor.onDrag(x, 9000);
    EXPECT_EQ(t.writes(), (Writes{{101, 1.0}, {101, 1.0}, {101, 0.0}}));
    t.editor.endDrag();
    EXPECT_EQ(t.editor.state.dragFader, -1);
    const int before = t.platform.invalidations;
    t.editor.onDrag(x, 300); // idle: nothing written
    EXPECT_EQ(t.writes(), Writes{});
    EXPECT_EQ(t.platform.invalidations, before + 1);

    // The fader area's edges: X - 71 to X - 2, 240 to 462.
    for (auto [px, py, hit] : {std::tuple{229 - 71, 240, true}, {229 - 2, 462, true}, {229 - 72, 300, false},
                               {229 - 1, 300, false}, {200, 239, false}, {200, 463, false}}) {
        t.press(px, py);
        EXPECT_EQ(t.editor.state.dragFader, hit ? 1 : -1) << px << "," << py;
        t.editor.endDrag();
        t.writes();
    }
}

TEST(EditorMouse, ChannelCountButtonsAndGainDrag)
{
    EditorUnderTest t(ModuleKind::Summing);
    t.press(98, 266); // inclusive ends
    EXPECT_EQ(t.writes(), (Writes{{0, 6.0 / 63.0}}));
    t.press(29, 222);
    EXPECT_EQ(t.writes(), (Writes{{0, 5.0 / 63.0}}));
    t.press(181, 244);
    EXPECT_EQ(t.writes(), (Writes{{0, 6.0 / 63.0}}));
    for (auto [x, y] : {std::pair{99, 244}, {111, 244}, {182, 244}, {50, 221}, {50, 267}}) {
        t.press(x, y);
        EXPECT_EQ(t.writes(), Writes{}) << x << "," << y;
    }

    // Gain at unity: knob at 37 + 761.47 -> 798.
    t.press(17, 400); // far left: jumps to 0
    EXPECT_EQ(t.writes(), (Writes{{1, 0.0}}));
    EXPECT_TRUE(t.editor.state.draggingGain);
    t.editor.endDrag();
    t.press(923, 439); // far right: 1.0
    EXPECT_EQ(t.writes(), (Writes{{1, 1.0}}));
    t.editor.endDrag();
    t.plugin->storeParamValue(1, 15.0 / 17.0);
    t.press(798 + 22, 365); // within the tolerance: grabbed
    EXPECT_EQ(t.writes(), (Writes{{1, 15.0 / 17.0}}));
    t.editor.onDrag(798 + 22 - 100, 0);
    const Writes w = t.writes();
    EXPECT_DOUBLE_EQ(w[0].second, 15.0 / 17.0 - 100.0 / 863.0);
    t.editor.onDrag(-30000, 0);
    EXPECT_EQ(t.writes(), (Writes{{1, 0.0}}));
    t.editor.endDrag();
    t.press(798 + 23, 400); // just beyond: jumps
    EXPECT_EQ(t.writes(), (Writes{{1, (821.0 - 37.0) / 863.0}}));
    t.editor.endDrag();
    for (auto [x, y] : {std::pair{16, 400}, {924, 400}, {500, 364}, {500, 440}}) {
        t.press(x, y);
        EXPECT_FALSE(t.editor.state.draggingGain) << x << "," << y;
        EXPECT_EQ(t.writes(), Writes{});
    }
    EXPECT_EQ(t.platform.captures, 4);
}

TEST(EditorMouse, KindsWithoutCountButtonsIgnoreThatRow)
{
    for (ModuleKind kind : {ModuleKind::Input, ModuleKind::Output}) {
        EditorUnderTest t(kind);
        t.press(50, 244);
        t.press(150, 244);
        EXPECT_EQ(t.writes(), Writes{});
        EXPECT_EQ(t.platform.invalidations, 2);
    }
}

double dbOf(double normalized) { return normalized * 102.0 - 90.0; }

// The wheel, a double-click and Shift-drag on faders and Gain, each change
// one gesture.
TEST(EditorMouse, WheelDoubleClickAndShiftDrag)
{
    struct Case {
        ModuleKind kind;
        int32_t x, y;     // over the control
        uint32_t id;
    };
    for (const Case& c : {Case{ModuleKind::FaderBank, 229 - 40, 300, 101}, Case{ModuleKind::Summing, 400, 400, 1}}) {
        SCOPED_TRACE(displayName(c.kind));
        EditorUnderTest t(c.kind);
        struct Turn {
            double notches;
            bool shift;
            double db; // afterwards
        };
        for (const Turn& turn : {Turn{1, false, 1.0}, Turn{2, false, 3.0}, Turn{-1, true, 2.9}, Turn{-0.5, false, 2.4},
                                 Turn{30, false, 12.0}}) {
            t.editor.onWheel(c.x, c.y, turn.notches, turn.shift);
            const Writes w = t.writes();
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0].first, c.id);
            EXPECT_NEAR(dbOf(w[0].second), turn.db, 1e-9) << turn.notches;
            EXPECT_EQ(t.handler.takeGestures().ended, 0); // taken by writes: one gesture each
        }
        t.editor.onDoubleClick(c.x, c.y);
        EXPECT_EQ(t.writes(), (Writes{{c.id, kUnityGainNormalized}}));

        // Shift grabs the control where it is and drags ten times finer; let
        // go of Shift and the drag goes on at the full rate from there.
        const double travel = c.kind == ModuleKind::FaderBank ? -187.0 : 863.0;
        const int32_t along = c.kind == ModuleKind::FaderBank ? 1 : 0; // which coordinate moves
        auto at = [&](int32_t d) { return along ? std::pair{c.x, c.y + d} : std::pair{c.x + d, c.y}; };
        t.editor.onMouseDown(c.x, c.y, true);
        t.editor.onDrag(at(50).first, at(50).second, true);
        t.editor.onDrag(at(60).first, at(60).second, false);
        t.editor.endDrag();
        const testhost::Gestures g = t.handler.takeGestures();
        EXPECT_EQ(g.fault, "");
        EXPECT_EQ(g.ended, 1) << "the whole drag is one gesture";
        ASSERT_EQ(g.performs.size(), 3u);
        EXPECT_EQ(g.performs[0].second, kUnityGainNormalized);
        EXPECT_NEAR(g.performs[1].second, kUnityGainNormalized + 50.0 / travel * 0.1, 1e-12);
        EXPECT_NEAR(g.performs[2].second, g.performs[1].second + 10.0 / travel, 1e-12);

        // Away from the controls the wheel and a double-click change nothing.
        t.editor.onWheel(5, 5, 1, false);
        t.editor.onDoubleClick(5, 100);
        EXPECT_EQ(t.writes(), Writes{});
    }
    // A double-click on a button is a second press.
    EditorUnderTest t(ModuleKind::Summing);
    t.editor.onMouseDown(150, 244);
    t.editor.onDoubleClick(150, 244);
    EXPECT_EQ(t.writes(), (Writes{{0, 8.0 / 63.0}, {0, 9.0 / 63.0}}));
    // The file kinds have no gain control.
    EditorUnderTest player(ModuleKind::Player);
    player.editor.onWheel(400, 400, 1, false);
    EXPECT_EQ(player.writes(), Writes{});
}

} // namespace
} // namespace korvalest::plugins::test
