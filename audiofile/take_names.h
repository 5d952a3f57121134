#pragma once
// Names of recording takes: the next take beside a chosen destination file.

#include <cstdint>
#include <string>

namespace korvalest::plugins {

// How a path splits into directory, file name, stem and extension. Windows
// separates with both slashes, knows drive and server roots and ends a file
// name at an alternate-data-stream colon; POSIX separates with '/' only, so a
// backslash there is an ordinary character of a file name.
enum class PathStyle { Windows, Posix };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

constexpr uint32_t kMaxTakeNumber = 99999;

// The take-th take name of path: its directory joined with stem + "-take" +
// take + ".wav", whatever extension path has.
std::wstring takeName(const std::wstring& path, uint32_t take, PathStyle style = kNativePathStyle);

} // namespace korvalest::plugins
