/*
 * Writes a RIFF WAV file of random samples in a randomly chosen encoding and returns the float
 * values a reader should decode from it. One draw from the generator picks 16-bit, 24-bit or
 * 32-bit PCM, or 32-bit float. A second draw picks a plain or an extensible format chunk. Each
 * sample then takes one more draw, which is written as little-endian bytes and also stored in the
 * returned clip, scaled to the range -1 to 1. The same generator state therefore gives the same
 * file and the same expected samples.
 */
#include "soak_clip.h"

#include <cstring>

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"

namespace korvalest::plugins::soak {

namespace t = korvalest::plugins::testing;

SoakClip writeRandomClip(const std::filesystem::path& file, uint32_t channels, uint32_t sampleRate, uint64_t frames,
                         std::mt19937_64& random)
{
    static const uint16_t kBits[] = {16, 24, 32, 32};
    // Indices 2 and 3 both give 32 bits, so 32-bit PCM and float each come up about one time in
    // four.
    const int kind = static_cast<int>(random() % 4); // 3: float
    const bool extensible = random() % 2 == 0;
    const uint16_t bits = kBits[kind];
    const bool isFloat = kind == 3;

    SoakClip clip;
    clip.encoding = std::string(isFloat ? "float" : "pcm") + std::to_string(bits) + (extensible ? " extensible" : "");
    clip.channels = channels;
    clip.sampleRate = sampleRate;
    clip.samples.reserve(frames * channels);
    t::Bytes data;
    data.reserve(frames * channels * (bits / 8));
    for (uint64_t k = 0; k < frames * channels; ++k) {
        const uint64_t r = random();
        if (isFloat) {
            // Any finite value within full scale, including exact zeros now and then.
            const float x = (r & 0xFF) == 0 ? 0.0f : static_cast<float>(static_cast<double>(r >> 11) * 0x1p-52 - 1.0);
            uint32_t b;
            std::memcpy(&b, &x, sizeof b);
            t::put32(data, b);
            clip.samples.push_back(x);
        } else if (bits == 16) {
            const int32_t v = static_cast<int16_t>(r);
            t::put16(data, static_cast<uint32_t>(v));
            clip.samples.push_back(static_cast<float>(v) * (1.0f / 32768.0f));
        } else if (bits == 24) {
            // The shifts keep the low 24 bits and sign-extend them. The sample is then scaled by
            // 2^23, so the values fall from -1 up to 1.
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(r) << 8) >> 8;
            for (int k2 = 0; k2 < 3; ++k2)
                data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k2)));
            clip.samples.push_back(static_cast<float>(v) * (1.0f / 8388608.0f));
        } else {
            const int32_t v = static_cast<int32_t>(r);
            t::put32(data, static_cast<uint32_t>(v));
            clip.samples.push_back(static_cast<float>(v) * (1.0f / 2147483648.0f));
        }
    }
    // In WAV, format tag 3 means IEEE float and tag 1 means PCM.
    const uint16_t tag = isFloat ? 3 : 1;
    const t::Bytes fmt = extensible ? t::fmtExtensible(tag, static_cast<uint16_t>(channels), sampleRate, bits)
                                    : t::fmtBody(tag, static_cast<uint16_t>(channels), sampleRate, bits);
    t::writeBytes(file, t::riff({t::chunk("fmt ", fmt), t::chunk("data", data)}));
    return clip;
}

} // namespace korvalest::plugins::soak
