#pragma once
// Free space on the volume a recording goes to, asked of the operating system
// (statvfs, GetDiskFreeSpaceExW), and how long a recording it leaves.

#include <cstdint>
#include <string>

namespace korvalest::plugins {

struct FreeSpace {
    uint64_t bytes = 0;
    bool known = false; // false when the volume cannot report it
};

// The space free to this user on the volume of the folder that holds `path`.
// Blocks for as long as the file system takes to answer: never on the audio thread.
FreeSpace freeSpaceOf(const std::wstring& path);

// Seconds of 32-bit float recording at this channel count and rate.
double recordingSecondsIn(uint64_t bytes, uint32_t channels, uint32_t sampleRate);

// "41 GB free, about 9 h 20 min", or "free space unknown".
std::string freeSpaceText(const FreeSpace& space, uint32_t channels, uint32_t sampleRate);

} // namespace korvalest::plugins
