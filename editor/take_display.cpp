/*
 * Turns the recorder's and player's live counters into a TakeDisplay value and paints it, erasing
 * only what changed of the player's playhead. takeDisplayOf snapshots the counters into that
 * value; paintTakeDisplay clears each text box before drawing and needs the previous playhead
 * column so it can restore the waveform underneath. lowSpaceWarning and the take display share one
 * ten-minute threshold, and takeDisplayBounds gives the area all of this paints in.
 */
#include "take_display.h"

#include <algorithm>
#include <cstdio>

#include "geometry.h"
#include "palette.h"
#include "status_text.h"
#include "utility_plugin.h"
#include "waveform.h"

namespace korvalest::plugins {

namespace g = geometry;
namespace p = palette;

namespace {

// Ten minutes, shared by the low-space colour and the status warning so both switch at the same
// free-space figure.
constexpr double kLowSpaceSeconds = 600.0;

// The rate and channel count a RECORDER's take is written at.
void takeFormat(const UtilityPlugin& plugin, uint32_t& channels, uint32_t& rate)
{
    channels = plugin.recorder.channels.load();
    rate = plugin.recorder.sampleRate.load();
    // When the recorder reports no rate, the host's rate stands in so the elapsed and free-space
    // figures use a real rate where one is known.
    if (rate == 0)
        rate = static_cast<uint32_t>(plugin.sampleRate);
}

} // namespace

std::string elapsedText(uint64_t frames, uint32_t sampleRate)
{
    // A zero rate shows 0:00:00.0 instead of dividing by zero. Example: 3,984,000 frames at 48,000
    // Hz is 830 tenths, that is 0 hours, 1 minute, 23 seconds and 0 tenths, giving 0:01:23.0;
    // hours are never wrapped.
    if (sampleRate == 0)
        frames = 0, sampleRate = 1;
    const uint64_t tenths = frames * 10 / sampleRate;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 36000),
                  static_cast<unsigned long long>(tenths / 600 % 60), static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string positionText(uint64_t frames, uint32_t sampleRate)
{
    if (sampleRate == 0)
        frames = 0, sampleRate = 1;
    // 59,232 frames at 48,000 Hz give 1,234 ms, shown as 0:01.234; minutes grow past 59 without
    // wrapping.
    const uint64_t ms = frames * 1000 / sampleRate;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

TakeDisplay takeDisplayOf(const UtilityPlugin& plugin, const FreeSpace& space)
{
    TakeDisplay display;
    if (plugin.kind == ModuleKind::Recorder) {
        const FileRecorder& recorder = plugin.recorder;
        uint32_t channels = 0, rate = 0;
        takeFormat(plugin, channels, rate);
        display.recording = recorder.recording.load();
        if (display.recording) {
            display.take = "REC  " + elapsedText(recorder.framesWritten.load(), rate);
            if (const std::wstring* file = recorder.currentFile.load())
                display.take += "  " + fileNameOf(*file);
        } else {
            display.take = "Not recording";
        }
        // Dropped frames are appended whenever the counter is non-zero, recording or not.
        if (const uint64_t dropped = recorder.droppedFrames.load())
            display.take += "  /  " + std::to_string(dropped) + " frames dropped";
        // Without a destination there is no free-space line; lowOnSpace also needs the free space
        // to be known and a channel count to size a frame.
        if (!plugin.filePath.empty()) {
            display.space = freeSpaceText(space, channels, rate);
            display.lowOnSpace = space.known && channels > 0
                && recordingSecondsIn(space.bytes, channels, rate) < kLowSpaceSeconds;
        }
    } else if (plugin.kind == ModuleKind::Player) {
        const AudioClip& clip = plugin.player.loadedClip();
        if (clip.channels > 0 && clip.frameCount() > 0) {
            const auto hostRate = static_cast<uint32_t>(plugin.sampleRate);
            // The playhead counts host-rate frames while the clip length uses the clip's own rate,
            // so each side of the position text is converted with its own rate.
            const uint64_t played = plugin.playheadFrames.load(std::memory_order_relaxed);
            const char* state = plugin.player.playing.load() ? "Playing"
                : plugin.playerEnded.load(std::memory_order_relaxed) ? "Ended"
                                                                     : "Waiting";
            display.position = positionText(played, hostRate) + " / " + positionText(clip.frameCount(), clip.sampleRate)
                + "  " + state;
            const double length = static_cast<double>(clip.frameCount()) / clip.sampleRate;
            const double at = hostRate > 0 ? static_cast<double>(played) / hostRate : 0.0;
            // Clamped so a playhead past the end stays at the right edge; the 2-pixel bar moves
            // over columns minus 2 positions, so at 1.0 it covers exactly the last two columns.
            const double fraction = std::clamp(at / length, 0.0, 1.0);
            display.playheadX = g::kWaveformFirstX + static_cast<int32_t>(fraction * (g::kWaveformColumns - 2));
        }
    }
    return display;
}

void paintTakeDisplay(Canvas& canvas, UtilityPlugin& plugin, const TakeDisplay& display, int32_t oldPlayheadX)
{
    if (plugin.kind == ModuleKind::Recorder) {
        canvas.fillBox(g::kTakeIndicator, display.recording ? p::kClipLit : p::kPanelBackground);
        canvas.fillBox(g::kTakeLine, p::kPanelBackground);
        canvas.drawLabel(g::kTakeLine, display.take, display.recording ? p::kPrimaryText : p::kSecondaryText, 14,
                         display.recording, TextLayout::Single);
        canvas.fillBox(g::kFreeSpaceLine, p::kPanelBackground);
        canvas.drawLabel(g::kFreeSpaceLine, display.space, display.lowOnSpace ? p::kClipLit : p::kSecondaryText, 14,
                         false, TextLayout::Single);
    } else if (plugin.kind == ModuleKind::Player) {
        // Only a playhead that has moved is erased; one at the same column is simply painted over
        // again, and -1 means nothing is on screen to take away.
        if (oldPlayheadX >= 0 && oldPlayheadX != display.playheadX) {
            // The waveform's own columns where the playhead was.
            canvas.fillBox({oldPlayheadX, g::kWaveformBox.top, oldPlayheadX + 2, g::kWaveformBox.bottom},
                           p::kWaveformBackground);
            const AudioClip& clip = plugin.player.loadedClip();
            if (clip.channels > 0 && clip.frameCount() > 0) {
                // Peaks are recomputed for every column just to restore the two under the old
                // playhead.
                const WaveformHeights heights = waveformPeaks(clip);
                for (int32_t x = oldPlayheadX; x < oldPlayheadX + 2; ++x) {
                    const int32_t column = x - g::kWaveformFirstX;
                    if (column < 0 || column >= g::kWaveformColumns)
                        continue;
                    const int32_t h = heights[static_cast<size_t>(column)];
                    canvas.drawLine(x, g::kWaveformCentreY - h, x, g::kWaveformCentreY + h, p::kAccent, 1);
                }
            }
        }
        if (display.playheadX >= 0)
            canvas.fillBox({display.playheadX, g::kWaveformBox.top + 1, display.playheadX + 2, g::kWaveformBox.bottom - 1},
                           p::kPrimaryText);
        canvas.fillBox(g::kPlayerPosition, p::kPanelBackground);
        canvas.drawLabel(g::kPlayerPosition, display.position, p::kPrimaryText, 14, false, TextLayout::Single);
    }
}

std::string lowSpaceWarning(const UtilityPlugin& plugin, const FreeSpace& space)
{
    uint32_t channels = 0, rate = 0;
    takeFormat(plugin, channels, rate);
    // takeFormat runs before the kind check, so it reads the recorder's fields for every kind; the
    // result is used only for a recorder with a destination and known free space.
    if (plugin.kind != ModuleKind::Recorder || plugin.filePath.empty() || !space.known || channels == 0)
        return {};
    const double seconds = recordingSecondsIn(space.bytes, channels, rate);
    if (seconds >= kLowSpaceSeconds)
        return {};
    return "Disk almost full: " + freeSpaceText(space, channels, rate);
}

Rect takeDisplayBounds(const UtilityPlugin& plugin)
{
    if (plugin.kind == ModuleKind::Recorder)
        return {g::kTakeIndicator.left, g::kTakeLine.top, g::kTakeLine.right, g::kFreeSpaceLine.bottom};
    if (plugin.kind == ModuleKind::Player)
        return {g::kWaveformBox.left, g::kWaveformBox.top, g::kWaveformBox.right, g::kPlayerPosition.bottom};
    return {};
}

} // namespace korvalest::plugins
