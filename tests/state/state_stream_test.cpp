// Framing: a 4-byte little-endian length, then the text; exact byte counts in
// both directions.

#include <gtest/gtest.h>

#include <string>

#include "state/state_stream.h"
#include "test_stream.h"

namespace korvalest::plugins {
namespace {

using test::TestStream;

TEST(StateStream, WritesLengthThenText)
{
    TestStream stream;
    ASSERT_TRUE(writeStateFrame(stream, "{\"a\":1}"));
    const std::vector<uint8_t> expected{7, 0, 0, 0, '{', '"', 'a', '"', ':', '1', '}'};
    EXPECT_EQ(stream.data, expected);
    EXPECT_EQ(stream.writes, 2);

    TestStream big;
    ASSERT_TRUE(writeStateFrame(big, std::string(0x012345, 'x')));
    EXPECT_EQ(big.data[0], 0x45);
    EXPECT_EQ(big.data[1], 0x23);
    EXPECT_EQ(big.data[2], 0x01);
    EXPECT_EQ(big.data[3], 0x00);
}

TEST(StateStream, FailedOrShortWritesFail)
{
    TestStream first;
    first.failWrite = 1;
    EXPECT_FALSE(writeStateFrame(first, "{}"));
    EXPECT_EQ(first.writes, 1); // the text is not written after a failed length

    TestStream second;
    second.failWrite = 2;
    EXPECT_FALSE(writeStateFrame(second, "{}"));

    for (int n : {1, 2}) {
        TestStream shortWrite;
        shortWrite.shortWrite = n;
        EXPECT_FALSE(writeStateFrame(shortWrite, "{}")) << n;
    }
    // Nothing a reader would refuse is written.
    TestStream tooLong;
    EXPECT_FALSE(writeStateFrame(tooLong, std::string(kStateMaxTextBytes + 1, 'x')));
    EXPECT_FALSE(writeStateFrame(tooLong, ""));
    EXPECT_EQ(tooLong.writes, 0);
}

TEST(StateStream, ReadsExactlyOneFrame)
{
    TestStream stream = TestStream::framed("{}");
    stream.data.push_back('!'); // what follows the frame stays unread
    EXPECT_EQ(readStateFrame(stream), "{}");
    EXPECT_EQ(stream.cursor, 6u);

    // A stream that hands out a few bytes per call is read to the end.
    TestStream pieces = TestStream::framed(std::string(1000, 'y'));
    pieces.readChunk = 3;
    EXPECT_EQ(readStateFrame(pieces), std::string(1000, 'y'));

    const std::string largest(kStateMaxTextBytes, ' ');
    TestStream limit = TestStream::framed(largest);
    EXPECT_EQ(readStateFrame(limit), largest);
}

TEST(StateStream, RefusesBadLengthsAndShortText)
{
    const std::string text = "{\"kind\":1}";
    struct Case {
        const char* name;
        TestStream stream;
    };
    Case cases[] = {
        {"no bytes", TestStream("")},
        {"length cut short", TestStream(std::string("\x05\x00\x00", 3))},
        {"length 0", TestStream::framed("", 0)},
        {"length 0 before text", TestStream::framed(text, 0)},
        {"negative length", TestStream::framed(text, -1)},
        {"most negative length", TestStream::framed(text, INT32_MIN)},
        {"length above 1 MiB", TestStream::framed(std::string(kStateMaxTextBytes + 1, ' '))},
        {"length beyond the bytes", TestStream::framed(text, static_cast<int32_t>(text.size()) + 1)},
    };
    for (Case& c : cases)
        EXPECT_FALSE(readStateFrame(c.stream)) << c.name;
}

} // namespace
} // namespace korvalest::plugins
