#pragma once
// The scale a window's panel is drawn at when the host sends no factor: the
// window's DPI over 96, as far as the host lets the system tell it. A host
// that is not DPI aware gets 1.0 (Windows then stretches the whole host
// window); a system-aware host gets the system's DPI, a per-monitor aware
// one the DPI of the monitor the window is on. On a system without the
// per-window DPI calls (before Windows 10 1607) the scale is 1.0.

#include <windows.h>

namespace korvalest::plugins {

// 1.0 for an unaware thread or a DPI the system does not know (0);
// else dpi / 96 in [1, 4].
double scaleForDpi(bool dpiAware, unsigned dpi);

// The calling thread's awareness and window's DPI, through the calls that
// exist on this system.
double windowDisplayScale(HWND window);

} // namespace korvalest::plugins
