#pragma once
// The embedded default clip of `korvalest-host take`: a short stereo test
// signal at 44.1 kHz, so that a 48 kHz host runs the player's interpolation.

#include <filesystem>

namespace korvalest::plugins::cli {

constexpr unsigned kTestSignalRate = 44100;
constexpr unsigned kTestSignalFrames = 3 * kTestSignalRate;

// Writes the signal as a 32-bit float WAV file; throws with a one-line reason.
void writeTestSignal(const std::filesystem::path& file);

} // namespace korvalest::plugins::cli
