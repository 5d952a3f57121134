/*
 * Reference-counted VST3 run-loop handlers that forward a file-descriptor or timer callback to a
 * member function of a target. The base class does queryInterface and counting, and FdHandler and
 * TimerHandler only route their callback to forward(). Once disconnect() clears the target,
 * callbacks do nothing, so the host may keep and call a handler after the view is gone.
 */
#pragma once
// The objects a view hands to the host's run loop. The host counts its own
// references and may keep one past the view; disconnect() makes a handler
// inert before the view goes.

#include <atomic>

#include "pluginterfaces/gui/iplugview.h"

namespace korvalest::plugins {

template <class Target, class Interface>
class RunLoopHandler : public Interface {
public:
    using Action = void (Target::*)();
    RunLoopHandler(Target& target, Action action) : target(&target), action(action) {}
    virtual ~RunLoopHandler() = default;

    void disconnect() { target = nullptr; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)
            || Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid)) {
            // Each successful query hands out a new reference that the caller must release.
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override
    {
        // The count starts at 1 for the creator, and the last release deletes the object, so
        // handlers must be made with new.
        const Steinberg::uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    void forward()
    {
        // Target is read once, so the check and the call use the same pointer.
        if (Target* t = target)
            (t->*action)();
    }

private:
    std::atomic<Steinberg::uint32> references{1};
    Target* target;
    Action action;
};

template <class Target>
class FdHandler : public RunLoopHandler<Target, Steinberg::Linux::IEventHandler> {
public:
    using RunLoopHandler<Target, Steinberg::Linux::IEventHandler>::RunLoopHandler;
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { this->forward(); }
};

template <class Target>
class TimerHandler : public RunLoopHandler<Target, Steinberg::Linux::ITimerHandler> {
public:
    using RunLoopHandler<Target, Steinberg::Linux::ITimerHandler>::RunLoopHandler;
    void PLUGIN_API onTimer() override { this->forward(); }
};

} // namespace korvalest::plugins
