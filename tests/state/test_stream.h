#pragma once
// An IBStream over bytes in memory that can fail on demand: a write refused
// or cut short, reads handed out in small pieces.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace korvalest::plugins::test {

class TestStream : public Steinberg::IBStream {
public:
    TestStream() = default;
    explicit TestStream(std::string_view bytes) : data(bytes.begin(), bytes.end()) {}

    // A state frame: the little-endian length, then the text.
    static TestStream framed(std::string_view text, int32_t length)
    {
        std::string bytes(4, '\0');
        for (int k = 0; k < 4; ++k)
            bytes[static_cast<size_t>(k)] = static_cast<char>(static_cast<uint32_t>(length) >> (8 * k));
        bytes += text;
        return TestStream(bytes);
    }
    static TestStream framed(std::string_view text)
    {
        return framed(text, static_cast<int32_t>(text.size()));
    }

    // The text of a frame that getState wrote (the length checked by the caller).
    std::string text() const { return data.size() < 4 ? std::string() : std::string(data.begin() + 4, data.end()); }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        ++reads;
        const size_t n = std::min({static_cast<size_t>(std::max(numBytes, 0)), data.size() - cursor, readChunk});
        if (n > 0)
            std::memcpy(buffer, data.data() + cursor, n);
        cursor += n;
        if (numBytesRead)
            *numBytesRead = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override
    {
        ++writes;
        if (writes == failWrite)
            return Steinberg::kResultFalse;
        const auto n = static_cast<size_t>(writes == shortWrite ? numBytes - 1 : numBytes);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), bytes, bytes + n);
        if (numBytesWritten)
            *numBytesWritten = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) override
    {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
    {
        if (pos)
            *pos = static_cast<Steinberg::int64>(cursor);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::vector<uint8_t> data;
    size_t cursor = 0;
    size_t readChunk = SIZE_MAX;
    int reads = 0;
    int writes = 0;
    int failWrite = 0;  // the n-th write (from 1) fails
    int shortWrite = 0; // the n-th write reports one byte less
};

} // namespace korvalest::plugins::test
