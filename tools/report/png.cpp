/*
 * Builds a palette PNG in memory as a byte string and returns it as base64 text. PngDataUri puts
 * the signature and the chunks in the order the format demands, each framed with its length and
 * checksum by Chunk; the pixel rows first pass through Stored, which wraps them as zlib data.
 */
#include "report/png.h"

#include <algorithm>
#include <cmath>

namespace aswf_report {

namespace {

void PutU32(std::string& out, uint32_t v) {
    // Highest byte first, the order that PNG and the zlib checksum both use.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// CRC-32 of ISO 3309, as PNG's chunks carry it; the table is this
// writer's, made for each image.
class Crc32 {
public:
    Crc32() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // The reflected form of the polynomial: bits leave at the low end, which is why Of
            // shifts right too.
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table_[n] = c;
        }
    }
    uint32_t Of(const std::string& bytes, size_t from) const {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = from; i < bytes.size(); ++i) {
            c = table_[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c >> 8);
        }
        return c ^ 0xFFFFFFFFu;
    }

private:
    std::array<uint32_t, 256> table_{};
};

void Chunk(std::string& png, const char* type, const std::string& body, const Crc32& crc) {
    PutU32(png, static_cast<uint32_t>(body.size()));
    // Taken after the length is written, because the checksum covers the type and the body but not
    // the length.
    const size_t start = png.size();
    png += type;
    png += body;
    PutU32(png, crc.Of(png, start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string Stored(const std::string& data) {
    std::string z = "\x78\x01";
    size_t at = 0;
    do {
        // The length field has 16 bits: 70000 bytes become blocks of 65535 and 4465. Empty data
        // still passes once and yields the one final block a stream needs.
        const size_t length = std::min<size_t>(65535, data.size() - at);
        const bool last = at + length == data.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(length & 0xFF);
        z += static_cast<char>(length >> 8);
        z += static_cast<char>(~length & 0xFF);
        z += static_cast<char>((~length >> 8) & 0xFF);
        z.append(data, at, length);
        at += length;
    } while (at < data.size());
    // Adler-32 over the uncompressed data, reduced at each step so that the sums stay below 65521.
    uint32_t a = 1, b = 0;
    for (const char c : data) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    PutU32(z, b << 16 | a);
    return z;
}

std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        // One leftover byte ends in two padding signs, two leftover bytes in one.
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

}  // namespace

std::string PngDataUri(int width, int height, const std::vector<uint8_t>& indices,
                       const Palette& palette) {
    const Crc32 crc;
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutU32(header, static_cast<uint32_t>(width));
    PutU32(header, static_cast<uint32_t>(height));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette, no interlace
    Chunk(png, "IHDR", header, crc);
    Chunk(png, "PLTE", std::string(palette.begin(), palette.end()), crc);
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';  // no filter
        // indices must hold at least width * height entries.
        const auto row = indices.begin() + static_cast<std::ptrdiff_t>(y) * width;
        rows.append(row, row + width);
    }
    Chunk(png, "IDAT", Stored(rows), crc);
    Chunk(png, "IEND", "", crc);
    return "data:image/png;base64," + Base64(png);
}

Palette HeatPalette() {
    // Anchors at 0, 64, 128, 192 and 255.
    constexpr double kAnchors[5][3] = {
        {8, 8, 24}, {40, 40, 150}, {150, 40, 140}, {240, 130, 40}, {255, 245, 170}};
    Palette palette{};
    for (int i = 0; i < 256; ++i) {
        const double at = i / 63.75;
        // At i = 255, at is 4; the cap keeps low at 3 with t = 1, so low + 1 stays within the five
        // anchors.
        const int low = std::min(3, static_cast<int>(at));
        const double t = at - low;
        for (int c = 0; c < 3; ++c) {
            const double v = kAnchors[low][c] + t * (kAnchors[low + 1][c] - kAnchors[low][c]);
            palette[static_cast<size_t>(3 * i + c)] = static_cast<uint8_t>(std::lround(v));
        }
    }
    return palette;
}

}  // namespace aswf_report
