#include "audiofile/take_names.h"


namespace korvalest::plugins {
namespace {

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
    if (path.size() >= 3 && isSeparator(path[0], style) && isSeparator(path[1], style)
        && !isSeparator(path[2], style)) {
        size_t end = 2;
        while (end < path.size() && !isSeparator(path[end], style))
            ++end;
        return end;
    }
    return 0;
}

} // namespace

std::wstring takeName(const std::wstring& path, uint32_t take, PathStyle style)
{
    const size_t root = rootNameLength(path, style);
    size_t nameStart = path.size();
    while (nameStart > root && !isSeparator(path[nameStart - 1], style))
        --nameStart;

    // The directory loses the separators between it and the name, but keeps a
    // root directory ("/", "C:\").
    size_t parentEnd = nameStart;
    while (parentEnd > root + 1 && isSeparator(path[parentEnd - 1], style))
        --parentEnd;
    const std::wstring parent = path.substr(0, parentEnd);

    std::wstring name = path.substr(nameStart);
    if (style == PathStyle::Windows)
        if (const size_t colon = name.find(L':'); colon != std::wstring::npos)
            name.resize(colon);
    std::wstring stem = name;
    if (name != L"." && name != L"..")
        if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos && dot != 0)
            stem.resize(dot);

    const std::wstring fileName = stem + L"-take" + std::to_wstring(take) + L".wav";
    const bool parentEndsInName = parentEnd > root && !isSeparator(parent.back(), style);
    if (!parentEndsInName)
        return parent + fileName;
    return parent + (style == PathStyle::Windows ? L'\\' : L'/') + fileName;
}

} // namespace korvalest::plugins
