#pragma once
// The platform-independent part of one editor view: painting, the mouse and
// the file commands. A platform's view owns one and feeds it its window's
// events; all calls run on the window's thread.

#include <string>
#include <vector>

#include "canvas.h"
#include "editor_platform.h"
#include "editor_state.h"
#include "take_display.h"

namespace korvalest::plugins {

class UtilityPlugin;

class Editor {
public:
    Editor(UtilityPlugin& plugin, EditorPlatform& platform) : plugin(plugin), platform(platform) {}

    void paint(Canvas& canvas);

    // The refresh timer, about 30 times a second: moves the meters on to
    // `now` (seconds, steady clock). Live means only the live elements
    // changed; Full means something else on the panel did too.
    enum class Refresh { Idle, Live, Full };
    Refresh tick(double now);
    // The live elements only, over their own backgrounds, and the panel
    // area that holds them all (empty when the panel has none).
    void paintLive(Canvas& canvas);
    Rect liveBounds();
    // The live elements' areas one by one (each meter, the take display),
    // for copying no more of the image than they cover.
    std::vector<Rect> liveAreas();

    // Left-button press: hit tests, actions, then a repaint request. May run
    // modal dialogs; the platform keeps the view alive across them. With
    // Shift a fader or Gain is grabbed where it is, for a fine drag.
    void onMouseDown(int32_t x, int32_t y, bool shift = false);
    // A mouse move with the left button down (coordinates may lie outside the
    // window while it has the capture); Shift makes it ten times finer. A
    // drag is one gesture for the host, from the press to endDrag.
    void onDrag(int32_t x, int32_t y, bool shift = false);
    void endDrag();
    // The second press of a double-click: a fader or Gain back to 0 dB.
    void onDoubleClick(int32_t x, int32_t y);
    // Wheel notches (positive away from the user) over a fader or Gain: 1 dB
    // a notch, 0.1 dB with Shift.
    void onWheel(int32_t x, int32_t y, double notches, bool shift);

    // The file button: true when a file was taken.
    bool chooseFile();
    // The rest of the file button once a path is chosen: loads or prepares
    // it, or shows the error box. A platform whose chooser does not block
    // calls it when the chooser closes with a path.
    bool takeChosenFile(const std::wstring& path);

    EditorState state;

private:
    void pressFileLayout(int32_t x, int32_t y);
    void pressStripLayout(int32_t x, int32_t y);
    void pressChannelLayout(int32_t x, int32_t y);
    void pressTransport();
    void startFaderDrag(int32_t strip, int32_t x, int32_t y, bool shift);
    void startGainDrag(int32_t x, int32_t y, bool shift);
    // The gain parameter under (x, y): a visible strip's fader, or Gain; -1 for none.
    int64_t gainParameterAt(int32_t x, int32_t y);

    // A digest of everything but the live elements that the panel shows.
    uint64_t panelDigest();

    UtilityPlugin& plugin;
    EditorPlatform& platform;
    uint64_t lastDigest = 0;
    bool pressShift = false;
    static constexpr double kFullRefreshSeconds = 0.1;
    static constexpr double kFreeSpaceSeconds = 1.0;
    double lastFullRefresh = -1.0;
    double lastDigestCheck = -1.0;
    TakeDisplay shownTake;
};

// Loads (PLAYER) or prepares (RECORDER) the file; on success the plug-in's
// filePath becomes path. False with error set otherwise, and filePath is kept.
bool applyFilePath(UtilityPlugin& plugin, const std::wstring& path, std::string& error);

} // namespace korvalest::plugins
