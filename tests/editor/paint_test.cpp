// The panel of every kind against tables of the elements it must draw.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "../plugin/plugin_fixture.h"
#include "paint_panel.h"
#include "pluginterfaces/gui/iplugview.h"
#include "recording_canvas.h"
#include "waveform.h"
#include "widgets.h"

namespace korvalest::plugins::test {
namespace {

using K = Primitive::Kind;
using L = TextLayout;

// Expected colours of the painted primitives. matches compares them exactly, so every component
// must equal what the panel paints.
constexpr Colour kBackground{18, 30, 36}, kHeader{33, 49, 57}, kRule{76, 97, 103}, kPrimary{237, 241, 235},
    kSecondary{151, 174, 185}, kAccent{132, 203, 191}, kStripBg{33, 47, 55}, kTick{76, 95, 102},
    kFaderTrack{5, 12, 17}, kSliderTrack{6, 12, 17}, kWaveBg{10, 23, 30}, kIdle{48, 64, 72},
    kActive{169, 131, 81}, kActiveCaption{10, 20, 23};

// Caption expected on the decreasing count buttons, compared byte for byte with the drawn label
// text.
const char* const kMinus = "\xE2\x88\x92";

// One expected element; lines use box as (x0, y0, x1, y1).
struct Want {
    K kind;
    // For boxes and labels this is the element's rectangle. For lines its four fields are read as
    // the endpoints x0, y0, x1, y1.
    Rect box;
    Colour colour;
    // text, size, bold and layout are checked only for labels. Boxes and lines leave them at these
    // defaults.
    std::string text = {};
    int32_t size = 0;
    bool bold = false;
    L layout = L::Single;
    // Checked only for lines. Labels and boxes keep 1, which matches ignores for them.
    int32_t width = 1;
};

Want label(Rect r, Colour c, std::string text, int32_t size, bool bold, L layout)
{
    // width is left at its default 1 because matches never reads it for labels.
    return {K::Label, r, c, std::move(text), size, bold, layout};
}
Want box(Rect r, Colour c) { return {K::Box, r, c}; }
// The rect argument carries the two endpoints, not a rectangle.
Want line(Rect r, Colour c, int32_t width) { return {K::Line, r, c, {}, 0, false, L::Single, width}; }
// A button's fill and caption (its edges are checked once, in the widget test).
std::vector<Want> button(Rect r, std::string caption, bool active)
{
    // active picks both colours together: kActive fill with kActiveCaption text, or kIdle with
    // kPrimary. The caption is always 14-point bold, centred over the whole button rect.
    return {box(r, active ? kActive : kIdle),
            label(r, active ? kActiveCaption : kPrimary, std::move(caption), 14, true, L::Centred)};
}

bool matches(const Primitive& p, const Want& w)
{
    // Kind and colour must agree for every kind; the remaining checks depend on the kind.
    if (p.kind != w.kind || !(p.colour == w.colour))
        return false;
    // Lines are compared by raw endpoints and stroke width, never by p.box.
    if (w.kind == K::Line)
        return p.x0 == w.box.left && p.y0 == w.box.top && p.x1 == w.box.right && p.y1 == w.box.bottom
            && p.width == w.width;
    if (!(p.box == w.box))
        return false;
    // A box matches once its rectangle does. A label must also agree on text, size, weight and
    // layout.
    return w.kind == K::Box
        || (p.text == w.text && p.size == w.size && p.bold == w.bold && p.layout == w.layout);
}

// Every wanted element appears, in the wanted order.
void expectInOrder(const std::vector<Primitive>& drawn, const std::vector<Want>& wanted)
{
    // Index in drawn just past the previous match. Each search starts here, so wanted elements
    // must appear in this order, with any number of other primitives between them. For example,
    // with wanted A then B and drawn B then A: A is found at 1, B is searched from 2 and fails.
    size_t at = 0;
    for (const Want& w : wanted) {
        size_t found = at;
        // The first matching primitive is taken, so two identical wants need two identical drawn
        // primitives.
        while (found < drawn.size() && !matches(drawn[found], w))
            ++found;
        // ASSERT returns from this helper only: later wants go unchecked, but the calling test
        // carries on.
        ASSERT_LT(found, drawn.size()) << "missing or out of order: kind " << static_cast<int>(w.kind) << " at "
                                       << w.box.left << "," << w.box.top << "," << w.box.right << ","
                                       << w.box.bottom << " \"" << w.text << "\"";
        // Moving past the match keeps one drawn primitive from satisfying two wants.
        at = found + 1;
    }
}

// The chrome common to every kind, in drawing order: 960 x 580 background, 88-pixel header, title,
// subtitle, and a one-pixel rule on the header's last row.
std::vector<Want> frame(const char* title)
{
    return {box({0, 0, 960, 580}, kBackground), box({0, 0, 960, 88}, kHeader),
            label({26, 13, 820, 46}, kPrimary, title, 27, true, L::Single),
            label({28, 49, 890, 75}, kSecondary,
                  "Independent VST3 module  /  realtime audio  /  host-controlled ports", 13, false, L::Single),
            line({0, 87, 960, 87}, kRule, 1)};
}

void append(std::vector<Want>& to, const std::vector<Want>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Takes the caller's state so a test can see what painting changes in it, such as the strip page
// being lowered.
RecordingCanvas paint(UtilityPlugin& plugin, EditorState& state)
{
    RecordingCanvas canvas;
    paintPanel(canvas, plugin, state);
    return canvas;
}

RecordingCanvas paint(UtilityPlugin& plugin)
{
    // A default state, for tests that need no page or drag.
    EditorState state;
    return paint(plugin, state);
}

struct ChannelCase {
    ModuleKind kind;
    const char* title;
    const char* description;
    // Kinds without a count row have no minus and plus buttons and no count label.
    const char* suffix; // null: no count
};

TEST(PanelPaint, ChannelLayoutOfEveryChannelKind)
{
    const ChannelCase cases[] = {
        {ModuleKind::Input, "KORVALEST INPUT",
         "Expose audio supplied by the DAW or rack input. Hardware selection belongs to the host.", nullptr},
        {ModuleKind::Output, "KORVALEST OUTPUT",
         "Pass audio to a host-routed output. Hardware selection belongs to the host.", nullptr},
        {ModuleKind::Summing, "KORVALEST SUMMING",
         "Add independent mono / stereo inputs into one output. Neutral digital addition.", " active inputs"},
        {ModuleKind::Breakout, "KORVALEST BREAKOUT",
         "Separate a multichannel input into individual mono outputs. Each output carries one input lane.",
         " enabled output lanes"},
        {ModuleKind::Distributor, "KORVALEST DISTRIBUTOR",
         "Copy the input to independent output branches. Connect any branch to an effect.", " active branches"},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.title);
        PluginUnderTest plugin(c.kind);
        // Count is the normalised value times 63 plus one: 20/63 gives the "21" expected below.
        plugin->storeParamValue(kParamActiveCount, 20.0 / 63.0);
        // 0.25 of the 863-pixel track is 215.75, truncated to 215, so kx = 252.
        plugin->storeParamValue(kParamGain, 0.25); // knob at 37 + 215.75 -> 252, -64.5 dB
        std::vector<Want> want = frame(c.title);
        want.push_back(label({28, 112, 920, 190}, kPrimary, c.description, 23, true, L::Wrapped));
        // Only kinds with a count suffix expect the two buttons and the count text.
        if (c.suffix) {
            append(want, button({29, 222, 98, 266}, kMinus, false));
            append(want, button({112, 222, 181, 266}, "+", false));
            want.push_back(label({207, 222, 890, 266}, kAccent, std::string("21") + c.suffix, 23, true, L::Single));
        }
        want.push_back(label({30, 320, 920, 355}, kSecondary, "Output gain", 15, false, L::Single));
        want.push_back(box({37, 397, 900, 406}, kSliderTrack));
        // The knob's top highlight runs from kx - 20 to kx + 20 on the knob's first row.
        want.push_back(line({232, 375, 272, 375}, {237, 242, 241}, 2)); // knob top highlight at kx = 252
        want.push_back(label({31, 448, 919, 491}, kAccent, "-64.5 dB", 24, true, L::Single));
        want.push_back(label({30, 517, 920, 563}, kSecondary,
                             "Extra DAW buses must be enabled by the host. Inactive or disconnected inputs are silent.",
                             14, false, L::Single));
        const RecordingCanvas canvas = paint(*plugin.plugin);
        expectInOrder(canvas.drawn, want);
        // Nothing else: no count elements where the kind has none.
        EXPECT_EQ(canvas.labels().size(), c.suffix ? 9u : 6u);
    }
}

TEST(PanelPaint, CountAndGainExtremes)
{
    PluginUnderTest plugin(ModuleKind::Summing);
    struct Case { double count; const char* text; double gain; const char* db; int32_t knobLeft; };
    // Count rounds to nearest: 0.5/63 gives 0.5 + 1 = 1.5, shown as 2. Gain 15/17 is 0 dB and puts
    // kx at 37 + 761, truncated from 761.47. Gain 0 puts kx at 37 and gain 1 at 37 + 863, so the
    // knob's left edge is kx - 20.
    for (const Case& c : {Case{0.0, "1 active inputs", 15.0 / 17.0, "0.0 dB", 37 + 761 - 20},
                          Case{1.0, "64 active inputs", 0.0, "-90.0 dB", 17},
                          Case{0.5 / 63.0, "2 active inputs", 1.0, "12.0 dB", 880}}) {
        plugin->storeParamValue(kParamActiveCount, c.count);
        plugin->storeParamValue(kParamGain, c.gain);
        const RecordingCanvas canvas = paint(*plugin.plugin);
        // Asserted first because the next lines dereference the label pointer.
        ASSERT_NE(canvas.labelAt({207, 222, 890, 266}), nullptr);
        EXPECT_EQ(canvas.labelAt({207, 222, 890, 266})->text, c.text);
        EXPECT_EQ(canvas.labelAt({31, 448, 919, 491})->text, c.db);
        // First knob row: the 40 x 55 knob sits at kx - 20.
        EXPECT_NE(canvas.boxAt({c.knobLeft, 375, c.knobLeft + 40, 376}), nullptr) << c.db;
    }
}

TEST(PanelPaint, ButtonAndKnobShapes)
{
    RecordingCanvas canvas;
    drawButton(canvas, {10, 20, 110, 60}, "Go", true);
    // Exactly five primitives: fill, a top and a left edge, a two-pixel bottom edge on the last
    // row, then the caption. No right edge is drawn.
    ASSERT_EQ(canvas.drawn.size(), 5u);
    expectInOrder(canvas.drawn, {box({10, 20, 110, 60}, kActive), line({10, 20, 110, 20}, {111, 133, 140}, 1),
                                 line({10, 20, 10, 60}, {81, 100, 110}, 1), line({10, 59, 110, 59}, {10, 18, 24}, 2),
                                 label({10, 20, 110, 60}, kActiveCaption, "Go", 14, true, L::Centred)});

    RecordingCanvas knob;
    drawKnob(knob, {0, 100, 40, 155}); // H = 55, half = 27
    const auto rows = knob.boxes();
    // One one-pixel box per row of the 55-pixel knob.
    ASSERT_EQ(rows.size(), 55u);
    // The upper half darkens by 2 per row from here. Row 27 steps down, then the lower half
    // brightens by 2 per row.
    EXPECT_EQ(rows[0].colour, (Colour{207, 218, 221}));
    EXPECT_EQ(rows[26].colour, (Colour{155, 166, 169}));  // 218 - 52
    EXPECT_EQ(rows[27].colour, (Colour{140, 151, 154}));  // the step: 151
    EXPECT_EQ(rows[54].colour, (Colour{194, 205, 208}));  // 151 + 54
    // The last row box covers the knob's bottom pixel row, y 154 to 155.
    EXPECT_EQ(rows[54].box, (Rect{0, 154, 40, 155}));
    // Top highlight, two-pixel bottom shade on the last row, and a three-pixel line at top + half
    // (100 + 27).
    expectInOrder(knob.drawn, {line({0, 100, 40, 100}, {237, 242, 241}, 2), line({0, 154, 40, 154}, {57, 76, 87}, 2),
                               line({0, 127, 40, 127}, {40, 59, 67}, 3)});
}

std::vector<Want> strip(int32_t slot, int32_t s, const char* format, bool muted, double gain, const char* db)
{
    // Each slot's reference X is 115 pixels apart: slot 0 is 114, slot 1 is 229, slot 2 is 344, as
    // the mouse tests use.
    const int32_t x = 114 + 115 * slot;
    std::vector<Want> want{box({x - 88, 154, x + 14, 512}, kStripBg), line({x - 88, 154, x + 14, 154}, kAccent, 3),
                           label({x - 84, 158, x + 10, 181}, kPrimary, "FADER " + std::to_string(s + 1), 15, true,
                                 L::Single),
                           label({x - 84, 181, x + 10, 201}, kSecondary, format, 10, false, L::Single)};
    // The mute button both recolours and changes caption when muted.
    append(want, button({x - 76, 204, x, 235}, muted ? "MUTED" : "Mute", muted));
    want.push_back(box({x - 41, 258, x - 33, 445}, kFaderTrack));
    // Seven ticks, every 31 pixels: 258, 289, …, 444.
    for (int32_t y = 258; y <= 444; y += 31)
        want.push_back(line({x - 71, y, x - 49, y}, kTick, 1));
    // Truncated: gain 1 gives 258, gain 0 gives 445, and 15/17 gives 258 + 22 = 280. The knob
    // highlight sits 22 rows above its centre.
    const int32_t knobY = static_cast<int32_t>(258 + (1 - gain) * 187);
    want.push_back(line({x - 56, knobY - 22, x - 17, knobY - 22}, {237, 242, 241}, 2));
    want.push_back(label({x - 84, 461, x + 10, 491}, kPrimary, db, 15, true, L::Centred));
    return want;
}

TEST(PanelPaint, StripLayoutWithPagesMonoBusesMutesAndFaders)
{
    PluginUnderTest plugin(ModuleKind::FaderBank);
    // Strip 0 and strip 8 mono, the others stereo.
    std::vector<sv::SpeakerArrangement> arrangements(64, Steinberg::Vst::SpeakerArr::kStereo);
    // Strips 0 and 8 are mono so that both pages show a mono strip.
    arrangements[0] = arrangements[8] = Steinberg::Vst::SpeakerArr::kMono;
    // The same arrangement is used for inputs and outputs, so each strip reads like to like.
    ASSERT_EQ(plugin->setBusArrangements(arrangements.data(), 64, arrangements.data(), 64), Steinberg::kResultTrue);
    plugin->storeParamValue(kParamActiveCount, 8.0 / 63.0); // 9 strips
    plugin->storeParamValue(kParamStripGainFirst + 0, 1.0);
    plugin->storeParamValue(kParamStripGainFirst + 1, 0.0);
    // Mute is on only strictly above 0.5: 0.51 mutes strip 1, while 0.5 leaves strip 2 unmuted.
    plugin->storeParamValue(kParamStripMuteFirst + 1, 0.51);
    plugin->storeParamValue(kParamStripMuteFirst + 2, 0.5);

    // Expected format captions, compared byte for byte with the drawn labels.
    const char* mono = "MONO \xE2\x86\x92 MONO";
    const char* stereo = "STEREO \xE2\x86\x92 STEREO";
    std::vector<Want> want = frame("KORVALEST FADER BANK");
    want.push_back(label({24, 99, 515, 130}, kAccent, "Independent strips: each input goes only to its own output.",
                         15, false, L::Single));
    append(want, button({650, 101, 694, 135}, kMinus, false));
    append(want, button({700, 101, 744, 135}, "+", false));
    want.push_back(label({756, 101, 930, 135}, kPrimary, "9 strips", 17, true, L::Single));
    // Slots 3 to 6 are not listed; expectInOrder only needs the listed ones in order.
    append(want, strip(0, 0, mono, false, 1.0, "12.0 dB"));
    append(want, strip(1, 1, stereo, true, 0.0, "-90.0 dB"));
    append(want, strip(2, 2, stereo, false, 15.0 / 17.0, "0.0 dB"));
    append(want, strip(7, 7, stereo, false, 15.0 / 17.0, "0.0 dB"));
    // Page buttons; their captions are compared byte for byte.
    append(want, button({28, 525, 85, 560}, "\xE2\x80\xB9", false));
    append(want, button({91, 525, 148, 560}, "\xE2\x80\xBA", false));
    want.push_back(label({169, 525, 920, 560}, kSecondary,
                         "No internal summing. Connect strip outputs to SUMMING when needed.", 14, false, L::Single));

    EditorState state;
    RecordingCanvas page0 = paint(*plugin.plugin, state);
    expectInOrder(page0.drawn, want);
    // The fader knob's rows: centred at 258 for 1.0 and at 445 for 0.
    EXPECT_NE(page0.boxAt({114 - 56, 236, 114 - 17, 237}), nullptr);
    // Strip 1 at gain 0 puts its knob rows at the track's bottom.
    EXPECT_NE(page0.boxAt({229 - 56, 423, 229 - 17, 424}), nullptr);
    int names = 0;
    for (const Primitive& p : page0.labels())
        names += p.text.rfind("FADER ", 0) == 0;
    EXPECT_EQ(names, 8);

    // Page 1 puts strip 8 in slot 0, so it is drawn at slot 0's position.
    state.stripPage = 1;
    RecordingCanvas page1 = paint(*plugin.plugin, state);
    expectInOrder(page1.drawn, strip(0, 8, mono, false, 15.0 / 17.0, "0.0 dB"));
    names = 0;
    for (const Primitive& p : page1.labels())
        names += p.text.rfind("FADER ", 0) == 0;
    EXPECT_EQ(names, 1);
    EXPECT_EQ(state.stripPage, 1u);

    // Shrinking to 8 strips moves the view back to page 0 at the next paint.
    plugin->storeParamValue(kParamActiveCount, 7.0 / 63.0);
    // Painting itself lowers the stored page when the count no longer reaches it.
    paint(*plugin.plugin, state);
    EXPECT_EQ(state.stripPage, 0u);
    // A page far beyond the count is lowered to the last one.
    plugin->storeParamValue(kParamActiveCount, 1.0);
    state.stripPage = 99;
    RecordingCanvas last = paint(*plugin.plugin, state);
    // 64 strips at 8 per page gives pages 0 to 7. Page 7's first slot is strip 56, labelled "FADER
    // 57".
    EXPECT_EQ(state.stripPage, 7u);
    EXPECT_NE(last.labelAt({114 - 84, 158, 114 + 10, 181}), nullptr);
    EXPECT_EQ(last.labelAt({114 - 84, 158, 114 + 10, 181})->text, "FADER 57");
    EXPECT_EQ(last.labelAt({756, 101, 930, 135})->text, "64 strips");
    plugin->storeParamValue(kParamActiveCount, 0.0);
    // Count 0 still shows one strip.
    EXPECT_EQ(paint(*plugin.plugin, state).labelAt({756, 101, 930, 135})->text, "1 strips");
}

TEST(PanelPaint, FailingBusQueryReadsStereo)
{
    // An uninitialized FADER BANK has no buses: every query fails.
    auto* plugin = new UtilityPlugin(ModuleKind::FaderBank);
    // Painted without initialisation, so every bus arrangement query fails.
    const RecordingCanvas canvas = paint(*plugin);
    EXPECT_EQ(canvas.labelAt({114 - 84, 181, 114 + 10, 201})->text, "STEREO \xE2\x86\x92 STEREO");
    // Freed through release rather than delete, because the object is reference counted.
    plugin->release();
}

// Player and recorder differ only in the first two captions. playActive and followActive choose
// those buttons' colours.
std::vector<Want> fileTop(bool player, bool playActive, bool followActive, const std::string& status)
{
    std::vector<Want> want;
    append(want, button({28, 112, 206, 155}, player ? "Open WAV\xE2\x80\xA6" : "New WAV file\xE2\x80\xA6", false));
    append(want, button({222, 112, 349, 155}, player ? "Play" : "Record", playActive));
    append(want, button({362, 112, 480, 155}, "Stop", false));
    append(want, button({498, 112, 770, 155}, "Follow DAW transport", followActive));
    want.push_back(label({28, 169, 929, 218}, kAccent, status, 15, false, L::Wrapped));
    return want;
}

TEST(PanelPaint, PlayerWithoutAndWithAClip)
{
    PluginUnderTest plugin(ModuleKind::Player);
    const std::string footer = "WAV PCM 16/24/32-bit or float32. Preloaded audio, maximum 512 MiB decoded.";
    std::vector<Want> empty = frame("KORVALEST PLAYER");
    append(empty, fileTop(true, false, true, "Choose a WAV file. Disk is never read in the audio callback."));
    empty.push_back(box({28, 230, 930, 450}, kWaveBg));
    empty.push_back(label({40, 300, 920, 375}, kSecondary, "Choose a WAV file to see its waveform.", 19, false,
                          L::Centred));
    empty.push_back(label({28, 523, 930, 563}, kSecondary, footer, 14, false, L::Single));
    RecordingCanvas none = paint(*plugin.plugin);
    expectInOrder(none.drawn, empty);
    EXPECT_EQ(none.labelAt({36, 461, 911, 492}), nullptr);

    AudioClip clip;
    clip.channels = 2;
    clip.sampleRate = 44100;
    // Interleaved stereo: 441000 frames of 0.5.
    clip.samples.assign(2 * 441000, 0.5f);
    // In a 48 kHz host the clip plays converted; the panel shows it as loaded.
    ASSERT_EQ(plugin.setup(48000.0), Steinberg::kResultOk);
    plugin->player.publishClip(std::move(clip));
    ASSERT_EQ(plugin->player.publishedClip.load()->sampleRate, 48000u);
    // 0.75 lights Play. 0.5 leaves Follow unlit, since it is on only above 0.5.
    plugin->storeParamValue(kParamPlayRecord, 0.75);
    plugin->storeParamValue(kParamFollowTransport, 0.5);
    // The status shows only the file name, not its folders.
    plugin->filePath = L"D:\\Audio\\Drums.wav";
    std::vector<Want> loaded = frame("KORVALEST PLAYER");
    append(loaded, fileTop(true, true, false, "Drums.wav | Ready"));
    loaded.push_back(box({28, 230, 930, 450}, kWaveBg));
    // 898 columns, x = 30 to 927, each a vertical line centred on y 340.
    for (int32_t x = 30; x <= 927; ++x)
        loaded.push_back(line({x, 340 - 47, x, 340 + 47}, kAccent, 1)); // 0.5 x 95 = 47.5
    loaded.push_back(label({36, 461, 911, 492}, kSecondary, "441000 frames  /  44100 Hz  /  2 channels", 14, false,
                           L::Single));
    loaded.push_back(label({28, 523, 930, 563}, kSecondary, footer, 14, false, L::Single));
    RecordingCanvas withClip = paint(*plugin.plugin);
    expectInOrder(withClip.drawn, loaded);
    EXPECT_EQ(withClip.labelAt({40, 300, 920, 375}), nullptr);
    // The rule, three edge lines for each of four buttons, and one line per waveform column.
    EXPECT_EQ(withClip.lines().size(), 1u + 4 * 3 + 898); // rule, three edges of four buttons, columns
}

TEST(PanelPaint, RecorderPanel)
{
    PluginUnderTest plugin(ModuleKind::Recorder);
    std::vector<Want> want = frame("KORVALEST RECORDER");
    append(want, fileTop(false, false, true, "Choose a NEW WAV destination before playback"));
    want.push_back(label({30, 244, 916, 304}, kPrimary,
                         "Prepare the file first. Recording runs on the shared host sample clock.", 20, true,
                         L::Wrapped));
    want.push_back(label({30, 324, 916, 392}, kSecondary,
                         "On transport stop, capture the effect tail until 0.5 seconds of silence or the maximum "
                         "tail. Audio passes through unchanged.",
                         17, false, L::Wrapped));
    append(want, button({30, 421, 168, 460}, "Tail \xE2\x88\x92", false));
    append(want, button({181, 421, 319, 460}, "Tail +", false));
    // The default maximum tail.
    want.push_back(label({341, 421, 922, 460}, kAccent, "Maximum tail: 30 s", 17, true, L::Single));
    want.push_back(label({28, 523, 930, 563}, kSecondary,
                         "New files only: existing recordings are never intentionally overwritten.", 14, false,
                         L::Single));
    expectInOrder(paint(*plugin.plugin).drawn, want);

    // Seconds are truncated: 3599.9 s shows as 3599.
    plugin->storeParamValue(kParamMaxTail, 3599.9 / 3600.0);
    EXPECT_EQ(paint(*plugin.plugin).labelAt({341, 421, 922, 460})->text, "Maximum tail: 3599 s");
}

AudioClip clipOf(uint32_t channels, std::vector<float> samples)
{
    AudioClip clip;
    clip.channels = channels;
    clip.sampleRate = 48000;
    // Interleaved samples at 48 kHz; frames = samples / channels.
    clip.samples.assign(samples.begin(), samples.end());
    return clip;
}

TEST(Waveform, ShortClipGivesEveryColumnAFrame)
{
    // 10 frames: column k reads frame (k - 1) * 10 / 898.
    std::vector<float> samples(10);
    // A ramp from 0.0 to 0.9, so each column's height reveals which frame it read.
    for (size_t f = 0; f < 10; ++f)
        samples[f] = 0.1f * static_cast<float>(f);
    const WaveformHeights h = waveformPeaks(clipOf(1, samples));
    for (size_t k = 1; k <= 898; ++k) {
        // With k = 1 this gives frame 0, and with k = 898 it gives 10 * 897 / 898 = 9, so every
        // frame is reached.
        const size_t frame = 10 * (k - 1) / 898;
        // Height is the peak clamped to 1, times 95, truncated.
        EXPECT_EQ(h[k - 1], static_cast<int32_t>(std::min(0.1f * static_cast<float>(frame), 1.0f) * 95.0f)) << k;
    }
}

TEST(Waveform, PeaksAcrossChannelsClampAndSamplingOfLongClips)
{
    // Stereo: the louder channel wins, negative peaks count, over-full is drawn at 95.
    std::vector<float> stereo(2 * 898, 0.0f);
    // Frame 0: only the negative right channel, giving 0.5 * 95 = 47.5, truncated to 47.
    stereo[2 * 0 + 1] = -0.5f;
    // Frame 1: 3.0 is clamped to 1, giving the full 95.
    stereo[2 * 1 + 0] = 3.0f;
    // Frame 2: the louder channel gives 0.75 * 95 = 71.25, truncated to 71.
    stereo[2 * 2 + 0] = 0.25f, stereo[2 * 2 + 1] = 0.75f;
    const WaveformHeights h = waveformPeaks(clipOf(2, stereo));
    EXPECT_EQ(h[0], 47);
    EXPECT_EQ(h[1], 95);
    EXPECT_EQ(h[2], 71);
    EXPECT_EQ(h[3], 0);

    // A long clip: column 0 covers frames 0 to 999 of 898000, sampled every 31st frame.
    std::vector<float> mono(898000, 0.0f);
    // Frame 155 is the fifth multiple of 31 from column 0's start: 0.8 * 95 = 76.
    mono[31 * 5] = 0.8f;  // sampled
    // Frame 156 is not a multiple of 31, so its 1.0 never lifts column 0.
    mono[31 * 5 + 1] = 1.0f; // between samples: not seen
    // Sampling restarts at each column's first frame. 1062 is 1000 + 2 * 31, giving 0.4 * 95 = 38.
    mono[1000 + 62] = 0.4f;  // column 1 starts at 1000: sampled
    const WaveformHeights lh = waveformPeaks(clipOf(1, mono));
    EXPECT_EQ(lh[0], 76);
    EXPECT_EQ(lh[1], 38);

    // An empty clip yields a value-initialised set of heights.
    EXPECT_EQ(waveformPeaks(AudioClip{}), WaveformHeights{});
}

} // namespace
} // namespace korvalest::plugins::test

namespace korvalest::plugins::test {
namespace {

TEST(CreateView, LinuxViewEmbedsInAnX11Window)
{
    PluginUnderTest plugin(ModuleKind::Player);
    // "editor" is the only view name that yields a view.
    Steinberg::IPlugView* view = plugin->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), Steinberg::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), Steinberg::kResultFalse);
    // A null platform type is refused, like any unsupported one.
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), Steinberg::kResultFalse);
    // The view is reference counted and is freed through release.
    view->release();
    // Any other name, and null, give no view.
    EXPECT_EQ(plugin->createView("other"), nullptr);
    EXPECT_EQ(plugin->createView(nullptr), nullptr);
}

} // namespace
} // namespace korvalest::plugins::test
