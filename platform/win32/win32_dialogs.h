#pragma once
// The common file dialogs and message boxes of the editor.

#include <windows.h>

#include <string>
#include <string_view>

#include "editor_platform.h"

namespace korvalest::plugins {

// Modal; false on cancel or failure.
bool runFileDialog(HWND owner, FileChooser chooser, std::wstring& path);
void showMessageBox(HWND owner, std::string_view utf8Text, std::string_view utf8Caption, MessageIcon icon);

} // namespace korvalest::plugins
