#pragma once
// Buttons and knobs, drawn with the canvas primitives.

#include <string_view>

#include "canvas.h"

namespace korvalest::plugins {

void drawButton(Canvas& canvas, const Rect& box, std::string_view caption, bool active);
void drawKnob(Canvas& canvas, const Rect& box);

} // namespace korvalest::plugins
