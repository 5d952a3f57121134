/*
 * Builds and reads the RIFF headers of 32-bit float WAV files. writeWavHeader writes the 44-byte
 * plain header, and writeTakeHeader writes the larger fixed-size header with a "bext" chunk before
 * "data". Both seek to offset 0 and overwrite, and their size does not depend on dataBytes, so a
 * header can be rewritten with a new size without moving the samples. stampOriginationNow and
 * newOriginatorReference fill BroadcastInfo fields. readBroadcastInfo walks a file's chunks and
 * decodes "bext" at the same offsets writeTakeHeader uses.
 */
#include "audiofile/take_header.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

#include "audiofile/native_path.h"

namespace korvalest::plugins {
namespace {

// Little-endian, low byte first; each put advances p past what it wrote.
void put16(uint8_t*& p, uint32_t v) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t*& p, uint32_t v) {
    for (int k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(v >> (8 * k));
}
// Writes exactly four bytes and never a terminator.
void putTag(uint8_t*& p, const char* tag) {
    for (int k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(tag[k]);
}
// A fixed-size text field: the text, cut to the field, then zeros.
void putText(uint8_t*& p, const std::string& text, size_t field) {
    // A text as long as its field is stored with no zero after it. getText stops at the field's
    // end, so it reads such a text back whole.
    const size_t n = std::min(text.size(), field);
    std::memcpy(p, text.data(), n);
    std::memset(p + n, 0, field - n);
    p += field;
}
std::string getText(const uint8_t* p, size_t field) {
    size_t n = 0;
    while (n < field && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The reentrant forms fill a local std::tm instead of returning shared storage.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

// The "fmt " chunk of interleaved 32-bit float samples.
void putFloatFormat(uint8_t*& p, uint32_t channels, uint32_t sampleRate) {
    putTag(p, "fmt ");
    // The 16-byte body uses format tag 3, which is IEEE float. For 2 channels at 48000 Hz, the
    // byte rate is 2 * 48000 * 4 = 384000 and the block align is 8.
    put32(p, 16);
    put16(p, 3);
    put16(p, channels);
    put32(p, sampleRate);
    put32(p, channels * sampleRate * 4);
    put16(p, channels * 4);
    put16(p, 32);
}

} // namespace

bool writeWavHeader(std::FILE* stream, uint32_t channels, uint32_t sampleRate, uint32_t dataBytes) {
    uint8_t header[44];
    uint8_t* p = header;
    putTag(p, "RIFF");
    // The RIFF size counts everything after its own field: "WAVE" (4) plus the fmt chunk (24) plus
    // the data chunk header (8), which is 36 bytes plus the data.
    put32(p, dataBytes + 36);
    putTag(p, "WAVE");
    putFloatFormat(p, channels, sampleRate);
    putTag(p, "data");
    put32(p, dataBytes);
    // Seeking to 0 first lets the call replace a header written earlier. The ferror test also
    // reports an error left on the stream by earlier writes.
    if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
    return std::fwrite(header, 1, sizeof header, stream) == sizeof header && !std::ferror(stream);
}

bool writeTakeHeader(std::FILE* stream, uint32_t channels, uint32_t sampleRate, uint32_t dataBytes,
                     const BroadcastInfo& info) {
    uint8_t header[kTakeHeaderBytes];
    uint8_t* p = header;
    putTag(p, "RIFF");
    // kTakeHeaderBytes is 12 + 24 + 8 + 602 + 8 = 654, so 646 is added to dataBytes. This stays
    // within 32 bits only while dataBytes is at most kTakeMaxDataBytes.
    put32(p, dataBytes + static_cast<uint32_t>(kTakeHeaderBytes - 8));
    putTag(p, "WAVE");
    putFloatFormat(p, channels, sampleRate);
    putTag(p, "bext");
    // The 602 body bytes are the texts (256 + 32 + 32 + 10 + 8 = 338), the time reference (8) and
    // the version (2), then a 64-byte UMID and 190 reserved bytes.
    put32(p, kBextBodyBytes);
    putText(p, info.description, 256);
    putText(p, info.originator, 32);
    putText(p, info.originatorReference, 32);
    putText(p, info.originationDate, 10);
    putText(p, info.originationTime, 8);
    // The 64-bit time reference is stored as its low word and then its high word.
    put32(p, static_cast<uint32_t>(info.timeReference));
    put32(p, static_cast<uint32_t>(info.timeReference >> 32));
    put16(p, info.version);
    std::memset(p, 0, 64 + 190); // no UMID; reserved
    p += 64 + 190;
    putTag(p, "data");
    put32(p, dataBytes);
    if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
    return std::fwrite(header, 1, sizeof header, stream) == sizeof header && !std::ferror(stream);
}

void stampOriginationNow(BroadcastInfo& info) {
    const std::tm t = localNow();
    char date[48];
    char time[48];
    // The year is taken modulo 10000 so that the date keeps four digits and fills exactly the
    // 10-byte field. The 48-byte buffers leave room for any int the fields hold.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    info.originationDate = date;
    info.originationTime = time;
}

std::string newOriginatorReference() {
    // Random bits where the system has them, mixed with the clock and a
    // counter so that two takes of one process never share a reference.
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bits ^= static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    // Each call takes its own counter value, so two calls within one clock tick still mix in
    // different inputs.
    bits += counter.fetch_add(1) * 0xBF58476D1CE4E5B9ull;
    // std::random_device may throw where the system has no source, and the catch handles that.
    try {
        std::random_device device;
        bits ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No random device: the clock and the counter alone.
    }
    bits ^= bits >> 31;
    bits *= 0x94D049BB133111EBull;
    bits ^= bits >> 29;
    const std::tm t = localNow();
    char text[96];
    // "KRV" plus six time digits plus sixteen hex digits make 25 characters, which fit the 32-byte
    // originatorReference field.
    std::snprintf(text, sizeof text, "KRV%02d%02d%02d%016llX", t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<unsigned long long>(bits));
    return text;
}

std::optional<BroadcastInfo> readBroadcastInfo(const std::wstring& path) {
    ReadOnlyFile file(nativePath(path));
    if (!file.isOpen()) return std::nullopt;
    uint8_t head[12];
    if (file.readAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The walk starts after the 12-byte RIFF header. It ends by finding "bext" or by a short read
    // past the last chunk, which gives nullopt.
    for (uint64_t p = 12;;) {
        uint8_t chunk[8];
        if (file.readAt(p, chunk, 8) != 8) return std::nullopt;
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "bext", 4) == 0) {
            // A body shorter than 602 bytes cannot hold the version 1 fields read below.
            if (size < kBextBodyBytes) return std::nullopt;
            uint8_t b[kBextBodyBytes];
            if (file.readAt(p + 8, b, sizeof b) != sizeof b) return std::nullopt;
            BroadcastInfo info;
            info.description = getText(b, 256);
            info.originator = getText(b + 256, 32);
            info.originatorReference = getText(b + 288, 32);
            info.originationDate = getText(b + 320, 10);
            info.originationTime = getText(b + 330, 8);
            // The offsets follow the write order: 256, 288, 320, 330, then the time reference at
            // 338 and 342 and the version at 346.
            info.timeReference = le32(b + 338) | (static_cast<uint64_t>(le32(b + 342)) << 32);
            info.version = static_cast<uint16_t>(b[346] | (b[347] << 8));
            return info;
        }
        // Odd-sized chunk bodies are followed by a pad byte, so a 5-byte chunk advances p by 8 + 5
        // + 1 = 14.
        p += 8 + static_cast<uint64_t>(size) + (size & 1u);
    }
}

} // namespace korvalest::plugins
