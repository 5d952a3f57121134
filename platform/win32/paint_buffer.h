#pragma once
// The off-screen surface of a window's paints, kept from one paint to the
// next: making a fresh 960 x 580 surface costs about as much as drawing a
// whole panel. Made again when the display's pixel format changes or a
// transfer fails; freed by release() or destruction.

#include <windows.h>

#include <cstdint>

namespace korvalest::plugins {

class PaintBuffer {
public:
    PaintBuffer(int32_t width, int32_t height) : width(width), height(height) {}
    ~PaintBuffer() { release(); }
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;

    // The surface to draw on, compatible with target; null when none can be made.
    HDC surface(HDC target);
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
    int bitsPerPixel = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
};

} // namespace korvalest::plugins
