#pragma once
// The header of every take file: a plain 32-bit float WAV header with a
// Broadcast WAV "bext" chunk between the format and the data, so that hosts
// can put the take back where it was recorded. Its size never changes, so the
// samples always start at kTakeHeaderBytes.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace korvalest::plugins {

inline constexpr uint32_t kBextBodyBytes = 602; // version 1, no coding history
inline constexpr uint64_t kTakeHeaderBytes = 12 + 24 + 8 + kBextBodyBytes + 8;
// Keeps the RIFF size (data bytes + the header after "RIFF" and its size) within 32 bits.
inline constexpr uint64_t kTakeMaxDataBytes = 0xFFFFFFFFu - (kTakeHeaderBytes - 8);
inline constexpr char kTakeOriginator[] = "KORVALEST RECORDER";

// What the bext chunk says; texts longer than their fields are cut.
struct BroadcastInfo {
    std::string description;         // 256 bytes
    std::string originator;          // 32 bytes
    std::string originatorReference; // 32 bytes
    std::string originationDate;     // "yyyy-mm-dd"
    std::string originationTime;     // "hh:mm:ss"
    uint64_t timeReference = 0;      // samples since midnight of the timeline, here its position
    uint16_t version = 1;
};

// Writes the 44-byte header of a plain float WAV (no bext) at offset 0; false
// on a stream error.
bool writeWavHeader(std::FILE* stream, uint32_t channels, uint32_t sampleRate, uint32_t dataBytes);

// Writes the whole header at offset 0; false on a stream error.
bool writeTakeHeader(std::FILE* stream, uint32_t channels, uint32_t sampleRate, uint32_t dataBytes,
                     const BroadcastInfo& info);

// The local date and time now, as the bext chunk writes them.
void stampOriginationNow(BroadcastInfo& info);
// A reference no other take shares: time of day, then 64 random bits in hex.
std::string newOriginatorReference();

// The bext chunk of a RIFF WAV file, if it has one (for tools and tests).
std::optional<BroadcastInfo> readBroadcastInfo(const std::wstring& path);

} // namespace korvalest::plugins
