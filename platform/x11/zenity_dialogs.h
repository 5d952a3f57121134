#pragma once
// The editor's file choosers and message boxes as zenity child processes.
// Nothing here blocks: the view watches a child's output through the host's
// run loop and finishes the child once the output has ended.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor_platform.h"

namespace korvalest::plugins {

struct DialogChild {
    pid_t pid = -1;
    int output = -1;  // read end of the child's standard output, non-blocking
    std::string text; // what it printed so far
    bool running() const { return pid > 0; }
};

// True when a zenity program is on PATH.
bool zenityAvailable();

// Command lines, owned (transient and modal) by the window owner.
std::vector<std::string> chooserArguments(FileChooser chooser, unsigned long owner);
std::vector<std::string> messageArguments(std::string_view text, std::string_view caption, MessageIcon icon,
                                          unsigned long owner);

// Starts zenity with arguments (without the program name); false, child
// untouched, when it cannot start.
bool startDialog(const std::vector<std::string>& arguments, DialogChild& child);
// Reads what the child printed; true once its output has ended.
bool readDialogOutput(DialogChild& child);
// Collects a child whose output has ended: its exit status, or -1 when it
// did not exit normally. The child is reset.
int finishDialog(DialogChild& child);
// Ends and collects a child that is still open.
void stopDialog(DialogChild& child);

// The path a chooser printed, with the default extension "wav" added to a
// name without one (for an open chooser, only when no file has the name as
// printed); empty when it printed no usable path.
std::optional<std::wstring> chosenPath(std::string_view output, FileChooser chooser);

} // namespace korvalest::plugins
