#pragma once
// The file kinds' live texts: the RECORDER's take (recording indicator,
// elapsed time, file, dropped frames, free space) and the PLAYER's position,
// length, state and playhead.

#include <cstdint>
#include <string>

#include "canvas.h"
#include "free_space.h"

namespace korvalest::plugins {

class UtilityPlugin;

// h:mm:ss.t of frames at rate (tenths truncated).
std::string elapsedText(uint64_t frames, uint32_t sampleRate);
// m:ss.mmm of frames at rate (milliseconds truncated).
std::string positionText(uint64_t frames, uint32_t sampleRate);

struct TakeDisplay {
    bool recording = false;
    std::string take;  // RECORDER: "REC  0:01:23.4  song.wav", dropped frames after it
    std::string space; // RECORDER: free space, or empty without a destination
    bool lowOnSpace = false; // under ten minutes of recording left
    std::string position; // PLAYER: "0:01.234 / 0:10.000  Playing", empty without a clip
    int32_t playheadX = -1; // PLAYER: the playhead's column, -1 for none
    bool operator==(const TakeDisplay&) const = default;
};

TakeDisplay takeDisplayOf(const UtilityPlugin& plugin, const FreeSpace& space);

// The live texts over their own backgrounds; the PLAYER's playhead, and the
// waveform again where the playhead was (oldPlayheadX, -1 for none).
void paintTakeDisplay(Canvas& canvas, UtilityPlugin& plugin, const TakeDisplay& display, int32_t oldPlayheadX);

// The status line's warning when under ten minutes of recording are left.
std::string lowSpaceWarning(const UtilityPlugin& plugin, const FreeSpace& space);

// The area the take display paints in; empty for other kinds.
Rect takeDisplayBounds(const UtilityPlugin& plugin);

} // namespace korvalest::plugins
