#pragma once
// Strict conversion between UTF-8 and wide strings (UTF-16 where wchar_t is
// 16 bits, UTF-32 where it is 32). Nothing is replaced: text that is not
// valid in the source form is refused.

#include <optional>
#include <string>
#include <string_view>

namespace korvalest::plugins {

// Empty optional on an unpaired surrogate or a value beyond U+10FFFF.
std::optional<std::string> wideToUtf8(std::wstring_view text);

// Empty optional on malformed, overlong or surrogate-encoding UTF-8.
std::optional<std::wstring> utf8ToWide(std::string_view text);

} // namespace korvalest::plugins
