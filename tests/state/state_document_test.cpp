// The document text: its exact form, exact round trips of every value, and a
// refusal for everything a restore must not accept.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "state/state_document.h"

namespace korvalest::plugins {
namespace {

// The kind passed both to build and to parse in these tests; a document whose "kind" differs from
// the expected one is refused, as the "kind of another utility" case shows with 6.
constexpr int32_t kPlayer = 5;

// Slot values the tests treat as a fresh PLAYER's. The expected head of the text pins slots 0 and
// 1 to their shortest decimal forms: 1/9 is written 0.1111111111111111 and 15/17 is written
// 0.8823529411764706. Slot 401 is 1/120, written 0.008333333333333333.
StateValues freshPlayerValues()
{
    StateValues v{};
    v[0] = 1.0 / 9.0;
    v[1] = 15.0 / 17.0;
    v[2] = 1.0;
    v[400] = 0.05;
    v[401] = 1.0 / 120.0;
    return v;
}

// A hand-written document: members as given, parameters from a list of
// element texts (count elements of "0.5" unless given).
std::string parametersText(size_t count, const std::string& element = "0.5", size_t at = 0,
                           const std::string& other = "")
{
    // For example, count 3, at 1 and other "x" give "[0.5,x,0.5]". An empty other leaves every
    // element as element, so at then has no effect.
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += (i == at && !other.empty()) ? other : element;
    }
    return text + "]";
}

// Members are passed already joined by commas, so a caller can add stray text, repeats or a
// trailing comma as it stands.
std::string documentText(const std::string& members)
{
    return "{" + members + "}";
}

std::string validMembers()
{
    // The 512 elements here are the exact count a parse accepts; the refusal cases show that 511
    // and 513 fail.
    return "\"schema\":1,\"kind\":5,\"path\":\"/a/b.wav\",\"parameters\":" + parametersText(512);
}

bool sameBits(double a, double b)
{
    // Bitwise comparison makes the round trip prove exactness. With ==, -0.0 would equal 0.0, and
    // no distinct bit pattern would count as a mismatch.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(StateDocument, FreshPlayerTextIsCompactInKeyOrder)
{
    StateValues values = freshPlayerValues();
    // Slot 3 is set on to show that the writer ignores it: the head expects a bare 0 there, while
    // other zero slots are written 0.0.
    values[3] = 1.0; // "Play / Record" on is written as 0 all the same
    const std::string text = buildStateDocument(kPlayer, L"", values);
    // Keys appear in sorted order (kind, parameters, path, schema), not in the order the writer
    // might naturally list them.
    const std::string head = "{\"kind\":5,\"parameters\":[0.1111111111111111,0.8823529411764706,1.0,0,0.0,";
    const std::string tail = "],\"path\":\"\",\"schema\":1}";
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Slots 400 and 401 must sit between zero slots written as 0.0, which places them among the
    // other elements.
    EXPECT_NE(text.find(",0.05,0.008333333333333333,0.0,"), std::string::npos);
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);
}

TEST(StateDocument, PathIsUtf8WithForwardSlashesAndNoEscapes)
{
    // The wide path mixes backslashes, non-ASCII and astral characters and quotes. Only the quotes
    // may be escaped; every other character must appear as raw UTF-8 bytes.
    const std::string text = buildStateDocument(3, L"C:\\Users\\J\u00fcrgen\\\u6f22\U0001F3B5 \"take\".wav", {});
    EXPECT_NE(text.find("\"path\":\"C:/Users/J\xC3\xBCrgen/\xE6\xBC\xA2\xF0\x9F\x8E\xB5 \\\"take\\\".wav\""),
              std::string::npos)
        << text;
    const auto content = parseStateDocument(text, 3);
    ASSERT_TRUE(content);
    // Parsing gives back forward slashes, so the backslash conversion is one way.
    EXPECT_EQ(content->path, L"C:/Users/J\u00fcrgen/\u6f22\U0001F3B5 \"take\".wav");
}

TEST(StateDocument, BuildRefusesWhatJsonCannotHold)
{
    std::wstring lone = L"x";
    // A lone low surrogate has no UTF-8 form whatever the width of wchar_t. Building throws, while
    // a parse of bad input returns an empty result instead.
    lone.push_back(static_cast<wchar_t>(0xDC00));
    EXPECT_ANY_THROW(buildStateDocument(1, lone, {}));
    StateValues values{};
    values[7] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_ANY_THROW(buildStateDocument(1, L"", values));
}

TEST(StateDocument, EveryValueRoundTripsBitForBitExceptSlot3)
{
    // A fixed seed keeps the random values, and any failing index, the same on every run.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        StateValues values{};
        for (double& v : values)
            v = unit(random);
        // Fixed edge values: both ends of the range, the smallest subnormal, the double just below
        // 1.0, and 0.1, which has no exact binary form.
        values[10] = 0.0;
        values[11] = 1.0;
        values[12] = 5e-324;
        values[13] = 1.0 - 1e-16;
        values[14] = 0.1;
        const auto content = parseStateDocument(buildStateDocument(7, L"p", values), 7);
        ASSERT_TRUE(content);
        for (size_t i = 0; i < kStateValueCount; ++i)
            EXPECT_TRUE(sameBits(content->values[i], i == 3 ? 0.0 : values[i])) << i;
    }
}

TEST(StateDocument, AcceptsWhatAReaderMayIgnoreOrDefault)
{
    struct Case {
        const char* name;
        std::string text;
        std::wstring path;
    };
    const Case cases[] = {
        {"as written", documentText(validMembers()), L"/a/b.wav"},
        {"white space around", " \r\n\t" + documentText(validMembers()) + "\n ", L"/a/b.wav"},
        {"extra members", documentText(validMembers() + ",\"zz\":[1,{}],\"a\":null"), L"/a/b.wav"},
        {"no path", documentText("\"schema\":1,\"kind\":5,\"parameters\":" + parametersText(512)), L""},
        {"numbers of every type", documentText("\"schema\":1.0,\"kind\":5,\"parameters\":"
                                               + parametersText(512, "1", 9, "0.25e0")),
         L""},
        {"escaped astral character",
         documentText("\"schema\":1,\"kind\":5,\"path\":\"\\ud83c\\udfb5\\\\x\",\"parameters\":" + parametersText(512)),
         L"\U0001F3B5\\x"},
        {"repeated members, the last counts",
         documentText("\"schema\":1,\"kind\":5,\"path\":7,\"parameters\":[true]," + validMembers()), L"/a/b.wav"},
        {"repeated member, the first with a nested element",
         documentText("\"parameters\":" + parametersText(512, "0.5", 3, "[0.5]") + ",\"schema\":1,\"kind\":5,"
                      + "\"parameters\":" + parametersText(512)),
         L""},
        {"longest path", documentText("\"schema\":1,\"kind\":5,\"path\":\"" + std::string(kStatePathMaxLength, 'p')
                                      + "\",\"parameters\":" + parametersText(512)),
         std::wstring(kStatePathMaxLength, L'p')},
    };
    for (const Case& c : cases) {
        const auto content = parseStateDocument(c.text, kPlayer);
        ASSERT_TRUE(content) << c.name;
        EXPECT_EQ(content->path, c.path) << c.name;
    }
    // cases[4] uses an integer 1 for every element except slot 9, which is "0.25e0", and 1.0 for
    // schema. Both forms are read as doubles: slot 0 gets 1.0 and slot 9 gets 0.25.
    const auto typed = parseStateDocument(cases[4].text, kPlayer);
    EXPECT_EQ(typed->values[9], 0.25);
    EXPECT_EQ(typed->values[0], 1.0);
}

TEST(StateDocument, RefusesEveryBrokenDocument)
{
    const std::string p512 = parametersText(512);
    const std::string head = "\"schema\":1,\"kind\":5,";
    // No path member is included, so the result differs from a valid document only in its
    // parameters.
    const auto withParams = [&](const std::string& params) {
        return documentText(head + "\"parameters\":" + params);
    };
    const auto withPath = [&](const std::string& path) {
        return documentText(head + "\"path\":" + path + ",\"parameters\":" + p512);
    };
    // "cut short" keeps only the first 200 characters; validMembers alone is far longer, because
    // the 512 elements take three characters each.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not JSON", "kind=5"},
        {"cut short", documentText(validMembers()).substr(0, 200)},
        {"two values", documentText(validMembers()) + documentText(validMembers())},
        {"comment", "/* saved */" + documentText(validMembers())},
        {"trailing comma", documentText(validMembers() + ",")},
        {"array", "[" + documentText(validMembers()) + "]"},
        {"number", "5"},
        {"string", "\"x\""},
        {"schema absent", documentText("\"kind\":5,\"parameters\":" + p512)},
        {"schema 2", documentText("\"schema\":2,\"kind\":5,\"parameters\":" + p512)},
        {"schema text", documentText("\"schema\":\"1\",\"kind\":5,\"parameters\":" + p512)},
        {"schema true", documentText("\"schema\":true,\"kind\":5,\"parameters\":" + p512)},
        {"schema null", documentText("\"schema\":null,\"kind\":5,\"parameters\":" + p512)},
        {"schema huge", documentText("\"schema\":1e300,\"kind\":5,\"parameters\":" + p512)},
        {"schema beyond int64", documentText("\"schema\":18446744073709551615,\"kind\":5,\"parameters\":" + p512)},
        {"kind absent", documentText("\"schema\":1,\"parameters\":" + p512)},
        {"kind of another utility", documentText("\"schema\":1,\"kind\":6,\"parameters\":" + p512)},
        {"kind text", documentText("\"schema\":1,\"kind\":\"5\",\"parameters\":" + p512)},
        {"kind true", documentText("\"schema\":1,\"kind\":[5],\"parameters\":" + p512)},
        {"parameters absent", documentText("\"schema\":1,\"kind\":5")},
        {"parameters object", withParams("{\"0\":0.5}")},
        {"parameters text", withParams("\"0.5\"")},
        {"511 parameters", withParams(parametersText(511))},
        {"513 parameters", withParams(parametersText(513))},
        {"element above 1", withParams(parametersText(512, "0.5", 17, "1.0000001"))},
        {"element below 0", withParams(parametersText(512, "0.5", 0, "-0.0001"))},
        {"element negative integer", withParams(parametersText(512, "0.5", 3, "-1"))},
        {"element 2", withParams(parametersText(512, "0.5", 511, "2"))},
        {"element infinite", withParams(parametersText(512, "0.5", 5, "1e400"))},
        {"element text", withParams(parametersText(512, "0.5", 5, "\"0.5\""))},
        {"element null", withParams(parametersText(512, "0.5", 5, "null"))},
        {"element true", withParams(parametersText(512, "0.5", 5, "true"))},
        {"element array", withParams(parametersText(512, "0.5", 5, "[0.5]"))},
        {"element NaN", withParams(parametersText(512, "0.5", 5, "NaN"))},
        {"repeated member, the last refused", documentText(validMembers() + ",\"parameters\":" + parametersText(511))},
        {"path number", withPath("5")},
        {"path null", withPath("null")},
        {"path array", withPath("[\"/a\"]")},
        {"path invalid UTF-8", withPath("\"/a/\xC3\x28.wav\"")},
        {"path lone surrogate escape", withPath("\"/a/\\ud800.wav\"")},
        {"path with U+0000", withPath("\"/a/b.wav\\u0000.txt\"")},
        {"path too long", withPath("\"" + std::string(kStatePathMaxLength + 1, 'p') + "\"")},
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(parseStateDocument(text, kPlayer)) << name;
    // Too long is counted in wide characters: an astral character is two on Windows.
    const std::string astral = "\"" + std::string(kStatePathMaxLength - 1, 'p') + "\xF0\x9F\x8E\xB5\"";
    EXPECT_EQ(parseStateDocument(withPath(astral), kPlayer).has_value(), sizeof(wchar_t) == 4);
}

TEST(StateDocument, DeepNestingIsRefusedWithoutHarm)
{
    // 200000 levels are more than any stack-recursive descent could safely take. The test expects
    // a plain refusal both for the unclosed form and for the balanced form, which is valid JSON
    // but not a document.
    const std::string deep(200000, '[');
    EXPECT_FALSE(parseStateDocument(deep, kPlayer));
    EXPECT_FALSE(parseStateDocument(deep + std::string(200000, ']'), kPlayer));
}

} // namespace
} // namespace korvalest::plugins
