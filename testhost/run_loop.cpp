/*
 * Implements the Linux run-loop interface for a test host. Handlers and timers sit in two vectors,
 * and each entry holds a reference taken at registration and dropped at unregistration or
 * destruction. runOnce polls until the earliest timer or the deadline, then calls handlers of
 * ready descriptors and due timers; runFor and runUntil repeat it. PlugFrame hands this loop to
 * views that query their frame for it.
 */
#include "run_loop.h"

#include <poll.h>

#include <algorithm>

namespace korvalest::plugins::testhost {

using namespace Steinberg;
using Clock = std::chrono::steady_clock;

RunLoop::~RunLoop()
{
    for (Handler& h : handlers)
        h.handler->release();
    for (Timer& t : timers)
        t.handler->release();
}

tresult PLUGIN_API RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (!handler || fd < 0)
        return kInvalidArgument;
    handler->addRef();
    handlers.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    bool found = false;
    // Every entry of this handler is removed, as it may be registered for several descriptors.
    for (auto it = handlers.begin(); it != handlers.end();) {
        if (it->handler == handler) {
            it->handler->release();
            it = handlers.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? kResultOk : kResultFalse;
}

tresult PLUGIN_API RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (!handler || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    const std::chrono::milliseconds period(milliseconds);
    timers.push_back({handler, period, Clock::now() + period});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    // Only the first matching timer is removed, and the return right after erase leaves the
    // invalidated iterator unused.
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->handler == handler) {
            it->handler->release();
            timers.erase(it);
            return kResultOk;
        }
    return kResultFalse;
}

void RunLoop::runOnce(Clock::time_point until)
{
    Clock::time_point wake = until;
    for (const Timer& t : timers)
        wake = std::min(wake, t.due);
    std::vector<pollfd> fds;
    // A copy, so entries erased by callbacks do not shift the indices that pair fds with handlers.
    std::vector<Handler> polled = handlers;
    for (const Handler& h : polled)
        fds.push_back({h.fd, POLLIN, 0});
    // Rounded up: a wait cut down to 0 ms would spin on poll until the timer is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    // Example: a timer due in 2.3 ms gives a 3 ms wait; a deadline already past gives 0, which
    // only checks readiness.
    poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(wait, 0)));
    // Handlers may unregister themselves or others while they run.
    for (size_t i = 0; i < polled.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // The same handler and descriptor must still be registered, or the callback is skipped
        // even though poll reported readiness.
        const bool still = std::any_of(handlers.begin(), handlers.end(), [&](const Handler& h) {
            return h.handler == polled[i].handler && h.fd == polled[i].fd;
        });
        if (!still)
            continue;
        Linux::IEventHandler* handler = polled[i].handler;
        // The extra reference keeps the handler alive if it unregisters itself inside onFDIsSet.
        handler->addRef();
        handler->onFDIsSet(polled[i].fd);
        handler->release();
    }
    const Clock::time_point now = Clock::now();
    std::vector<Linux::ITimerHandler*> due;
    for (Timer& t : timers)
        if (t.due <= now) {
            due.push_back(t.handler);
            // The next due time counts from now, so a late pass fires once rather than catching
            // up.
            t.due = now + t.period;
        }
    for (Linux::ITimerHandler* handler : due) {
        // A timer unregistered by an earlier callback of this pass is skipped.
        if (std::none_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; }))
            continue;
        handler->addRef();
        ++timerCalls;
        handler->onTimer();
        handler->release();
    }
}

void RunLoop::runFor(std::chrono::milliseconds duration)
{
    const Clock::time_point until = Clock::now() + duration;
    // At least one pass runs, even for a zero duration.
    do
        runOnce(until);
    while (Clock::now() < until);
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const Clock::time_point until = Clock::now() + timeout;
    while (!done() && Clock::now() < until)
        runOnce(std::min(until, Clock::now() + std::chrono::milliseconds(20)));
    return done();
}

tresult PLUGIN_API RunLoop::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugFrame::iid)) {
        *obj = this;
        return kResultOk;
    }
    // Only a frame built with a run loop answers for IRunLoop.
    if (runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = runLoop;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace korvalest::plugins::testhost
