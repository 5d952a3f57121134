/*
 * Converts UTF-8 to UTF-16 in two calls: the first measures the length, the second fills a string
 * of exactly that size. Empty input, or a failed measure, gives an empty string.
 */
#include "wide_text.h"

#include <windows.h>

namespace korvalest::plugins {

std::wstring widenUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int length = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
    return wide;
}

} // namespace korvalest::plugins
