#pragma once
// The display scale of a panel: the panel is described in 960 x 580 units
// and drawn at scale device pixels per unit. Box edges are rounded one by one,
// so boxes that meet in panel units meet on the screen at any scale; device
// pixels map back to the unit that covers them.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "canvas.h"
#include "geometry.h"

namespace korvalest::plugins {

inline constexpr double kMinContentScale = 1.0;
inline constexpr double kMaxContentScale = 4.0;

// A host's factor brought into [1, 4]; one that is not a number means none (1.0).
inline double clampContentScale(double factor)
{
    if (std::isnan(factor))
        return kMinContentScale;
    return std::clamp(factor, kMinContentScale, kMaxContentScale);
}

inline int32_t scaledCoordinate(int32_t units, double scale)
{
    return static_cast<int32_t>(std::lround(units * scale));
}

inline Rect scaledRect(const Rect& box, double scale)
{
    return {scaledCoordinate(box.left, scale), scaledCoordinate(box.top, scale), scaledCoordinate(box.right, scale),
            scaledCoordinate(box.bottom, scale)};
}

// The panel's size in device pixels.
inline int32_t scaledPanelWidth(double scale) { return scaledCoordinate(geometry::kEditorWidth, scale); }
inline int32_t scaledPanelHeight(double scale) { return scaledCoordinate(geometry::kEditorHeight, scale); }

// The panel unit under a device pixel (the pixel's centre, rounded down, so
// pixels left of or above the window map to negative units).
inline int32_t panelCoordinate(int32_t device, double scale)
{
    return static_cast<int32_t>(std::floor((device + 0.5) / scale));
}

// The box an axis-aligned line covers, in the units of its coordinates: from
// the start up to, not including, the end, width across, centred (an even
// width leans up or left). False for a slanted line.
inline bool axisLineBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, Rect& box)
{
    width = std::max(width, 1);
    const int32_t before = width / 2;
    if (y0 == y1) {
        box = {x1 >= x0 ? x0 : x1 + 1, y0 - before, x1 >= x0 ? x1 : x0 + 1, y0 - before + width};
        return true;
    }
    if (x0 == x1) {
        box = {x0 - before, y1 >= y0 ? y0 : y1 + 1, x0 - before + width, y1 >= y0 ? y1 : y0 + 1};
        return true;
    }
    return false;
}

} // namespace korvalest::plugins
