#pragma once
// Pixels whose colour a freshly opened panel of each kind must show, in panel
// units, and where they fall at a display scale; boxes of the panel, used to
// find a label's ink.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvalest::plugins::test {

using RGB3 = std::array<uint8_t, 3>;

struct PanelProbe {
    int x, y; // panel units
    RGB3 colour;
};

inline const RGB3 kProbeBackground{18, 30, 36}, kProbeHeader{33, 49, 57}, kProbeRule{76, 97, 103},
    kProbeIdle{48, 64, 72}, kProbeActive{169, 131, 81}, kProbeSliderTrack{6, 12, 17}, kProbeStripBg{33, 47, 55},
    kProbeFaderTrack{5, 12, 17}, kProbeWaveBg{10, 23, 30}, kProbeTick{76, 95, 102};

// A fresh instance's panel (no clip, no destination, default parameters).
inline std::vector<PanelProbe> freshPanelProbes(int kind)
{
    std::vector<PanelProbe> probes{{5, 5, kProbeHeader}, {950, 80, kProbeHeader}, {500, 87, kProbeRule},
                                   {5, 100, kProbeBackground}, {955, 575, kProbeBackground}};
    switch (kind) {
    case 7: // FADER BANK: slot 0's body, fader track and a tick; the count and page buttons
        probes.insert(probes.end(), {{30, 300, kProbeStripBg}, {77, 400, kProbeFaderTrack}, {50, 289, kProbeTick},
                                     {655, 128, kProbeIdle}, {35, 540, kProbeIdle}, {5, 300, kProbeBackground}});
        break;
    case 5: // PLAYER: waveform box, Follow on, Play idle
        probes.insert(probes.end(), {{29, 235, kProbeWaveBg}, {510, 120, kProbeActive}, {230, 120, kProbeIdle}});
        break;
    case 6: // RECORDER: the tail buttons, Follow on
        probes.insert(probes.end(), {{35, 430, kProbeIdle}, {190, 430, kProbeIdle}, {510, 120, kProbeActive},
                                     {5, 300, kProbeBackground}});
        break;
    default: // channel layout: the Gain slot, and the count buttons where the kind has them
        probes.insert(probes.end(), {{60, 401, kProbeSliderTrack}, {890, 401, kProbeSliderTrack}});
        if (kind == 3 || kind == 4 || kind == 8)
            probes.insert(probes.end(), {{35, 230, kProbeIdle}, {118, 230, kProbeIdle}});
        else
            probes.push_back({35, 230, kProbeBackground});
        break;
    }
    return probes;
}

// The device pixel under the centre of a panel unit.
inline int deviceOf(int units, double scale) { return static_cast<int>(std::floor((units + 0.5) * scale)); }

struct Box {
    int left, top, right, bottom; // right and bottom excluded
};

inline Box scaledBox(const Box& b, double scale)
{
    auto s = [&](int v) { return static_cast<int>(std::lround(v * scale)); };
    return {s(b.left), s(b.top), s(b.right), s(b.bottom)};
}

// The title's box and the header band, in panel units.
inline constexpr Box kTitleBox{26, 13, 820, 46};
inline constexpr Box kSubtitleBox{28, 49, 890, 75};

// The smallest box around the pixels of region that differ from background
// (empty, right <= left, when there are none). pixel(x, y) gives a colour.
template <class PixelAt>
Box inkBox(const PixelAt& pixel, const Box& region, const RGB3& background)
{
    Box ink{region.right, region.bottom, region.left, region.top};
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x)
            if (pixel(x, y) != background) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
            }
    return ink;
}

} // namespace korvalest::plugins::test
