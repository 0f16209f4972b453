/*
 * Loads a stored mail and splits it at its multipart boundary, so that a test can look at each
 * piece. ReadMessage hands the file's bytes to Parse, which runs ReadHeaders on the whole text and
 * again on each part, then picks a decoder by the part's transfer encoding. Lines must end in CR
 * LF, since the header and boundary searches look for that pair. The order of the parts carries
 * meaning: the first is taken as the body, the others as attachments.
 */
#pragma once
// Reads back the messages the messaging stand-in writes into an outbox: the
// headers, and the parts of the multipart body decoded (quoted-printable or
// base64). Enough for the tests' own files, not a general MIME reader.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mailtest {

struct Part {
    std::map<std::string, std::string> headers;   // lower-case names
    std::string data;                               // decoded
};

struct Message {
    std::map<std::string, std::string> headers;
    std::vector<Part> parts;
    std::string raw;

    // The name must be given in lower case, as ReadHeaders stores it. A missing header and an
    // empty one both give an empty string.
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // Points into parts, so it holds only while this Message lives and parts is unchanged; null
    // when Parse found no parts.
    const Part* Body() const { return parts.empty() ? nullptr : &parts[0]; }
    // The attachments' file names (the filename parameter) and bytes.
    std::vector<std::pair<std::string, std::string>> Attachments() const {
        std::vector<std::pair<std::string, std::string>> out;
        // Starts at 1 because part 0 is the body.
        for (size_t i = 1; i < parts.size(); ++i) {
            const std::string d = parts[i].headers.count("content-disposition")
                                      ? parts[i].headers.at("content-disposition")
                                      : std::string();
            std::string name;
            const size_t at = d.find("filename=\"");
            // The 10 is the length of filename=" with its quote. With the match at 12 and the
            // closing quote at 27, the name starts at 22 and has 27 - 12 - 10 = 5 characters. A
            // part without the parameter is still listed, with an empty name.
            if (at != std::string::npos) name = d.substr(at + 10, d.find('"', at + 10) - at - 10);
            out.push_back({name, parts[i].data});
        }
        return out;
    }
};

inline std::string Lower(std::string s) {
    // tolower needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string DecodeBase64(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int bits = 0, count = 0;
    for (char c : text) {
        const int v = value(c);
        // Skips line breaks and the "=" padding alike, so wrapped text needs no joining first.
        if (v < 0) continue;
        bits = (bits << 6) | v;
        count += 6;
        // Each character adds 6 bits and a byte leaves once 8 are waiting. For "TW" (19, 22) bits
        // is 1238 and count 12; 1238 >> 4 is 77, "M", and 4 bits stay for the next byte. Bits left
        // at the end are padding and are dropped.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

inline std::string DecodeQuotedPrintable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 < text.size() + 0 && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;   // soft line break
            continue;
        }
        // "=41" becomes "A" (0x41). An "=" with fewer than two characters after it is dropped.
        if (i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

// Headers up to the blank line; unfolds continued lines.
inline std::map<std::string, std::string> ReadHeaders(const std::string& text, size_t* end) {
    std::map<std::string, std::string> headers;
    size_t at = 0;
    std::string last;
    while (at < text.size()) {
        size_t eol = text.find("\r\n", at);
        // A last line without a break runs to the end of the text; at then passes the end, which
        // is why *end is clamped below.
        if (eol == std::string::npos) eol = text.size();
        const std::string line = text.substr(at, eol - at);
        at = eol + 2;
        if (line.empty()) break;
        // Only one blank is removed, so "mixed;" continued by " boundary=" joins to
        // "mixed;boundary=". A continuation before the first header has nothing to join.
        if ((line[0] == ' ' || line[0] == '\t') && !last.empty()) {
            headers[last] += line.substr(1);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        last = Lower(line.substr(0, colon));
        // Skips at most one space after the colon. A repeated header replaces the earlier value.
        headers[last] = line.substr(colon + 1 + (colon + 1 < line.size() && line[colon + 1] == ' '));
    }
    *end = at > text.size() ? text.size() : at;
    return headers;
}

inline Message Parse(const std::string& raw) {
    Message m;
    m.raw = raw;
    size_t bodyAt = 0;
    m.headers = ReadHeaders(raw, &bodyAt);
    const std::string type = m.Header("content-type");
    const size_t b = type.find("boundary=\"");
    // Without a quoted boundary the message keeps its headers and raw text, but parts stays empty.
    if (b == std::string::npos) return m;
    const std::string boundary = "--" + type.substr(b + 10, type.find('"', b + 10) - b - 10);
    size_t at = raw.find(boundary, bodyAt);
    while (at != std::string::npos) {
        at += boundary.size();
        // The boundary followed by "--" closes the multipart body.
        if (raw.compare(at, 2, "--") == 0) break;
        at += 2;   // CR LF
        // The CR LF before a boundary belongs to the boundary, so it is kept out of the data. A
        // part with no boundary after it is not stored.
        const size_t next = raw.find("\r\n" + boundary, at);
        if (next == std::string::npos) break;
        const std::string chunk = raw.substr(at, next - at);
        size_t dataAt = 0;
        Part part;
        part.headers = ReadHeaders(chunk, &dataAt);
        const std::string encoded = chunk.substr(dataAt);
        const std::string encoding = Lower(part.headers["content-transfer-encoding"]);
        part.data = encoding == "base64" ? DecodeBase64(encoded)
                    : encoding == "quoted-printable" ? DecodeQuotedPrintable(encoded)
                                                     : encoded;
        m.parts.push_back(part);
        // Steps over that CR LF onto the boundary itself, where the top of the loop expects at to
        // be.
        at = next + 2;
    }
    // The text part ends with the writer's own line break.
    if (!m.parts.empty() && m.parts[0].data.size() >= 2 &&
        m.parts[0].data.compare(m.parts[0].data.size() - 2, 2, "\r\n") == 0)
        m.parts[0].data.resize(m.parts[0].data.size() - 2);
    return m;
}

// The ".eml" files of a Linux folder, oldest name first.
inline std::vector<std::filesystem::path> MessageFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        files.push_back(entry.path());
    // Directory order is unspecified; name order is age order only if the names sort by time.
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be opened reads as empty text and gives an empty Message, not an error.
inline Message ReadMessage(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return Parse(s.str());
}

}  // namespace mailtest
