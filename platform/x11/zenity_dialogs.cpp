/*
 * Runs zenity as a child process for file choosers and message boxes without blocking. startDialog
 * spawns it with standard output on a non-blocking pipe, and readDialogOutput drains that pipe
 * into DialogChild::text until end of file. After that, finishDialog or stopDialog reaps the child
 * and closes the pipe. The argument builders attach each dialog modally to the owner window, and
 * chosenPath turns a chooser's output into a wide path.
 */
#include "zenity_dialogs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "state/utf8_path.h"

extern char** environ;

namespace korvalest::plugins {

namespace {

constexpr char kProgram[] = "zenity";

void closeOutput(DialogChild& child)
{
    if (child.output >= 0)
        close(child.output);
    child.output = -1;
}

// Retries waitpid when a signal interrupts it. It returns the exit code only for a normal exit,
// otherwise -1, and always leaves the child reset.
int collect(DialogChild& child)
{
    int status = 0;
    pid_t done = -1;
    do {
        done = waitpid(child.pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    closeOutput(child);
    child.pid = -1;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ownedBy(unsigned long owner)
{
    return {"--modal", "--attach=" + std::to_string(owner)};
}

} // namespace

bool zenityAvailable()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view folders(path);
    while (true) {
        const size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // An empty PATH entry means the current directory, so "a::b" also searches ".".
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + kProgram;
        struct stat info {};
        // Only an executable regular file counts, so a directory named zenity is skipped.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        folders.remove_prefix(colon + 1);
    }
}

std::vector<std::string> chooserArguments(FileChooser chooser, unsigned long owner)
{
    // GTK patterns are case-sensitive; the filter takes both cases as Windows does.
    std::vector<std::string> arguments{"--file-selection", "--file-filter=WAV audio | *.wav *.WAV"};
    // No overwrite prompt: the recorder refuses existing files itself.
    if (chooser == FileChooser::SaveNew)
        arguments.push_back("--save");
    for (std::string& a : ownedBy(owner))
        arguments.push_back(std::move(a));
    return arguments;
}

std::vector<std::string> messageArguments(std::string_view text, std::string_view caption, MessageIcon icon,
                                          unsigned long owner)
{
    std::vector<std::string> arguments{icon == MessageIcon::Error ? "--error" : "--info",
                                       "--title=" + std::string(caption), "--text=" + std::string(text),
                                       "--no-markup"};
    if (icon == MessageIcon::None)
        arguments.push_back("--icon-name=");
    for (std::string& a : ownedBy(owner))
        arguments.push_back(std::move(a));
    return arguments;
}

bool startDialog(const std::vector<std::string>& arguments, DialogChild& child)
{
    int ends[2];
    // Close-on-exec keeps both ends out of the child except the write end, which dup2 installs as
    // its standard output without that flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // GTK's warnings are not the user's business.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::string program = kProgram;
    argv.push_back(program.data());
    // posix_spawnp takes non-const char*, so the strings are copied and stay alive until the spawn
    // returns.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, kProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that reads reach end of file once the child's output
    // closes.
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        return false;
    }
    // Non-blocking, so a run-loop callback can drain the pipe without stalling.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    child.pid = pid;
    child.output = ends[0];
    child.text.clear();
    return true;
}

bool readDialogOutput(DialogChild& child)
{
    if (child.output < 0)
        return true;
    char buffer[4096];
    while (true) {
        const ssize_t got = read(child.output, buffer, sizeof buffer);
        if (got > 0) {
            child.text.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got == 0)
            return true;
        if (errno == EINTR)
            continue;
        // EAGAIN means the pipe is empty for now, which gives false so reading happens again
        // later. Any other error counts as ended.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

int finishDialog(DialogChild& child)
{
    if (!child.running()) {
        closeOutput(child);
        return -1;
    }
    return collect(child);
}

void stopDialog(DialogChild& child)
{
    if (!child.running()) {
        closeOutput(child);
        return;
    }
    // SIGTERM, then a blocking wait, and the exit status is dropped.
    kill(child.pid, SIGTERM);
    collect(child);
}

std::optional<std::wstring> chosenPath(std::string_view output, FileChooser chooser)
{
    // One trailing newline is dropped. Empty output or several lines give no path.
    if (!output.empty() && output.back() == '\n')
        output.remove_suffix(1);
    if (output.empty() || output.find('\n') != std::string_view::npos)
        return std::nullopt;
    std::string path(output);
    const size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty())
        return std::nullopt;
    // An existing file is opened by its own name; a new one gets the extension.
    struct stat info {};
    // For example, "/tmp/take" from a save chooser becomes "/tmp/take.wav". From an open chooser
    // it stays as is when /tmp/take exists. A name with any dot, such as "a.flac", is never
    // changed.
    if (name.find('.') == std::string_view::npos
        && (chooser == FileChooser::SaveNew || stat(path.c_str(), &info) != 0))
        path += ".wav";
    return utf8ToWide(path);
}

} // namespace korvalest::plugins
