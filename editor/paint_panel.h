#pragma once
// Draws the whole 960 x 580 panel of one plug-in.

#include "canvas.h"
#include "editor_state.h"

namespace korvalest::plugins {

class UtilityPlugin;

// Reads everything from the plug-in at call time; changes nothing but may
// lower state.stripPage when the strip count has shrunk below the page shown.
void paintPanel(Canvas& canvas, UtilityPlugin& plugin, EditorState& state);
// All of it but the live elements, which lie in space it leaves free.
void paintStaticPanel(Canvas& canvas, UtilityPlugin& plugin, EditorState& state);
// The live elements (meters, the file kinds' take display and playhead), each
// over its own background; overPreviousPaint: the playhead of the last paint
// is still there to be taken away.
void paintLivePanel(Canvas& canvas, UtilityPlugin& plugin, EditorState& state, bool overPreviousPaint);

// Shared with the mouse handler.
int32_t activeCount(const UtilityPlugin& plugin); // 1 to 64 from parameter 0
int32_t gainKnobX(double normalized);
int32_t faderKnobY(double normalized);

} // namespace korvalest::plugins
