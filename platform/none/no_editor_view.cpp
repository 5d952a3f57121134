// Platforms without an editor window: the host shows its generic parameter list.
#include "editor_view.h"

namespace korvalest::plugins {

Steinberg::IPlugView* createEditorView(UtilityPlugin& /*plugin*/)
{
    return nullptr;
}

} // namespace korvalest::plugins
