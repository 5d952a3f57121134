#pragma once
// Without zenity the editor has no dialogs: a box drawn over the panel says
// what to install and carries the message that had no box of its own.

#include <string>

#include "canvas.h"

namespace korvalest::plugins {

struct PanelNotice {
    std::string caption;
    std::string text;
};

inline constexpr char kChooserNeedsZenity[] = "Choosing a WAV file needs zenity, which is not installed.";
inline constexpr char kInstallZenity[]
    = "Install the zenity package (sudo apt-get install zenity) for file dialogs and message boxes. "
      "Click to close.";

// The box's area; a click anywhere closes it.
inline constexpr Rect kNoticeBox{180, 160, 780, 420};

void drawNotice(Canvas& canvas, const PanelNotice& notice);

} // namespace korvalest::plugins
