/*
 * Converts text between UTF-16 and UTF-8 by way of whole code points. Lengths are counted in input
 * units and zero units are converted like others, so no terminator is needed. No state survives a
 * call: a character split across two calls turns into replacement characters.
 */
#pragma once
// UTF-16 <-> UTF-8, header-only so that modules which do not link the
// platform library (the picture-format plug-in) convert the same way.
// Invalid input (lone surrogates, overlong or truncated sequences, code
// points past U+10FFFF) becomes U+FFFD; nothing is dropped silently.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Does not check cp; the caller must exclude surrogates and values past 0x10FFFF. Example: 0x20AC
// takes three bytes, E2 82 AC.
inline void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

inline std::string Utf16ToUtf8(const char16_t* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // lone surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

inline std::u16string Utf8ToUtf16(const char* s, size_t n) {
    std::u16string out;
    out.reserve(n);
    // Plain char may be signed, and bytes from 0x80 up would then pass the ASCII test.
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        uint32_t cp;
        size_t len;
        if (b < 0x80) { cp = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
        else { out += u'\xFFFD'; ++i; continue; }
        // Only the lead byte is replaced, so E2 82 at the end yields two U+FFFD.
        if (i + len > n) { out += u'\xFFFD'; ++i; continue; }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point for each length; C0 80 decodes to 0, below 0x80, and is refused.
        constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\xFFFD';
            // Advancing one byte keeps valid text after a bad lead: E2 41 42 becomes U+FFFD, A, B.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

}  // namespace platform
