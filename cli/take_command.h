#pragma once
// korvalest-host take: the road of one take through the real modules. A PLAYER
// plays a WAV file against a running host transport and drives a RECORDER
// through its audio and sync outputs; the take is finalized and reported.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace korvalest::plugins::cli {

struct TakeOptions {
    std::string input;                             // UTF-8; empty: the embedded test signal
    std::string destination = "korvalest-take.wav"; // UTF-8
    std::filesystem::path bundles;                 // folder of the .vst3 bundles
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSilenceSeconds = 0.5;
    double maxTailSeconds = 30.0;
    int64_t position = 0; // the host's project time where its transport starts
    bool realtime = false; // paced to the clock, processMode realtime; otherwise offline
    bool wide = false;     // 64-bit processing
};

// Parses the arguments after "take"; throws std::invalid_argument with a reason.
TakeOptions parseTakeOptions(const std::vector<std::string>& args, const std::filesystem::path& defaultBundles);

// Records one take and prints its file, frame count and the clip's frames in
// it. Throws with a one-line reason.
void runTake(const TakeOptions& options, std::ostream& out);

extern const char* const kTakeUsage;

} // namespace korvalest::plugins::cli
