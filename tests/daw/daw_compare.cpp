// daw_compare CLIP FILE [FRAME]: whether FILE holds the frames of CLIP, sample
// for sample and bit for bit, starting at frame FRAME (default 0), and silence
// in every other frame. Used on Ardour's exports and on takes recorded in
// Ardour. On a mismatch it says where the clip's first frame really is.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

#include "audiofile/wav_reader.h"

namespace {

using korvalest::plugins::AudioClip;

// Compares bit patterns, so 0.0f and -0.0f differ, and a NaN matches only the same NaN bits.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first frame of `file` at which the clip's first frame starts, if any.
std::optional<uint64_t> findClipStart(const AudioClip& clip, const AudioClip& file)
{
    const uint32_t ch = clip.channels;
    // Only the clip's first frame is compared, every channel by bits, and the earliest matching
    // frame in the file wins; the clip must hold at least one frame.
    for (uint64_t f = 0; f < file.frameCount(); ++f) {
        bool same = true;
        for (uint32_t c = 0; c < ch && same; ++c)
            same = sameBits(file.samples[f * ch + c], clip.samples[c]);
        if (same)
            return f;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace korvalest::plugins;
    // Exit status is 2 for wrong usage, 1 for any difference or read error, and 0 for a match.
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: daw_compare CLIP.wav FILE.wav [FRAME]\n");
        return 2;
    }
    // strtoull gives 0 for text that is not a number, so a bad FRAME compares from the start of
    // the file.
    const uint64_t at = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
    try {
        const AudioClip clip = readWavFile(std::filesystem::path(argv[1]).wstring(), kPreloadLimitBytes);
        const AudioClip file = readWavFile(std::filesystem::path(argv[2]).wstring(), kPreloadLimitBytes);
        const uint64_t frames = file.frameCount();
        const uint64_t clipFrames = clip.frameCount();
        // An empty clip is turned away here, which findClipStart relies on when it reads the
        // clip's first frame.
        if (clip.channels != file.channels || clip.sampleRate != file.sampleRate || clipFrames == 0) {
            std::printf("%s: %u channels at %u Hz, the clip %u channels at %u Hz\n", argv[2], file.channels,
                        file.sampleRate, clip.channels, clip.sampleRate);
            return 1;
        }
        const uint32_t ch = clip.channels;
        for (uint64_t f = 0; f < frames; ++f) {
            // f >= at is tested first so f - at never wraps; with at 100 and a 50-frame clip,
            // frames 100 to 149 compare with clip frames 0 to 49.
            const bool inClip = f >= at && f - at < clipFrames;
            for (uint32_t c = 0; c < ch; ++c) {
                const float expected = inClip ? clip.samples[(f - at) * ch + c] : 0.0f;
                const float got = file.samples[f * ch + c];
                // Clip frames must match bit for bit; elsewhere any sample equal to 0.0f passes,
                // so -0.0f also counts as silence.
                if (sameBits(expected, got) || (!inClip && got == 0.0f))
                    continue;
                std::printf("%s: frame %llu channel %u is %.9g, expected %.9g\n", argv[2],
                            static_cast<unsigned long long>(f), c, static_cast<double>(got),
                            static_cast<double>(expected));
                // On the first difference, find where the clip's first frame really starts, so the
                // message says how far off FRAME is.
                if (const std::optional<uint64_t> start = findClipStart(clip, file))
                    std::printf("%s: the clip's first frame is at frame %llu, not %llu\n", argv[2],
                                static_cast<unsigned long long>(*start), static_cast<unsigned long long>(at));
                else
                    std::printf("%s: the clip's first frame is nowhere in the file\n", argv[2]);
                return 1;
            }
        }
        // The file can end inside the clip without any sample differing: a 120-frame file with
        // FRAME 100 and a 50-frame clip passes the loop, yet ends before frame 150.
        if (at + clipFrames > frames) {
            std::printf("%s: %llu frames end before the clip does (frame %llu)\n", argv[2],
                        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(at + clipFrames));
            return 1;
        }
        // frames - clipFrames cannot wrap here, because the check above ensures at + clipFrames <=
        // frames.
        std::printf("%s: the clip's %llu frames at frames %llu to %llu, silence in the other %llu\n", argv[2],
                    static_cast<unsigned long long>(clipFrames), static_cast<unsigned long long>(at),
                    static_cast<unsigned long long>(at + clipFrames - 1),
                    static_cast<unsigned long long>(frames - clipFrames));
        return 0;
    } catch (const std::exception& e) {
        std::printf("daw_compare: %s: %s\n", argv[2], e.what());
        return 1;
    }
}
