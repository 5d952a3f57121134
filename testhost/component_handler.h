#pragma once
// A host's component handler that records every edit the plug-in reports.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace korvalest::plugins::testhost {

struct EditRecord {
    enum class Kind { Begin, Perform, End };
    Kind kind;
    Steinberg::Vst::ParamID id;
    Steinberg::Vst::ParamValue value; // Perform only
    bool operator==(const EditRecord&) const = default;
};

// The edits since the last takeGestures: every perform, in order, and how
// many gestures ended; fault says what broke the rule that each change comes
// as one gesture (beginEdit, performEdits of that parameter, endEdit).
struct Gestures {
    std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>> performs;
    int ended = 0;
    std::string fault; // empty when every edit was inside a gesture
};

class RecordingComponentHandler : public Steinberg::Vst::IComponentHandler {
public:
    std::vector<EditRecord> edits;
    int restartFlags = 0;

    // Takes the edits recorded so far; a gesture still open (a drag in
    // progress) carries over to the next call.
    Gestures takeGestures();

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return --refs; } // owned by the test

private:
    std::atomic<Steinberg::uint32> refs{1};
    bool gestureOpen = false;
    Steinberg::Vst::ParamID gestureId = 0;
};

} // namespace korvalest::plugins::testhost
