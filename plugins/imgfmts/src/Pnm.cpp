// Portable bit, grey and pixel maps (P1-P6), samples of up to 16 bits.
#include "plugins/imgfmts/src/Codecs.h"

#include <cstdio>

namespace imgfmts {
namespace {


// A cursor over the file bytes, used for the header of all six kinds and for the samples of the
// text kinds. It keeps a reference to the data, which must outlive it. A failed read leaves the
// caller's value untouched.
class Tokens {
public:
    explicit Tokens(const std::vector<uint8_t>& data) : m_data(data) {}
    // The next decimal number; false when there is none or it exceeds limit.
    bool Number(uint32_t& value, uint32_t limit)
    {
        SkipSpace();
        if (m_pos >= m_data.size() || m_data[m_pos] < '0' || m_data[m_pos] > '9') return false;
        uint64_t v = 0;
        while (m_pos < m_data.size() && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
            v = v * 10 + (m_data[m_pos++] - '0');
            // Testing after each digit keeps v from overflowing however long the number is. With a
            // limit of 65535, "65536" fails on its last digit.
            if (v > limit) return false;
        }
        value = static_cast<uint32_t>(v);
        return true;
    }
    // A single bit digit of P1 (digits need not be separated).
    bool Bit(uint32_t& value)
    {
        SkipSpace();
        if (m_pos >= m_data.size() || (m_data[m_pos] != '0' && m_data[m_pos] != '1')) return false;
        // Takes one digit only, so "0110" yields four pixels where Number would read a single
        // value.
        value = m_data[m_pos++] - '0';
        return true;
    }
    void SkipSpace()
    {
        while (m_pos < m_data.size()) {
            uint8_t c = m_data[m_pos];
            // The comment ends before its line break, which the next turn of the loop skips as
            // white space.
            if (c == '#') {
                while (m_pos < m_data.size() && m_data[m_pos] != '\n' && m_data[m_pos] != '\r') ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
                ++m_pos;
            } else {
                break;
            }
        }
    }
    size_t& Position() { return m_pos; }

private:
    const std::vector<uint8_t>& m_data;
    size_t m_pos = 0;
};

}  // namespace

// Parses the header with Tokens, then reads the raster either as bytes at the same cursor or as
// further tokens. Binary data is checked for length before anything is allocated; a text raster
// that runs out is noticed only while decoding, so an info-only call accepts it.
Status DecodePnm(DecodeCall& call)
{
    std::vector<uint8_t> data;
    if (!ReadAll(call.source, data)) return IMG_E_OUTOFMEMORY;
    if (data.size() < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return IMG_E_CORRUPT;
    int kind = data[1] - '0';
    Tokens tokens(data);
    tokens.Position() = 2;
    uint32_t width, height, maxValue = 1;
    // The limit keeps the later casts to int from turning negative.
    if (!tokens.Number(width, 0x7FFFFFFF) || !tokens.Number(height, 0x7FFFFFFF)) return IMG_E_CORRUPT;
    bool bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6, binary = kind >= 4;
    // Bitmaps have no maximum in their header and keep 1. Zero is refused because scale divides by
    // it.
    if (!bitmap && (!tokens.Number(maxValue, 65535) || maxValue == 0)) return IMG_E_CORRUPT;
    call.info.width = static_cast<int>(width);
    call.info.height = static_cast<int>(height);
    call.info.bitsPerPixel = bitmap ? 1 : colour ? 24 : 8;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "P%d, maximum %u", kind, maxValue);
    if (!SizeAllowed(width, height)) return IMG_E_CORRUPT;
    int channels = colour ? 3 : 1;
    int sampleBytes = maxValue > 255 ? 2 : 1;
    // An alias of the tokenizer's own cursor, so moving pos moves the tokens as well.
    size_t& pos = tokens.Position();
    if (binary) {
        if (pos >= data.size()) return IMG_E_CORRUPT;
        ++pos;                                          // the one white-space character before the raster
        // Bitmap rows are padded to whole bytes: 10 by 4 pixels need 2 * 4 = 8 bytes. The raster
        // loops read binary data without further bounds checks because of this test.
        uint64_t need = bitmap ? static_cast<uint64_t>((width + 7) / 8) * height
                               : static_cast<uint64_t>(width) * height * channels * sampleBytes;
        if (data.size() - pos < need) return IMG_E_CORRUPT;
    }
    if (call.infoOnly) return 0;
    uint32_t grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = static_cast<uint32_t>(i) * 0x010101u;
    const uint32_t mono[2] = {0xFFFFFF, 0x000000};     // 1 = black
    Status status = colour ? call.target->Allocate(static_cast<int>(width), static_cast<int>(height), 24, nullptr, 0)
                           : call.target->Allocate(static_cast<int>(width), static_cast<int>(height), 8, bitmap ? mono : grey,
                                                   bitmap ? 2 : 256);
    if (status) return status;
    auto scale = [maxValue](uint32_t v) -> uint8_t {
        // Samples may exceed the stated maximum, so they are clamped first. The division rounds to
        // nearest: 7 of 15 gives (1785 + 7) / 15 = 119.
        if (v > maxValue) v = maxValue;
        return static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
    };
    for (uint32_t y = 0; y < height; ++y) {
        if ((y & 63) == 0 && !call.request.Continue(static_cast<int>(y), static_cast<int>(height))) return IMG_E_ABORTED;
        uint8_t* out = call.target->Row(static_cast<int>(y));
        if (bitmap && binary) {
            // pos stays at the start of the raster for packed bitmaps; each row is found from y.
            const uint8_t* row = &data[pos + static_cast<size_t>((width + 7) / 8) * y];
            for (uint32_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                uint32_t v;
                if (binary) {
                    // Two-byte samples are stored high byte first.
                    v = sampleBytes == 2 ? (data[pos] << 8 | data[pos + 1]) : data[pos];
                    pos += sampleBytes;
                } else if (bitmap ? !tokens.Bit(v) : !tokens.Number(v, 65535)) {
                    return IMG_E_CORRUPT;
                }
                if (bitmap) out[x] = static_cast<uint8_t>(v);
                else if (colour) out[3 * x + 2 - c] = scale(v);
                else out[x] = scale(v);
            }
        }
    }
    return 0;
}

}  // namespace imgfmts
