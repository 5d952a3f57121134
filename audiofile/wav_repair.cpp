/*
 * Repairs, in place, a WAV file whose data-chunk size counts fewer bytes than the file holds.
 * WavFile opens the file for reading and writing, records its size once, and offers bounds-checked
 * reads and little-endian 32-bit writes. repairWavFile walks the chunks from offset 12 to the data
 * chunk, taking the block align from a fmt chunk on the way. It then decides whether the counted
 * data is already whole; if not, it rewrites the data size, then the RIFF size, and flushes. Every
 * refusal is thrown before the first write.
 */
#include "audiofile/wav_repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

namespace korvalest::plugins {
namespace {

// Little-endian: bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Requires four printable ASCII bytes, so sample data or zero padding is not taken for a chunk
// header.
bool isChunkId(const uint8_t* id) {
    for (int k = 0; k < 4; ++k)
        if (id[k] < 0x20 || id[k] > 0x7E) return false;
    return true;
}

class WavFile {
public:
    explicit WavFile(const std::filesystem::path& path) : path_(path), stream_(path, std::ios::in | std::ios::out | std::ios::binary) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) throw WavRepairRefusal("no such file; nothing changed");
        if (!stream_) throw WavRepairRefusal("cannot open it for writing; nothing changed");
        // Every bound below is checked against this size as it was when the file was opened.
        size_ = std::filesystem::file_size(path);
    }
    uint64_t size() const { return size_; }
    bool read(uint64_t offset, uint8_t* to, size_t n) {
        // Compares n with the bytes left rather than computing offset + n, so a huge n cannot wrap
        // around.
        if (offset > size_ || n > size_ - offset) return false;
        // Clears the eof or fail state that an earlier short read may have left, so the seek and
        // read can succeed.
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(stream_.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n)));
    }
    void write32(uint64_t offset, uint32_t v) {
        const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 24)};
        stream_.clear();
        stream_.seekp(static_cast<std::streamoff>(offset));
        stream_.write(bytes, 4);
        if (!stream_)
            throw std::filesystem::filesystem_error("cannot write", path_, std::make_error_code(std::errc::io_error));
    }
    void flush() {
        stream_.flush();
        if (!stream_)
            throw std::filesystem::filesystem_error("cannot write", path_, std::make_error_code(std::errc::io_error));
    }
    // Whether [from, end of file) is a run of complete chunks.
    bool chunksFrom(uint64_t from) {
        for (uint64_t p = from; p < size_;) {
            uint8_t h[8];
            if (!read(p, h, 8) || !isChunkId(h)) return false;
            const uint32_t n = le32(h + 4);
            // After a successful 8-byte read, p + 8 is at most the file size, so this subtraction
            // cannot underflow.
            if (n > size_ - (p + 8)) return false;
            // Bodies of odd length carry a pad byte: a 3-byte body advances p by 8 + 3 + 1 = 12.
            p += 8 + static_cast<uint64_t>(n) + (n & 1u);
        }
        return true;
    }

private:
    std::filesystem::path path_;
    std::fstream stream_;
    uint64_t size_ = 0;
};

} // namespace

WavRepairResult repairWavFile(const std::filesystem::path& path) {
    WavFile file(path);
    uint8_t head[12];
    if (!file.read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        throw WavRepairRefusal("not a RIFF WAV file; nothing changed");

    // The chunks before the data chunk must be whole: only the data chunk's
    // count can have fallen behind.
    uint32_t blockAlign = 0;
    uint64_t dataHeader = 0;
    uint32_t counted = 0;
    for (uint64_t p = 12;;) {
        uint8_t h[8];
        if (!file.read(p, h, 8)) throw WavRepairRefusal("no data chunk; nothing changed");
        const uint32_t n = le32(h + 4);
        // The data chunk is matched before the id and size checks, because its count is the one
        // that may be wrong.
        if (std::memcmp(h, "data", 4) == 0) {
            dataHeader = p;
            counted = n;
            break;
        }
        if (!isChunkId(h) || n > file.size() - (p + 8))
            throw WavRepairRefusal("no data chunk; nothing changed");
        if (std::memcmp(h, "fmt ", 4) == 0 && n >= 16) {
            uint8_t fmt[16];
            // Block align is bytes 12–13 of the fmt body; stereo 16-bit gives 4. A later fmt chunk
            // overwrites an earlier one.
            if (file.read(p + 8, fmt, 16)) blockAlign = static_cast<uint32_t>(fmt[12] | (fmt[13] << 8));
        }
        p += 8 + static_cast<uint64_t>(n) + (n & 1u);
    }
    if (blockAlign == 0) throw WavRepairRefusal("no format chunk before the data chunk; nothing changed");

    const uint64_t dataStart = dataHeader + 8;
    const uint64_t onDisk = file.size() - dataStart;
    // Every whole frame on disk, as far as the RIFF size field can count.
    const uint64_t countable = (0xFFFFFFFFull - (dataStart - 8)) / blockAlign * blockAlign;
    const uint64_t whole = std::min(onDisk / blockAlign * blockAlign, countable);
    const uint64_t countedEnd = dataStart + counted + (counted & 1u);
    // Counted data followed by valid chunks, such as trailing metadata, counts as complete, so
    // those chunks are not swallowed into the data.
    const bool complete = counted <= onDisk && (countedEnd >= file.size() || file.chunksFrom(countedEnd));
    const std::string frames = std::to_string(whole / blockAlign) + " frames";
    // counted == whole also covers a trailing partial frame with nothing valid after it.
    if (complete || counted == whole) {
        WavRepairResult result;
        result.report = "nothing to repair: the header counts " + std::to_string(counted / blockAlign)
                        + " frames, every whole frame in the file; nothing changed";
        return result;
    }

    const uint32_t riffBefore = le32(head + 4);
    // The pad byte is counted only when it exists on disk. With align 3, whole 333 and 334 bytes
    // on disk, the size is 36 + 333 + 1 = 370.
    const uint64_t riff = (dataStart - 8) + whole + ((whole & 1u) != 0 && whole < onDisk ? 1 : 0);
    // Either write throws filesystem_error if it fails.
    file.write32(dataHeader + 4, static_cast<uint32_t>(whole));
    file.write32(4, static_cast<uint32_t>(riff));
    file.flush();
    WavRepairResult result;
    result.changed = true;
    result.report = "data size " + std::to_string(counted) + " -> " + std::to_string(whole) + " bytes ("
                    + std::to_string(counted / blockAlign) + " -> " + frames + "), RIFF size "
                    + std::to_string(riffBefore) + " -> " + std::to_string(riff);
    // True only when the 32-bit cap on the RIFF size cut whole below the frames on disk.
    if (whole < onDisk / blockAlign * blockAlign)
        result.report += "; the frames past 4 GiB stay uncounted";
    return result;
}

} // namespace korvalest::plugins
