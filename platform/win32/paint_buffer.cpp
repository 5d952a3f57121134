#include "paint_buffer.h"

namespace korvalest::plugins {

HDC PaintBuffer::surface(HDC target)
{
    const int targetBits = GetDeviceCaps(target, BITSPIXEL);
    if (dc && targetBits == bitsPerPixel)
        return dc;
    release();
    dc = CreateCompatibleDC(target);
    bitmap = CreateCompatibleBitmap(target, width, height);
    if (!dc || !bitmap) {
        release();
        return nullptr;
    }
    previousBitmap = SelectObject(dc, bitmap);
    bitsPerPixel = targetBits;
    return dc;
}

void PaintBuffer::copyTo(HDC target)
{
    if (dc && !BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY))
        release(); // the next paint starts from a fresh surface
}

void PaintBuffer::release()
{
    if (dc && previousBitmap)
        SelectObject(dc, previousBitmap);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    dc = nullptr;
    bitmap = nullptr;
    previousBitmap = nullptr;
    bitsPerPixel = 0;
}

} // namespace korvalest::plugins
