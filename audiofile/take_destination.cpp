/*
 * Decides whether a path may be a take's destination and creates the file only when it may.
 * destinationProblem runs its checks in a fixed order and returns the first reason that applies:
 * an empty file name, then control characters, then the Windows-only rules in windowsProblem, then
 * the ".wav" ending. createTakeFile calls it with the native style and hands an accepted path to
 * createExclusiveFile.
 */
#include "audiofile/take_destination.h"

#include <array>
#include <string_view>

#include "audiofile/native_path.h"

namespace korvalest::plugins {
namespace {

constexpr char kNoName[] = "Invalid destination: no file name";
constexpr char kNotWav[] = "Invalid destination: a take must be a .wav file";
constexpr char kControlCharacter[] = "Invalid destination: control character in the path";
constexpr char kDevicePath[] = "Invalid destination: a device path";
constexpr char kDataStream[] = "Invalid destination: an alternate data stream";
constexpr char kDeviceName[] = "Invalid destination: names a device";
constexpr char kWindowsCharacter[] = "Invalid destination: a character Windows file names cannot hold";

bool isSeparator(wchar_t c, PathStyle style)
{
    // Under POSIX a backslash is an ordinary file-name character, so only '/' splits the path.
    return c == L'/' || (style == PathStyle::Windows && c == L'\\');
}

wchar_t lower(wchar_t c)
{
    // Only ASCII letters are folded, so any other character must match exactly.
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::wstring_view fileNameOf(std::wstring_view path, PathStyle style)
{
    size_t start = path.size();
    // Scans back to the last separator, so a path ending in one, such as "C:\takes\", gives an
    // empty name.
    while (start > 0 && !isSeparator(path[start - 1], style))
        --start;
    return path.substr(start);
}

bool hasDriveLetter(std::wstring_view path)
{
    return path.size() >= 2 && path[1] == L':'
        && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// "\\.\", "\\?\" (either slash) and the NT object prefix "\??\".
bool isDevicePath(std::wstring_view path)
{
    auto sep = [](wchar_t c) { return isSeparator(c, PathStyle::Windows); };
    // Matches "\\.\" or "\\?\" with either slash, and also a bare "\\." or "\\?" with nothing
    // after it.
    if (path.size() >= 3 && sep(path[0]) && sep(path[1]) && (path[2] == L'.' || path[2] == L'?')
        && (path.size() == 3 || sep(path[3])))
        return true;
    return path.size() >= 4 && sep(path[0]) && path[1] == L'?' && path[2] == L'?' && sep(path[3]);
}

// Windows opens these names as devices in any folder, whatever extension
// follows them and with spaces before the extension.
bool isDeviceName(std::wstring_view component)
{
    // The base ends at the first dot and loses trailing spaces, so "nul.txt" and "con .wav" both
    // reduce to a reserved name. The COM and LPT check also accepts the superscript digits one to
    // three.
    std::wstring_view base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.remove_suffix(1);
    static constexpr std::array<std::wstring_view, 6> kFixed{L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
    for (std::wstring_view name : kFixed)
        if (equalsIgnoringCase(base, name))
            return true;
    if (base.size() != 4)
        return false;
    const std::wstring_view prefix = base.substr(0, 3);
    if (!equalsIgnoringCase(prefix, L"com") && !equalsIgnoringCase(prefix, L"lpt"))
        return false;
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

const char* windowsProblem(std::wstring_view path)
{
    if (isDevicePath(path))
        return kDevicePath;
    const size_t rootEnd = hasDriveLetter(path) ? 2 : 0;
    // Searches for a colon after the drive letter, or from the start when there is none:
    // "C:\a:b.wav" is refused, while "C:\a.wav" passes.
    if (path.find(L':', rootEnd) != std::wstring_view::npos)
        return kDataStream;
    if (path.substr(rootEnd).find_first_of(L"<>\"|?*") != std::wstring_view::npos)
        return kWindowsCharacter;
    size_t start = rootEnd;
    // The test is <=, so the last component after the final separator is checked too. For
    // "C:\nul\a.wav" the components are "", "nul" and "a.wav", and "nul" is refused.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end], PathStyle::Windows))
            ++end;
        if (isDeviceName(path.substr(start, end - start)))
            return kDeviceName;
        start = end + 1;
    }
    return nullptr;
}

} // namespace

bool hasWavExtension(const std::wstring& path, PathStyle style)
{
    const std::wstring_view name = fileNameOf(path, style);
    return name.size() >= 4 && equalsIgnoringCase(name.substr(name.size() - 4), L".wav");
}

std::wstring withWavExtension(const std::wstring& path, PathStyle style)
{
    return hasWavExtension(path, style) ? path : path + L".wav";
}

std::string destinationProblem(const std::wstring& path, PathStyle style)
{
    if (fileNameOf(path, style).empty())
        return kNoName;
    for (const wchar_t c : path)
        if (c < 0x20 || c == 0x7F)
            return kControlCharacter;
    if (style == PathStyle::Windows)
        if (const char* problem = windowsProblem(path))
            return problem;
    // The extension is checked last, so any reason above is reported first.
    if (!hasWavExtension(path, style))
        return kNotWav;
    return {};
}

std::FILE* createTakeFile(const std::wstring& path)
{
    // The native path style applies, since no style is passed.
    if (!destinationProblem(path).empty())
        return nullptr;
    return createExclusiveFile(path);
}

} // namespace korvalest::plugins
