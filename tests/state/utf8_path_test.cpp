// Path conversion: UTF-8 in the document, wide characters in memory (UTF-16
// on Windows, UTF-32 on Linux); nothing that is not valid survives.

#include <gtest/gtest.h>

#include <string>

#include "state/utf8_path.h"

namespace korvalest::plugins {
namespace {

TEST(Utf8Path, RoundTripsEveryEncodedLength)
{
    // 1, 2, 3 and 4 bytes; the last is a surrogate pair in UTF-16.
    const std::wstring wide = L"C:\\Take/\u00e9\u00df\u6f22\u5b57\U0001F3B5\U0010FFFF.wav";
    const std::string utf8 = "C:\\Take/\xC3\xA9\xC3\x9F\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF.wav";
    EXPECT_EQ(wideToUtf8(wide), utf8);
    EXPECT_EQ(utf8ToWide(utf8), wide);
    EXPECT_EQ(utf8ToWide(""), std::wstring());
    EXPECT_EQ(wideToUtf8(L""), std::string());
    // Length in wide characters: a character beyond U+FFFF takes two on Windows.
    EXPECT_EQ(utf8ToWide("\xF0\x9F\x8E\xB5")->size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

TEST(Utf8Path, RefusesMalformedUtf8)
{
    const char* const bad[] = {
        "\x80",             // continuation without a lead
        "\xC3",             // cut short
        "\xE6\xBC",         // cut short
        "\xC3\x28",         // lead without continuation
        "\xC0\xAF",         // overlong '/'
        "\xC1\xBF",         // overlong
        "\xE0\x80\xAF",     // overlong
        "\xF0\x80\x80\xAF", // overlong
        "\xED\xA0\x80",     // surrogate U+D800
        "\xED\xBF\xBF",     // surrogate U+DFFF
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xF5\x80\x80\x80", "\xFE", "\xFF",
    };
    for (const char* text : bad)
        EXPECT_FALSE(utf8ToWide(std::string("ok") + text + "ok")) << text;
}

TEST(Utf8Path, RefusesWideTextWithoutUtf8Form)
{
    std::wstring lone(L"a");
    lone.push_back(static_cast<wchar_t>(0xD800)); // high surrogate, nothing after
    EXPECT_FALSE(wideToUtf8(lone));
    lone.push_back(L'b');
    EXPECT_FALSE(wideToUtf8(lone));
    EXPECT_FALSE(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC00))));
    if (sizeof(wchar_t) == 4) {
        EXPECT_FALSE(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))));
    }
}

} // namespace
} // namespace korvalest::plugins
