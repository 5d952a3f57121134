/*
 * Fixed RGB colours, one constant per role, read by the panel drawing code; changing a constant
 * recolours every element drawn with that role.
 */
#pragma once
// The panel's colours.

#include "canvas.h"

namespace korvalest::plugins::palette {

inline constexpr Colour kPanelBackground{18, 30, 36};
inline constexpr Colour kHeaderBand{33, 49, 57};
inline constexpr Colour kHeaderRule{76, 97, 103};
inline constexpr Colour kPrimaryText{237, 241, 235};
inline constexpr Colour kSecondaryText{151, 174, 185};
inline constexpr Colour kAccent{132, 203, 191};
inline constexpr Colour kStripBackground{33, 47, 55};
inline constexpr Colour kTickMark{76, 95, 102};
inline constexpr Colour kFaderTrack{5, 12, 17};
inline constexpr Colour kSliderTrack{6, 12, 17};
// Also the fill that erases the old playhead before the waveform's own columns are redrawn over
// it, so the erased strip blends in only while the box uses this same colour.
inline constexpr Colour kWaveformBackground{10, 23, 30};
inline constexpr Colour kButtonIdleFill{48, 64, 72};
inline constexpr Colour kButtonActiveFill{169, 131, 81};
inline constexpr Colour kButtonTopEdge{111, 133, 140};
inline constexpr Colour kButtonLeftEdge{81, 100, 110};
inline constexpr Colour kButtonBottomEdge{10, 18, 24};
// Caption colour on an active button, dark so it reads against kButtonActiveFill.
inline constexpr Colour kActiveCaption{10, 20, 23};
inline constexpr Colour kKnobTopHighlight{237, 242, 241};
inline constexpr Colour kKnobBottomShadow{57, 76, 87};
inline constexpr Colour kKnobCentreLine{40, 59, 67};
inline constexpr Colour kMeterBackground{6, 12, 17};
inline constexpr Colour kMeterLow{104, 190, 150};
inline constexpr Colour kMeterWarm{221, 186, 96};
inline constexpr Colour kMeterHot{230, 110, 84};
inline constexpr Colour kMeterTick{18, 30, 36};
inline constexpr Colour kMeterHold{237, 241, 235};
// Also the lit recording indicator and the free-space line once under ten minutes of recording
// remain.
inline constexpr Colour kClipLit{236, 64, 52};

} // namespace korvalest::plugins::palette
