#pragma once
// The off-screen surface of a window's paints, kept from one paint to the
// next: making a fresh 960 x 580 surface costs about as much as drawing a
// whole panel. A 32-bit DIB section, so the canvas can write solid boxes into
// its pixels itself; bottom-up, which wine copies to a window faster. Made again when a transfer fails; freed by
// release() or destruction.

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "gdi_canvas.h"

namespace korvalest::plugins {

class PaintBuffer {
public:
    PaintBuffer(int32_t width, int32_t height) : width(width), height(height) {}
    ~PaintBuffer() { release(); }
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;

    // The surface to draw on, for copies to target; null when none can be made.
    HDC surface(HDC target);
    // The surface's pixels, for GdiCanvas; empty while there is no surface.
    DibPixels pixels() const
    {
        if (!dc)
            return {};
        return {bits + static_cast<ptrdiff_t>(height - 1) * width, -static_cast<ptrdiff_t>(width), width, height};
    }
    // Whether a surface is kept from the last paint (with its pixels).
    bool held() const { return dc != nullptr; }
    // Copies the whole surface to target at 0, 0 in one block transfer.
    void copyTo(HDC target);
    void release();
    // A new size (the panel at another scale): the next surface() makes it.
    void resize(int32_t newWidth, int32_t newHeight)
    {
        if (newWidth == width && newHeight == height)
            return;
        release();
        width = newWidth;
        height = newHeight;
    }

private:
    int32_t width;
    int32_t height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    uint32_t* bits = nullptr;
};

} // namespace korvalest::plugins
