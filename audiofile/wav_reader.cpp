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

// The data chunk travels in blocks whose raw bytes stay in cache.
constexpr size_t kBlockSamples = 64 * 1024;
// Below this many decoded bytes one thread does everything: a second is not worth starting.
constexpr uint64_t kSecondThreadBytes = 8u << 20;
// The clip's storage is mapped ahead of the writes this many bytes at a time.
constexpr size_t kStepBytes = 2u << 20;

// Converts count samples stored back to back at raw; raw may be out itself.
// The vector loops give the same bits as the scalar ones, which finish the
// last few samples.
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

// The page faults of a large clip's fresh storage cost more than reading and
// converting its samples, so a helper thread maps the reserved storage ahead
// of the writer, a step at a time, in one system call per step; a step that
// the writer reaches first it maps itself. Mapping leaves the contents alone,
// so the writer never waits: it may write into a step while the helper is
// still at it. Where the system has no such call the helper stops at once and
// the writer's own writes fault the pages in.
class PageMapper {
public:
    PageMapper(void* data, size_t bytes)
        : base_(static_cast<uint8_t*>(data)), bytes_(bytes), steps_((bytes + kStepBytes - 1) / kStepBytes),
          taken_(new std::atomic<bool>[steps_]) {
        for (size_t k = 0; k < steps_; ++k) taken_[k].store(false, std::memory_order_relaxed);
    }
    ~PageMapper() {
        stop_.store(true, std::memory_order_relaxed);
        if (helper_.joinable()) helper_.join();
    }
    void startHelper() {
        try {
            helper_ = std::thread([this] {
                for (size_t k = 0; k < steps_ && !stop_.load(std::memory_order_relaxed); ++k) map(k);
            });
        } catch (const std::system_error&) {
            // No thread to be had: the writer maps every step itself.
        }
    }
    // Call before writing bytes [begin, end) of the storage.
    void beforeWrite(size_t begin, size_t end) {
        for (size_t k = begin / kStepBytes; k < steps_ && k * kStepBytes < end; ++k) map(k);
    }

private:
    // Maps step k unless a thread has taken it already.
    void map(size_t k) {
        if (taken_[k].exchange(true, std::memory_order_relaxed) || !mappable_.load(std::memory_order_relaxed)) return;
        if (!prefaultForWriting(base_ + k * kStepBytes, std::min(kStepBytes, bytes_ - k * kStepBytes))) {
            mappable_.store(false, std::memory_order_relaxed);
            stop_.store(true, std::memory_order_relaxed);
        }
    }

    uint8_t* base_;
    size_t bytes_;
    size_t steps_;
    std::unique_ptr<std::atomic<bool>[]> taken_;
    std::atomic<bool> mappable_{true};
    std::atomic<bool> stop_{false};
    std::thread helper_;
};

// Fills samples with the converted data chunk, block by block. Each block's
// samples are added (zeroed) just before it is written, while they are in
// cache; 4-byte samples are then read straight into them and converted in
// place, narrower ones are read into a small buffer and converted into them.
void readSamples(WavSource& source, uint64_t dataOffset, size_t count, uint16_t formatTag, uint16_t bits,
                 std::vector<float>& samples) {
    samples.reserve(count);
    const bool large = static_cast<uint64_t>(count) * sizeof(float) >= kSecondThreadBytes;
    PageMapper mapper(samples.data(), large ? count * sizeof(float) : 0);
    if (large) mapper.startHelper();
    const size_t width = bits / 8u;
    std::vector<uint8_t> raw(width == 4 ? 0 : kBlockSamples * width);
    for (size_t first = 0; first < count; first += kBlockSamples) {
        const size_t n = std::min(kBlockSamples, count - first);
        mapper.beforeWrite(first * sizeof(float), (first + n) * sizeof(float));
        samples.resize(first + n);
        float* out = samples.data() + first;
        uint8_t* in = width == 4 ? reinterpret_cast<uint8_t*>(out) : raw.data();
        if (!source.readAt(dataOffset + static_cast<uint64_t>(first) * width, in, n * width)) fail("Truncated WAV chunk");
        convert(in, out, n, formatTag, bits);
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
