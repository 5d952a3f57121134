/*
 * Builds the status line of the file kinds from the plug-in's recorder and player state, and turns
 * Windows wide-string paths into UTF-8 file names for it. statusText picks one message by a fixed
 * priority, and fileNameOf strips the path's root and folders before handing the rest to toUtf8.
 */
#include "status_text.h"

#include "audiofile/utf8.h"
#include "texts.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

} // namespace

std::string toUtf8(const std::wstring& text)
{
    constexpr uint32_t kReplacement = 0xFFFD;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        // A high surrogate followed by a low one forms one code point, and both units are
        // consumed: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            const uint32_t low = static_cast<uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate of either half, or a 32-bit value past the Unicode range (a negative
        // wchar_t cast to uint32_t lands there too), cannot be encoded and is replaced.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = kReplacement;
        appendUtf8(out, cp);
    }
    return out;
}

std::string fileNameOf(const std::wstring& path)
{
    size_t rootEnd = 0;
    // The root is skipped so its name is never returned: for \\server\share\a.wav the scan starts
    // at the separator after server, and a bare \\server yields an empty name rather than server.
    if (path.size() >= 2 && path[1] == L':'
        && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'))) {
        rootEnd = 2; // drive
    } else if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
        rootEnd = 2; // server: \\name
        while (rootEnd < path.size() && !isSeparator(path[rootEnd]))
            ++rootEnd;
    }
    size_t nameStart = rootEnd;
    // The result is empty when the path ends in a separator.
    for (size_t i = rootEnd; i < path.size(); ++i)
        if (isSeparator(path[i]))
            nameStart = i + 1;
    return toUtf8(path.substr(nameStart));
}

std::string statusText(const UtilityPlugin& plugin)
{
    if (plugin.kind == ModuleKind::Player) {
        if (plugin.filePath.empty())
            return texts::kPlayerNoFile;
        return fileNameOf(plugin.filePath) + " | " + (plugin.player.playing.load() ? texts::kPlaying : texts::kReady);
    }
    const FileRecorder& recorder = plugin.recorder;
    // A failure outranks everything, even a take still flagged as recording; after it, an active
    // take outranks a refused destination, which outranks the last finalized take.
    if (recorder.failed.load())
        return texts::kRecordingFailed;
    // A take that reached the size limit of one file goes on in another.
    const std::wstring* current = recorder.currentFile.load();
    const bool continued = current != nullptr && recorder.filesInTake.load() > 1;
    if (recorder.recording.load()) {
        const uint64_t written = recorder.framesWritten.load();
        const uint64_t dropped = recorder.droppedFrames.load();
        std::string line
            = texts::kRecordingPrefix + std::to_string(written) + texts::kDroppedInfix + std::to_string(dropped);
        if (continued)
            line += texts::kContinuedInfix + fileNameOf(*current);
        if (recorder.untimed.load())
            line += texts::kNoTimelineInfix;
        return line;
    }
    if (!plugin.destinationRefusal.empty())
        return plugin.destinationRefusal;
    // The last take that holds frames; a take that never received one left
    // no file, so it is never named.
    const std::wstring last = recorder.lastFinalizedTake();
    const char* timeline = recorder.untimed.load() ? texts::kNoTimelineInfix : "";
    if (recorder.ready.load())
        return last.empty() ? std::string(texts::kArmed)
                            : texts::kFinalizedPrefix + fileNameOf(last) + timeline + texts::kNextTakeReadySuffix;
    if (!last.empty())
        return texts::kFinalizedPrefix + fileNameOf(last) + timeline;
    return texts::kRecorderNoFile;
}

} // namespace korvalest::plugins
