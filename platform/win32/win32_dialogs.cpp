/*
 * Wraps the Win32 file dialog and message box. runFileDialog fills an OPENFILENAMEW over a zeroed
 * wide buffer, limited to WAV files, and opens or saves by chooser; showMessageBox widens the
 * UTF-8 text and caption and maps the icon to MessageBox flags.
 */
#include "win32_dialogs.h"

#include <commdlg.h>

#include <vector>

#include "wide_text.h"

namespace korvalest::plugins {

namespace {
constexpr DWORD kPathBufferChars = 32768;
} // namespace

bool runFileDialog(HWND owner, FileChooser chooser, std::wstring& path)
{
    // The buffer starts zeroed, so the dialog opens with no file name filled in.
    std::vector<wchar_t> buffer(kPathBufferChars, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(OPENFILENAMEW);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = L"WAV audio\0*.wav\0";
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = kPathBufferChars;
    dialog.lpstrDefExt = L"wav";
    // No overwrite prompt: the recorder refuses existing files itself.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (chooser == FileChooser::OpenExisting)
        dialog.Flags |= OFN_FILEMUSTEXIST;
    const BOOL chosen = chooser == FileChooser::OpenExisting ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    if (!chosen)
        return false;
    // Forcing a terminator into the last slot keeps the copy below inside the buffer, even when
    // the dialog fills it.
    buffer.back() = L'\0';
    path = buffer.data();
    return true;
}

void showMessageBox(HWND owner, std::string_view utf8Text, std::string_view utf8Caption, MessageIcon icon)
{
    // Any other icon value leaves a plain box with no icon.
    UINT type = MB_OK;
    if (icon == MessageIcon::Information)
        type |= MB_ICONINFORMATION;
    else if (icon == MessageIcon::Error)
        type |= MB_ICONERROR;
    const std::wstring text = widenUtf8(utf8Text);
    const std::wstring caption = widenUtf8(utf8Caption);
    MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

} // namespace korvalest::plugins
