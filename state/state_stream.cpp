/*
 * Writes and reads one length-prefixed text frame in a host stream: writeStateFrame emits the
 * four-byte little-endian length and then the bytes, and readStateFrame reads them back through
 * readFully, which loops over short reads.
 */
#include "state/state_stream.h"

#include "pluginterfaces/base/ibstream.h"

namespace korvalest::plugins {
namespace {

using Steinberg::int32;
using Steinberg::kResultOk;

// Keeps reading while the stream delivers: a stream may hand out fewer bytes
// than asked in one call.
bool readFully(Steinberg::IBStream& stream, char* data, int32 size)
{
    int32 done = 0;
    while (done < size) {
        int32 got = 0;
        // A zero count would loop forever and a count beyond the request would push done past
        // size, so both fail the read.
        if (stream.read(data + done, size - done, &got) != kResultOk || got <= 0 || got > size - done)
            return false;
        done += got;
    }
    return true;
}

} // namespace

bool writeStateFrame(Steinberg::IBStream& stream, std::string_view text)
{
    if (text.empty() || text.size() > static_cast<size_t>(kStateMaxTextBytes))
        return false;
    const auto length = static_cast<uint32_t>(text.size());
    char prefix[4];
    for (int k = 0; k < 4; ++k)
        prefix[k] = static_cast<char>(length >> (8 * k));
    int32 written = 0;
    if (stream.write(prefix, 4, &written) != kResultOk || written != 4)
        return false;
    written = 0;
    const int32 size = static_cast<int32>(length);
    // The SDK's interface takes a mutable pointer but only reads from it.
    return stream.write(const_cast<char*>(text.data()), size, &written) == kResultOk && written == size;
}

std::optional<std::string> readStateFrame(Steinberg::IBStream& stream)
{
    char prefix[4];
    if (!readFully(stream, prefix, 4))
        return std::nullopt;
    uint32_t raw = 0;
    for (int k = 0; k < 4; ++k)
        raw |= static_cast<uint32_t>(static_cast<uint8_t>(prefix[k])) << (8 * k);
    // A prefix of 0x80000000 or more turns negative here and fails the range check, as zero does,
    // before any allocation.
    const auto length = static_cast<int32_t>(raw);
    if (length < 1 || length > kStateMaxTextBytes)
        return std::nullopt;
    std::string text(static_cast<size_t>(length), '\0');
    if (!readFully(stream, text.data(), length))
        return std::nullopt;
    return text;
}

} // namespace korvalest::plugins
