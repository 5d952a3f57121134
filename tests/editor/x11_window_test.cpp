// The Linux modules' editors in real X11 windows on a private Xvfb server: a
// host window and run loop, the view of every kind attached to it, real
// pointer events through XTest, the timer, zenity dialogs (a scripted
// stand-in, and the real program once) and the panel compared with
// korvalest-host snapshot.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../audiofile/temp_dir.h"
#include "../entry/bundles.h"
#include "component_handler.h"
#include "module_loader.h"
#include "plugin_instance.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "run_loop.h"
#include "panel_probes.h"
#include "xvfb_server.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using namespace std::chrono_literals;
using testhost::EditRecord;
using testhost::LoadedModule;
using testhost::PlugFrame;
using testhost::PluginInstance;
using testhost::RecordingComponentHandler;
using testhost::RunLoop;
using Performs = std::vector<std::pair<Vst::ParamID, double>>;

constexpr char kType[] = "X11EmbedWindowID";
constexpr int kHostX = 100, kHostY = 50; // where the host window sits on the screen

// ---- the X server ----------------------------------------------------------

// The screen holds a panel at 2.0 (1920 x 1160) beside the host's origin.
::testing::Environment* const xvfbServer = ::testing::AddGlobalTestEnvironment(new xvfb::Environment);
Display* dpy = nullptr;

struct UseServer : ::testing::Environment {
    void SetUp() override
    {
        dpy = xvfb::display;
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
    }
};
::testing::Environment* const useServer = ::testing::AddGlobalTestEnvironment(new UseServer);

Window makeHostWindow(unsigned width = 1000, unsigned height = 640)
{
    const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), kHostX, kHostY, width, height, 0, 0, 0);
    XMapWindow(dpy, host);
    XSync(dpy, False);
    return host;
}

std::vector<Window> childrenOf(Window parent)
{
    Window root = 0, up = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, parent, &root, &up, &list, &count)) {
        out.assign(list, list + count);
        XFree(list);
    }
    return out;
}

std::string nameOf(Window w)
{
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

// ---- pointer ---------------------------------------------------------------

struct Pointer {
    RunLoop& loop;
    void settle()
    {
        XSync(dpy, False);
        loop.runFor(60ms);
    }
    void moveTo(int x, int y) // editor coordinates
    {
        XTestFakeMotionEvent(dpy, -1, kHostX + x, kHostY + y, CurrentTime);
        settle();
    }
    void button(unsigned which, bool down)
    {
        XTestFakeButtonEvent(dpy, which, down ? True : False, CurrentTime);
        settle();
    }
    void click(int x, int y, unsigned which = 1)
    {
        moveTo(x, y);
        button(which, true);
        button(which, false);
    }
};

// ---- pixels ----------------------------------------------------------------

struct Picture {
    int width = 960;
    std::vector<RGB3> pixels; // width x height
    RGB3 at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

Picture grab(Window child, int width = 960, int height = 580)
{
    Picture picture;
    picture.width = width;
    XImage* image = XGetImage(dpy, child, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
    if (!image)
        return picture;
    picture.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels.push_back({static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                      static_cast<uint8_t>(p)});
        }
    XDestroyImage(image);
    return picture;
}

Picture readPng(const std::filesystem::path& file, int width = 960, int height = 580)
{
    Picture picture;
    picture.width = width;
    cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(image) == width
        && cairo_image_surface_get_height(image) == height) {
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, data + y * stride + x * 4, 4);
                picture.pixels.push_back({static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                          static_cast<uint8_t>(p)});
            }
    }
    cairo_surface_destroy(image);
    return picture;
}

// Paints a square of junk over the window and, as another window's damage
// would, exposes it; without the expose only a repaint for its own reasons
// makes the junk go.
void scribble(Window child, unsigned width = 200, unsigned height = 200, bool expose = true)
{
    GC gc = XCreateGC(dpy, child, 0, nullptr);
    XSetForeground(dpy, gc, 0xFF00FF);
    XFillRectangle(dpy, child, gc, 0, 0, width, height);
    XFreeGC(dpy, gc);
    if (expose)
        XClearArea(dpy, child, 0, 0, width, height, True); // the background is None: only the event
    XSync(dpy, False);
}
const RGB3 kJunk{255, 0, 255}, kHeader{33, 49, 57};

// ---- modules, views and dialogs --------------------------------------------

// A run loop that keeps the X connection's handler, for calling it directly.
class CountingRunLoop : public RunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (!xHandler) {
            xHandler = handler;
            xFd = fd;
        }
        return RunLoop::registerEventHandler(handler, fd);
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        if (handler == xHandler)
            xHandler = nullptr;
        return RunLoop::unregisterEventHandler(handler);
    }
    Linux::IEventHandler* xHandler = nullptr;
    Linux::FileDescriptor xFd = -1;
};

// A frame that grants every resize as a host does: it sizes its window and
// answers with onSize.
class ResizingFrame : public PlugFrame {
public:
    using PlugFrame::PlugFrame;
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        requests.push_back(*size);
        if (hostWindow)
            XResizeWindow(dpy, hostWindow, static_cast<unsigned>(size->getWidth()),
                          static_cast<unsigned>(size->getHeight()));
        return view->onSize(size);
    }
    std::vector<ViewRect> requests;
    Window hostWindow = 0;
};

struct Editor {
    explicit Editor(const char* module) : module(LoadedModule::load(tests::bundlePath(module)))
    {
        plugin = std::make_unique<PluginInstance>(this->module->factory());
        EXPECT_EQ(plugin->initialize(), kResultOk);
        plugin->controller->setComponentHandler(&handler);
        view = plugin->controller->createView("editor");
        EXPECT_NE(view, nullptr);
        view->setFrame(&frame);
    }
    ~Editor()
    {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        plugin->controller->setComponentHandler(nullptr);
        plugin->terminate();
        plugin.reset();
    }
    Performs performs()
    {
        Performs out;
        const testhost::Gestures g = handler.takeGestures();
        EXPECT_EQ(g.fault, "") << "every edit is inside one gesture";
        for (const auto& [id, value] : g.performs)
            out.emplace_back(id, value);
        gestures += g.ended;
        return out;
    }
    tresult attach(Window host) { return view->attached(reinterpret_cast<void*>(host), kType); }

    std::unique_ptr<LoadedModule> module;
    std::unique_ptr<PluginInstance> plugin;
    RecordingComponentHandler handler;
    int gestures = 0; // gestures ended, counted by performs()
    CountingRunLoop loop;
    ResizingFrame frame{&loop};
    IPlugView* view = nullptr;
    Pointer pointer{loop};
};

// A stand-in for zenity on PATH: records its arguments, waits while a hold
// file is missing, prints a scripted answer and exits with a scripted status.
class FakeZenity {
public:
    FakeZenity()
    {
        const auto script = dir.native("zenity");
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\n' \"$@\" > \"$FAKE_ZENITY_DIR/args\"\n"
                                 "echo call >> \"$FAKE_ZENITY_DIR/calls\"\n"
                                 "while [ -e \"$FAKE_ZENITY_DIR/hold\" ]; do sleep 0.02; done\n"
                                 "[ -e \"$FAKE_ZENITY_DIR/answer\" ] && cat \"$FAKE_ZENITY_DIR/answer\"\n"
                                 "exit $(cat \"$FAKE_ZENITY_DIR/status\" 2>/dev/null || echo 0)\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
        setenv("FAKE_ZENITY_DIR", dir.path().c_str(), 1);
    }
    ~FakeZenity() { setenv("PATH", oldPath.c_str(), 1); }
    void answer(const std::string& text, int status = 0)
    {
        std::ofstream(dir.native("answer")) << text;
        std::ofstream(dir.native("status")) << status;
    }
    void hold(bool on)
    {
        if (on)
            std::ofstream(dir.native("hold")) << "";
        else
            std::filesystem::remove(dir.native("hold"));
    }
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> out;
        std::ifstream in(dir.native("args"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    int calls() const
    {
        std::ifstream in(dir.native("calls"));
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
    testing::TempDir dir;

private:
    std::string oldPath;
};

bool has(const std::vector<std::string>& arguments, const std::string& one)
{
    return std::find(arguments.begin(), arguments.end(), one) != arguments.end();
}

// A 1-second stereo tone, 16-bit, 44.1 kHz, with a swelling envelope.
void writeTone(const std::filesystem::path& file)
{
    const uint32_t frames = 44100;
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4), put32(36 + frames * 4), out.write("WAVEfmt ", 8), put32(16), put16(1), put16(2),
        put32(44100), put32(44100 * 4), put16(4), put16(16), out.write("data", 4), put32(frames * 4);
    for (uint32_t f = 0; f < frames; ++f) {
        const double envelope = 0.15 + 0.8 * std::abs(std::sin(3.14159265 * 2.5 * f / frames));
        const auto left = static_cast<int16_t>(32000 * envelope * std::sin(f * 0.031));
        put16(static_cast<uint16_t>(left)), put16(static_cast<uint16_t>(left / 2));
    }
}

// ---- tests -----------------------------------------------------------------

TEST(X11Editor, AttachRefusalsLeaveNothingBehind)
{
    const Window host = makeHostWindow();
    Editor e("KorvalestPlayer");
    EXPECT_EQ(e.view->isPlatformTypeSupported(kType), kResultTrue);
    EXPECT_EQ(e.view->isPlatformTypeSupported("HWND"), kResultFalse);
    ViewRect size;
    ASSERT_EQ(e.view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 960);
    EXPECT_EQ(size.getHeight(), 580);
    EXPECT_EQ(e.view->canResize(), kResultFalse);

    // Not a window: nothing, an unused id, a pixmap. Wrong types.
    const Pixmap pixmap = XCreatePixmap(dpy, host, 8, 8, static_cast<unsigned>(DefaultDepth(dpy, 0)));
    XSync(dpy, False);
    for (unsigned long parent : {0ul, 0x7ffffffful, static_cast<unsigned long>(pixmap)})
        EXPECT_EQ(e.view->attached(reinterpret_cast<void*>(parent), kType), kResultFalse) << parent;
    EXPECT_EQ(e.view->attached(reinterpret_cast<void*>(host), "HWND"), kResultFalse);
    EXPECT_EQ(e.view->attached(reinterpret_cast<void*>(host), nullptr), kResultFalse);
    // No run loop: no frame, or a frame without one.
    PlugFrame bare(nullptr);
    e.view->setFrame(&bare);
    EXPECT_EQ(e.attach(host), kResultFalse);
    e.view->setFrame(nullptr);
    EXPECT_EQ(e.attach(host), kResultFalse);
    e.view->setFrame(&e.frame);
    EXPECT_TRUE(childrenOf(host).empty());
    EXPECT_EQ(e.loop.eventHandlerCount(), 0u);
    EXPECT_EQ(e.loop.timerCount(), 0u);

    ASSERT_EQ(e.attach(host), kResultOk);
    const std::vector<Window> children = childrenOf(host);
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, children[0], &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 960);
    EXPECT_EQ(attributes.height, 580);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(nameOf(children[0]), "KORVALEST");
    EXPECT_EQ(e.loop.eventHandlerCount(), 1u);
    EXPECT_EQ(e.loop.timerCount(), 1u);

    EXPECT_EQ(e.attach(host), kResultFalse) << "second attach";
    EXPECT_EQ(childrenOf(host), children);
    EXPECT_EQ(e.loop.eventHandlerCount(), 1u);
    EXPECT_EQ(e.loop.timerCount(), 1u);

    EXPECT_EQ(e.view->removed(), kResultOk);
    EXPECT_TRUE(childrenOf(host).empty());
    EXPECT_EQ(e.loop.eventHandlerCount(), 0u);
    EXPECT_EQ(e.loop.timerCount(), 0u);
    // The same view attaches again.
    ASSERT_EQ(e.attach(host), kResultOk);
    EXPECT_EQ(childrenOf(host).size(), 1u);
    EXPECT_EQ(e.view->removed(), kResultOk);
    XFreePixmap(dpy, pixmap);
    XDestroyWindow(dpy, host);
}

TEST(X11Editor, TheTimerRepaintsThroughTheRunLoop)
{
    const Window host = makeHostWindow();
    Editor e("KorvalestSumming");
    ASSERT_EQ(e.attach(host), kResultOk);
    const Window child = childrenOf(host).at(0);
    e.loop.runFor(150ms);
    EXPECT_EQ(grab(child).at(5, 5), kHeader);
    // Nothing changed: the timer repaints nothing.
    scribble(child, 200, 200, false);
    unsigned before = e.loop.timerCalls;
    e.loop.runFor(150ms);
    EXPECT_GE(e.loop.timerCalls - before, 2u);
    ASSERT_EQ(grab(child).at(5, 5), kJunk);
    // The host moves the gain: the next tick repaints the panel.
    e.plugin->controller->setParamNormalized(1, 0.5);
    before = e.loop.timerCalls;
    e.loop.runFor(150ms);
    EXPECT_GE(e.loop.timerCalls - before, 2u);
    EXPECT_EQ(grab(child).at(5, 5), kHeader) << "repainted";
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

TEST(X11Editor, PointerEventsEditParameters)
{
    const Window host = makeHostWindow();
    {
        Editor e("KorvalestSumming");
        ASSERT_EQ(e.attach(host), kResultOk);
        e.loop.runFor(50ms);
        e.pointer.click(150, 244); // count plus: 8 -> 9
        EXPECT_EQ(e.performs(), (Performs{{0, 8.0 / 63.0}}));
        // Gain: press far left, drag right, then outside the window (the
        // view keeps the pointer), release.
        e.pointer.moveTo(17, 400);
        e.pointer.button(1, true);
        e.pointer.moveTo(17 + 431, 100);
        e.pointer.moveTo(-20, 100);
        e.pointer.button(1, false);
        const Performs gain = e.performs();
        ASSERT_EQ(gain.size(), 3u);
        EXPECT_EQ(gain[0], (std::pair<Vst::ParamID, double>{1, 0.0}));
        EXPECT_NEAR(gain[1].second, 431.0 / 863.0, 1e-12);
        EXPECT_EQ(gain[2].second, 0.0);
        // After the release, moves change nothing; the right button does nothing.
        e.pointer.moveTo(500, 400);
        e.pointer.click(150, 244, 3);
        EXPECT_EQ(e.performs(), Performs{});
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    {
        Editor e("KorvalestFaderBank");
        ASSERT_EQ(e.attach(host), kResultOk);
        e.loop.runFor(50ms);
        e.pointer.click(229 - 40, 220); // strip 2's mute
        EXPECT_EQ(e.performs(), (Performs{{201, 1.0}}));
        e.pointer.moveTo(229 - 40, 445); // fader jumps to 0, then 187 px up: 1.0
        e.pointer.button(1, true);
        e.pointer.moveTo(229 - 40, 258);
        e.pointer.button(1, false);
        EXPECT_EQ(e.performs(), (Performs{{101, 0.0}, {101, 1.0}}));
        EXPECT_EQ(e.plugin->controller->getParamNormalized(101), 1.0);
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    XDestroyWindow(dpy, host);
}

TEST(X11Editor, MessageBoxIsModalWhileThePanelKeepsRepainting)
{
    FakeZenity zenity;
    const Window host = makeHostWindow();
    Editor e("KorvalestPlayer");
    ASSERT_EQ(e.attach(host), kResultOk);
    const Window child = childrenOf(host).at(0);
    e.loop.runFor(50ms);
    zenity.hold(true);
    e.pointer.click(300, 130); // Play without a file
    ASSERT_TRUE(e.loop.runUntil([&] { return zenity.calls() == 1; }, 3s));
    const std::vector<std::string> arguments = zenity.arguments();
    for (const char* a : {"--info", "--title=KORVALEST", "--text=Choose a WAV file first.", "--no-markup",
                                 "--modal"})
        EXPECT_TRUE(has(arguments, a)) << a;
    EXPECT_TRUE(has(arguments, "--attach=" + std::to_string(child)));
    // While the box is open the panel takes no input but keeps repainting.
    e.pointer.click(600, 130); // Follow
    scribble(child, 200, 200, false);
    e.plugin->controller->setParamNormalized(3, 1.0); // the host's Play
    e.loop.runFor(250ms);
    EXPECT_EQ(grab(child).at(5, 5), kHeader);
    EXPECT_EQ(e.performs(), Performs{});
    zenity.hold(false);
    EXPECT_TRUE(e.loop.runUntil([&] { return e.loop.eventHandlerCount() == 1; }, 5s)) << "the box closed";
    e.pointer.click(600, 130);
    EXPECT_EQ(e.performs(), (Performs{{2, 0.0}})); // Follow is on by default
    EXPECT_EQ(zenity.calls(), 1);
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

TEST(X11Editor, FileChoosersLoadAndPrepareThroughZenity)
{
    FakeZenity zenity;
    testing::TempDir work;
    const std::filesystem::path tone = work.native("tone.wav");
    writeTone(tone);
    std::ofstream(work.native("bad.wav")) << "not a WAV file";
    const Window host = makeHostWindow();
    {
        Editor e("KorvalestPlayer");
        ASSERT_EQ(e.attach(host), kResultOk);
        const Window child = childrenOf(host).at(0);
        e.loop.runFor(50ms);
        // Until n zenity runs have started and every one has ended.
        auto settle = [&](int n) {
            EXPECT_TRUE(e.loop.runUntil([&] { return zenity.calls() == n && e.loop.eventHandlerCount() == 1; }, 5s));
        };
        auto choose = [&](const std::string& answer, int status, int runs) {
            const int calls = zenity.calls();
            zenity.answer(answer, status);
            e.pointer.click(100, 130);
            settle(calls + runs);
        };
        // Cancelled, and a chooser that printed nothing: nothing happens.
        choose("", 1, 1);
        choose("", 0, 1);
        const std::vector<std::string> arguments = zenity.arguments();
        for (const char* a : {"--file-selection", "--file-filter=WAV audio | *.wav *.WAV", "--modal"})
            EXPECT_TRUE(has(arguments, a)) << a;
        EXPECT_FALSE(has(arguments, "--save"));
        EXPECT_EQ(zenity.calls(), 2) << "no box";
        e.pointer.click(300, 130);
        settle(3);
        EXPECT_TRUE(has(zenity.arguments(), "--text=Choose a WAV file first."));

        // A name without an extension: "tone" opens tone.wav.
        choose(work.native("tone").string() + "\n", 0, 1);
        EXPECT_EQ(zenity.calls(), 4) << "loaded without a box";
        e.loop.runFor(150ms);
        EXPECT_EQ(grab(child).at(100, 340), (RGB3{132, 203, 191})) << "waveform column at the centre line";
        // A file that fails to load: the error box, and the old clip stays.
        choose(work.native("bad.wav").string() + "\n", 0, 2);
        EXPECT_TRUE(has(zenity.arguments(), "--error"));
        EXPECT_TRUE(has(zenity.arguments(), "--title=KORVALEST PLAYER"));
        e.pointer.click(300, 130); // Play: the tone is still loaded
        EXPECT_EQ(e.performs(), (Performs{{2, 0.0}, {3, 1.0}}));
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    {
        Editor e("KorvalestRecorder");
        ASSERT_EQ(e.attach(host), kResultOk);
        e.loop.runFor(50ms);
        const int calls = zenity.calls();
        zenity.answer(work.native("take").string() + "\n", 0); // the default extension is added
        e.pointer.click(100, 130);
        ASSERT_TRUE(e.loop.runUntil([&] { return std::filesystem::exists(work.native("take.wav")); }, 3s));
        EXPECT_EQ(zenity.calls(), calls + 1);
        EXPECT_TRUE(has(zenity.arguments(), "--save"));
        EXPECT_FALSE(has(zenity.arguments(), "--confirm-overwrite"));
        e.loop.runFor(100ms);
        e.pointer.click(300, 130); // Record: armed and ready
        EXPECT_EQ(e.performs(), (Performs{{2, 0.0}, {3, 1.0}}));
        e.pointer.click(400, 130);
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    XDestroyWindow(dpy, host);
}

TEST(X11Editor, ClosingTheEditorEndsAnOpenDialog)
{
    FakeZenity zenity;
    const Window host = makeHostWindow();
    Editor e("KorvalestPlayer");
    ASSERT_EQ(e.attach(host), kResultOk);
    e.loop.runFor(50ms);
    zenity.hold(true);
    zenity.answer("/nonexistent/never.wav\n", 0);
    e.pointer.click(100, 130);
    ASSERT_TRUE(e.loop.runUntil([&] { return zenity.calls() == 1; }, 3s));
    EXPECT_EQ(e.loop.eventHandlerCount(), 2u) << "the X connection and the dialog";
    EXPECT_EQ(e.view->removed(), kResultOk);
    EXPECT_EQ(e.loop.eventHandlerCount(), 0u);
    EXPECT_EQ(e.loop.timerCount(), 0u);
    zenity.hold(false);
    XDestroyWindow(dpy, host);
}

TEST(X11Editor, AHostWindowDestroyedBeforeRemovalEndsOnlyThePanel)
{
    const Window host = makeHostWindow();
    Editor e("KorvalestInput");
    ASSERT_EQ(e.attach(host), kResultOk);
    e.loop.runFor(50ms);
    XDestroyWindow(dpy, host);
    XSync(dpy, False);
    const unsigned before = e.loop.timerCalls;
    e.loop.runFor(250ms); // timer paints and the window's events, without a window
    EXPECT_GE(e.loop.timerCalls - before, 2u);
    EXPECT_EQ(e.view->removed(), kResultOk);
    EXPECT_EQ(e.loop.eventHandlerCount(), 0u);
    EXPECT_EQ(e.loop.timerCount(), 0u);
}

TEST(X11Editor, WithoutZenityThePanelSaysWhatToInstall)
{
    testing::TempDir empty;
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", empty.path().c_str(), 1);
    const Window host = makeHostWindow();
    Editor e("KorvalestPlayer");
    ASSERT_EQ(e.attach(host), kResultOk);
    const Window child = childrenOf(host).at(0);
    e.loop.runFor(150ms);
    const RGB3 before = grab(child).at(480, 300);
    ASSERT_NE(before, kHeader);
    e.pointer.click(100, 130);
    e.loop.runFor(150ms);
    EXPECT_EQ(grab(child).at(480, 300), kHeader) << "the notice box";
    e.pointer.click(600, 130); // closes the box, nothing else
    EXPECT_EQ(e.performs(), Performs{});
    e.loop.runFor(150ms);
    EXPECT_EQ(grab(child).at(480, 300), before);
    e.pointer.click(300, 130); // a message box becomes a notice too
    e.loop.runFor(150ms);
    EXPECT_EQ(grab(child).at(480, 300), kHeader);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

TEST(X11Editor, AZenityThatCannotStartChangesNothing)
{
    testing::TempDir broken;
    const auto script = broken.native("zenity");
    std::ofstream(script) << "#!/nonexistent/interpreter\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", broken.path().c_str(), 1);
    const Window host = makeHostWindow();
    Editor e("KorvalestPlayer");
    ASSERT_EQ(e.attach(host), kResultOk);
    const Window child = childrenOf(host).at(0);
    e.loop.runFor(150ms);
    const Picture before = grab(child);
    e.pointer.click(100, 130); // the chooser fails: nothing at all
    e.loop.runFor(150ms);
    EXPECT_EQ(grab(child).pixels, before.pixels);
    EXPECT_EQ(e.loop.eventHandlerCount(), 1u);
    e.pointer.click(600, 130); // and the panel takes input
    EXPECT_EQ(e.performs(), (Performs{{2, 0.0}}));
    e.pointer.click(300, 130); // a box that cannot open shows in the panel
    e.loop.runFor(150ms);
    EXPECT_EQ(grab(child).at(480, 300), kHeader);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

// The real zenity, once: its box opens owned by the editor, and closes
// with the Return key.
TEST(X11Editor, RealZenityMessageBox)
{
    const Window host = makeHostWindow();
    Editor e("KorvalestRecorder");
    ASSERT_EQ(e.attach(host), kResultOk);
    const Window child = childrenOf(host).at(0);
    e.loop.runFor(50ms);
    e.pointer.click(300, 130); // Record without a destination
    Window box = 0;
    e.loop.runUntil(
        [&] {
            for (Window w : childrenOf(DefaultRootWindow(dpy))) {
                XWindowAttributes a{};
                if (w != host && nameOf(w) == "KORVALEST" && XGetWindowAttributes(dpy, w, &a)
                    && a.map_state == IsViewable)
                    box = w;
            }
            return box != 0;
        },
        10s);
    ASSERT_NE(box, 0u) << "zenity's box did not appear";
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(dpy, box, &owner));
    EXPECT_EQ(owner, child);
    e.pointer.click(600, 130); // modal: no edit
    EXPECT_EQ(e.performs(), Performs{});
    XSetInputFocus(dpy, box, RevertToParent, CurrentTime);
    const KeyCode enter = XKeysymToKeycode(dpy, XStringToKeysym("Return"));
    bool closed = false;
    for (int tries = 0; tries < 5 && !closed; ++tries) {
        XTestFakeKeyEvent(dpy, enter, True, CurrentTime);
        XTestFakeKeyEvent(dpy, enter, False, CurrentTime);
        XSync(dpy, False);
        closed = e.loop.runUntil([&] { return e.loop.eventHandlerCount() == 1; }, 2s);
    }
    EXPECT_TRUE(closed);
    e.pointer.click(600, 130);
    EXPECT_EQ(e.performs(), (Performs{{2, 0.0}})); // Follow is on by default
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

// Every kind's window shows exactly the picture that korvalest-host
// snapshot writes of a fresh instance.
TEST(X11Editor, EveryKindMatchesItsSnapshot)
{
    testing::TempDir work;
    const Window host = makeHostWindow();
    for (const tests::ModuleExpectation& kind : tests::kModules) {
        SCOPED_TRACE(kind.moduleName);
        const std::filesystem::path png = work.native(std::to_string(kind.kind) + ".png");
        const std::string command = std::string(KORVALEST_HOST) + " snapshot --kind " + std::to_string(kind.kind)
            + " --out " + png.string();
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Picture snapshot = readPng(png);
        ASSERT_EQ(snapshot.pixels.size(), 960u * 580u);
        Editor e(kind.moduleName);
        ASSERT_EQ(e.attach(host), kResultOk);
        e.loop.runFor(150ms);
        const Picture window = grab(childrenOf(host).at(0));
        ASSERT_EQ(window.pixels.size(), snapshot.pixels.size());
        size_t different = 0;
        for (size_t i = 0; i < window.pixels.size(); ++i)
            different += window.pixels[i] != snapshot.pixels[i];
        EXPECT_EQ(different, 0u);
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    XDestroyWindow(dpy, host);
}


// ---- display scale ---------------------------------------------------------

// Round trips of this process to the X server: every reply Xlib waits for
// passes through one of these (the test exports them, so libX11's calls
// reach them first).
std::atomic<unsigned> replyWaits{0};

} // namespace
} // namespace korvalest::plugins::test

extern "C" {
__attribute__((visibility("default"))) void* xcb_wait_for_reply(void* connection, unsigned int request,
                                                                  void** error)
{
    ++korvalest::plugins::test::replyWaits;
    using Real = void* (*)(void*, unsigned int, void**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "xcb_wait_for_reply"));
    return real(connection, request, error);
}
__attribute__((visibility("default"))) void* xcb_wait_for_reply64(void* connection, uint64_t request, void** error)
{
    ++korvalest::plugins::test::replyWaits;
    using Real = void* (*)(void*, uint64_t, void**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "xcb_wait_for_reply64"));
    return real(connection, request, error);
}
}

namespace korvalest::plugins::test {
namespace {

// A host whose run loop calls the view's handler continuously: with nothing
// to read, the handler asks nothing of the server.
TEST(X11Editor, TheEventHandlerWithNothingToReadMakesNoRoundTrip)
{
    const Window host = makeHostWindow();
    Editor e("KorvalestPlayer");
    ASSERT_EQ(e.attach(host), kResultOk);
    ASSERT_NE(e.loop.xHandler, nullptr);
    e.loop.runFor(150ms); // mapped, exposed and painted
    const unsigned before = replyWaits;
    for (int i = 0; i < 1000; ++i)
        e.loop.xHandler->onFDIsSet(e.loop.xFd);
    EXPECT_EQ(replyWaits - before, 0u);
    // The count sees the view's round trips: an exposure repaints, inside
    // the error trap, which waits for the server.
    const Window child = childrenOf(host).at(0);
    XClearArea(dpy, child, 0, 0, 10, 10, True);
    XSync(dpy, False);
    const unsigned exposed = replyWaits;
    e.loop.xHandler->onFDIsSet(e.loop.xFd);
    EXPECT_GT(replyWaits - exposed, 0u);
    EXPECT_EQ(grab(child).at(5, 5), kHeader);
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

FUnknownPtr<IPlugViewContentScaleSupport> scaleSupport(IPlugView* view)
{
    return FUnknownPtr<IPlugViewContentScaleSupport>(view);
}

TEST(X11Editor, ContentScaleFactorsAreClampedAndSizeTheView)
{
    Editor e("KorvalestInput");
    auto scaling = scaleSupport(e.view);
    ASSERT_TRUE(scaling);
    struct Case {
        float factor;
        int width, height;
    };
    for (const Case& c : {Case{1.5f, 1440, 870}, Case{0.0f, 960, 580}, Case{100.0f, 3840, 2320},
                          Case{std::nanf(""), 960, 580}, Case{-2.0f, 960, 580}, Case{1.25f, 1200, 725},
                          Case{4.0f, 3840, 2320}, Case{1.0f, 960, 580}, Case{1.7f, 1632, 986}}) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(scaling->setContentScaleFactor(c.factor), kResultTrue);
        ViewRect size;
        ASSERT_EQ(e.view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), c.width);
        EXPECT_EQ(size.getHeight(), c.height);
    }
    EXPECT_EQ(e.view->canResize(), kResultFalse);
    EXPECT_TRUE(e.frame.requests.empty()) << "not attached: nothing to ask the host";
}

// Every kind at 1.5 and 2.0: the window's size, exactly the picture that
// korvalest-host snapshot --scale writes, the panel's boxes at scaled
// places, text set larger inside its scaled box, nothing left unpainted.
TEST(X11Editor, EveryKindAtScaleMatchesItsScaledSnapshot)
{
    testing::TempDir work;
    const Window host = makeHostWindow(1960, 1200);
    for (const double scale : {1.5, 2.0}) {
        const int width = static_cast<int>(std::lround(960 * scale)), height = static_cast<int>(std::lround(580 * scale));
        for (const tests::ModuleExpectation& kind : tests::kModules) {
            SCOPED_TRACE(std::string(kind.moduleName) + " at " + std::to_string(scale));
            const std::filesystem::path png = work.native(std::to_string(kind.kind) + ".png");
            const std::filesystem::path plain = work.native(std::to_string(kind.kind) + "-1.png");
            const std::string command = std::string(KORVALEST_HOST) + " snapshot --kind " + std::to_string(kind.kind);
            ASSERT_EQ(std::system((command + " --scale " + std::to_string(scale) + " --out " + png.string()).c_str()), 0);
            ASSERT_EQ(std::system((command + " --out " + plain.string()).c_str()), 0);
            const Picture snapshot = readPng(png, width, height);
            ASSERT_EQ(snapshot.pixels.size(), static_cast<size_t>(width * height));

            Editor e(kind.moduleName);
            ASSERT_EQ(scaleSupport(e.view)->setContentScaleFactor(static_cast<float>(scale)), kResultTrue);
            ViewRect size;
            ASSERT_EQ(e.view->getSize(&size), kResultOk);
            EXPECT_EQ(size.getWidth(), width);
            EXPECT_EQ(size.getHeight(), height);
            ASSERT_EQ(e.attach(host), kResultOk);
            const Window child = childrenOf(host).at(0);
            XWindowAttributes attributes{};
            ASSERT_TRUE(XGetWindowAttributes(dpy, child, &attributes));
            EXPECT_EQ(attributes.width, width);
            EXPECT_EQ(attributes.height, height);
            e.loop.runFor(150ms);
            scribble(child, static_cast<unsigned>(width), static_cast<unsigned>(height));
            e.loop.runFor(150ms); // the expose's repaint
            const Picture window = grab(child, width, height);
            ASSERT_EQ(window.pixels.size(), snapshot.pixels.size());
            EXPECT_EQ(std::count(window.pixels.begin(), window.pixels.end(), kJunk), 0) << "unpainted pixels";
            EXPECT_TRUE(window.pixels == snapshot.pixels) << "differs from its snapshot";
            for (const PanelProbe& p : freshPanelProbes(kind.kind))
                EXPECT_EQ(window.at(deviceOf(p.x, scale), deviceOf(p.y, scale)), p.colour)
                    << "probe " << p.x << "," << p.y;
            // The title's ink: inside its scaled box, and as much larger as the scale.
            const Picture unscaled = readPng(plain);
            const Box header{0, 0, 960, 86};
            const Box ink = inkBox([&](int x, int y) { return unscaled.at(x, y); }, header, kHeader);
            const Box scaledHeader = scaledBox(header, scale);
            const Box scaledInk = inkBox([&](int x, int y) { return window.at(x, y); }, scaledHeader, kHeader);
            const Box title = scaledBox(kTitleBox, scale), subtitle = scaledBox(kSubtitleBox, scale);
            EXPECT_GE(scaledInk.left, std::min(title.left, subtitle.left));
            EXPECT_GE(scaledInk.top, title.top);
            EXPECT_LE(scaledInk.right, std::max(title.right, subtitle.right));
            EXPECT_LE(scaledInk.bottom, subtitle.bottom);
            EXPECT_NEAR(scaledInk.right - scaledInk.left, (ink.right - ink.left) * scale, 0.05 * (ink.right - ink.left) * scale);
            EXPECT_NEAR(scaledInk.bottom - scaledInk.top, (ink.bottom - ink.top) * scale, 3.0);
            EXPECT_EQ(e.view->removed(), kResultOk);
        }
    }
    XDestroyWindow(dpy, host);
}

// Real pointer events at 1.5 and 2.0 land on the panel's controls.
TEST(X11Editor, PointerEventsAtScaleEditParameters)
{
    const Window host = makeHostWindow(1960, 1200);
    for (const double scale : {2.0, 1.5}) {
        SCOPED_TRACE(scale);
        auto at = [&](int units) { return deviceOf(units, scale); };
        {
            Editor e("KorvalestSumming");
            scaleSupport(e.view)->setContentScaleFactor(static_cast<float>(scale));
            ASSERT_EQ(e.attach(host), kResultOk);
            e.loop.runFor(50ms);
            e.pointer.click(at(150), at(244)); // count plus: 8 -> 9
            EXPECT_EQ(e.performs(), (Performs{{0, 8.0 / 63.0}}));
            EXPECT_EQ(e.view->removed(), kResultOk);
        }
        Editor e("KorvalestFaderBank");
        scaleSupport(e.view)->setContentScaleFactor(static_cast<float>(scale));
        ASSERT_EQ(e.attach(host), kResultOk);
        e.loop.runFor(50ms);
        e.pointer.click(at(229 - 40), at(220)); // strip 2's mute
        EXPECT_EQ(e.performs(), (Performs{{201, 1.0}}));
        // The fader jumps to 0 at the bottom of its track, then follows the
        // pointer: 94 units up is 94/187 of its travel, whatever the scale.
        e.pointer.moveTo(at(229 - 40), at(445));
        e.pointer.button(1, true);
        e.pointer.moveTo(at(229 - 40), at(445 - 94));
        e.pointer.button(1, false);
        const Performs fader = e.performs();
        ASSERT_EQ(fader.size(), 2u);
        EXPECT_EQ(fader[0], (std::pair<Vst::ParamID, double>{101, 0.0}));
        EXPECT_EQ(fader[1].first, 101u);
        EXPECT_NEAR(fader[1].second, 94.0 / 187.0, 1e-12);
        EXPECT_EQ(e.view->removed(), kResultOk);
    }
    XDestroyWindow(dpy, host);
}

// The wheel (1 dB a notch, 0.1 dB with Shift), a double-click (0 dB) and a
// Shift-drag (ten times finer) through real pointer and key events, each
// change one gesture for the host.
TEST(X11Editor, WheelDoubleClickAndShiftDragAreEachOneGesture)
{
    const Window host = makeHostWindow();
    Editor e("KorvalestFaderBank");
    ASSERT_EQ(e.attach(host), kResultOk);
    e.loop.runFor(50ms);
    const KeyCode shift = XKeysymToKeycode(dpy, XStringToKeysym("Shift_L"));
    auto shiftKey = [&](bool down) {
        XTestFakeKeyEvent(dpy, shift, down ? True : False, CurrentTime);
        e.pointer.settle();
    };
    const double unity = 15.0 / 17.0;
    e.pointer.moveTo(229 - 40, 350); // over strip 2's fader
    e.pointer.button(4, true);       // a notch up
    e.pointer.button(4, false);
    Performs p = e.performs();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].second * 102.0 - 90.0, 1.0, 1e-9);
    shiftKey(true);
    e.pointer.button(5, true); // a fine notch down
    e.pointer.button(5, false);
    shiftKey(false);
    p = e.performs();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].second * 102.0 - 90.0, 0.9, 1e-9);
    EXPECT_EQ(e.gestures, 2);

    // Two presses in quick succession: the first moves the fader to the
    // press, the second returns it to 0 dB.
    e.gestures = 0;
    e.pointer.click(229 - 40, 350);
    e.pointer.click(229 - 40, 350);
    p = e.performs();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1], (std::pair<Vst::ParamID, double>{101, unity}));
    EXPECT_EQ(e.gestures, 2);

    // A Shift-drag from the knob (at 0 dB, y 280), 100 pixels down: a tenth.
    e.loop.runFor(500ms); // no double-click with the last press
    e.gestures = 0;
    shiftKey(true);
    e.pointer.moveTo(229 - 40, 280);
    e.pointer.button(1, true);
    e.pointer.moveTo(229 - 40, 330);
    e.pointer.moveTo(229 - 40, 380);
    e.pointer.button(1, false);
    shiftKey(false);
    p = e.performs();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].second, unity);
    EXPECT_NEAR(p[2].second, unity - 100.0 / 187.0 * 0.1, 1e-12);
    EXPECT_EQ(e.gestures, 1) << "the drag is one gesture";
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

// A factor that changes while the view is attached: the window takes the new
// size, the frame is asked for it, and the panel is painted at it at once.
TEST(X11Editor, AFactorChangeWhileAttachedAsksTheFrameAndRepaints)
{
    const Window host = makeHostWindow(1960, 1200);
    Editor e("KorvalestOutput");
    e.frame.hostWindow = host;
    ASSERT_EQ(e.attach(host), kResultOk);
    const Window child = childrenOf(host).at(0);
    e.loop.runFor(150ms);
    auto scaling = scaleSupport(e.view);
    EXPECT_EQ(scaling->setContentScaleFactor(1.0f), kResultTrue);
    EXPECT_TRUE(e.frame.requests.empty()) << "no change, no request";

    EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultTrue);
    ASSERT_EQ(e.frame.requests.size(), 1u);
    EXPECT_EQ(e.frame.requests[0].getWidth(), 1920);
    EXPECT_EQ(e.frame.requests[0].getHeight(), 1160);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, child, &attributes));
    EXPECT_EQ(attributes.width, 1920);
    EXPECT_EQ(attributes.height, 1160);
    // Painted before the call returned: no run-loop turn in between.
    const Picture big = grab(child, 1920, 1160);
    EXPECT_EQ(big.at(1900, 150), kHeader);
    EXPECT_EQ(big.at(1910, 1150), (RGB3{18, 30, 36}));

    EXPECT_EQ(scaling->setContentScaleFactor(100.0f), kResultTrue); // clamped to 4
    ASSERT_EQ(e.frame.requests.size(), 2u);
    EXPECT_EQ(e.frame.requests[1].getWidth(), 3840);
    EXPECT_EQ(scaling->setContentScaleFactor(std::nanf("")), kResultTrue); // none: 1.0
    ASSERT_EQ(e.frame.requests.size(), 3u);
    EXPECT_EQ(e.frame.requests[2].getWidth(), 960);
    EXPECT_EQ(e.frame.requests[2].getHeight(), 580);
    e.pointer.click(500, 400); // and the panel works at its old size again
    EXPECT_EQ(e.performs().size(), 1u);
    EXPECT_EQ(e.view->removed(), kResultOk);
    XDestroyWindow(dpy, host);
}

} // namespace
} // namespace korvalest::plugins::test
