/*
 * Records each beginEdit, performEdit and endEdit in order. takeGestures later replays the list
 * against the gesture rule, keeping the open gesture across calls so that a drag spanning two
 * calls is judged as one. restartComponent only accumulates flags.
 */
#include "component_handler.h"

#include <string>

namespace korvalest::plugins::testhost {

using namespace Steinberg;

tresult PLUGIN_API RecordingComponentHandler::beginEdit(Vst::ParamID id)
{
    edits.push_back({EditRecord::Kind::Begin, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue value)
{
    edits.push_back({EditRecord::Kind::Perform, id, value});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit(Vst::ParamID id)
{
    edits.push_back({EditRecord::Kind::End, id, 0.0});
    return kResultOk;
}

Gestures RecordingComponentHandler::takeGestures()
{
    Gestures out;
    // Only the first fault is kept, so the message names where the sequence first went wrong.
    auto fault = [&](const char* what, Vst::ParamID id) {
        if (out.fault.empty())
            out.fault = std::string(what) + " (parameter " + std::to_string(id) + ")";
    };
    for (const EditRecord& e : edits) {
        switch (e.kind) {
        case EditRecord::Kind::Begin:
            // A nested begin is noted and then replaces the open gesture, so later edits are
            // checked against the newest parameter.
            if (gestureOpen)
                fault("beginEdit inside a gesture", e.id);
            gestureOpen = true;
            gestureId = e.id;
            break;
        case EditRecord::Kind::Perform:
            if (!gestureOpen || e.id != gestureId)
                fault("performEdit outside its gesture", e.id);
            // Performs are collected even when faulty, so their values can still be compared.
            out.performs.emplace_back(e.id, e.value);
            break;
        case EditRecord::Kind::End:
            if (!gestureOpen || e.id != gestureId)
                fault("endEdit without its beginEdit", e.id);
            gestureOpen = false;
            ++out.ended;
            break;
        }
    }
    edits.clear();
    return out;
}

tresult PLUGIN_API RecordingComponentHandler::restartComponent(int32 flags)
{
    restartFlags |= flags;
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        // The pointer handed out carries its own reference.
        addRef();
        *obj = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace korvalest::plugins::testhost
