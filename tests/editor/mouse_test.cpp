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

    // The values written by the presses and drags so far, as (id, value), each
    // checked to be a complete begin / perform / end edit.
    std::vector<std::pair<uint32_t, double>> writes()
    {
        std::vector<std::pair<uint32_t, double>> out;
        EXPECT_EQ(handler.edits.size() % 3, 0u);
        for (size_t i = 0; i + 2 < handler.edits.size(); i += 3) {
            const EditRecord& b = handler.edits[i];
            const EditRecord& p = handler.edits[i + 1];
            const EditRecord& e = handler.edits[i + 2];
            EXPECT_EQ(b.kind, E::Begin);
            EXPECT_EQ(p.kind, E::Perform);
            EXPECT_EQ(e.kind, E::End);
            EXPECT_TRUE(b.id == p.id && p.id == e.id);
            out.emplace_back(p.id, p.value);
        }
        if (!out.empty()) { // the store holds the value at once
            EXPECT_EQ(plugin->loadParamValue(out.back().first), out.back().second);
        }
        handler.edits.clear();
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

} // namespace
} // namespace korvalest::plugins::test
