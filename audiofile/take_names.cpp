/*
 * Makes and recognises take names. splitPath divides a path into a directory (with its separator)
 * and a stem, following the PathStyle rules, and trailingTakeNumber finds a "-take<n>" ending on
 * the stem. takeNumberOf and takeName share these two helpers, so the names made and the names
 * recognised agree. nextFreeTakeName probes candidates with entryExists, counting up from the
 * chosen name's own number.
 */
#include "audiofile/take_names.h"

#include <stdexcept>

#include "audiofile/native_path.h"

namespace korvalest::plugins {
namespace {

constexpr wchar_t kTakeMark[] = L"-take";
// sizeof counts the terminating zero, so the length is 5.
constexpr size_t kTakeMarkLength = sizeof kTakeMark / sizeof kTakeMark[0] - 1;

bool isSeparator(wchar_t c, PathStyle style)
{
    return c == L'/' || (style == PathStyle::Windows && c == L'\\');
}

// Length of a Windows root name: "X:" or the server of "\\server".
size_t rootNameLength(const std::wstring& path, PathStyle style)
{
    if (style != PathStyle::Windows)
        return 0;
    if (path.size() >= 2 && path[1] == L':'
        && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return 2;
    // A server root "\\srv\share" gives 5, the length up to the separator after "srv". Three
    // leading separators do not count as a server.
    if (path.size() >= 3 && isSeparator(path[0], style) && isSeparator(path[1], style)
        && !isSeparator(path[2], style)) {
        size_t end = 2;
        while (end < path.size() && !isSeparator(path[end], style))
            ++end;
        return end;
    }
    return 0;
}

struct SplitPath {
    std::wstring directory; // what a new file name is appended to, separator included
    std::wstring stem;
};

SplitPath splitPath(const std::wstring& path, PathStyle style)
{
    const size_t root = rootNameLength(path, style);
    size_t nameStart = path.size();
    // The scan stops at the root name, so "C:a.wav" gives the name "a.wav" and the directory "C:".
    while (nameStart > root && !isSeparator(path[nameStart - 1], style))
        --nameStart;

    // The directory loses the separators between it and the name, but keeps a
    // root directory ("/", "C:\").
    size_t parentEnd = nameStart;
    // Drops the separators before the name but stops at root + 1, so the root's own separator
    // stays. "/a//b.wav" gives "/a", then "/a/", while "C:\b.wav" keeps "C:\".
    while (parentEnd > root + 1 && isSeparator(path[parentEnd - 1], style))
        --parentEnd;
    SplitPath split{path.substr(0, parentEnd), {}};
    // No separator is added when the directory is only a root name ("C:" stays drive-relative) or
    // is empty, as for a bare "a.wav".
    if (parentEnd > root && !isSeparator(split.directory.back(), style))
        split.directory += style == PathStyle::Windows ? L'\\' : L'/';

    std::wstring name = path.substr(nameStart);
    if (style == PathStyle::Windows)
        if (const size_t colon = name.find(L':'); colon != std::wstring::npos)
            name.resize(colon);
    split.stem = name;
    // "." and ".." keep their dots, and a leading dot does not start an extension. Only the last
    // dot counts, so "a.b.wav" gives "a.b" and ".wav" stays ".wav".
    if (name != L"." && name != L"..")
        if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos && dot != 0)
            split.stem.resize(dot);
    return split;
}

// The take number a stem ends in, or 0; digits are the count of its digits.
uint32_t trailingTakeNumber(const std::wstring& stem, size_t& digits)
{
    digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= L'0' && stem[stem.size() - 1 - digits] <= L'9')
        ++digits;
    // More than five digits is above kMaxTakeNumber, and the stem must have room for "-take"
    // before the digits.
    if (digits == 0 || digits > 5 || stem.size() < digits + kTakeMarkLength)
        return 0;
    const size_t numberStart = stem.size() - digits;
    // A leading zero is refused, so "song-take07" has no take number, while "song-take12" gives
    // 12.
    if (stem[numberStart] == L'0' || stem.compare(numberStart - kTakeMarkLength, kTakeMarkLength, kTakeMark) != 0)
        return 0;
    return static_cast<uint32_t>(std::stoul(stem.substr(numberStart)));
}

} // namespace

uint32_t takeNumberOf(const std::wstring& path, PathStyle style)
{
    size_t digits = 0;
    return trailingTakeNumber(splitPath(path, style).stem, digits);
}

std::wstring takeName(const std::wstring& path, uint32_t take, PathStyle style, bool countOnFromBase)
{
    SplitPath split = splitPath(path, style);
    size_t digits = 0;
    // With countOnFromBase, "song-take4" loses "-take4" before the new number is appended. Without
    // it, the name would become "song-take4-take5".
    if (countOnFromBase && trailingTakeNumber(split.stem, digits) != 0)
        split.stem.resize(split.stem.size() - digits - kTakeMarkLength);
    // The result always ends in ".wav", so "clip.aiff" with take 1 becomes "clip-take1.wav".
    return split.directory + split.stem + kTakeMark + std::to_wstring(take) + L".wav";
}

std::wstring nextFreeTakeName(const std::wstring& chosen, PathStyle style)
{
    // A chosen name that is free is returned as given, whatever its extension.
    if (!entryExists(chosen))
        return chosen;
    // Counting starts one past the chosen name's number: "song.wav" tries take1 first, and
    // "song-take4.wav" tries take5. Lower free numbers are never tried.
    for (uint32_t take = takeNumberOf(chosen, style) + 1; take <= kMaxTakeNumber; ++take) {
        std::wstring candidate = takeName(chosen, take, style, true);
        if (!entryExists(candidate))
            return candidate;
    }
    throw std::runtime_error("Destination exists; choose a new file");
}

} // namespace korvalest::plugins
