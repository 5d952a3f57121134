#pragma once
// Names of recording takes: the next free take beside a chosen destination.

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

// The file the next take of a chosen destination goes into: the chosen name
// while nothing exists there, otherwise the first free name counting up from
// it, "song.wav" -> "song-take1.wav" -> "song-take2.wav". A name that already
// ends in "-take" and a number counts on from its base ("song-take4.wav" ->
// "song-take5.wav"), so names never chain. Throws "Destination exists; choose
// a new file" when no take number up to kMaxTakeNumber is left, and the
// file-system error of the operation "exists" when a query fails.
std::wstring nextFreeTakeName(const std::wstring& chosen, PathStyle style = kNativePathStyle);

// The name-making half of nextFreeTakeName: path's directory joined with its
// stem + "-take" + take + ".wav", whatever extension path has. With
// countOnFromBase a stem's own "-take" and number are replaced, not extended.
std::wstring takeName(const std::wstring& path, uint32_t take, PathStyle style = kNativePathStyle,
                      bool countOnFromBase = false);

// The take number that path's stem ends in ("-take" and 1 to kMaxTakeNumber
// without leading zeros), or 0.
uint32_t takeNumberOf(const std::wstring& path, PathStyle style = kNativePathStyle);

} // namespace korvalest::plugins
