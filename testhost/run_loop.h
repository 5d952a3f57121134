#pragma once
// A Linux host's run loop and plug-in frame for editor views: the handlers
// and timers that views register run on the thread that calls runFor.

#include <chrono>
#include <functional>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

namespace korvalest::plugins::testhost {

class RunLoop : public Steinberg::Linux::IRunLoop {
public:
    ~RunLoop();

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Calls handlers of readable descriptors and due timers for a while.
    void runFor(std::chrono::milliseconds duration);
    // Runs until done() holds or the time is up; answers done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    size_t eventHandlerCount() const { return handlers.size(); }
    size_t timerCount() const { return timers.size(); }
    unsigned timerCalls = 0;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // owned by the test
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    void runOnce(std::chrono::steady_clock::time_point until);
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The frame a host hands to setFrame; with a run loop it answers for it.
class PlugFrame : public Steinberg::IPlugFrame {
public:
    explicit PlugFrame(RunLoop* runLoop) : runLoop(runLoop) {}
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // owned by the test
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    RunLoop* runLoop;
};

} // namespace korvalest::plugins::testhost
