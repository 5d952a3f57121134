#pragma once
// Recovery of a WAV file whose header counts fewer frames than it holds (a
// take left by a killed host or a power loss): the two size fields are
// rewritten in place to count every whole frame on disk. Nothing else of the
// file changes; it never grows or shrinks.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace korvalest::plugins {

// A file repair leaves alone, with the reason ("not a RIFF WAV file", ...).
struct WavRepairRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WavRepairResult {
    bool changed = false;
    std::string report; // what was changed, or why nothing needed to be
};

// Throws WavRepairRefusal, or a file-system error when the file cannot be read or written.
WavRepairResult repairWavFile(const std::filesystem::path& path);

} // namespace korvalest::plugins
