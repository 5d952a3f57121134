/*
 * Makes the off-screen surface on the first surface() call and hands back the same one until
 * release(): a memory device context holding a 32-bit DIB section. copyTo() transfers it, and
 * release() undoes each step in reverse and clears every handle.
 */
#include "paint_buffer.h"

namespace korvalest::plugins {

HDC PaintBuffer::surface(HDC target)
{
    if (dc)
        return dc;
    dc = CreateCompatibleDC(target);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up: the last row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    if (dc)
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    // Any failed step frees what was already made, so no half-built surface is kept.
    if (!dc || !bitmap || !memory) {
        release();
        return nullptr;
    }
    previousBitmap = SelectObject(dc, bitmap);
    bits = static_cast<uint32_t*>(memory);
    return dc;
}

void PaintBuffer::copyTo(HDC target)
{
    if (dc && !BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY))
        release(); // the next paint starts from a fresh surface
}

void PaintBuffer::release()
{
    // The earlier bitmap is selected back first: GDI will not delete a bitmap still selected into
    // a device context.
    if (dc && previousBitmap)
        SelectObject(dc, previousBitmap);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    dc = nullptr;
    bitmap = nullptr;
    previousBitmap = nullptr;
    bits = nullptr;
}

} // namespace korvalest::plugins
