#pragma once
// Base64 of the message and contact stores: attachments and encoded words
// of a message, the picture of a contact card.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::base64 {

// Appends the base64 of size bytes. With a line width, a CR LF follows every
// lineWidth characters and the last line (a MIME body); without, one run.
inline void Append(std::string* out, const uint8_t* data, size_t size, size_t lineWidth = 0) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out->reserve(out->size() + (size + 2) / 3 * 4);
    size_t column = 0;
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t a = data[i], b = i + 1 < size ? data[i + 1] : 0, c = i + 2 < size ? data[i + 2] : 0;
        const uint32_t triple = (a << 16) | (b << 8) | c;
        out->push_back(kDigits[(triple >> 18) & 63]);
        out->push_back(kDigits[(triple >> 12) & 63]);
        out->push_back(i + 1 < size ? kDigits[(triple >> 6) & 63] : '=');
        out->push_back(i + 2 < size ? kDigits[triple & 63] : '=');
        column += 4;
        if (lineWidth && column >= lineWidth) {
            out->append("\r\n");
            column = 0;
        }
    }
    if (lineWidth && column) out->append("\r\n");
}

// Decodes text up to its first '=', skipping white space; false for any
// other character outside the alphabet or when nothing was decoded.
inline bool Decode(const std::string& text, std::string* out) {
    out->clear();
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        if (v < 0) return false;
        buffer = ((buffer << 6) | static_cast<unsigned>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return !out->empty();
}

}  // namespace platform::base64
