#pragma once
// The PLAYER's and RECORDER's one-line account of what their file engine does.

#include <string>

namespace korvalest::plugins {

class UtilityPlugin;

// UTF-8; reads the engines' flags and counters with single atomic loads.
std::string statusText(const UtilityPlugin& plugin);

// The file-name part of a Windows path (after the last separator; a drive or
// server prefix never counts), as UTF-8.
std::string fileNameOf(const std::wstring& path);

// UTF-16 (or UTF-32 where wchar_t is 32 bits) to UTF-8; an unpaired surrogate
// becomes U+FFFD.
std::string toUtf8(const std::wstring& text);

} // namespace korvalest::plugins
