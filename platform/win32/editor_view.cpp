// The Windows editor view: a child window of the host's window, repainted
// every 100 ms off-screen at the host's content scale (or, without one, the
// scale of the window's monitor), feeding mouse input in panel units to the
// platform-independent Editor.

#include "editor_view.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "content_scale.h"
#include "display_scale.h"
#include "editor.h"
#include "gdi_canvas.h"
#include "geometry.h"
#include "paint_buffer.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"
#include "utility_plugin.h"
#include "win32_dialogs.h"

namespace korvalest::plugins {

namespace {

using Steinberg::FIDString;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;

constexpr UINT_PTR kRefreshTimerId = 1;
// About 30 refreshes a second; each repaints only what changed.
constexpr UINT kRefreshPeriodMs = 33;
constexpr UINT kDestroyRequestMessage = WM_APP + 57;
constexpr wchar_t kWindowClassName[] = L"KorvalestUtilityRackEditor";
constexpr wchar_t kWindowTitle[] = L"KORVALEST";
constexpr char kPlatformType[] = "HWND";

// Shared by every view of the module, possibly of several plug-in instances.
std::mutex windowClassMutex;
unsigned windowClassUsers = 0;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool acquireWindowClass(HINSTANCE instance)
{
    std::lock_guard<std::mutex> lock(windowClassMutex);
    if (windowClassUsers == 0) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS; // a double-click returns a fader or Gain to 0 dB
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.lpszClassName = kWindowClassName;
        if (!RegisterClassExW(&windowClass)) {
            // A class left registered by this very module (an earlier failed
            // unregistration) serves as well; anyone else's does not.
            if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                return false;
            WNDCLASSEXW existing{};
            existing.cbSize = sizeof existing;
            if (!GetClassInfoExW(instance, kWindowClassName, &existing) || existing.lpfnWndProc != windowProc
                || existing.hInstance != instance)
                return false;
        }
    }
    ++windowClassUsers;
    return true;
}

bool releaseWindowClass(HINSTANCE instance)
{
    std::lock_guard<std::mutex> lock(windowClassMutex);
    if (windowClassUsers == 0)
        return true;
    if (--windowClassUsers == 0 && !UnregisterClassW(kWindowClassName, instance)) {
        windowClassUsers = 1;
        return false;
    }
    return true;
}

class View : public Steinberg::CPluginView,
             public Steinberg::IPlugViewContentScaleSupport,
             private EditorPlatform {
public:
    explicit View(UtilityPlugin& owner) : plugin(&owner), editor(owner, *this)
    {
        plugin->addRef();
        setRect(scaledSize());
    }

    ~View() override
    {
        if (destroyWindow()) {
            if (holdsWindowClass)
                releaseWindowClass(moduleInstance);
        } else {
            // The window outlives the view and keeps the class registered;
            // it must not reach the view any more.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        }
        plugin->release();
    }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API attached(void* parent, FIDString type) override
    {
        HWND parentWindow = static_cast<HWND>(parent);
        if (window || holdsWindowClass || !parentWindow || !IsWindow(parentWindow) || !type
            || std::strcmp(type, kPlatformType) != 0)
            return kResultFalse;
        HMODULE module = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&windowProc), &module)) {
            moduleInstance = nullptr;
            return kResultFalse;
        }
        moduleInstance = module;
        if (!acquireWindowClass(moduleInstance)) {
            moduleInstance = nullptr;
            return kResultFalse;
        }
        holdsWindowClass = true;
        // Without the host's factor, the monitor's: the parent is on it already.
        const double previous = scale;
        if (!hostSetScale)
            setScale(windowDisplayScale(parentWindow));
        HWND created = CreateWindowExW(0, kWindowClassName, kWindowTitle, WS_CHILD | WS_VISIBLE, 0, 0,
                                       scaledPanelWidth(scale), scaledPanelHeight(scale), parentWindow, nullptr,
                                       moduleInstance, this);
        if (!created) {
            window = nullptr;
            setScale(previous);
            releaseWindowClass(moduleInstance);
            holdsWindowClass = false;
            moduleInstance = nullptr;
            return kResultFalse;
        }
        window = created;
        systemWindow = parent;
        SetTimer(window, kRefreshTimerId, kRefreshPeriodMs, nullptr);
        if (scale != previous && frame) {
            Steinberg::ViewRect size = scaledSize();
            frame->resizeView(this, &size);
        }
        return kResultOk;
    }

    tresult PLUGIN_API removed() override
    {
        if (!destroyWindow())
            return kResultFalse;
        window = nullptr;
        systemWindow = nullptr;
        if (!holdsWindowClass)
            return kResultOk;
        if (!releaseWindowClass(moduleInstance))
            return kResultFalse;
        holdsWindowClass = false;
        moduleInstance = nullptr;
        return kResultOk;
    }

    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return kResultFalse; }
    tresult PLUGIN_API onFocus(Steinberg::TBool) override { return kResultFalse; }
    tresult PLUGIN_API canResize() override { return kResultFalse; }
    // Kept counted for as long as the host says; never used (the size is fixed).
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return CPluginView::setFrame(newFrame);
    }
    tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override { return kResultFalse; }
    // The panel scales; it is not laid out again (canResize stays false).
    // Once the host has sent a factor, the monitor's no longer counts.
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override
    {
        hostSetScale = true;
        rescale(clampContentScale(factor));
        return kResultTrue;
    }

    OBJ_METHODS(View, CPluginView)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
    END_DEFINE_INTERFACES(CPluginView)
    REFCOUNT_METHODS(CPluginView)

    LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    Steinberg::ViewRect scaledSize() const
    {
        return Steinberg::ViewRect(0, 0, scaledPanelWidth(scale), scaledPanelHeight(scale));
    }
    void setScale(double wanted)
    {
        scale = wanted;
        Steinberg::ViewRect size = scaledSize();
        setRect(size);
        buffer.resize(size.getWidth(), size.getHeight());
        painted = false;
    }
    // A new scale: while attached the window takes the new size, the host is
    // asked for it, then the panel is painted at it.
    void rescale(double wanted)
    {
        if (wanted == scale)
            return;
        setScale(wanted);
        if (!window)
            return;
        Steinberg::ViewRect size = scaledSize();
        SetWindowPos(window, nullptr, 0, 0, size.getWidth(), size.getHeight(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        addRef(); // the host may do anything in resizeView
        if (frame)
            frame->resizeView(this, &size);
        if (window) {
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
        }
        release();
    }
    // The window moved to a monitor of another scale, or the monitor's changed.
    void followMonitor()
    {
        if (!hostSetScale && window)
            rescale(windowDisplayScale(window));
    }
    // Destroys the window on its owner thread; true when no window is left.
    bool destroyWindow()
    {
        HWND target = window;
        if (!target || !IsWindow(target))
            return true;
        KillTimer(target, kRefreshTimerId);
        if (GetWindowThreadProcessId(target, nullptr) == GetCurrentThreadId())
            DestroyWindow(target);
        else
            SendMessageW(target, kDestroyRequestMessage, 0, 0);
        return !IsWindow(target);
    }

    void paint(HWND hwnd)
    {
        PAINTSTRUCT ps;
        HDC windowDc = BeginPaint(hwnd, &ps);
        // Only the live elements when nothing else asked for a paint and the
        // kept surface holds the whole panel (the copy is clipped to the
        // region being painted).
        const Rect live = scaledRect(editor.liveBounds(), scale);
        const bool liveOnly = !fullPaintPending && painted && buffer.held() && ps.rcPaint.left >= live.left
            && ps.rcPaint.top >= live.top && ps.rcPaint.right <= live.right && ps.rcPaint.bottom <= live.bottom;
        if (HDC surface = buffer.surface(windowDc)) {
            {
                GdiCanvas canvas(surface, scale, buffer.pixels(), &fonts); // puts the surface back as it was
                if (liveOnly) {
                    editor.paintLive(canvas);
                } else {
                    editor.paint(canvas);
                    painted = true;
                    fullPaintPending = false;
                }
            }
            buffer.copyTo(windowDc);
        } else {
            painted = false;
        }
        EndPaint(hwnd, &ps);
    }
    void refresh(HWND hwnd)
    {
        const double now
            = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        switch (editor.tick(now)) {
        case Editor::Refresh::Full: invalidate(); break;
        case Editor::Refresh::Live:
            // Each live element's area: the paint copies only their union region.
            for (const Rect& live : editor.liveAreas()) {
                const Rect r = scaledRect(live, scale);
                const RECT area{r.left, r.top, r.right, r.bottom};
                InvalidateRect(hwnd, &area, FALSE);
            }
            break;
        case Editor::Refresh::Idle: break;
        }
    }

    // EditorPlatform
    void invalidate() override
    {
        fullPaintPending = true;
        if (window)
            InvalidateRect(window, nullptr, FALSE);
    }
    void captureMouse() override
    {
        if (window)
            SetCapture(window);
    }
    bool chooseFilePath(FileChooser chooser, std::wstring& path) override
    {
        return runFileDialog(window, chooser, path);
    }
    void showMessage(std::string_view text, std::string_view caption, MessageIcon icon) override
    {
        showMessageBox(window, text, caption, icon);
    }
    bool windowAlive() const override { return window != nullptr; }

    UtilityPlugin* plugin;
    Steinberg::IPtr<Steinberg::IPlugFrame> frame;
    HWND window = nullptr;
    HINSTANCE moduleInstance = nullptr;
    bool holdsWindowClass = false;
    Editor editor; // stripPage and the drag state
    double scale = kMinContentScale;
    bool hostSetScale = false;
    bool fullPaintPending = true;
    bool painted = false; // the kept surface holds a whole panel at the current scale
    PaintBuffer buffer{geometry::kEditorWidth, geometry::kEditorHeight}; // while the window lives
    GdiFonts fonts;                                                        // likewise

    friend LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
};

LRESULT View::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Mouse positions in panel units.
    const int32_t x = panelCoordinate(static_cast<short>(LOWORD(lParam)), scale);
    const int32_t y = panelCoordinate(static_cast<short>(HIWORD(lParam)), scale);
    switch (message) {
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers every pixel
    case WM_TIMER:
        // Per-monitor v1 hosts tell only their top-level window of a move.
        followMonitor();
        refresh(hwnd);
        return 0;
    case WM_DPICHANGED:
    case WM_DPICHANGED_AFTERPARENT:
        followMonitor();
        return 0;
    case WM_LBUTTONDOWN: {
        // Dialogs and boxes dispatch the host's messages: the host may remove
        // and release the view meanwhile. Keep it (and through it the
        // plug-in) alive until the press is done.
        addRef();
        editor.onMouseDown(x, y, (wParam & MK_SHIFT) != 0);
        release();
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        addRef();
        editor.onDoubleClick(x, y);
        release();
        return 0;
    case WM_MOUSEWHEEL: {
        // The wheel's position comes in screen coordinates.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(hwnd, &at);
        addRef();
        editor.onWheel(panelCoordinate(at.x, scale), panelCoordinate(at.y, scale),
                       static_cast<short>(HIWORD(wParam)) / static_cast<double>(WHEEL_DELTA),
                       (LOWORD(wParam) & MK_SHIFT) != 0);
        release();
        return 0;
    }
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON)
            editor.onDrag(x, y, (wParam & MK_SHIFT) != 0);
        return 0;
    case WM_LBUTTONUP:
        editor.endDrag();
        ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        editor.endDrag();
        return 0;
    case WM_PRINTCLIENT: {
        GdiCanvas canvas(reinterpret_cast<HDC>(wParam), scale);
        editor.paint(canvas);
        return 0;
    }
    case WM_NCDESTROY:
        window = nullptr;
        buffer.release();
        painted = false;
        fonts.release();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case kDestroyRequestMessage:
        KillTimer(hwnd, kRefreshTimerId);
        return DestroyWindow(hwnd) ? 1 : 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* view = static_cast<View*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        if (view)
            view->window = hwnd;
    }
    auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!view)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return view->handleMessage(hwnd, message, wParam, lParam);
}

} // namespace

Steinberg::IPlugView* createEditorView(UtilityPlugin& plugin)
{
    return new View(plugin);
}

} // namespace korvalest::plugins
