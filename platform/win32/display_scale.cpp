/*
 * Works out the factor a window's panel is drawn at from the calling thread's DPI awareness and
 * the window's own DPI. The three user32 calls are looked up by name once, on first use, and kept
 * in a function-local static. Any missing call, a null window, an unaware thread or a zero DPI
 * gives the minimum content scale.
 */
#include "display_scale.h"

#include "content_scale.h"

namespace korvalest::plugins {

namespace {

// Loaded by name: older systems lack them, and a missing import would keep
// the module from loading at all.
struct DpiCalls {
    using GetThreadContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using AwarenessOf = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using DpiForWindow = UINT(WINAPI*)(HWND);
    GetThreadContext threadContext = nullptr;
    AwarenessOf awarenessOf = nullptr;
    DpiForWindow dpiForWindow = nullptr;

    DpiCalls()
    {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (!user32)
            return;
        threadContext = reinterpret_cast<GetThreadContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
        awarenessOf = reinterpret_cast<AwarenessOf>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
        dpiForWindow
            = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    }
    // All three must be found; any null one sends windowDisplayScale to the minimum scale instead
    // of calling through it.
    bool complete() const { return threadContext && awarenessOf && dpiForWindow; }
};

const DpiCalls& dpiCalls()
{
    // Built on the first call, with initialisation made thread-safe by the language, then shared
    // by every later call.
    static const DpiCalls calls;
    return calls;
}

} // namespace

double scaleForDpi(bool dpiAware, unsigned dpi)
{
    if (!dpiAware || dpi == 0)
        return kMinContentScale;
    // For example 144 dpi gives 144 / 96 = 1.5, which the clamp leaves as it is.
    return clampContentScale(dpi / 96.0);
}

double windowDisplayScale(HWND window)
{
    const DpiCalls& calls = dpiCalls();
    if (!window || !calls.complete())
        return kMinContentScale;
    const DPI_AWARENESS awareness = calls.awarenessOf(calls.threadContext());
    // Unaware and any other awareness value count as not aware and give the minimum scale.
    const bool aware = awareness == DPI_AWARENESS_SYSTEM_AWARE || awareness == DPI_AWARENESS_PER_MONITOR_AWARE;
    return scaleForDpi(aware, calls.dpiForWindow(window));
}

} // namespace korvalest::plugins
