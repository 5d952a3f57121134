#pragma once
// The view's own state: the FADER BANK page, the drag in progress and the
// meters' ballistics. Closing the editor drops it.

#include <cstdint>

#include "free_space.h"
#include "live_meters.h"

namespace korvalest::plugins {

struct EditorState {
    uint32_t stripPage = 0;   // eight strips a page
    int32_t dragFader = -1;   // strip being dragged, -1 for none
    bool draggingGain = false;
    double dragStartValue = 0.0;
    double dragStartPosition = 0.0; // y for a fader, x for Gain
    double dragLastPosition = 0.0;
    bool dragFine = false;          // Shift held: a tenth of the travel
    LiveMeters meters;
    // RECORDER: the destination volume's free space, asked at most once a second.
    FreeSpace freeSpace;
    double freeSpaceAskedAt = -1.0;
    // PLAYER: the playhead's column as last painted, -1 for none.
    int32_t paintedPlayheadX = -1;
};

} // namespace korvalest::plugins
