/*
 * Encodes an 8-bit RGB image as an uncompressed PNG file. writePng gives each row a leading filter
 * byte, wraps the rows in a zlib stream of stored deflate blocks ending in an Adler-32 checksum,
 * then frames the signature and the IHDR, IDAT and IEND chunks with chunk, which takes its CRC
 * from crc32. The whole file is built in memory and written in one call, and the result only
 * reports whether the stream was still good afterwards.
 */
#pragma once
// A minimal PNG writer for the panel pictures: 8-bit RGB, zlib stream of
// uncompressed (stored) deflate blocks. No image library exists for the
// Windows cross build, and the pictures are small enough.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace korvalest::plugins::test {

namespace png_detail {

inline uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    // The register is inverted on entry and again on return, so a previous result passed back in
    // as crc continues the CRC over more data.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    put32(out, static_cast<uint32_t>(body.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the four type bytes and the body but not the length, which is why it starts
    // at typeAt.
    put32(out, crc32(out.data() + typeAt, body.size() + 4));
}

} // namespace png_detail

// rgb: width x height pixels, three bytes each, rows top to bottom.
inline bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    using namespace png_detail;
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), rgb.begin() + static_cast<ptrdiff_t>(y) * width * 3,
                   rgb.begin() + static_cast<ptrdiff_t>(y + 1) * width * 3);
    }
    std::vector<uint8_t> z{0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes. The at == 0 test makes an empty image still emit
    // one final, empty block.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The block length is followed by its ones' complement, both little-endian.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
        if (last)
            break;
    }
    // The Adler-32 of the uncompressed rows closes the zlib stream, big-endian.
    put32(z, (b << 16) | a);

    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

} // namespace korvalest::plugins::test
