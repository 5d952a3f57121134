#pragma once
// The saved state of an instance as one compact JSON text: the schema number,
// the kind, the file path and the normalized values of all 512 parameter slots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvalest::plugins {

inline constexpr int32_t kStateSchema = 1;
inline constexpr size_t kStateValueCount = 512;
inline constexpr size_t kStateSlotPlayRecord = 3;
// The longest path Windows accepts, in UTF-16 units (wide characters here).
inline constexpr size_t kStatePathMaxLength = 32767;

using StateValues = std::array<double, kStateValueCount>;

struct StateContent {
    std::wstring path;
    StateValues values{};
};

// Members in key order, no white space, numbers in shortest round-trip form,
// the path as UTF-8 with forward slashes, slot 3 always the integer 0.
// Throws when the path has no UTF-8 form or a value is not finite.
std::string buildStateDocument(int32_t kind, std::wstring_view path, const StateValues& values);

// The path and values of a document written for an instance of this kind;
// an empty optional when the text is refused. Throws only when out of memory.
std::optional<StateContent> parseStateDocument(std::string_view text, int32_t kind);

} // namespace korvalest::plugins
