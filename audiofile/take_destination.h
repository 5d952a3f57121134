#pragma once
// What a RECORDER may write: a take is a .wav file at an ordinary path. A
// destination comes from a project or a preset, files people share, so it is
// checked before any file is made: otherwise a shared project could drop a
// file of its author's choosing (a start-up script, a desktop entry) wherever
// its user may write.

#include <cstdio>
#include <string>

#include "audiofile/take_names.h"

namespace korvalest::plugins {

// Why path cannot be a take's destination, as one line for the user; empty
// when it can. Both platforms: the file name ends in ".wav" (any letter case)
// and no character is a control character. Windows also refuses device names
// (CON, NUL, COM1, ...) in any part of the path, alternate data streams (a
// ':' after the drive), "\\.\" and "\\?\" device paths and the characters
// Windows file names cannot hold; shares ("\\server\share\...") stay allowed.
std::string destinationProblem(const std::wstring& path, PathStyle style = kNativePathStyle);

// Whether path's file name ends in ".wav", in any letter case.
bool hasWavExtension(const std::wstring& path, PathStyle style = kNativePathStyle);

// A name typed into the file chooser, with ".wav" appended unless it ends so.
std::wstring withWavExtension(const std::wstring& path, PathStyle style = kNativePathStyle);

// Creates a take's file (never an existing one, never through a link at the
// name); null when the name is not a take's or the file cannot be made.
std::FILE* createTakeFile(const std::wstring& path);

} // namespace korvalest::plugins
