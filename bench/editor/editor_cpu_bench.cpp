// What an open editor costs: a FADER BANK module's X11 view on a display,
// eight strips with audio moving every meter (blocks processed through the
// ABI by an audio thread at real-time pace), the host's run loop calling the
// view's timer and events for 10 s. Measured: the processor time of the run
// loop's thread, the thread the refresh timer runs on, as a share of one
// core. Target: at most 2 %. Five runs, median and worst. Needs a display
// (xvfb-run).

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

#include "module_loader.h"
#include "plugin_instance.h"
#include "pluginterfaces/gui/iplugview.h"
#include "process_buffers.h"
#include "run_loop.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

using namespace korvalest::plugins;
using namespace Steinberg;
namespace sv = Steinberg::Vst;

namespace {

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One run: the share of a core the run loop's thread used over `seconds`.
double oneRun(Display* display, testhost::LoadedModule& module, double seconds)
{
    testhost::PluginInstance plugin(module.factory());
    plugin.initialize();
    sv::ProcessSetup setup{sv::kRealtime, sv::kSample32, 512, 48000.0};
    plugin.processor->setupProcessing(setup);
    for (int32 b = 0; b < 8; ++b) {
        plugin.component->activateBus(sv::kAudio, sv::kInput, b, true);
        plugin.component->activateBus(sv::kAudio, sv::kOutput, b, true);
    }
    plugin.component->setActive(true);
    plugin.processor->setProcessing(true);

    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 960, 580, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    testhost::RunLoop loop;
    testhost::PlugFrame frame(&loop);
    IPlugView* view = plugin.controller->createView("editor");
    view->setFrame(&frame);
    view->attached(reinterpret_cast<void*>(host), "X11EmbedWindowID");
    loop.runFor(std::chrono::milliseconds(300)); // mapped and painted once

    // The audio thread: eight stereo strips, each a tone whose level swells
    // and falls at its own pace, one 512-frame block every 10.7 ms.
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<int32> channels(8, 2);
        testhost::ProcessBuffers buffers(sv::kSample32, 512, channels, channels);
        auto next = std::chrono::steady_clock::now();
        for (int block = 0; !done.load(); ++block) {
            for (int32 b = 0; b < 8; ++b) {
                const double level = 0.5 + 0.45 * std::sin(block * 0.02 * (b + 1));
                for (int32 i = 0; i < 512; ++i)
                    for (int32 c = 0; c < 2; ++c)
                        buffers.setInput(b, c, i, level * std::sin(2.0 * std::numbers::pi * (block * 512 + i) / 100.0));
            }
            plugin.processor->process(buffers.data);
            next += std::chrono::microseconds(10667);
            std::this_thread::sleep_until(next);
        }
    });
    const double cpuStart = threadSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    loop.runFor(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const double cpu = threadSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    done = true;
    audio.join();
    const unsigned ticks = loop.timerCalls;

    view->removed();
    view->setFrame(nullptr);
    view->release();
    plugin.processor->setProcessing(false);
    plugin.component->setActive(false);
    plugin.terminate();
    XDestroyWindow(display, host);
    XSync(display, False);
    std::printf("  run: %.3f s of processor time in %.1f s, %u timer calls\n", cpu, wall, ticks);
    return 100.0 * cpu / wall;
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    auto module = testhost::LoadedModule::load(std::filesystem::path(KORVALEST_BUNDLES) / "KorvalestFaderBank.vst3");
    std::vector<double> shares;
    for (int run = 0; run < 5; ++run)
        shares.push_back(oneRun(display, *module, 10.0));
    std::sort(shares.begin(), shares.end());
    std::printf("open FADER BANK editor, 8 meters moving, 10 s: median %.2f %% of a core, worst %.2f %%\n", shares[2],
                shares.back());
    XCloseDisplay(display);
    return 0;
}
