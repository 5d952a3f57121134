/*
 * Converts a zero-terminated UTF-16 string into a UTF-8 std::string, joining surrogate pairs; a
 * null pointer gives an empty string.
 */
#include "text.h"

#include "audiofile/utf8.h"

namespace korvalest::plugins::testhost {

std::string toUtf8(const Steinberg::char16* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        // A high surrogate followed by a low one becomes one code point, e.g. D83D DE00 gives
        // 0x1F600; a lone surrogate is passed on unchanged.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            // Skips the low surrogate just consumed.
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace korvalest::plugins::testhost
