/*
 * Turns window mouse events into parameter edits on the plug-in. onMouseDown first tries to clear
 * a clicked meter clip, otherwise hands the press to the file, strip or channel layout by module
 * kind, then asks for a repaint. A fader or Gain drag is one host gesture: a start method ends any
 * running drag, begins the gesture, captures the mouse and applies the press through onDrag, and
 * endDrag closes it; the drag's anchor lives in state. applyFilePath loads a PLAYER clip or
 * prepares a RECORDER destination and reports every failure as error text instead of an exception.
 */
#include "editor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "audiofile/take_destination.h"
#include "geometry.h"
#include "live_meters.h"
#include "paint_panel.h"
#include "texts.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

namespace g = geometry;

namespace {

// The active-count parameter is normalized as (count - 1) / 63, so counts run from 1 to 64; 8
// channels is 7 / 63.
constexpr double kCountScale = 63.0;
// The maximum tail is normalized seconds / 3600, moved in 5-second steps; 0.5 is 1800 s, and one
// minus press makes it 1795 / 3600.
constexpr double kTailScale = 3600.0; // seconds at normalized 1
constexpr double kTailStep = 5.0;
constexpr double kFineDrag = 0.1;     // Shift-drag: ten times finer
// One dB is 1 / 102 of the normalized range under either law, which sets the wheel step below.
constexpr double kGainRangeDb = 102.0; // both gain laws: x * 102 - 90 dB

// Both ends included, unlike Rect::contains, so the right and bottom edge of a box tested with it
// also hit.
bool within(int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; }

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

bool hasCountButtons(ModuleKind kind)
{
    return kind == ModuleKind::Summing || kind == ModuleKind::Breakout || kind == ModuleKind::Distributor;
}

} // namespace

void Editor::paint(Canvas& canvas)
{
    paintPanel(canvas, plugin, state);
}

void Editor::onMouseDown(int32_t x, int32_t y, bool shift)
{
    pressShift = shift;
    // A click on a meter's clip indicator only clears it; no other action runs for that press.
    if (state.meters.clearClipAt(meterLayout(plugin, state.stripPage), x, y)) {
        platform.invalidate();
        return;
    }
    switch (plugin.kind) {
    case ModuleKind::Player:
    case ModuleKind::Recorder: pressFileLayout(x, y); break;
    case ModuleKind::FaderBank: pressStripLayout(x, y); break;
    default: pressChannelLayout(x, y); break;
    }
    platform.invalidate();
}

void Editor::pressFileLayout(int32_t x, int32_t y)
{
    if (g::kFileButton.contains(x, y)) {
        chooseFile();
    } else if (g::kTransportButton.contains(x, y)) {
        pressTransport();
    } else if (g::kStopButton.contains(x, y)) {
        plugin.editParameter(kParamPlayRecord, 0.0);
        plugin.editParameter(kParamFollowTransport, 0.0);
    } else if (g::kFollowButton.contains(x, y)) {
        // Toggles around 0.5: any value at or below it turns following on, anything above turns it
        // off.
        plugin.editParameter(kParamFollowTransport, plugin.loadParamValue(kParamFollowTransport) <= 0.5 ? 1.0 : 0.0);
    } else if (plugin.kind == ModuleKind::Recorder && within(y, g::kTailMinus.top, g::kTailMinus.bottom)) {
        const double seconds = plugin.loadParamValue(kParamMaxTail) * kTailScale;
        // The new tail stays in [1, 3600] s: 3 s minus 5 gives 1 s, 3598 s plus 5 gives 3600 s.
        if (within(x, g::kTailMinus.left, g::kTailMinus.right))
            plugin.editParameter(kParamMaxTail, std::max(seconds - kTailStep, 1.0) / kTailScale);
        else if (within(x, g::kTailPlus.left, g::kTailPlus.right))
            plugin.editParameter(kParamMaxTail, std::min(seconds + kTailStep, kTailScale) / kTailScale);
    }
}

void Editor::pressTransport()
{
    const bool player = plugin.kind == ModuleKind::Player;
    // A PLAYER can start only with a loaded clip (frames present); a RECORDER only with a prepared
    // destination that has not failed.
    const bool startable = player ? plugin.player.frameCount.load() != 0
                                  : plugin.recorder.ready.load() && !plugin.recorder.failed.load();
    if (!startable) {
        platform.showMessage(player ? texts::kChooseWavFirst : texts::kChooseDestinationFirst, texts::kBoxCaption,
                             MessageIcon::Information);
        return;
    }
    // The instance stops following the host transport and runs on its own.
    plugin.editParameter(kParamFollowTransport, 0.0);
    plugin.editParameter(kParamPlayRecord, 1.0);
}

void Editor::pressStripLayout(int32_t x, int32_t y)
{
    const int32_t steps = activeCount(plugin) - 1;
    const int32_t count = steps + 1;
    if (g::kStripCountMinus.contains(x, y)) {
        // The count never drops below 1: at count 1, steps is 0, max gives 1, and the new value is
        // 0 / 63 again. Plus caps steps at 63, a count of 64.
        plugin.editParameter(kParamActiveCount, (std::max(steps, 1) - 1) / kCountScale);
    } else if (g::kStripCountPlus.contains(x, y)) {
        plugin.editParameter(kParamActiveCount, std::min(steps + 1, 63) / kCountScale);
    } else if (g::kPreviousPage.contains(x, y)) {
        if (state.stripPage > 0)
            --state.stripPage;
    } else if (g::kNextPage.contains(x, y)) {
        // The last page index is steps / kStripsPerPage in whole numbers, so a count that exactly
        // fills its pages adds no empty page.
        if (state.stripPage < static_cast<uint32_t>(steps / g::kStripsPerPage))
            ++state.stripPage;
    } else {
        // Only the current page's slots are hit-tested, and the loop stops at the first slot past
        // the active count.
        for (int32_t slot = 0; slot < g::kStripsPerPage; ++slot) {
            const int32_t strip = static_cast<int32_t>(state.stripPage) * g::kStripsPerPage + slot;
            if (strip >= count)
                break;
            const int32_t stripX = g::stripX(slot);
            if (g::stripMute(stripX).contains(x, y)) {
                // Mute parameters are numbered consecutively from kParamStripMuteFirst, one per
                // strip.
                const uint32_t id = kParamStripMuteFirst + static_cast<uint32_t>(strip);
                plugin.editParameter(id, plugin.loadParamValue(id) <= 0.5 ? 1.0 : 0.0);
                return;
            }
            if (g::stripFaderArea(stripX).contains(x, y)) {
                startFaderDrag(strip, x, y, pressShift);
                return;
            }
        }
    }
}

void Editor::pressChannelLayout(int32_t x, int32_t y)
{
    // Only SUMMING, BREAKOUT and DISTRIBUTOR panels carry count buttons; a press beside them in
    // the same rows can still reach Gain.
    if (hasCountButtons(plugin.kind) && within(y, g::kChannelCountMinus.top, g::kChannelCountMinus.bottom)) {
        const int32_t steps = activeCount(plugin) - 1;
        if (within(x, g::kChannelCountMinus.left, g::kChannelCountMinus.right)) {
            plugin.editParameter(kParamActiveCount, (std::max(steps, 1) - 1) / kCountScale);
            return;
        }
        if (within(x, g::kChannelCountPlus.left, g::kChannelCountPlus.right)) {
            plugin.editParameter(kParamActiveCount, std::min(steps + 1, 63) / kCountScale);
            return;
        }
    }
    if (g::kGainArea.contains(x, y))
        startGainDrag(x, y, pressShift);
}

void Editor::startFaderDrag(int32_t strip, int32_t x, int32_t y, bool shift)
{
    // Any running gesture is closed first, so the host never sees two open gestures from this
    // editor.
    endDrag();
    state.dragFader = strip;
    state.dragStartPosition = state.dragLastPosition = y;
    state.dragFine = shift;
    const uint32_t id = kParamStripGainFirst + static_cast<uint32_t>(strip);
    const double value = plugin.loadParamValue(id);
    // Far from the knob the fader jumps to the press; near it, or with Shift,
    // the knob is grabbed where it is.
    if (!shift && std::abs(y - faderKnobY(value)) > g::kFaderGrabTolerance)
        state.dragStartValue = clamp01(1.0 - static_cast<double>(y - g::kFaderTopY) / g::kFaderTravel);
    else
        state.dragStartValue = value;
    // The gesture opens before onDrag sends its first changeInGesture.
    plugin.beginGesture(id);
    platform.captureMouse();
    // The press position equals dragStartPosition here, so this first step sends dragStartValue
    // itself: the jumped-to or grabbed value.
    onDrag(x, y, shift);
}

void Editor::startGainDrag(int32_t x, int32_t y, bool shift)
{
    endDrag();
    state.draggingGain = true;
    state.dragStartPosition = state.dragLastPosition = x;
    state.dragFine = shift;
    const double value = plugin.loadParamValue(kParamGain);
    // Gain runs left to right: at kGainKnobLeftX the jump value is 0, one full kGainTravel to the
    // right it is 1.
    if (!shift && std::abs(x - gainKnobX(value)) > g::kGainGrabTolerance)
        state.dragStartValue = clamp01(static_cast<double>(x - g::kGainKnobLeftX) / g::kGainTravel);
    else
        state.dragStartValue = value;
    plugin.beginGesture(kParamGain);
    platform.captureMouse();
    onDrag(x, y, shift);
}

void Editor::onDrag(int32_t x, int32_t y, bool shift)
{
    if (state.dragFader >= 0 || state.draggingGain) {
        const bool fader = state.dragFader >= 0;
        const uint32_t id = fader ? kParamStripGainFirst + static_cast<uint32_t>(state.dragFader) : kParamGain;
        const double position = fader ? y : x;
        // Re-anchoring at the current value and last position keeps the knob from jumping when the
        // rate changes mid-drag.
        if (shift != state.dragFine) {
            // Shift pressed or released mid-drag: from the last position on, at the other rate.
            state.dragStartValue = plugin.loadParamValue(id);
            state.dragStartPosition = state.dragLastPosition;
            state.dragFine = shift;
        }
        state.dragLastPosition = position;
        // The fader travel is negative because moving up raises the value: 10 pixels up adds 10 /
        // kFaderTravel, or a tenth of that with Shift.
        const double travel = fader ? -static_cast<double>(g::kFaderTravel) : static_cast<double>(g::kGainTravel);
        const double rate = state.dragFine ? kFineDrag : 1.0;
        plugin.changeInGesture(id, clamp01(state.dragStartValue + (position - state.dragStartPosition) / travel * rate));
    }
    platform.invalidate();
}

void Editor::endDrag()
{
    // Ends whichever gesture is open and resets both drag markers; with no drag running it only
    // resets them.
    if (state.dragFader >= 0)
        plugin.endGesture(kParamStripGainFirst + static_cast<uint32_t>(state.dragFader));
    else if (state.draggingGain)
        plugin.endGesture(kParamGain);
    state.dragFader = -1;
    state.draggingGain = false;
}

int64_t Editor::gainParameterAt(int32_t x, int32_t y)
{
    if (plugin.kind == ModuleKind::FaderBank) {
        // Only faders of active strips on the current page count; PLAYER and RECORDER panels have
        // no gain parameter.
        const int32_t count = activeCount(plugin);
        for (int32_t slot = 0; slot < g::kStripsPerPage; ++slot) {
            const int32_t strip = static_cast<int32_t>(state.stripPage) * g::kStripsPerPage + slot;
            if (strip < count && g::stripFaderArea(g::stripX(slot)).contains(x, y))
                return kParamStripGainFirst + static_cast<uint32_t>(strip);
        }
        return -1;
    }
    const bool channelLayout = plugin.kind != ModuleKind::Player && plugin.kind != ModuleKind::Recorder;
    return channelLayout && g::kGainArea.contains(x, y) ? static_cast<int64_t>(kParamGain) : -1;
}

void Editor::onDoubleClick(int32_t x, int32_t y)
{
    const int64_t id = gainParameterAt(x, y);
    if (id < 0) {
        // Called without Shift, so a double-click outside a gain control acts as a plain second
        // press.
        onMouseDown(x, y); // an ordinary second press
        return;
    }
    // The double-click's first press may have started a drag on the same control; its gesture is
    // closed before the reset to unity.
    endDrag();
    plugin.editParameter(static_cast<uint32_t>(id), kUnityGainNormalized);
    platform.invalidate();
}

void Editor::onWheel(int32_t x, int32_t y, double notches, bool shift)
{
    const int64_t id = gainParameterAt(x, y);
    // The wheel does nothing outside a gain control, during a drag, or with zero notches.
    if (id < 0 || state.dragFader >= 0 || state.draggingGain || !(notches != 0.0))
        return;
    // The gain laws are linear in dB: 102 dB over the normalized range.
    const double step = (shift ? 0.1 : 1.0) / kGainRangeDb;
    const double value = plugin.loadParamValue(static_cast<uint32_t>(id));
    plugin.editParameter(static_cast<uint32_t>(id), clamp01(value + notches * step));
    platform.invalidate();
}

bool Editor::chooseFile()
{
    const bool player = plugin.kind == ModuleKind::Player;
    // A RECORDER refuses a new destination while recording, before any chooser opens.
    if (plugin.kind == ModuleKind::Recorder && plugin.recorder.recording.load()) {
        platform.showMessage(texts::kStopBeforeNewDestination, texts::kRecorderCaption, MessageIcon::None);
        return false;
    }
    std::wstring path;
    if (!platform.chooseFilePath(player ? FileChooser::OpenExisting : FileChooser::SaveNew, path))
        return false;
    // A new take's name typed without the ending gets it: takes are .wav files.
    return takeChosenFile(player ? path : withWavExtension(path));
}

bool Editor::takeChosenFile(const std::wstring& path)
{
    // The host may have closed the editor while the dialog ran.
    if (!platform.windowAlive())
        return false;
    std::string error;
    if (applyFilePath(plugin, path, error))
        return true;
    platform.showMessage(error, displayName(plugin.kind), MessageIcon::Error);
    return false;
}

bool applyFilePath(UtilityPlugin& plugin, const std::wstring& path, std::string& error)
{
    try {
        if (plugin.kind == ModuleKind::Player) {
            if (plugin.player.playing.load()) {
                error = texts::kStopPlaybackFirst;
                return false;
            }
            // The stamp comes first: a file changed during the load is read again by a later restore.
            std::optional<FileStamp> stamp;
            try {
                stamp = fileStamp(path);
            } catch (const std::exception&) {
            }
            // A load failure throws to the outer handlers, so neither loaded-clip fields nor
            // filePath change.
            plugin.player.load(path);
            plugin.loadedClipPath = stamp ? path : std::wstring();
            plugin.loadedClipStamp = stamp.value_or(FileStamp{});
        } else if (plugin.kind == ModuleKind::Recorder) {
            if (plugin.recorder.recording.load()) {
                error = texts::kStopRecordingFirst;
                return false;
            }
            Steinberg::Vst::BusInfo info{};
            // The channel count comes from audio input bus 0; 0 when the bus info cannot be read.
            const uint32_t channels
                = plugin.getBusInfo(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, info) == Steinberg::kResultOk
                ? static_cast<uint32_t>(info.channelCount)
                : 0;
            // The sample rate is passed as a whole number, truncated toward zero.
            plugin.recorder.prepareDestination(path, channels, static_cast<uint32_t>(plugin.sampleRate));
            plugin.destinationChoice = path;
            // The take serial as it stands when the destination is chosen.
            plugin.seenTakeSerial = plugin.recorder.takeSerial.load();
            plugin.destinationRefusal.clear();
        } else {
            error = texts::kNoFileInterface;
            return false;
        }
        // Reached only by the two file modules after success, so filePath keeps its old value on
        // every failure.
        plugin.filePath = path;
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    } catch (...) {
        error = "Unknown error";
        return false;
    }
}

} // namespace korvalest::plugins
