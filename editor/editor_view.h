#pragma once
// The platform's editor view for a plug-in, as the host gets it from createView.

namespace Steinberg { class IPlugView; }

namespace korvalest::plugins {

class UtilityPlugin;

// A new view holding a reference to plugin (reference count 1, owned by the
// caller), or null on a platform without an editor window yet.
Steinberg::IPlugView* createEditorView(UtilityPlugin& plugin);

} // namespace korvalest::plugins
