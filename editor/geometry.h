#pragma once
// Sizes and rectangles of the panel: the painter draws them and the mouse
// handler tests presses against the same values.

#include <cstdint>

#include "canvas.h"

namespace korvalest::plugins::geometry {

inline constexpr int32_t kEditorWidth = 960;
inline constexpr int32_t kEditorHeight = 580;

// Pixels for the whole normalized range of a strip fader (upwards) and of Gain (rightwards).
inline constexpr int32_t kFaderTravel = 187;
inline constexpr int32_t kGainTravel = 863;
inline constexpr int32_t kFaderGrabTolerance = 24;
inline constexpr int32_t kGainGrabTolerance = 22;

// Common frame.
inline constexpr Rect kPanel{0, 0, kEditorWidth, kEditorHeight};
inline constexpr Rect kHeader{0, 0, kEditorWidth, 88};
inline constexpr Rect kTitle{26, 13, 820, 46};
inline constexpr Rect kSubtitle{28, 49, 890, 75};
inline constexpr int32_t kHeaderRuleY = 87;

// Channel layout.
inline constexpr Rect kDescription{28, 112, 920, 190};
inline constexpr Rect kChannelCountMinus{29, 222, 98, 266};
inline constexpr Rect kChannelCountPlus{112, 222, 181, 266};
inline constexpr Rect kChannelCountText{207, 222, 890, 266};
inline constexpr Rect kGainCaption{30, 320, 920, 355};
inline constexpr Rect kGainTrack{37, 397, 900, 406};
inline constexpr int32_t kGainKnobLeftX = 37; // knob centre at normalized 0
inline constexpr int32_t kGainKnobTop = 375;
inline constexpr int32_t kGainKnobBottom = 430;
inline constexpr int32_t kGainKnobHalfWidth = 20;
inline constexpr Rect kGainValue{31, 448, 919, 491};
inline constexpr Rect kChannelFooter{30, 517, 920, 563};
inline constexpr Rect kGainArea{17, 365, 924, 440};
// Meters right of the gain value (what leaves the kind) and, for the
// DISTRIBUTOR, right of the count (its input).
inline constexpr Rect kOutputMeters{440, 452, 900, 488};
inline constexpr Rect kInputMeters{600, 226, 900, 262};

// Strip layout.
inline constexpr Rect kStripHeading{24, 99, 515, 130};
inline constexpr Rect kStripCountMinus{650, 101, 694, 135};
inline constexpr Rect kStripCountPlus{700, 101, 744, 135};
inline constexpr Rect kStripCountText{756, 101, 930, 135};
inline constexpr Rect kPreviousPage{28, 525, 85, 560};
inline constexpr Rect kNextPage{91, 525, 148, 560};
inline constexpr Rect kStripFooter{169, 525, 920, 560};
inline constexpr int32_t kStripsPerPage = 8;
inline constexpr int32_t kFaderTopY = 258; // knob centre at normalized 1

// Reference x of strip slot i.
constexpr int32_t stripX(int32_t slot) { return 114 + 115 * slot; }
constexpr Rect stripBody(int32_t x) { return {x - 88, 154, x + 14, 512}; }
constexpr Rect stripName(int32_t x) { return {x - 84, 158, x + 10, 181}; }
constexpr Rect stripBusFormat(int32_t x) { return {x - 84, 181, x + 10, 201}; }
constexpr Rect stripMute(int32_t x) { return {x - 76, 204, x, 235}; }
constexpr Rect stripFaderTrack(int32_t x) { return {x - 41, 258, x - 33, 445}; }
constexpr Rect stripFaderArea(int32_t x) { return {x - 71, 240, x - 1, 463}; }
constexpr Rect stripGainValue(int32_t x) { return {x - 84, 461, x + 10, 491}; }
constexpr Rect faderKnob(int32_t x, int32_t y) { return {x - 56, y - 22, x - 17, y + 22}; }
// The strip's meter and its clip indicator, in the body's free column right
// of the fader knob and clear of the fader's hit area.
constexpr Rect stripMeter(int32_t x) { return {x, 258, x + 10, 445}; }
constexpr Rect stripMeterClip(int32_t x) { return {x, 244, x + 10, 254}; }

// File layout.
inline constexpr Rect kFileButton{28, 112, 206, 155};
inline constexpr Rect kTransportButton{222, 112, 349, 155};
inline constexpr Rect kStopButton{362, 112, 480, 155};
inline constexpr Rect kFollowButton{498, 112, 770, 155};
inline constexpr Rect kStatusLine{28, 169, 929, 218};
inline constexpr Rect kWaveformBox{28, 230, 930, 450};
inline constexpr int32_t kWaveformFirstX = 30;
inline constexpr int32_t kWaveformColumns = 898;
inline constexpr int32_t kWaveformCentreY = 340;
inline constexpr int32_t kWaveformHalfHeight = 95;
inline constexpr Rect kFileInformation{36, 461, 911, 492};
inline constexpr Rect kWaveformPlaceholder{40, 300, 920, 375};
inline constexpr Rect kFileFooter{28, 523, 930, 563};
inline constexpr Rect kRecorderHeading{30, 244, 916, 304};
inline constexpr Rect kRecorderExplanation{30, 324, 916, 392};
inline constexpr Rect kTailMinus{30, 421, 168, 460};
inline constexpr Rect kTailPlus{181, 421, 319, 460};
inline constexpr Rect kMaximumTail{341, 421, 922, 460};
// Meters at the right end of the PLAYER's file information row, and in the
// RECORDER's free band between the tail row and the footer.
inline constexpr Rect kPlayerMeters{700, 465, 911, 489};
inline constexpr Rect kRecorderMeters{480, 466, 930, 516};
// The PLAYER's position, length and state, in the file information row
// between its text and the meters.
inline constexpr Rect kPlayerPosition{420, 461, 690, 492};
// The RECORDER's take: indicator and take line, then the free space, left
// of its meters.
inline constexpr Rect kTakeIndicator{30, 471, 42, 483};
inline constexpr Rect kTakeLine{48, 466, 470, 488};
inline constexpr Rect kFreeSpaceLine{30, 492, 470, 514};

} // namespace korvalest::plugins::geometry
