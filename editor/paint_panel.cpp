/*
 * Paints the editor panel in two layers. paintStaticPanel draws the background, header and the
 * layout chosen by module kind: strips for the FADER BANK, file controls for the PLAYER and
 * RECORDER, and the channel layout for every other kind. paintLivePanel draws only the meters and
 * the take display, so it can be painted alone over an earlier paint or, from paintPanel, over a
 * fresh static layer. Painting also writes to the editor state: the strip page is pulled back into
 * range and the painted playhead column is recorded for the next live paint. The knob position
 * helpers here map normalized values to the same pixels the geometry gives for hit tests.
 */
#include "paint_panel.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "geometry.h"
#include "live_meters.h"
#include "palette.h"
#include "status_text.h"
#include "take_display.h"
#include "texts.h"
#include "utility_plugin.h"
#include "waveform.h"
#include "widgets.h"

namespace korvalest::plugins {

namespace g = geometry;
namespace p = palette;
using Steinberg::Vst::BusInfo;

namespace {

std::string decibelText(double normalized)
{
    char buffer[40];
    // The normalized range maps linearly onto -90 to +12 dB: 0 reads "-90.0 dB", 0.5 reads "-39.0
    // dB", 1 reads "12.0 dB".
    std::snprintf(buffer, sizeof buffer, "%.1f dB", normalized * 102.0 - 90.0);
    return buffer;
}

// A switch parameter counts as on above one half.
bool isOn(const UtilityPlugin& plugin, uint32_t id) { return plugin.loadParamValue(id) > 0.5; }

// A failed query gives 0 channels, which the strip shows with the stereo label since only exactly
// one channel reads as mono.
int32_t inputChannels(UtilityPlugin& plugin, int32_t bus)
{
    BusInfo info{};
    if (plugin.getBusInfo(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, bus, info) != Steinberg::kResultOk)
        return 0;
    return info.channelCount;
}

void paintChannelLayout(Canvas& canvas, UtilityPlugin& plugin)
{
    const char* description = texts::kInputDescription;
    // Only kinds that set a suffix get the channel-count buttons and count text; the others show
    // just their description and gain.
    const char* suffix = nullptr;
    switch (plugin.kind) {
    case ModuleKind::Output: description = texts::kOutputDescription; break;
    case ModuleKind::Summing: description = texts::kSummingDescription; suffix = texts::kSummingSuffix; break;
    case ModuleKind::Breakout: description = texts::kBreakoutDescription; suffix = texts::kBreakoutSuffix; break;
    case ModuleKind::Distributor:
        description = texts::kDistributorDescription;
        suffix = texts::kDistributorSuffix;
        break;
    default: break;
    }
    canvas.drawLabel(g::kDescription, description, p::kPrimaryText, 23, true, TextLayout::Wrapped);
    if (suffix) {
        drawButton(canvas, g::kChannelCountMinus, texts::kMinus, false);
        drawButton(canvas, g::kChannelCountPlus, texts::kPlus, false);
        canvas.drawLabel(g::kChannelCountText, std::to_string(activeCount(plugin)) + suffix, p::kAccent, 23, true,
                         TextLayout::Single);
    }
    canvas.drawLabel(g::kGainCaption, texts::kGainCaption, p::kSecondaryText, 15, false, TextLayout::Single);
    canvas.fillBox(g::kGainTrack, p::kSliderTrack);
    const double gain = plugin.loadParamValue(kParamGain);
    // Normalized 0 puts the knob centre at x 37 and 1 at 900, the gain track's two ends; 0.5 lands
    // at 468.
    const int32_t kx = gainKnobX(gain);
    drawKnob(canvas, {kx - g::kGainKnobHalfWidth, g::kGainKnobTop, kx + g::kGainKnobHalfWidth, g::kGainKnobBottom});
    canvas.drawLabel(g::kGainValue, decibelText(gain), p::kAccent, 24, true, TextLayout::Single);
    canvas.drawLabel(g::kChannelFooter, texts::kChannelFooter, p::kSecondaryText, 14, false, TextLayout::Single);
}

void paintStrip(Canvas& canvas, UtilityPlugin& plugin, int32_t slot, int32_t strip)
{
    const int32_t x = g::stripX(slot);
    const Rect body = g::stripBody(x);
    canvas.fillBox(body, p::kStripBackground);
    canvas.drawLine(body.left, body.top, body.right, body.top, p::kAccent, 3);
    canvas.drawLabel(g::stripName(x), texts::kFaderPrefix + std::to_string(strip + 1), p::kPrimaryText, 15, true,
                     TextLayout::Single);
    canvas.drawLabel(g::stripBusFormat(x), inputChannels(plugin, strip) == 1 ? texts::kMonoFormat : texts::kStereoFormat,
                     p::kSecondaryText, 10, false, TextLayout::Single);
    const bool muted = isOn(plugin, kParamStripMuteFirst + static_cast<uint32_t>(strip));
    drawButton(canvas, g::stripMute(x), muted ? texts::kMuted : texts::kMute, muted);
    canvas.fillBox(g::stripFaderTrack(x), p::kFaderTrack);
    // Seven tick marks every 31 pixels, from 258 through 444, spanning the fader travel.
    for (int32_t y = 258; y <= 444; y += 31)
        canvas.drawLine(x - 71, y, x - 49, y, p::kTickMark, 1);
    const double gain = plugin.loadParamValue(kParamStripGainFirst + static_cast<uint32_t>(strip));
    // The knob follows the same mapping the mouse handler uses: normalized 1 at y 258, 0 at y 445.
    drawKnob(canvas, g::faderKnob(x, faderKnobY(gain)));
    canvas.drawLabel(g::stripGainValue(x), decibelText(gain), p::kPrimaryText, 15, true, TextLayout::Centred);
}

void paintStripLayout(Canvas& canvas, UtilityPlugin& plugin, EditorState& state)
{
    const int32_t count = activeCount(plugin);
    // activeCount is at least 1, so the last page is never negative: 20 strips give pages 0 to 2,
    // and a page left over from a larger count is pulled back to 2.
    const uint32_t lastPage = static_cast<uint32_t>((count - 1) / g::kStripsPerPage);
    if (state.stripPage > lastPage)
        state.stripPage = lastPage;
    canvas.drawLabel(g::kStripHeading, texts::kStripHeading, p::kAccent, 15, false, TextLayout::Single);
    drawButton(canvas, g::kStripCountMinus, texts::kMinus, false);
    drawButton(canvas, g::kStripCountPlus, texts::kPlus, false);
    canvas.drawLabel(g::kStripCountText, std::to_string(count) + texts::kStripsSuffix, p::kPrimaryText, 17, true,
                     TextLayout::Single);
    for (int32_t slot = 0; slot < g::kStripsPerPage; ++slot) {
        // Strips of the current page; a short last page stops at the final active strip.
        const int32_t strip = static_cast<int32_t>(state.stripPage) * g::kStripsPerPage + slot;
        if (strip >= count)
            break;
        paintStrip(canvas, plugin, slot, strip);
    }
    drawButton(canvas, g::kPreviousPage, texts::kPreviousPage, false);
    drawButton(canvas, g::kNextPage, texts::kNextPage, false);
    canvas.drawLabel(g::kStripFooter, texts::kStripFooter, p::kSecondaryText, 14, false, TextLayout::Single);
}

void paintPlayer(Canvas& canvas, UtilityPlugin& plugin)
{
    canvas.fillBox(g::kWaveformBox, p::kWaveformBackground);
    const AudioClip* clip = &plugin.player.loadedClip();
    // The waveform and file details appear only for a clip with channels and frames; otherwise the
    // placeholder text takes the box.
    if (clip && clip->channels > 0 && clip->frameCount() > 0) {
        const WaveformHeights heights = waveformPeaks(*clip);
        for (int32_t column = 0; column < g::kWaveformColumns; ++column) {
            const int32_t x = g::kWaveformFirstX + column;
            const int32_t h = heights[static_cast<size_t>(column)];
            // Each column is a vertical line mirrored about the centre line, half-height given by
            // that column's peak.
            canvas.drawLine(x, g::kWaveformCentreY - h, x, g::kWaveformCentreY + h, p::kAccent, 1);
        }
        const std::string information = std::to_string(clip->frameCount()) + " frames  /  "
            + std::to_string(clip->sampleRate) + " Hz  /  " + std::to_string(clip->channels) + " channels";
        canvas.drawLabel(g::kFileInformation, information, p::kSecondaryText, 14, false, TextLayout::Single);
    } else {
        canvas.drawLabel(g::kWaveformPlaceholder, texts::kWaveformPlaceholder, p::kSecondaryText, 19, false,
                         TextLayout::Centred);
    }
    canvas.drawLabel(g::kFileFooter, texts::kPlayerFooter, p::kSecondaryText, 14, false, TextLayout::Single);
}

void paintRecorder(Canvas& canvas, UtilityPlugin& plugin)
{
    canvas.drawLabel(g::kRecorderHeading, texts::kRecorderHeading, p::kPrimaryText, 20, true, TextLayout::Wrapped);
    canvas.drawLabel(g::kRecorderExplanation, texts::kRecorderExplanation, p::kSecondaryText, 17, false,
                     TextLayout::Wrapped);
    drawButton(canvas, g::kTailMinus, texts::kTailMinus, false);
    drawButton(canvas, g::kTailPlus, texts::kTailPlus, false);
    // The normalized tail value scales to at most 3600 seconds and is truncated: 0.25 shows "900
    // s".
    const auto seconds = static_cast<int64_t>(plugin.loadParamValue(kParamMaxTail) * 3600.0);
    canvas.drawLabel(g::kMaximumTail, texts::kMaximumTailPrefix + std::to_string(seconds) + " s", p::kAccent, 17,
                     true, TextLayout::Single);
    canvas.drawLabel(g::kFileFooter, texts::kRecorderFooter, p::kSecondaryText, 14, false, TextLayout::Single);
}

void paintFileLayout(Canvas& canvas, UtilityPlugin& plugin, const EditorState& state)
{
    const bool player = plugin.kind == ModuleKind::Player;
    drawButton(canvas, g::kFileButton, player ? texts::kOpenWav : texts::kNewWavFile, false);
    drawButton(canvas, g::kTransportButton, player ? texts::kPlay : texts::kRecord, isOn(plugin, kParamPlayRecord));
    drawButton(canvas, g::kStopButton, texts::kStop, false);
    drawButton(canvas, g::kFollowButton, texts::kFollow, isOn(plugin, kParamFollowTransport));
    std::string status = statusText(plugin);
    // A low-space warning, when there is one, is appended to the status line after a separator.
    if (const std::string warning = lowSpaceWarning(plugin, state.freeSpace); !warning.empty())
        status += "  /  " + warning;
    canvas.drawLabel(g::kStatusLine, status, p::kAccent, 15, false, TextLayout::Wrapped);
    if (player)
        paintPlayer(canvas, plugin);
    else
        paintRecorder(canvas, plugin);
}

} // namespace

int32_t activeCount(const UtilityPlugin& plugin)
{
    // The normalized count maps to 1 through 64: 0 gives 1, 1 gives 64, and 0.5 gives round(31.5)
    // = 32, plus one, 33.
    return static_cast<int32_t>(std::lround(plugin.loadParamValue(kParamActiveCount) * 63.0)) + 1;
}

int32_t gainKnobX(double normalized)
{
    // Truncated toward zero, matching the gain knob drawn in paintChannelLayout.
    return static_cast<int32_t>(g::kGainKnobLeftX + normalized * g::kGainTravel);
}

int32_t faderKnobY(double normalized)
{
    return static_cast<int32_t>(g::kFaderTopY + (1.0 - normalized) * g::kFaderTravel);
}

void paintPanel(Canvas& canvas, UtilityPlugin& plugin, EditorState& state)
{
    paintStaticPanel(canvas, plugin, state);
    // The live layer goes over a fresh static layer, so there is no earlier playhead to take
    // account of.
    paintLivePanel(canvas, plugin, state, false);
}

void paintLivePanel(Canvas& canvas, UtilityPlugin& plugin, EditorState& state, bool overPreviousPaint)
{
    paintMeters(canvas, meterLayout(plugin, state.stripPage), state.meters);
    if (plugin.kind == ModuleKind::Player || plugin.kind == ModuleKind::Recorder) {
        const TakeDisplay display = takeDisplayOf(plugin, state.freeSpace);
        // Over an earlier paint the take display gets the column painted last time; after a full
        // paint it gets -1, meaning none.
        paintTakeDisplay(canvas, plugin, display, overPreviousPaint ? state.paintedPlayheadX : -1);
        state.paintedPlayheadX = display.playheadX;
    }
}

void paintStaticPanel(Canvas& canvas, UtilityPlugin& plugin, EditorState& state)
{
    canvas.fillBox(g::kPanel, p::kPanelBackground);
    canvas.fillBox(g::kHeader, p::kHeaderBand);
    // The title comes from the module kind, so each kind's panel names itself.
    canvas.drawLabel(g::kTitle, displayName(plugin.kind), p::kPrimaryText, 27, true, TextLayout::Single);
    canvas.drawLabel(g::kSubtitle, texts::kSubtitle, p::kSecondaryText, 13, false, TextLayout::Single);
    canvas.drawLine(0, g::kHeaderRuleY, g::kEditorWidth, g::kHeaderRuleY, p::kHeaderRule, 1);
    switch (plugin.kind) {
    case ModuleKind::FaderBank: paintStripLayout(canvas, plugin, state); break;
    case ModuleKind::Player:
    case ModuleKind::Recorder: paintFileLayout(canvas, plugin, state); break;
    default: paintChannelLayout(canvas, plugin); break;
    }
}

} // namespace korvalest::plugins
