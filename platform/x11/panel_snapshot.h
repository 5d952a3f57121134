#pragma once
// Pictures of a panel without a window: the panel a freshly opened editor
// shows, painted through the cairo canvas into an image and saved as PNG.

#include <string>

namespace korvalest::plugins {

class UtilityPlugin;

// False with a one-line reason when the picture cannot be made or written.
bool writePanelSnapshot(UtilityPlugin& plugin, const std::string& pngPath, std::string& error);

} // namespace korvalest::plugins
