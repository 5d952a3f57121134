#pragma once
// What the editor logic needs of a windowing platform beyond drawing: repaint
// requests, mouse capture, the file choosers and modal message boxes.

#include <string>
#include <string_view>

namespace korvalest::plugins {

enum class FileChooser {
    OpenExisting, // PLAYER: the file must exist
    SaveNew,      // RECORDER: a new name; no overwrite prompt (the recorder refuses existing files)
};

enum class MessageIcon { None, Information, Error };

class EditorPlatform {
public:
    virtual ~EditorPlatform() = default;
    // Repaint the whole window soon; nothing when no window exists.
    virtual void invalidate() = 0;
    virtual void captureMouse() = 0;
    // Modal chooser filtered to "WAV audio" (*.wav) with default extension
    // "wav". False on cancel or failure. A chooser that runs without blocking
    // answers false at once and hands a chosen path to
    // Editor::takeChosenFile when it closes.
    virtual bool chooseFilePath(FileChooser chooser, std::wstring& path) = 0;
    // Modal box with an OK button, owned by the editor window; it may return
    // before the box closes.
    virtual void showMessage(std::string_view utf8Text, std::string_view utf8Caption, MessageIcon icon) = 0;
    // False once the window has gone, for instance when the host removed the
    // view while a modal call ran.
    virtual bool windowAlive() const = 0;
};

} // namespace korvalest::plugins
