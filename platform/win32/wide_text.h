#pragma once
// UTF-8 to UTF-16 for the Win32 text and box functions.

#include <string>
#include <string_view>

namespace korvalest::plugins {

std::wstring widenUtf8(std::string_view utf8);

} // namespace korvalest::plugins
