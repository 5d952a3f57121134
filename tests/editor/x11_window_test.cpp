// The Linux modules' editors in real X11 windows on a private Xvfb server: a
// host window and run loop, the view of every kind attached to it, real
// pointer events through XTest, the timer, zenity dialogs (a scripted
// stand-in, and the real program once) and the panel compared with
// korvalest-host snapshot.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "run_loop.h"

extern char** environ;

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

Display* dpy = nullptr;

// A private Xvfb for the whole program; the views connect through DISPLAY.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // -terminate: the server ends with its last client, even if this program crashes.
        const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen",    "0",
                              "1280x800x24", "-nolisten",  "tcp", "-terminate", nullptr};
        ASSERT_EQ(posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        std::string number;
        char c;
        while (read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ends[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
    }
    void TearDown() override
    {
        if (dpy)
            XCloseDisplay(dpy);
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

private:
    pid_t server = -1;
};

::testing::Environment* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

Window makeHostWindow()
{
    const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), kHostX, kHostY, 1000, 640, 0, 0, 0);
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

using RGB3 = std::array<uint8_t, 3>;

struct Picture {
    std::vector<RGB3> pixels; // 960 x 580
    RGB3 at(int x, int y) const { return pixels[static_cast<size_t>(y) * 960 + static_cast<size_t>(x)]; }
};

Picture grab(Window child)
{
    Picture picture;
    XImage* image = XGetImage(dpy, child, 0, 0, 960, 580, AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.pixels.reserve(960 * 580);
    for (int y = 0; y < 580; ++y)
        for (int x = 0; x < 960; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels.push_back({static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                      static_cast<uint8_t>(p)});
        }
    XDestroyImage(image);
    return picture;
}

Picture readPng(const std::filesystem::path& file)
{
    Picture picture;
    cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(image) == 960
        && cairo_image_surface_get_height(image) == 580) {
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < 580; ++y)
            for (int x = 0; x < 960; ++x) {
                uint32_t p;
                std::memcpy(&p, data + y * stride + x * 4, 4);
                picture.pixels.push_back({static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                          static_cast<uint8_t>(p)});
            }
    }
    cairo_surface_destroy(image);
    return picture;
}

// Paints a square of junk over the window, as another window's damage would.
void scribble(Window child)
{
    GC gc = XCreateGC(dpy, child, 0, nullptr);
    XSetForeground(dpy, gc, 0xFF00FF);
    XFillRectangle(dpy, child, gc, 0, 0, 200, 200);
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}
const RGB3 kJunk{255, 0, 255}, kHeader{33, 49, 57};

// ---- modules, views and dialogs --------------------------------------------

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
        for (const EditRecord& e : handler.edits)
            if (e.kind == EditRecord::Kind::Perform)
                out.emplace_back(e.id, e.value);
        EXPECT_EQ(handler.edits.size(), out.size() * 3) << "every edit is begin, perform, end";
        handler.edits.clear();
        return out;
    }
    tresult attach(Window host) { return view->attached(reinterpret_cast<void*>(host), kType); }

    std::unique_ptr<LoadedModule> module;
    std::unique_ptr<PluginInstance> plugin;
    RecordingComponentHandler handler;
    RunLoop loop;
    PlugFrame frame{&loop};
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
    scribble(child);
    ASSERT_EQ(grab(child).at(5, 5), kJunk);
    const unsigned before = e.loop.timerCalls;
    e.loop.runFor(250ms);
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
    scribble(child);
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

} // namespace
} // namespace korvalest::plugins::test
