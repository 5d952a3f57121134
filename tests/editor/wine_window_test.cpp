// The Windows modules' editors in real windows under wine: a top-level host
// window, the view of every kind attached to it, real window messages, the
// timer, modal boxes and file dialogs, class registration and cross-thread
// removal. Each panel is rendered through WM_PRINTCLIENT, probed and saved
// as a PNG picture.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../entry/bundles.h"
#include "component_handler.h"
#include "module_loader.h"
#include "plugin_instance.h"
#include "process_buffers.h"
#include "display_scale.h"
#include "panel_probes.h"
#include "png_writer.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/gui/iplugview.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testhost::EditRecord;
using testhost::LoadedModule;
using testhost::PluginInstance;
using testhost::RecordingComponentHandler;

constexpr wchar_t kEditorClass[] = L"KorvalestUtilityRackEditor";
constexpr UINT kReleaseViewMessage = WM_APP + 1;

// ---- host window -----------------------------------------------------------

std::function<void()> onReleaseViewMessage;

LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kReleaseViewMessage && onReleaseViewMessage) {
        onReleaseViewMessage();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND makeHostWindow(int width = 1000, int height = 640)
{
    static const bool registered = [] {
        WNDCLASSW host{};
        host.lpfnWndProc = hostWindowProc;
        host.hInstance = GetModuleHandleW(nullptr);
        host.lpszClassName = L"KorvalestTestHost";
        return RegisterClassW(&host) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"KorvalestTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void pump(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

HWND editorChild(HWND host) { return FindWindowExW(host, nullptr, kEditorClass, nullptr); }

// ---- modules and views -----------------------------------------------------

struct ModuleUnderTest {
    explicit ModuleUnderTest(const char* name) : module(LoadedModule::load(tests::bundlePath(name)))
    {
        HMODULE handle = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(module->symbol("GetPluginFactory")), &handle);
        instance = handle;
    }
    bool classRegistered() const
    {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        return GetClassInfoExW(instance, kEditorClass, &info) != 0;
    }
    std::unique_ptr<LoadedModule> module;
    HINSTANCE instance = nullptr;
};

struct Editor {
    explicit Editor(ModuleUnderTest& m) : plugin(m.module->factory())
    {
        EXPECT_EQ(plugin.initialize(), kResultOk);
        plugin.controller->setComponentHandler(&handler);
        view = plugin.controller->createView("editor");
    }
    ~Editor()
    {
        if (view)
            view->release();
        plugin.controller->setComponentHandler(nullptr);
        plugin.terminate();
    }
    double value(Vst::ParamID id) { return plugin.controller->getParamNormalized(id); }
    // The Perform records since the last call.
    std::vector<std::pair<Vst::ParamID, double>> performs()
    {
        std::vector<std::pair<Vst::ParamID, double>> out;
        const testhost::Gestures g = handler.takeGestures();
        EXPECT_EQ(g.fault, "") << "every edit is inside one gesture";
        for (const auto& [id, value] : g.performs)
            out.emplace_back(id, value);
        gestures += g.ended;
        return out;
    }

    PluginInstance plugin;
    RecordingComponentHandler handler;
    int gestures = 0; // gestures ended, counted by performs()
    IPlugView* view = nullptr;
};

using Performs = std::vector<std::pair<Vst::ParamID, double>>;

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }
void click(HWND child, int x, int y)
{
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(child, WM_LBUTTONUP, 0, at(x, y));
}

// ---- modal windows, answered from a helper thread ---------------------------

struct SeenBox {
    std::wstring caption;
    std::wstring text;
};

// A visible dialog window of this process other than other, or null.
HWND findDialog(HWND other = nullptr)
{
    struct Search { HWND found = nullptr; HWND other; } search{nullptr, other};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(hwnd, &process);
            wchar_t cls[16] = {};
            GetClassNameW(hwnd, cls, 16);
            if (process == GetCurrentProcessId() && std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)
                && hwnd != reinterpret_cast<Search*>(param)->other) {
                reinterpret_cast<Search*>(param)->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits for a dialog window of this process (class "#32770") and hands it to
// act, which runs on the helper thread; gives up after a few seconds.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(HWND)> act)
        : worker([this, act] {
              for (int tries = 0; tries < 1000 && !stopping; ++tries) {
                  if (HWND box = findDialog()) {
                      act(box);
                      answered = true;
                      return;
                  }
                  Sleep(10);
              }
          })
    {
    }
    ~ModalAnswerer()
    {
        stopping = true;
        worker.join();
    }
    std::atomic<bool> answered{false};

private:
    std::atomic<bool> stopping{false};
    std::thread worker;
};

SeenBox readAndCloseBox(HWND box)
{
    SeenBox seen;
    wchar_t buffer[512] = {};
    GetWindowTextW(box, buffer, 512);
    seen.caption = buffer;
    buffer[0] = 0;
    GetDlgItemTextW(box, 0xFFFF, buffer, 512); // the message box's static text
    seen.text = buffer;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return seen;
}

// Types a path into a file dialog and confirms it.
void answerFileDialog(HWND dialog, const std::wstring& path)
{
    Sleep(100);
    SendMessageW(dialog, CDM_SETCONTROLTEXT, 0x47c /* cmb13 */, reinterpret_cast<LPARAM>(path.c_str()));
    SendMessageW(dialog, CDM_SETCONTROLTEXT, 0x480 /* edt1 */, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// ---- pictures --------------------------------------------------------------

struct Picture {
    int width = 960;
    std::vector<uint8_t> rgb; // width x height
    std::array<uint8_t, 3> pixel(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The child's panel as WM_PRINTCLIENT draws it straight onto a surface
// (first filled with magenta, 255, 0, 255), or, with fromWindow, the pixels
// its own WM_PAINT left on the screen.
Picture render(HWND child, bool fromWindow = false, int width = 960, int height = 580)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::fill_n(static_cast<uint32_t*>(bits), count, 0x00FF00FFu);
    if (fromWindow) {
        HDC window = GetDC(child);
        BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
        ReleaseDC(child, window);
    } else {
        SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    }
    GdiFlush();
    Picture picture;
    picture.width = width;
    picture.rgb.resize(count * 3);
    const auto* bgrx = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < count; ++i) {
        picture.rgb[3 * i] = bgrx[4 * i + 2];
        picture.rgb[3 * i + 1] = bgrx[4 * i + 1];
        picture.rgb[3 * i + 2] = bgrx[4 * i];
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

// Live GDI objects of this process. Wine answers GetGuiResources with "not
// implemented"; there the process's GDI handle table is counted instead (the
// PEB's GdiSharedHandleTable: 24-byte entries whose type byte is non-zero
// while the handle lives).
unsigned long gdiObjectCount()
{
    SetLastError(ERROR_SUCCESS);
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
        return counted;
    using GetPeb = void*(WINAPI*)();
    const auto currentPeb
        = reinterpret_cast<GetPeb>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetCurrentPeb")));
    if (!currentPeb)
        return 0;
    const auto* peb = static_cast<const uint8_t*>(currentPeb());
    const uint8_t* table = nullptr;
    std::memcpy(&table, peb + 0xF8, sizeof table);
    if (!table)
        return 0;
    unsigned long live = 0;
    for (size_t entry = 0; entry < 0x10000; ++entry)
        live += table[entry * 24 + 14] != 0;
    return live;
}

struct Probe {
    int x, y;
    RGB3 colour;
};

const RGB3 kBackground{18, 30, 36}, kHeader{33, 49, 57}, kRule{76, 97, 103}, kIdle{48, 64, 72},
    kActive{169, 131, 81}, kSliderTrack{6, 12, 17}, kStripBg{33, 47, 55}, kFaderTrack{5, 12, 17},
    kWaveBg{10, 23, 30}, kAccent{132, 203, 191}, kTick{76, 95, 102};

std::vector<Probe> probesOf(int kind)
{
    std::vector<Probe> probes{{5, 5, kHeader}, {950, 80, kHeader}, {500, 87, kRule}, {5, 100, kBackground},
                              {955, 575, kBackground}};
    const bool counts = kind == 3 || kind == 4 || kind == 8;
    switch (kind) {
    case 7: // FADER BANK: slot 0's body, fader track and a tick; the count buttons
        probes.insert(probes.end(), {{30, 300, kStripBg}, {77, 400, kFaderTrack}, {50, 289, kTick},
                                     {655, 128, kIdle}, {35, 540, kIdle}, {5, 300, kBackground}});
        break;
    case 5: // PLAYER with a clip: waveform box, a column at the centre line, Follow active
        probes.insert(probes.end(), {{29, 235, kWaveBg}, {100, 340, kAccent}, {510, 120, kActive},
                                     {230, 120, kIdle}});
        break;
    case 6: // RECORDER
        probes.insert(probes.end(), {{35, 430, kIdle}, {190, 430, kIdle}, {510, 120, kActive}, {5, 300, kBackground}});
        break;
    default: // channel layout
        probes.insert(probes.end(), {{60, 401, kSliderTrack}, {890, 401, kSliderTrack}});
        if (counts)
            probes.insert(probes.end(), {{35, 230, kIdle}, {118, 230, kIdle}});
        else
            probes.push_back({35, 230, kBackground});
        break;
    }
    return probes;
}

std::filesystem::path pictureDir()
{
    const char* dir = std::getenv("KORVALEST_PICTURE_DIR");
    return dir ? dir : "editor-pictures";
}

// ---- tests -----------------------------------------------------------------

TEST(WineEditor, AttachRefusalsSizeAndRemoval)
{
    ModuleUnderTest m("KorvalestPlayer");
    Editor e(m);
    ASSERT_NE(e.view, nullptr);
    EXPECT_EQ(e.plugin.controller->createView("other"), nullptr);
    EXPECT_EQ(e.plugin.controller->createView(nullptr), nullptr);
    EXPECT_EQ(e.view->isPlatformTypeSupported("HWND"), kResultTrue);
    EXPECT_EQ(e.view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(e.view->isPlatformTypeSupported(nullptr), kResultFalse);
    ViewRect size;
    EXPECT_EQ(e.view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 960);
    EXPECT_EQ(size.getHeight(), 580);
    EXPECT_EQ(e.view->canResize(), kResultFalse);
    EXPECT_EQ(e.view->onWheel(1.0f), kResultFalse);

    HWND host = makeHostWindow();
    HWND dead = makeHostWindow();
    DestroyWindow(dead);
    EXPECT_EQ(e.view->attached(nullptr, "HWND"), kResultFalse);
    EXPECT_EQ(e.view->attached(dead, "HWND"), kResultFalse);
    EXPECT_EQ(e.view->attached(host, "NSView"), kResultFalse);
    EXPECT_EQ(e.view->attached(host, nullptr), kResultFalse);
    EXPECT_EQ(editorChild(host), nullptr);
    EXPECT_FALSE(m.classRegistered()) << "refusals change nothing";

    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    HWND child = editorChild(host);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(m.classRegistered());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)) & 0xFFFF0000u, 0x50000000u);
    EXPECT_EQ(GetClassLongPtrW(child, GCL_STYLE), CS_DBLCLKS); // double-clicks reset faders and Gain
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 960);
    EXPECT_EQ(client.bottom, 580);
    wchar_t title[32] = {};
    GetWindowTextW(child, title, 32);
    EXPECT_EQ(std::wstring(title), L"KORVALEST");

    EXPECT_EQ(e.view->attached(host, "HWND"), kResultFalse) << "second attach";
    EXPECT_EQ(editorChild(host), child);
    EXPECT_EQ(FindWindowExW(host, child, kEditorClass, nullptr), nullptr);

    EXPECT_EQ(e.view->removed(), kResultOk);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(m.classRegistered());
    // The same view attaches again.
    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    EXPECT_EQ(e.view->removed(), kResultOk);
    DestroyWindow(host);
}

TEST(WineEditor, TimerRepaintsAndPaintValidates)
{
    ModuleUnderTest m("KorvalestSumming");
    Editor e(m);
    HWND host = makeHostWindow();
    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    HWND child = editorChild(host);
    pump(150);
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE)) << "painted";
    // Only the timer's messages, a few of them.
    auto ticks = [&](int wanted) {
        int seen = 0;
        for (int i = 0; i < 100 && seen < wanted; ++i) {
            MSG msg;
            while (PeekMessageW(&msg, child, WM_TIMER, WM_TIMER, PM_REMOVE)) {
                seen += msg.wParam == 1;
                DispatchMessageW(&msg);
            }
            Sleep(10);
        }
        return seen;
    };
    // Nothing changed: nothing to repaint.
    EXPECT_GE(ticks(3), 3);
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
    // The host moved the gain: the whole window, at the next of the
    // timer's ten checks a second (within a few ticks).
    e.plugin.controller->setParamNormalized(1, 0.5);
    for (int tick = 0; tick < 6 && !GetUpdateRect(child, nullptr, FALSE); ++tick)
        EXPECT_GE(ticks(1), 1);
    RECT dirty{};
    EXPECT_TRUE(GetUpdateRect(child, &dirty, FALSE));
    EXPECT_EQ(dirty.right, 960);
    EXPECT_EQ(dirty.bottom, 580);
    pump(50);
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
    // Audio through the ABI moves the meters: only their area, right of the gain value.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 256, 48000.0};
    ASSERT_EQ(e.plugin.processor->setupProcessing(setup), kResultOk);
    e.plugin.component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    e.plugin.component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    ASSERT_EQ(e.plugin.component->setActive(true), kResultOk);
    ASSERT_EQ(e.plugin.processor->setProcessing(true), kResultOk);
    testhost::ProcessBuffers buffers(Vst::kSample32, 256, {2}, {2});
    buffers.fillInputs(0.5);
    ASSERT_EQ(e.plugin.processor->process(buffers.data), kResultOk);
    EXPECT_GE(ticks(1), 1);
    EXPECT_TRUE(GetUpdateRect(child, &dirty, FALSE));
    EXPECT_GE(dirty.left, 400);
    EXPECT_GE(dirty.top, 440);
    EXPECT_LE(dirty.bottom, 500);
    pump(50);
    e.plugin.processor->setProcessing(false);
    e.plugin.component->setActive(false);
    EXPECT_EQ(e.view->removed(), kResultOk);
    DestroyWindow(host);
}

// Repaints go through a surface the view keeps while its window lives: the
// window shows what WM_PRINTCLIENT draws straight, and neither path, nor
// removal, leaves a GDI object behind.
TEST(WineEditor, RepaintsShowThePanelAndLeakNoGdiObject)
{
    const unsigned long idle = gdiObjectCount();
    ASSERT_GT(idle, 0u) << "no way to count GDI objects";
    HBRUSH probes[3];
    for (HBRUSH& brush : probes)
        brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_EQ(gdiObjectCount(), idle + 3) << "the count follows objects";
    for (HBRUSH brush : probes)
        DeleteObject(brush);

    ModuleUnderTest m("KorvalestFaderBank"); // eight fonts, the most primitives
    HWND host = makeHostWindow();
    auto repaint = [](HWND child, int times) {
        for (int i = 0; i < times; ++i) {
            InvalidateRect(child, nullptr, FALSE);
            UpdateWindow(child);
        }
    };
    // Another view first settles what the window system keeps once per process.
    {
        Editor first(m);
        ASSERT_EQ(first.view->attached(host, "HWND"), kResultOk);
        repaint(editorChild(host), 2);
        render(editorChild(host));
        render(editorChild(host), true);
        ASSERT_EQ(first.view->removed(), kResultOk);
    }
    Editor e(m);
    const unsigned long detached = gdiObjectCount();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
        HWND child = editorChild(host);
        repaint(child, 2);
        const unsigned long painting = gdiObjectCount();
        repaint(child, 200);
        for (int i = 0; i < 20; ++i)
            render(child);
        EXPECT_EQ(gdiObjectCount(), painting);
        // The kept surface shows a change at the next paint, pixel for pixel.
        e.plugin.controller->setParamNormalized(101 + round, 0.2);
        e.plugin.controller->setParamNormalized(201 + round, 1.0);
        repaint(child, 1);
        EXPECT_TRUE(render(child, true).rgb == render(child).rgb);
        EXPECT_EQ(e.view->removed(), kResultOk);
        EXPECT_EQ(gdiObjectCount(), detached) << "removal frees the surface";
    }
    DestroyWindow(host);
}

TEST(WineEditor, MouseMessagesEditParameters)
{
    HWND host = makeHostWindow();
    {
        ModuleUnderTest m("KorvalestSumming");
        Editor e(m);
        ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
        HWND child = editorChild(host);
        click(child, 150, 244); // count plus: 8 -> 9
        EXPECT_EQ(e.performs(), (Performs{{0, 8.0 / 63.0}}));
        // Gain: press far left, drag right with the button down, release.
        SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(17, 400));
        EXPECT_EQ(GetCapture(), child);
        SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(17 + 863 / 2, 100));
        SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(-20, 100)); // outside, captured
        SendMessageW(child, WM_LBUTTONUP, 0, at(-20, 100));
        EXPECT_EQ(GetCapture(), nullptr);
        const Performs gain = e.performs();
        ASSERT_EQ(gain.size(), 3u);
        EXPECT_EQ(gain[0], (std::pair<Vst::ParamID, double>{1, 0.0}));
        EXPECT_NEAR(gain[1].second, 431.0 / 863.0, 1e-12);
        EXPECT_EQ(gain[2].second, 0.0);
        // A move without the button changes nothing and asks for no repaint;
        // with it (even with no drag) the window is repainted.
        pump(50);
        ASSERT_FALSE(GetUpdateRect(child, nullptr, FALSE));
        SendMessageW(child, WM_MOUSEMOVE, 0, at(500, 400));
        EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
        SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(500, 400));
        EXPECT_TRUE(GetUpdateRect(child, nullptr, FALSE));
        // The right button does nothing.
        SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, at(150, 244));
        SendMessageW(child, WM_RBUTTONUP, 0, at(150, 244));
        EXPECT_EQ(e.performs(), Performs{});
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    {
        ModuleUnderTest m("KorvalestFaderBank");
        Editor e(m);
        ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
        HWND child = editorChild(host);
        click(child, 229 - 40, 220); // strip 2's mute
        EXPECT_EQ(e.performs(), (Performs{{201, 1.0}}));
        EXPECT_EQ(e.value(201), 1.0);
        SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(229 - 40, 445)); // fader jumps to 0
        SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(229 - 40, 258));   // 187 px up: 1.0
        SendMessageW(child, WM_CAPTURECHANGED, 0, 0);                        // capture lost ends the drag
        SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(229 - 40, 400));
        EXPECT_EQ(e.performs(), (Performs{{101, 0.0}, {101, 1.0}}));
        EXPECT_EQ(e.value(101), 1.0);
        ReleaseCapture();
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    DestroyWindow(host);
}

// The wheel (1 dB a notch, 0.1 dB with Shift), a double-click (0 dB) and a
// Shift-drag (ten times finer) as the window's messages, each change one
// gesture for the host.
TEST(WineEditor, WheelDoubleClickAndShiftDragAreEachOneGesture)
{
    HWND host = makeHostWindow();
    ModuleUnderTest m("KorvalestFaderBank");
    Editor e(m);
    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    HWND child = editorChild(host);
    const double unity = 15.0 / 17.0;
    auto wheel = [&](int notches, WORD keys) {
        POINT screen{229 - 40, 350}; // over strip 2's fader; the message carries screen coordinates
        ClientToScreen(child, &screen);
        SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(notches * WHEEL_DELTA))),
                     MAKELPARAM(screen.x, screen.y));
    };
    wheel(1, 0);
    Performs p = e.performs();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].second * 102.0 - 90.0, 1.0, 1e-9);
    wheel(-1, MK_SHIFT);
    p = e.performs();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].second * 102.0 - 90.0, 0.9, 1e-9);
    EXPECT_EQ(e.gestures, 2);

    // A click moves the fader to the press; the double-click's message
    // returns it to 0 dB.
    e.gestures = 0;
    click(child, 229 - 40, 350);
    SendMessageW(child, WM_LBUTTONDBLCLK, MK_LBUTTON, at(229 - 40, 350));
    SendMessageW(child, WM_LBUTTONUP, 0, at(229 - 40, 350));
    p = e.performs();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1], (std::pair<Vst::ParamID, double>{101, unity}));
    EXPECT_EQ(e.gestures, 2);

    // A Shift-drag from the knob (at 0 dB, y 280), 100 pixels down: a tenth.
    e.gestures = 0;
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(229 - 40, 280));
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, at(229 - 40, 330));
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, at(229 - 40, 380));
    SendMessageW(child, WM_LBUTTONUP, MK_SHIFT, at(229 - 40, 380));
    p = e.performs();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].second, unity);
    EXPECT_NEAR(p[2].second, unity - 100.0 / 187.0 * 0.1, 1e-12);
    EXPECT_EQ(e.gestures, 1) << "the drag is one gesture";
    EXPECT_EQ(e.view->removed(), kResultOk);
    DestroyWindow(host);
}

TEST(WineEditor, TwoViewsShareOneClassRegistration)
{
    ModuleUnderTest m("KorvalestInput");
    Editor first(m), second(m);
    HWND host = makeHostWindow();
    ASSERT_EQ(first.view->attached(host, "HWND"), kResultOk);
    HWND firstChild = editorChild(host);
    WNDCLASSEXW registered{};
    registered.cbSize = sizeof registered;
    ASSERT_TRUE(GetClassInfoExW(m.instance, kEditorClass, &registered));
    ASSERT_EQ(second.view->attached(host, "HWND"), kResultOk);
    HWND secondChild = FindWindowExW(host, firstChild, kEditorClass, nullptr);
    ASSERT_NE(secondChild, nullptr);
    EXPECT_EQ(first.view->removed(), kResultOk);
    EXPECT_TRUE(m.classRegistered());
    click(secondChild, 500, 400); // the other one still works
    EXPECT_EQ(second.performs().size(), 1u);
    EXPECT_EQ(second.view->removed(), kResultOk);
    EXPECT_FALSE(m.classRegistered());

    // A class of that name left registered by the same module with the same
    // procedure is taken over, and unregistered at the last removal.
    registered.lpszClassName = kEditorClass;
    ASSERT_TRUE(RegisterClassExW(&registered));
    ASSERT_EQ(first.view->attached(host, "HWND"), kResultOk);
    EXPECT_EQ(first.view->removed(), kResultOk);
    EXPECT_FALSE(m.classRegistered());
    // One with another procedure is refused, and left alone.
    registered.lpfnWndProc = DefWindowProcW;
    ASSERT_TRUE(RegisterClassExW(&registered));
    EXPECT_EQ(first.view->attached(host, "HWND"), kResultFalse);
    EXPECT_EQ(editorChild(host), nullptr);
    EXPECT_TRUE(m.classRegistered());
    UnregisterClassW(kEditorClass, m.instance);
    ASSERT_EQ(first.view->attached(host, "HWND"), kResultOk) << "and nothing was held after the refusal";
    EXPECT_EQ(first.view->removed(), kResultOk);
    DestroyWindow(host);
}

TEST(WineEditor, RemovedFromAnotherThreadDestroysTheWindow)
{
    ModuleUnderTest m("KorvalestOutput");
    Editor e(m);
    HWND host = makeHostWindow();
    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    HWND child = editorChild(host);
    std::atomic<tresult> result{kInternalError};
    std::atomic<bool> done{false};
    std::thread other([&] {
        result = e.view->removed();
        done = true;
    });
    while (!done)
        pump(10); // the owner thread handles the destroy request
    other.join();
    EXPECT_EQ(result.load(), kResultOk);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(m.classRegistered());
    DestroyWindow(host);
}

TEST(WineEditor, TransportRefusalsShowTheirBoxes)
{
    HWND host = makeHostWindow();
    struct Case { const char* module; const wchar_t* text; };
    for (const Case& c : {Case{"KorvalestPlayer", L"Choose a WAV file first."},
                          Case{"KorvalestRecorder",
                               L"Choose a new WAV destination first. The recorder prepares it before recording "
                               L"starts."}}) {
        ModuleUnderTest m(c.module);
        Editor e(m);
        ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
        SeenBox seen;
        {
            ModalAnswerer answer([&](HWND box) { seen = readAndCloseBox(box); });
            click(editorChild(host), 300, 130);
        }
        EXPECT_EQ(seen.caption, L"KORVALEST");
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(e.performs(), Performs{});
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    DestroyWindow(host);
}

TEST(WineEditor, AFileThatFailsToLoadShowsTheErrorBox)
{
    const std::filesystem::path bad = std::filesystem::absolute("editor-wine-not-a.wav");
    std::ofstream(bad) << "not a WAV file";
    HWND host = makeHostWindow();
    ModuleUnderTest m("KorvalestPlayer");
    Editor e(m);
    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    SeenBox seen;
    {
        ModalAnswerer answer([&](HWND dialog) {
            answerFileDialog(dialog, bad.wstring());
            for (int tries = 0; tries < 500; ++tries, Sleep(10))
                if (HWND box = findDialog(dialog)) {
                    seen = readAndCloseBox(box);
                    return;
                }
        });
        click(editorChild(host), 100, 130);
    }
    EXPECT_EQ(seen.caption, L"KORVALEST PLAYER");
    EXPECT_FALSE(seen.text.empty());
    // Nothing loaded: the transport still asks for a file.
    {
        ModalAnswerer answer([&](HWND box) { seen = readAndCloseBox(box); });
        click(editorChild(host), 300, 130);
    }
    EXPECT_EQ(seen.text, L"Choose a WAV file first.");
    EXPECT_EQ(e.view->removed(), kResultOk);
    DestroyWindow(host);
    std::filesystem::remove(bad);
}

// What is typed into the RECORDER's save dialog becomes a .wav take or is
// refused with a box; nothing else is created.
TEST(WineEditor, TheSaveDialogGivesTheRecorderOnlyWavTakes)
{
    const std::filesystem::path work = std::filesystem::absolute("editor-wine-destinations");
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    struct Case {
        const wchar_t* typed;
        const wchar_t* prepared; // empty: refused with the box text
        const wchar_t* box;
    };
    const Case cases[] = {
        {L"typed", L"typed.wav", L""},
        {L"take.cmd", L"take.cmd.wav", L""},
        {L"NUL.wav", L"", L"Invalid destination: names a device"},
    };
    HWND host = makeHostWindow();
    ModuleUnderTest m("KorvalestRecorder");
    Editor e(m);
    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.typed).string());
        SeenBox seen;
        {
            ModalAnswerer answer([&](HWND dialog) {
                answerFileDialog(dialog, (work / c.typed).wstring());
                // A refusal's box comes at once; an accepted name gets none.
                for (int tries = *c.box != 0 ? 300 : 60; tries > 0; --tries, Sleep(10))
                    if (HWND box = findDialog(dialog)) {
                        seen = readAndCloseBox(box);
                        return;
                    }
            });
            click(editorChild(host), 100, 130);
        }
        EXPECT_EQ(seen.text, c.box);
        if (*c.prepared != 0) {
            EXPECT_TRUE(std::filesystem::exists(work / c.prepared));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(work / "take.cmd"));
    EXPECT_EQ(e.view->removed(), kResultOk);
    DestroyWindow(host);
}

TEST(WineEditor, HostReleasingTheViewDuringAModalBox)
{
    HWND host = makeHostWindow();
    ModuleUnderTest m("KorvalestPlayer");
    auto e = std::make_unique<Editor>(m);
    ASSERT_EQ(e->view->attached(host, "HWND"), kResultOk);
    HWND child = editorChild(host);
    // The host handles one of its own messages inside the box's loop: it
    // removes and releases the view, then the user closes the box.
    onReleaseViewMessage = [&] {
        e->view->removed();
        e->view->release();
        e->view = nullptr;
    };
    {
        ModalAnswerer answer([&](HWND box) {
            PostMessageW(host, kReleaseViewMessage, 0, 0);
            Sleep(300);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(300, 130));
        EXPECT_TRUE(answer.answered);
    }
    onReleaseViewMessage = nullptr;
    EXPECT_EQ(e->view, nullptr);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(m.classRegistered());
    e.reset();
    DestroyWindow(host);
}

// PLAYER and RECORDER take their files through the real dialogs; then every
// kind's panel is rendered, probed and saved.
TEST(WineEditor, FileDialogsAndPanelPicturesOfEveryKind)
{
    const std::filesystem::path work = std::filesystem::absolute("editor-wine-files");
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    // A 2-second stereo tone with a swelling envelope, 16-bit, 44.1 kHz.
    const std::filesystem::path wav = work / "tone.wav";
    {
        const uint32_t frames = 88200;
        std::ofstream out(wav, std::ios::binary);
        auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4), put32(36 + frames * 4), out.write("WAVEfmt ", 8), put32(16), put16(1), put16(2),
            put32(44100), put32(44100 * 4), put16(4), put16(16), out.write("data", 4), put32(frames * 4);
        for (uint32_t f = 0; f < frames; ++f) {
            const double envelope = 0.15 + 0.8 * std::abs(std::sin(3.14159265 * 2.5 * f / frames));
            const auto left = static_cast<int16_t>(32000 * envelope * std::sin(f * 0.031));
            const auto right = static_cast<int16_t>(left * 0.6);
            put16(static_cast<uint16_t>(left)), put16(static_cast<uint16_t>(right));
        }
    }
    std::filesystem::create_directories(pictureDir());
    HWND host = makeHostWindow();
    for (const tests::ModuleExpectation& kind : tests::kModules) {
        SCOPED_TRACE(kind.moduleName);
        ModuleUnderTest m(kind.moduleName);
        Editor e(m);
        ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
        HWND child = editorChild(host);
        if (kind.kind == 5 || kind.kind == 6) {
            const std::wstring path = kind.kind == 5 ? wav.wstring() : (work / "take.wav").wstring();
            ModalAnswerer answer([&](HWND dialog) { answerFileDialog(dialog, path); });
            SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 130));
            SendMessageW(child, WM_LBUTTONUP, 0, at(100, 130));
            EXPECT_TRUE(answer.answered);
        }
        if (kind.kind == 6) {
            EXPECT_TRUE(std::filesystem::exists(work / "take.wav")) << "the destination was prepared";
            click(child, 300, 130); // Record: armed and ready, so it starts
            EXPECT_EQ(e.performs(), (Performs{{2, 0.0}, {3, 1.0}}));
            click(child, 400, 130); // Stop, then follow the host again
            click(child, 600, 130);
            EXPECT_EQ(e.performs(), (Performs{{3, 0.0}, {2, 0.0}, {2, 1.0}}));
        }
        if (kind.kind == 7) {
            // The picture: eight strips, a few moved and one muted, and a
            // block of audio through the ABI so that the meters move.
            for (auto [id, value] : {std::pair{101, 0.6}, {102, 1.0}, {104, 0.3}, {106, 0.8}, {203, 1.0}})
                e.plugin.controller->setParamNormalized(id, value);
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 256, 48000.0};
            ASSERT_EQ(e.plugin.processor->setupProcessing(setup), kResultOk);
            for (int32 b = 0; b < 8; ++b) {
                e.plugin.component->activateBus(Vst::kAudio, Vst::kInput, b, true);
                e.plugin.component->activateBus(Vst::kAudio, Vst::kOutput, b, true);
            }
            ASSERT_EQ(e.plugin.component->setActive(true), kResultOk);
            ASSERT_EQ(e.plugin.processor->setProcessing(true), kResultOk);
            testhost::ProcessBuffers buffers(Vst::kSample32, 256, std::vector<int32>(8, 2), std::vector<int32>(8, 2));
            const double levels[8] = {0.6, 0.3, 0.8, 0.5, 0.15, 0.7, 0.25, 0.45};
            for (int32 b = 0; b < 8; ++b)
                for (int32 i = 0; i < 256; ++i)
                    for (int32 c = 0; c < 2; ++c)
                        buffers.setInput(b, c, i, levels[b] * std::sin(i * 0.2));
            ASSERT_EQ(e.plugin.processor->process(buffers.data), kResultOk);
        }
        pump(150); // timer and paint
        if (kind.kind == 7) {
            e.plugin.processor->setProcessing(false);
            e.plugin.component->setActive(false);
        }
        const Picture picture = render(child);
        for (const Probe& p : probesOf(kind.kind))
            EXPECT_EQ(picture.pixel(p.x, p.y), p.colour) << "probe " << p.x << "," << p.y;
        std::string name = kind.className;
        for (char& ch : name)
            ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(writePng((pictureDir() / (name + ".png")).string(), 960, 580, picture.rgb));
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    DestroyWindow(host);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
}


// ---- display scale ---------------------------------------------------------

// A host frame that grants every resize, answering with onSize.
class ResizingFrame : public IPlugFrame {
public:
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        requests.push_back(*size);
        return view->onSize(size);
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    std::vector<ViewRect> requests;
};

FUnknownPtr<IPlugViewContentScaleSupport> scaleSupport(IPlugView* view)
{
    return FUnknownPtr<IPlugViewContentScaleSupport>(view);
}

SIZE clientSize(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// Every kind at 1.5 and 2.0 through the real module: the window's size, the
// panel's boxes at scaled places, text set larger inside its scaled box,
// nothing left unpainted; at 1.0, the window's own paint (through its kept
// surface) pixel for pixel what WM_PRINTCLIENT draws (larger windows do not
// fit wine's screen to be read back). The FADER BANK's panel at 2.0 is saved.
TEST(WineEditor, EveryKindAtScale)
{
    HWND host = makeHostWindow(1960, 1220);
    for (const tests::ModuleExpectation& kind : tests::kModules) {
        ModuleUnderTest m(kind.moduleName);
        Box plainInk{};
        {
            Editor e(m);
            ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
            pump(120);
            const Picture plain = render(editorChild(host));
            EXPECT_TRUE(render(editorChild(host), true).rgb == plain.rgb) << "WM_PAINT at 1.0";
            plainInk = inkBox([&](int x, int y) { return plain.pixel(x, y); }, Box{0, 0, 960, 86}, kHeader);
            EXPECT_EQ(e.view->removed(), kResultOk);
        }
        for (const double scale : {1.5, 2.0}) {
            SCOPED_TRACE(std::string(kind.moduleName) + " at " + std::to_string(scale));
            const int width = static_cast<int>(std::lround(960 * scale));
            const int height = static_cast<int>(std::lround(580 * scale));
            Editor e(m);
            ASSERT_EQ(scaleSupport(e.view)->setContentScaleFactor(static_cast<float>(scale)), kResultTrue);
            ViewRect size;
            ASSERT_EQ(e.view->getSize(&size), kResultOk);
            EXPECT_EQ(size.getWidth(), width);
            EXPECT_EQ(size.getHeight(), height);
            ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
            HWND child = editorChild(host);
            const SIZE client = clientSize(child);
            EXPECT_EQ(client.cx, width);
            EXPECT_EQ(client.cy, height);
            pump(120);
            const Picture picture = render(child, false, width, height);
            size_t unpainted = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    unpainted += picture.pixel(x, y) == RGB3{255, 0, 255};
            EXPECT_EQ(unpainted, 0u);
            for (const PanelProbe& p : freshPanelProbes(kind.kind))
                EXPECT_EQ(picture.pixel(deviceOf(p.x, scale), deviceOf(p.y, scale)), p.colour)
                    << "probe " << p.x << "," << p.y;
            const Box header = scaledBox(Box{0, 0, 960, 86}, scale);
            const Box ink = inkBox([&](int x, int y) { return picture.pixel(x, y); }, header, kHeader);
            const Box title = scaledBox(kTitleBox, scale), subtitle = scaledBox(kSubtitleBox, scale);
            EXPECT_GE(ink.left, std::min(title.left, subtitle.left));
            EXPECT_GE(ink.top, title.top);
            EXPECT_LE(ink.right, std::max(title.right, subtitle.right));
            EXPECT_LE(ink.bottom, subtitle.bottom);
            const double plainWidth = plainInk.right - plainInk.left, plainHeight = plainInk.bottom - plainInk.top;
            EXPECT_NEAR(ink.right - ink.left, plainWidth * scale, 0.08 * plainWidth * scale);
            EXPECT_NEAR(ink.bottom - ink.top, plainHeight * scale, 4.0);
            if (kind.kind == 7 && scale == 2.0) {
                std::filesystem::create_directories(pictureDir());
                EXPECT_TRUE(writePng((pictureDir() / "korvalest-fader-bank-2.0x.png").string(), width, height,
                                     picture.rgb));
            }
            EXPECT_EQ(e.view->removed(), kResultOk);
        }
    }
    DestroyWindow(host);
}

TEST(WineEditor, MouseMessagesAtScaleEditParameters)
{
    HWND host = makeHostWindow(1960, 1220);
    for (const double scale : {2.0, 1.5}) {
        SCOPED_TRACE(scale);
        auto at = [&](int units) { return deviceOf(units, scale); };
        {
            ModuleUnderTest m("KorvalestSumming");
            Editor e(m);
            scaleSupport(e.view)->setContentScaleFactor(static_cast<float>(scale));
            ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
            click(editorChild(host), at(150), at(244)); // count plus: 8 -> 9
            EXPECT_EQ(e.performs(), (Performs{{0, 8.0 / 63.0}}));
            EXPECT_EQ(e.view->removed(), kResultOk);
        }
        ModuleUnderTest m("KorvalestFaderBank");
        Editor e(m);
        scaleSupport(e.view)->setContentScaleFactor(static_cast<float>(scale));
        ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
        HWND child = editorChild(host);
        click(child, at(229 - 40), at(220)); // strip 2's mute
        EXPECT_EQ(e.performs(), (Performs{{201, 1.0}}));
        // 94 units up from the bottom of the track: 94/187 of the travel.
        SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at(229 - 40), at(445)));
        SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at(229 - 40), at(445 - 94)));
        SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(at(229 - 40), at(445 - 94)));
        const Performs fader = e.performs();
        ASSERT_EQ(fader.size(), 2u);
        EXPECT_EQ(fader[0], (std::pair<Vst::ParamID, double>{101, 0.0}));
        EXPECT_NEAR(fader[1].second, 94.0 / 187.0, 1e-12);
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    DestroyWindow(host);
}

// A factor that changes while attached: the window takes the new size, the
// frame is asked for it, and the window is painted at it before the call
// returns; factors out of range are clamped.
TEST(WineEditor, AFactorChangeWhileAttachedAsksTheFrameAndRepaints)
{
    HWND host = makeHostWindow(1960, 1220);
    ModuleUnderTest m("KorvalestOutput");
    Editor e(m);
    ResizingFrame frame;
    e.view->setFrame(&frame);
    auto scaling = scaleSupport(e.view);
    ASSERT_TRUE(scaling);
    ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
    HWND child = editorChild(host);
    pump(100);
    EXPECT_EQ(scaling->setContentScaleFactor(1.0f), kResultTrue);
    EXPECT_TRUE(frame.requests.empty()) << "no change, no request";
    EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultTrue);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].getWidth(), 1920);
    EXPECT_EQ(frame.requests[0].getHeight(), 1160);
    EXPECT_EQ(clientSize(child).cx, 1920);
    EXPECT_EQ(clientSize(child).cy, 1160);
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE)) << "painted before the call returned";
    // The window's own paint at 2.0 (the part the screen shows) is the panel at 2.0.
    const Picture shown = render(child, true, 1000, 900);
    const Picture drawn = render(child, false, 1920, 1160);
    for (const auto& [x, y] : {std::pair{5, 5}, {950, 150}, {120, 802}, {990, 890}})
        EXPECT_EQ(shown.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;

    struct Case {
        float factor;
        int width;
    };
    for (const Case& c : {Case{100.0f, 3840}, Case{0.0f, 960}, Case{4.0f, 3840}, Case{std::nanf(""), 960},
                          Case{-3.0f, 960}, Case{1.5f, 1440}}) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(scaling->setContentScaleFactor(c.factor), kResultTrue);
        ViewRect size;
        e.view->getSize(&size);
        EXPECT_EQ(size.getWidth(), c.width);
        EXPECT_EQ(frame.requests.back().getWidth(), c.width);
        EXPECT_EQ(clientSize(child).cx, c.width);
    }
    EXPECT_EQ(e.view->removed(), kResultOk);
    e.view->setFrame(nullptr);
    DestroyWindow(host);
}

// Without a factor from the host: 1.0 in a thread that is not DPI aware,
// the window's DPI / 96 in a per-monitor aware one (wine's display is at
// 96 DPI unless configured otherwise), and the rule itself.
TEST(WineEditor, WithoutAHostFactorTheMonitorsScale)
{
    EXPECT_EQ(scaleForDpi(false, 192), 1.0);
    EXPECT_EQ(scaleForDpi(true, 144), 1.5);
    EXPECT_EQ(scaleForDpi(true, 192), 2.0);
    EXPECT_EQ(scaleForDpi(true, 72), 1.0);
    EXPECT_EQ(scaleForDpi(true, 0), 1.0);
    EXPECT_EQ(scaleForDpi(true, 960), 4.0);

    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using DpiForWindow = UINT(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto setContext = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    const auto dpiForWindow
        = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    ASSERT_NE(setContext, nullptr);
    ASSERT_NE(dpiForWindow, nullptr);
    ModuleUnderTest m("KorvalestInput");
    for (const bool aware : {false, true}) {
        SCOPED_TRACE(aware);
        const DPI_AWARENESS_CONTEXT previous
            = setContext(aware ? DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE : DPI_AWARENESS_CONTEXT_UNAWARE);
        HWND host = makeHostWindow();
        Editor e(m);
        ASSERT_EQ(e.view->attached(host, "HWND"), kResultOk);
        HWND child = editorChild(host);
        const double expected = aware ? std::clamp(dpiForWindow(child) / 96.0, 1.0, 4.0) : 1.0;
        EXPECT_EQ(clientSize(child).cx, std::lround(960 * expected));
        ViewRect size;
        e.view->getSize(&size);
        EXPECT_EQ(size.getWidth(), std::lround(960 * expected));
        // A monitor change reaches the view; the size follows the window's DPI.
        SendMessageW(child, WM_DPICHANGED_AFTERPARENT, 0, 0);
        EXPECT_EQ(clientSize(child).cx, std::lround(960 * expected));
        // The host's factor, once sent, wins over the monitor's.
        scaleSupport(e.view)->setContentScaleFactor(2.0f);
        SendMessageW(child, WM_DPICHANGED_AFTERPARENT, 0, 0);
        pump(150);
        EXPECT_EQ(clientSize(child).cx, 1920);
        EXPECT_EQ(e.view->removed(), kResultOk);
        DestroyWindow(host);
        setContext(previous);
    }
}

} // namespace
} // namespace korvalest::plugins::test
