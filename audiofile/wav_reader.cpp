#include "audiofile/wav_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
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

// A chunk identifier is four printable ASCII characters.
bool isChunkId(const uint8_t* id) {
    for (int k = 0; k < 4; ++k)
        if (id[k] < 0x20 || id[k] > 0x7E) return false;
    return true;
}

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
// The clip is decoded in pieces of this many samples (2 MiB of floats), each
// by one thread from start to end, so that the threads fault in and write
// separate stretches of memory rather than contending for the same pages.
constexpr size_t kPieceSamples = 512 * 1024;
// Below this many samples one thread does everything: a second is not worth starting.
constexpr size_t kSecondThreadSamples = 2 * kPieceSamples;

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

// Decodes the data chunk into samples, which are sized but not yet touched.
// The page faults of a large clip's fresh storage cost more than reading and
// converting its samples, so the work goes to two threads piece by piece:
// each thread maps a piece's pages in one system call where the system has
// one, reads the piece block by block (4-byte samples straight into the clip,
// narrower ones through a small buffer) and converts it while it is in cache.
class Decoder {
public:
    Decoder(WavSource& source, uint64_t dataOffset, uint16_t formatTag, uint16_t bits, float* samples, size_t count)
        : source_(source), dataOffset_(dataOffset), formatTag_(formatTag), width_(bits / 8u), bits_(bits),
          samples_(samples), count_(count), pieces_((count + kPieceSamples - 1) / kPieceSamples) {}

    void run() {
        std::thread helper;
        if (count_ >= kSecondThreadSamples) {
            try {
                helper = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to be had: this one decodes every piece.
            }
        }
        work();
        if (helper.joinable()) helper.join();
        if (error_) std::rethrow_exception(error_);
        if (truncated_.load(std::memory_order_relaxed)) fail("Truncated WAV chunk");
    }

private:
    void work() {
        try {
            std::vector<uint8_t> raw(width_ == 4 ? 0 : kBlockSamples * width_);
            for (size_t piece = next_.fetch_add(1, std::memory_order_relaxed); piece < pieces_ && !stopped();
                 piece = next_.fetch_add(1, std::memory_order_relaxed))
                decodePiece(piece, raw);
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex_);
            if (!error_) error_ = std::current_exception();
            stop_.store(true, std::memory_order_relaxed);
        }
    }

    void decodePiece(size_t piece, std::vector<uint8_t>& raw) {
        const size_t begin = piece * kPieceSamples, end = std::min(count_, begin + kPieceSamples);
        // Where mapping is refused, the writes below fault the pages in instead.
        if (mappable_.load(std::memory_order_relaxed) && !prefaultForWriting(samples_ + begin, (end - begin) * sizeof(float)))
            mappable_.store(false, std::memory_order_relaxed);
        for (size_t first = begin; first < end && !stopped(); first += kBlockSamples) {
            const size_t n = std::min(kBlockSamples, end - first);
            float* out = samples_ + first;
            uint8_t* in = width_ == 4 ? reinterpret_cast<uint8_t*>(out) : raw.data();
            if (!source_.readAt(dataOffset_ + static_cast<uint64_t>(first) * width_, in, n * width_)) {
                truncated_.store(true, std::memory_order_relaxed);
                stop_.store(true, std::memory_order_relaxed);
                return;
            }
            convert(in, out, n, formatTag_, bits_);
        }
    }

    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    WavSource& source_;
    const uint64_t dataOffset_;
    const uint16_t formatTag_;
    const size_t width_;
    const uint16_t bits_;
    float* const samples_;
    const size_t count_;
    const size_t pieces_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> mappable_{true};
    std::atomic<bool> stop_{false};
    std::atomic<bool> truncated_{false};
    std::mutex errorMutex_;
    std::exception_ptr error_;
};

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
            // After a complete data chunk, bytes that do not form a chunk end
            // the walk: the frames a killed recorder wrote past the header's
            // count, or any stray tail.
            if (dataOffset != 0 && (!isChunkId(chunk) || size > fileSize - (p + 8))) break;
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

    if (count != 0) {
        clip.samples.resize(static_cast<size_t>(count)); // reserved, not yet touched
        Decoder(source, dataOffset, formatTag, bits, clip.samples.data(), clip.samples.size()).run();
    }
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
