#pragma once
// The framing of the state in the host's stream: the text's byte length as a
// signed 32-bit little-endian number, then the text without terminator.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Steinberg { class IBStream; }

namespace korvalest::plugins {

inline constexpr int32_t kStateMaxTextBytes = 1048576;

// False when a write fails or reports fewer bytes, or the text is empty or
// longer than a reader accepts. A failed length write skips the text.
bool writeStateFrame(Steinberg::IBStream& stream, std::string_view text);

// Reads exactly 4 + L bytes from the current position. An empty optional when
// the length cannot be read, is not 1 to 1 MiB, or the text falls short.
std::optional<std::string> readStateFrame(Steinberg::IBStream& stream);

} // namespace korvalest::plugins
