// korvalest-host snapshot against what the recording canvas draws for the
// same instance: at probe pixels (background, header band, button fills,
// knob rows, waveform columns) the picture holds the colour of the last box
// or line that covers the pixel. Needs no display.

#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"
#include "../plugin/plugin_fixture.h"
#include "editor.h"
#include "geometry.h"
#include "paint_panel.h"
#include "recording_canvas.h"
#include "take_rig.h"

namespace korvalest::plugins::test {
namespace {

namespace g = geometry;

// Loads a PNG through cairo and destroys the surface with the Image. at expects valid() to have
// held and coordinates inside the 960 by 580 picture.
struct Image {
    cairo_surface_t* surface = nullptr;
    explicit Image(const std::filesystem::path& png) : surface(cairo_image_surface_create_from_png(png.c_str())) {}
    ~Image() { cairo_surface_destroy(surface); }
    bool valid() const
    {
        return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(surface) == 960
            && cairo_image_surface_get_height(surface) == 580;
    }
    Colour at(int32_t x, int32_t y) const
    {
        uint32_t p;
        std::memcpy(&p, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4,
                    4);
        // Cairo image pixels are native-endian 32-bit words with red in bits 16 to 23, green in
        // bits 8 to 15 and blue in the low byte. The top byte is dropped.
        return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
    }
};

// The pixels a line covers: from the start up to the end, the width across,
// an even width leaning up or left.
Rect lineCover(const Primitive& p)
{
    // A width of zero or less counts as one. For a horizontal line at y0 = 50, width 3 gives top
    // 49 and bottom 52, while width 2 gives top 49 and bottom 51, which is the upward lean.
    const int32_t before = std::max(p.width, 1) / 2, width = std::max(p.width, 1);
    // Equal y means horizontal; any other line is treated as vertical at x0. For x0 = 10 and x1 =
    // 20 the span is left 10, right 20. When x0 == x1, the +1 terms still give a span one pixel
    // wide.
    if (p.y0 == p.y1)
        return {std::min(p.x0, p.x1 + 1), p.y0 - before, std::max(p.x1, p.x0 + 1), p.y0 - before + width};
    return {p.x0 - before, std::min(p.y0, p.y1 + 1), p.x0 - before + width, std::max(p.y1, p.y0 + 1)};
}

// The colour of the last box or line over (x, y); labels are left out, so
// probes keep away from text.
Colour expectedAt(const RecordingCanvas& canvas, int32_t x, int32_t y)
{
    // A pixel that no box or line touches expects the default Colour. Later primitives win because
    // drawn is in painting order.
    Colour colour{};
    for (const Primitive& p : canvas.drawn) {
        if (p.kind == Primitive::Kind::Box && p.box.contains(x, y))
            colour = p.colour;
        else if (p.kind == Primitive::Kind::Line && lineCover(p).contains(x, y))
            colour = p.colour;
    }
    return colour;
}

struct Point {
    int32_t x, y;
};

std::vector<Point> probesOf(ModuleKind kind, const RecordingCanvas& drawn)
{
    std::vector<Point> probes{{5, 5}, {950, 80}, {500, 87}, {5, 100}, {955, 575}};
    // Knob rows: one-pixel boxes, probed near their left end.
    for (const Primitive& p : drawn.boxes())
        if (p.box.bottom - p.box.top == 1)
            probes.push_back({p.box.left + 3, p.box.top});
    switch (kind) {
    case ModuleKind::FaderBank:
        probes.insert(probes.end(), {{30, 300}, {77, 400}, {50, 289}, {655, 128}, {35, 540}, {5, 300}});
        break;
    case ModuleKind::Player:
        probes.insert(probes.end(), {{29, 235}, {230, 120}, {510, 120}});
        // Every 23rd waveform column is sampled, at the centre line and 40 units above it.
        for (int32_t x = g::kWaveformFirstX; x < g::kWaveformFirstX + g::kWaveformColumns; x += 23)
            probes.insert(probes.end(), {{x, g::kWaveformCentreY}, {x, g::kWaveformCentreY - 40}});
        break;
    case ModuleKind::Recorder: probes.insert(probes.end(), {{35, 430}, {190, 430}, {510, 120}, {5, 300}}); break;
    // Expected colours come from the recording canvas rather than from fixed constants. So these
    // count-button points are checked on every channel kind, including kinds that draw no buttons
    // there.
    default:
        probes.insert(probes.end(), {{60, 401}, {890, 401}, {35, 230}, {118, 230}});
        break;
    }
    return probes;
}

TEST(Snapshot, EveryKindAgainstTheRecordingCanvas)
{
    testing::TempDir work;
    // A tone for the PLAYER, and a FADER BANK with moved faders, from a state document.
    const auto tone = work.native("tone.wav");
    {
        std::vector<uint8_t> data;
        for (int f = 0; f < 30000; ++f) {
            // 30000 samples of a sine whose amplitude ramps from 0.2 to 1.0 of 30000, stored as
            // little-endian 16-bit values by the next line.
            const auto v = static_cast<int16_t>(30000 * std::sin(f * 0.02) * (0.2 + 0.8 * f / 30000.0));
            data.push_back(static_cast<uint8_t>(v)), data.push_back(static_cast<uint8_t>(v >> 8));
        }
        testing::writeBytes(tone, testing::simpleWav(1, 1, 44100, 16, data));
    }
    const auto faders = work.native("faders.json");
    std::string faderState;
    {
        PluginUnderTest source(ModuleKind::FaderBank);
        // The state saved after these changes goes both to faders.json for the host and into
        // faderState, which is restored into the local instance below.
        for (auto [id, value] : {std::pair{101, 0.6}, {102, 1.0}, {104, 0.3}, {203, 1.0}})
            source->setParamNormalized(id, value);
        faderState = testhost::saveState(*source.plugin);
        std::ofstream(faders) << faderState;
    }
    // The host and the in-process plugin get the same clip and state, because the expected colours
    // come from painting the local plugin.
    for (int k = 1; k <= 8; ++k) {
        const auto kind = static_cast<ModuleKind>(k);
        SCOPED_TRACE(displayName(kind));
        const auto png = work.native(std::to_string(k) + ".png");
        std::string command = std::string(KORVALEST_HOST) + " snapshot --kind " + std::to_string(k) + " --out "
            + png.string();
        PluginUnderTest plugin(kind);
        if (kind == ModuleKind::Player) {
            command += " --wav " + tone.string();
            std::string error;
            ASSERT_TRUE(applyFilePath(*plugin.plugin, tone.wstring(), error)) << error;
        }
        if (kind == ModuleKind::FaderBank) {
            command += " --state " + faders.string();
            ASSERT_EQ(testhost::restoreState(*plugin.plugin, faderState), Steinberg::kResultOk);
        }
        // std::system returns a raw wait status, so any nonzero value, including death by a
        // signal, fails here.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Image image(png);
        ASSERT_TRUE(image.valid());
        RecordingCanvas drawn;
        EditorState state;
        // The recorded primitives provide the expected colours, and probesOf uses them to locate
        // the one-pixel-high knob rows.
        paintPanel(drawn, *plugin.plugin, state);
        const std::vector<Point> probes = probesOf(kind, drawn);
        for (const Point& p : probes)
            EXPECT_EQ(image.at(p.x, p.y), expectedAt(drawn, p.x, p.y)) << "probe " << p.x << "," << p.y;
    }
}

TEST(Snapshot, RefusesBadCommandsAndInputs)
{
    testing::TempDir work;
    std::ofstream(work.native("bad.wav")) << "not a WAV file";
    std::ofstream(work.native("bad.json")) << "{\"schema\": 99}";
    const std::string host = KORVALEST_HOST;
    const std::string out = " --out " + work.native("x.png").string();
    struct Case {
        std::string arguments;
        int status;
    };
    // Status 2 marks a rejected command line: an unknown kind, a missing --out, a WAV for a kind
    // that takes none, or a --scale that is missing, non-numeric or out of range. Status 1 marks
    // an unusable input or output file.
    for (const Case& c : {Case{"snapshot --kind 9" + out, 2}, Case{"snapshot --kind input", 2},
                          Case{"snapshot --kind input --wav " + work.native("bad.wav").string() + out, 2},
                          Case{"snapshot --kind player --wav " + work.native("bad.wav").string() + out, 1},
                          Case{"snapshot --kind player --state " + work.native("bad.json").string() + out, 1},
                          Case{"snapshot --kind player --state " + work.native("none.json").string() + out, 1},
                          Case{"snapshot --kind input --out " + work.native("no/such/folder/x.png").string(), 1},
                          Case{"snapshot --kind input --scale 0.5" + out, 2},
                          Case{"snapshot --kind input --scale 4.5" + out, 2},
                          Case{"snapshot --kind input --scale nan" + out, 2},
                          Case{"snapshot --kind input --scale 2x" + out, 2},
                          Case{"snapshot --kind input --scale" + out, 2}}) {
        // stderr is discarded, and the wait status is decoded with WIFEXITED and WEXITSTATUS.
        const int status = std::system((host + " " + c.arguments + " 2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.arguments;
        // No failing case may leave a picture behind.
        EXPECT_FALSE(std::filesystem::exists(work.native("x.png"))) << c.arguments;
    }
}

} // namespace
} // namespace korvalest::plugins::test
