#pragma once
// Animated GIF files for tests and benchmarks: frames of one colour each,
// with their delays, written without compression tricks (every pixel is a
// literal code after a clear code, so the codes stay 3 bits wide).
#include <cstdint>
#include <string>
#include <vector>

namespace testing_gif {

struct Frame {
    uint32_t rgb;          // 0xRRGGBB, one of at most four colours of the file
    int delayMs;           // stored in hundredths of a second
    bool damaged = false;  // image data with a code no decoder accepts
};

inline std::string MakeAnimatedGif(int width, int height, const std::vector<Frame>& frames) {
    std::vector<uint32_t> colours;
    for (const Frame& f : frames) {
        bool known = false;
        for (uint32_t c : colours) known = known || c == f.rgb;
        if (!known && colours.size() < 4) colours.push_back(f.rgb);
    }
    while (colours.size() < 4) colours.push_back(0);
    std::string out = "GIF89a";
    auto word = [&out](int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    word(width);
    word(height);
    out += static_cast<char>(0x91);   // a global table of four colours
    out += '\0';
    out += '\0';
    for (uint32_t c : colours) {
        out += static_cast<char>((c >> 16) & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
        out += static_cast<char>(c & 0xFF);
    }
    for (const Frame& f : frames) {
        int index = 0;
        while (colours[static_cast<size_t>(index)] != f.rgb) ++index;
        out += "\x21\xF9\x04";
        out += '\x04';   // leave in place, no transparency
        word(f.delayMs / 10);
        out += '\0';
        out += '\0';
        out += '\x2C';
        word(0);
        word(0);
        word(width);
        word(height);
        out += '\0';
        out += '\x02';   // minimum code size: 3-bit codes
        std::vector<uint8_t> data;
        uint32_t bits = 0;
        int count = 0;
        auto code = [&](uint32_t c) {
            bits |= c << count;
            count += 3;
            while (count >= 8) {
                data.push_back(static_cast<uint8_t>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < width * height; ++i) {
            code(4);   // clear
            code(f.damaged ? 7u : static_cast<uint32_t>(index));
        }
        code(5);   // end
        if (count > 0) data.push_back(static_cast<uint8_t>(bits & 0xFF));
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = data.size() - at < 255 ? data.size() - at : 255;
            out += static_cast<char>(n);
            out.append(reinterpret_cast<const char*>(data.data() + at), n);
        }
        out += '\0';
    }
    out += '\x3B';
    return out;
}

}  // namespace testing_gif
