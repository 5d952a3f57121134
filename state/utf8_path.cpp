/*
 * Converts between UTF-8 and wide strings one code point at a time without replacement. wideToUtf8
 * joins UTF-16 surrogate pairs where wchar_t is 16 bits and passes each point to appendUtf8.
 * utf8ToWide decodes each sequence by its lead byte, and appendWide splits points above U+FFFF
 * into pairs on 16-bit platforms. Both stop with an empty optional at the first invalid unit.
 */
#include "state/utf8_path.h"

#include "audiofile/utf8.h"

#include <cstdint>

namespace korvalest::plugins {
namespace {

constexpr bool kWide16 = sizeof(wchar_t) == 2;

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendWide(std::wstring& out, uint32_t c)
{
    if (kWide16 && c >= 0x10000) {
        // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D from its top ten bits and 0xDE00
        // from its low ten.
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

} // namespace

std::optional<std::string> wideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Through the unsigned type of the same width: wchar_t may be signed.
        uint32_t c = kWide16 ? static_cast<uint16_t>(text[i]) : static_cast<uint32_t>(text[i]);
        // Only a high surrogate followed by a low one combines; a lone half stays a surrogate and
        // is refused below.
        if (kWide16 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (isSurrogate(c) || c > 0x10FFFF)
            return std::nullopt;
        appendUtf8(out, c);
    }
    return out;
}

std::optional<std::wstring> utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const uint32_t lead = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        uint32_t c = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is refused before any continuation byte past
        // the end is read.
        if (text.size() - i < length)
            return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const uint32_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // The lead ranges still pass E0 80 80, an overlong 0, which minimum refuses; the surrogate
        // test refuses ED A0 80 (U+D800) and the bound refuses F4 90 80 80 (U+110000).
        if (c < minimum || isSurrogate(c) || c > 0x10FFFF)
            return std::nullopt;
        appendWide(out, c);
        i += length;
    }
    return out;
}

} // namespace korvalest::plugins
