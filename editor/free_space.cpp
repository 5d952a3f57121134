/*
 * Asks the operating system how many bytes are free on the volume of the folder holding a file,
 * and turns that into text with an estimate of how long a recording still fits. freeSpaceText
 * builds on recordingSecondsIn, which counts four bytes per sample per channel. Any failure to ask
 * yields a FreeSpace whose known flag is false, which the text reports as unknown.
 */
#include "free_space.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "audiofile/native_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace korvalest::plugins {

FreeSpace freeSpaceOf(const std::wstring& path)
{
    // No path means no folder to ask about, so the space is reported as unknown.
    if (path.empty())
        return {};
    std::filesystem::path folder = nativePath(path).parent_path();
    // A bare file name has no parent folder; "." asks about the current directory instead.
    if (folder.empty())
        folder = ".";
#ifdef _WIN32
    ULARGE_INTEGER available{}, total{};
    // A volume that reports zero total bytes is treated as unable to report.
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, &total, nullptr) || total.QuadPart == 0)
        return {};
    // available counts only the bytes this user may use, which can be less than the volume's free
    // bytes.
    return {available.QuadPart, true};
#else
    struct statvfs volume {};
    // A volume without blocks (proc, sys and the like) has no space to tell of.
    if (statvfs(folder.c_str(), &volume) != 0 || volume.f_blocks == 0)
        return {};
    // Blocks available to unprivileged users times the fragment size gives bytes.
    return {static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize, true};
#endif
}

double recordingSecondsIn(uint64_t bytes, uint32_t channels, uint32_t sampleRate)
{
    if (channels == 0 || sampleRate == 0)
        return 0.0;
    // Four bytes per sample: two channels at 48000 Hz use 384000 bytes a second, so 41e9 bytes
    // last about 106771 seconds.
    return static_cast<double>(bytes) / (4.0 * channels * sampleRate);
}

std::string freeSpaceText(const FreeSpace& space, uint32_t channels, uint32_t sampleRate)
{
    if (!space.known)
        return "free space unknown";
    char size[32];
    const double gb = static_cast<double>(space.bytes) / 1e9;
    // Decimal units, always rounded down: 9.97e9 bytes reads "9.9 GB", 5e8 bytes "500 MB", 41.6e9
    // bytes "41 GB".
    if (gb >= 10.0)
        std::snprintf(size, sizeof size, "%.0f GB", std::floor(gb));
    else if (gb >= 1.0)
        std::snprintf(size, sizeof size, "%.1f GB", std::floor(gb * 10.0) / 10.0);
    else
        std::snprintf(size, sizeof size, "%.0f MB", std::floor(static_cast<double>(space.bytes) / 1e6));
    std::string text = std::string(size) + " free";
    if (channels == 0 || sampleRate == 0)
        return text;
    // Minutes are floored: 41e9 bytes at two channels and 48000 Hz are 1779 minutes, shown as ",
    // about 29 h 39 min".
    const auto minutes = static_cast<uint64_t>(recordingSecondsIn(space.bytes, channels, sampleRate) / 60.0);
    char left[48];
    if (minutes >= 60)
        std::snprintf(left, sizeof left, ", about %llu h %llu min", static_cast<unsigned long long>(minutes / 60),
                      static_cast<unsigned long long>(minutes % 60));
    else if (minutes >= 1)
        std::snprintf(left, sizeof left, ", about %llu min", static_cast<unsigned long long>(minutes));
    else
        std::snprintf(left, sizeof left, ", less than a minute");
    return text + left;
}

} // namespace korvalest::plugins
