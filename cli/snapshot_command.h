#pragma once
// korvalest-host snapshot: a PNG picture of the editor panel of a fresh
// instance, painted through the Linux editor's cairo canvas; no display needed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvalest::plugins::cli {

inline constexpr char kSnapshotUsage[]
    = "usage: korvalest-host snapshot --kind K --out FILE.png [--state FILE.json] [--wav FILE.wav] [--scale F]\n"
      "                                [--levels DB,DB,...] [--take FILE.wav]\n"
      "       K: 1 to 8, or input, output, summing, breakout, player, recorder, fader-bank, distributor\n"
      "       F: the display scale, 1 to 4 (default 1): the picture is 960 x 580 times F, rounded\n"
      "       DB: the level of each meter shown, in dBFS, -60 to 0 (the last one repeats for the rest)\n"
      "       --take: RECORDER only: records 12.3 s of a stereo tone into the new FILE.wav and shows\n"
      "       the panel mid-take\n";

struct SnapshotOptions {
    int kind = 0;
    std::filesystem::path out;
    std::optional<std::filesystem::path> state; // a saved state document, applied first
    std::optional<std::filesystem::path> wav;   // PLAYER only: the clip to show
    double scale = 1.0;
    std::vector<double> levels; // meter levels in dBFS, in the order the panel shows its meters
    std::optional<std::filesystem::path> take; // RECORDER only: a take recorded before the picture
};

// Throws std::invalid_argument for a malformed command line.
SnapshotOptions parseSnapshotOptions(const std::vector<std::string>& arguments);

// Throws std::runtime_error with a one-line reason.
void runSnapshot(const SnapshotOptions& options);

} // namespace korvalest::plugins::cli
