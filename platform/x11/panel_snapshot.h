#pragma once
// Pictures of a panel without a window: the panel a freshly opened editor
// shows, painted through the cairo canvas into an image and saved as PNG.

#include <string>

namespace korvalest::plugins {

class UtilityPlugin;
struct EditorState;

// The panel at scale (1 to 4): an image of 960 x 580 times scale, rounded.
// False with a one-line reason when the picture cannot be made or written.
bool writePanelSnapshot(UtilityPlugin& plugin, const std::string& pngPath, std::string& error, double scale = 1.0);
// The same as a view in the given state shows it (its page, its meters).
bool writePanelSnapshot(UtilityPlugin& plugin, EditorState& state, const std::string& pngPath, std::string& error,
                        double scale = 1.0);

} // namespace korvalest::plugins
