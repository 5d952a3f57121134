#include "audiofile/wav_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "audiofile/native_path.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KORVALEST_SSE2 1 // little-endian, four floats a step
#endif

namespace korvalest::plugins {
namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

class FileSource final : public WavSource {
public:
    explicit FileSource(const std::wstring& path) : path_(nativePath(path)), file_(path_) {}
    bool isOpen() const { return file_.isOpen(); }
    bool readAt(uint64_t offset, void* destination, size_t n) override {
        return file_.readAt(offset, destination, n) == n;
    }
    uint64_t size() override { return fileSize(path_); }

private:
    std::filesystem::path path_;
    ReadOnlyFile file_;
};

class MemorySource final : public WavSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool readAt(uint64_t offset, void* destination, size_t n) override {
        if (offset > size_ || n > size_ - offset) return false;
        if (n != 0) std::memcpy(destination, data_ + offset, n);
        return true;
    }
    uint64_t size() override { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// The data chunk travels in blocks small enough to stay in cache: read into a
// raw buffer, converted into a float buffer, appended to the clip.
constexpr size_t kBlockSamples = 64 * 1024;
// Below this many decoded bytes one thread does everything: a second is not worth starting.
constexpr uint64_t kSecondThreadBytes = 8u << 20;
// Pages of the clip are mapped ahead of the writes this many bytes at a time.
constexpr size_t kPrefaultBytes = 2u << 20;

// Converts count samples stored back to back at raw. The vector loops give the
// same bits as the scalar ones, which finish the last few samples.
void convertPcm16(const uint8_t* raw, float* out, size_t count) {
    size_t k = 0;
#ifdef KORVALEST_SSE2
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    for (; k + 8 <= count; k += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * k));
        // Each sample into the top half of a 32-bit lane, then shifted down with its sign.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
        _mm_storeu_ps(out + k + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
#endif
    for (; k < count; ++k) out[k] = static_cast<float>(static_cast<int16_t>(le16(raw + 2 * k))) * (1.0f / 32768.0f);
}

void convertPcm24(const uint8_t* raw, float* out, size_t count) {
    size_t k = 0;
#ifdef KORVALEST_SSE2
    const __m128 scale = _mm_set1_ps(1.0f / 8388608.0f);
    for (; k + 4 <= count; k += 4) {
        const uint8_t* p = raw + 3 * k;
        const uint32_t w0 = le32(p), w1 = le32(p + 4), w2 = le32(p + 8);
        // Four samples from three words, each moved to the top of its lane.
        const __m128i top = _mm_set_epi32(static_cast<int32_t>(w2 & 0xFFFFFF00u),
                                          static_cast<int32_t>((w2 << 24) | ((w1 >> 8) & 0x00FFFF00u)),
                                          static_cast<int32_t>((w1 << 16) | ((w0 >> 16) & 0x0000FF00u)),
                                          static_cast<int32_t>(w0 << 8));
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(top, 8)), scale));
    }
#endif
    for (; k < count; ++k) {
        const uint8_t* p = raw + 3 * k;
        const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
        out[k] = static_cast<float>(static_cast<int32_t>(u << 8) >> 8) * (1.0f / 8388608.0f);
    }
}

void convertPcm32(const uint8_t* raw, float* out, size_t count) {
    size_t k = 0;
#ifdef KORVALEST_SSE2
    const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
    for (; k + 4 <= count; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 4 * k));
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_cvtepi32_ps(x), scale)); // rounds to nearest, as the cast does
    }
#endif
    for (; k < count; ++k) out[k] = static_cast<float>(static_cast<int32_t>(le32(raw + 4 * k))) * (1.0f / 2147483648.0f);
}

void convertFloat(const uint8_t* raw, float* out, size_t count) {
    size_t k = 0;
#ifdef KORVALEST_SSE2
    const __m128 zero = _mm_setzero_ps();
    for (; k + 4 <= count; k += 4) {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(raw + 4 * k));
        _mm_storeu_ps(out + k, _mm_and_ps(v, _mm_cmpeq_ps(_mm_sub_ps(v, v), zero)));
    }
#endif
    for (; k < count; ++k) {
        float v;
        std::memcpy(&v, raw + 4 * k, 4);
        out[k] = (v - v == 0.0f) ? v : 0.0f; // NaN and infinities fail v - v == 0
    }
}

void convert(const uint8_t* raw, float* out, size_t count, uint16_t formatTag, uint16_t bits) {
    if (formatTag == 3)
        convertFloat(raw, out, count);
    else if (bits == 16)
        convertPcm16(raw, out, count);
    else if (bits == 24)
        convertPcm24(raw, out, count);
    else
        convertPcm32(raw, out, count);
}

// Reads and converts the data chunk block by block.
class BlockDecoder {
public:
    BlockDecoder(WavSource& source, uint64_t dataOffset, size_t count, uint16_t formatTag, uint16_t bits)
        : source_(source), dataOffset_(dataOffset), count_(count), formatTag_(formatTag), bits_(bits) {}
    size_t blocks() const { return (count_ + kBlockSamples - 1) / kBlockSamples; }
    size_t samplesIn(size_t block) const { return std::min(kBlockSamples, count_ - block * kBlockSamples); }
    // raw holds kBlockSamples * 4 bytes; false if the source no longer holds the block.
    bool decode(size_t block, uint8_t* raw, float* out) const {
        const size_t width = bits_ / 8u, n = samplesIn(block);
        if (!source_.readAt(dataOffset_ + static_cast<uint64_t>(block) * kBlockSamples * width, raw, n * width)) return false;
        convert(raw, out, n, formatTag_, bits_);
        return true;
    }

private:
    WavSource& source_;
    uint64_t dataOffset_;
    size_t count_;
    uint16_t formatTag_, bits_;
};

// The page faults of a large clip's fresh storage cost more than reading and
// converting its samples, so a helper thread maps the storage ahead of the
// writer, step by step. Each step is mapped by the helper or taken by the
// writer (whose writes then fault it in), never both, and the writer never
// writes into a step while the helper is still at it.
class PageMapper {
public:
    PageMapper(void* data, size_t bytes)
        : base_(static_cast<uint8_t*>(data)), bytes_(bytes), steps_((bytes + kPrefaultBytes - 1) / kPrefaultBytes),
          state_(new std::atomic<uint8_t>[steps_]) {
        for (size_t k = 0; k < steps_; ++k) state_[k].store(kFree, std::memory_order_relaxed);
    }
    ~PageMapper() {
        if (helper_.joinable()) {
            stop_.store(true, std::memory_order_relaxed);
            helper_.join();
        }
    }
    void start() {
        try {
            helper_ = std::thread([this] { mapAhead(); });
        } catch (const std::system_error&) {
            // No thread to be had: the writer maps every step itself.
        }
    }
    // Call before writing bytes [begin, end) of the storage. A step the helper
    // has not reached is taken here: mapped in one call where the system has
    // one, else faulted in by the writes.
    void beforeWrite(size_t begin, size_t end) {
        for (size_t k = begin / kPrefaultBytes; k < steps_ && k * kPrefaultBytes < end; ++k) {
            uint8_t seen = kFree;
            if (state_[k].compare_exchange_strong(seen, kTaken, std::memory_order_acquire)) {
                if (systemCall_.load(std::memory_order_relaxed) && !prefaultForWriting(step(k), stepBytes(k)))
                    systemCall_.store(false, std::memory_order_relaxed);
            } else if (seen == kMapping) {
                state_[k].wait(kMapping, std::memory_order_acquire);
            }
        }
    }

private:
    static constexpr uint8_t kFree = 0, kMapping = 1, kMapped = 2, kTaken = 3;

    uint8_t* step(size_t k) const { return base_ + k * kPrefaultBytes; }
    size_t stepBytes(size_t k) const { return std::min(kPrefaultBytes, bytes_ - k * kPrefaultBytes); }

    void mapAhead() {
        for (size_t k = 0; k < steps_ && !stop_.load(std::memory_order_relaxed); ++k) {
            uint8_t seen = kFree;
            if (!state_[k].compare_exchange_strong(seen, kMapping, std::memory_order_relaxed)) continue;
            if (!systemCall_.load(std::memory_order_relaxed) || !prefaultForWriting(step(k), stepBytes(k))) {
                // No such call here: write one byte into every page (the writer stays out meanwhile).
                systemCall_.store(false, std::memory_order_relaxed);
                for (size_t at = 0; at < stepBytes(k); at += kPageBytes) static_cast<volatile uint8_t*>(step(k))[at] = 0;
            }
            state_[k].store(kMapped, std::memory_order_release);
            state_[k].notify_all();
        }
    }

    static constexpr size_t kPageBytes = 4096; // the smallest page size of every supported system
    uint8_t* base_;
    size_t bytes_;
    size_t steps_;
    std::unique_ptr<std::atomic<uint8_t>[]> state_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> systemCall_{true}; // false once the system refused to map pages in one call
    std::thread helper_;
};

// Fills samples (reserved, never zero-filled, so that no page is written twice)
// with the converted data chunk: one block at a time is read and converted in
// cache, then appended.
void readSamples(WavSource& source, uint64_t dataOffset, size_t count, uint16_t formatTag, uint16_t bits,
                 std::vector<float>& samples) {
    samples.reserve(count);
    const BlockDecoder decoder(source, dataOffset, count, formatTag, bits);
    PageMapper mapper(samples.data(), count * sizeof(float));
    const bool large = static_cast<uint64_t>(count) * sizeof(float) >= kSecondThreadBytes;
    if (large) mapper.start(); // without a helper the steps are all taken below, one call each
    std::vector<uint8_t> raw(kBlockSamples * 4);
    std::vector<float> out(kBlockSamples);
    for (size_t b = 0; b < decoder.blocks(); ++b) {
        if (!decoder.decode(b, raw.data(), out.data())) fail("Truncated WAV chunk");
        const size_t n = decoder.samplesIn(b);
        if (large) mapper.beforeWrite(samples.size() * sizeof(float), (samples.size() + n) * sizeof(float));
        samples.insert(samples.end(), out.data(), out.data() + n);
    }
}

} // namespace

AudioClip parseWav(WavSource& source, uint64_t limitBytes) {
    uint8_t header[12];
    if (!source.readAt(0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        fail("Only RIFF WAV supported");

    AudioClip clip;
    uint16_t formatTag = 0, blockAlign = 0, bits = 0;
    uint64_t dataOffset = 0, dataSize = 0;

    const uint64_t fileSize = source.size();
    if (fileSize >= 20) {
        uint64_t p = 12;
        uint8_t fmt[4096];
        while (p + 8 <= fileSize) {
            uint8_t chunk[8];
            if (!source.readAt(p, chunk, 8)) break;
            const uint32_t size = le32(chunk + 4);
            if (size > fileSize - (p + 8)) fail("Truncated WAV chunk");
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                if (size < 16 || size > 4096) fail("Invalid WAV format");
                // The file may change under us (it is opened shared), so a short read counts as truncation.
                if (!source.readAt(p + 8, fmt, size)) fail("Truncated WAV chunk");
                formatTag = le16(fmt);
                clip.channels = le16(fmt + 2);
                clip.sampleRate = le32(fmt + 4);
                blockAlign = le16(fmt + 12);
                bits = le16(fmt + 14);
                if (formatTag == 0xFFFE) {
                    if (size < 40) fail("Invalid extensible WAV");
                    formatTag = le16(fmt + 24);
                }
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                if (size > limitBytes) fail("WAV exceeds preload limit");
                // Only the last data chunk counts; its bytes are read once the
                // format is known, straight into the clip's storage.
                dataOffset = p + 8;
                dataSize = size;
            }
            p += static_cast<uint64_t>(size) + 8 + (size & 1u);
        }
    }

    const bool encodingOk = (formatTag == 1 && (bits == 16 || bits == 24 || bits == 32)) || (formatTag == 3 && bits == 32);
    if (clip.channels < 1 || clip.channels > 64 || clip.sampleRate < 8000 || clip.sampleRate > 384000 || blockAlign == 0 ||
        blockAlign != clip.channels * ((bits + 7u) / 8u) || dataSize % blockAlign != 0 || !encodingOk)
        fail("Unsupported WAV encoding/layout");

    const uint64_t width = bits / 8u;
    const uint64_t count = dataSize / width;
    if (count > limitBytes / 4) fail("Decoded WAV exceeds preload limit");

    if (count != 0) readSamples(source, dataOffset, static_cast<size_t>(count), formatTag, bits, clip.samples);
    return clip;
}

AudioClip readWavFile(const std::wstring& path, uint64_t limitBytes) {
    FileSource source(path);
    if (!source.isOpen()) fail("Cannot open WAV file");
    return parseWav(source, limitBytes);
}

AudioClip readWavMemory(const uint8_t* data, size_t size, uint64_t limitBytes) {
    MemorySource source(data, size);
    return parseWav(source, limitBytes);
}

} // namespace korvalest::plugins
