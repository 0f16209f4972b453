/*
 * Turns the raw target, headers and body of a request into maps and strings that the service peers
 * can compare. PathOf and QueryOf split the target, ReadForm picks a parser by content type, and
 * Pairs and Unescape serve both the query and form-encoded bodies. The header readers take Basic
 * credentials and OAuth fields from the Authorization header. The functions keep no state between
 * calls, and a missing part comes back as an empty string or container rather than an error.
 */
#pragma once
// What the loopback service peers read from a request: the query of its
// target, a form-encoded or multipart body, an XML-RPC methodCall, Basic
// credentials and the OAuth Authorization header.

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/HttpTestPeer.h"

namespace peers {

using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

inline PeerAnswer Reply(std::string body, int status = 200) {
    PeerAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// Decodes form encoding: "a%2Bb+c" becomes "a+b c". A percent sign without two hex digits after it
// is kept, so "100%" stays "100%".
inline std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Both digits were checked above, so stoi has a number to read and does not throw.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// name=value pairs joined by "&" (names and values unescaped).
inline std::map<std::string, std::string> Pairs(const std::string& text, bool unescape = true) {
    // Splits first and unescapes afterwards, so an encoded "%26" or "%3D" stays inside its value.
    // For "a=1&b&=3&a=2" the result is a=2 and an empty b: the last duplicate wins and a pair
    // without a name is dropped.
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(at, end - at);
        const size_t eq = pair.find('=');
        const std::string name = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        if (!name.empty()) out[unescape ? Unescape(name) : name] = unescape ? Unescape(value) : value;
        at = end + 1;
    }
    return out;
}

// The path of a target without its query, and the query's pairs.
inline std::string PathOf(const PeerRequest& r) { return r.target.substr(0, r.target.find('?')); }
// With unescape false the names and values stay as they were sent.
inline std::map<std::string, std::string> QueryOf(const PeerRequest& r, bool unescape = true) {
    const size_t q = r.target.find('?');
    return q == std::string::npos ? std::map<std::string, std::string>() : Pairs(r.target.substr(q + 1), unescape);
}

// The fields of a body: form-encoded, or multipart (form-data or related).
struct Form {
    std::map<std::string, std::string> fields;
    std::vector<std::string> relatedParts;      // multipart/related: "type\n\ncontent" of each part
    // Room for one file only; a later file part overwrites the earlier one.
    std::string fileName, fileField, fileType, fileData;
    // Tells an empty file apart from no file, as fileData is empty in both cases.
    bool hasFile = false;
    // Stays false for a form-encoded body and for a multipart body that breaks off early.
    bool closed = false;                        // ends with the closing delimiter
};

inline std::string Quoted(const std::string& text, const std::string& key) {
    // The key as a word of its own (" name=" is not the end of " filename=").
    const size_t at = text.find(" " + key + "=\"");
    if (at == std::string::npos) return std::string();
    // Skips the space, the key, the equals sign and the quote: for " name=" found at 0 the value
    // starts at 4 + 3 = 7.
    const size_t start = at + key.size() + 3;
    return text.substr(start, text.find('"', start) - start);
}

inline Form ReadForm(const PeerRequest& r) {
    Form form;
    const std::string type = r.Header("Content-Type");
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
        form.fields = Pairs(r.body);
        return form;
    }
    if (type.find("multipart/") == std::string::npos) return form;
    const std::string boundary = "--" + Quoted(type, "boundary");
    const bool related = type.find("multipart/related") != std::string::npos;
    size_t at = r.body.find(boundary);
    while (at != std::string::npos) {
        size_t start = at + boundary.size();
        // Two dashes right after the delimiter mark the end of the body, so with boundary "b" the
        // text "--b--" closes it while "--b" opens a part.
        if (r.body.compare(start, 2, "--") == 0) {
            form.closed = true;
            break;
        }
        const size_t headEnd = r.body.find("\r\n\r\n", start);
        if (headEnd == std::string::npos) break;
        const std::string head = r.body.substr(start, headEnd - start);
        size_t next = r.body.find(boundary, headEnd + 4);
        // Without another delimiter the content runs to the end of the body, and the loop ends
        // with closed still false.
        const size_t contentEnd = next == std::string::npos ? r.body.size() : next;
        std::string content = r.body.substr(headEnd + 4, contentEnd - headEnd - 4);
        // The line break before a delimiter belongs to the delimiter. Only one is cut, so a file
        // that itself ends in a line break keeps it.
        if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0) content.resize(content.size() - 2);
        if (related) {
            const size_t t = head.find("Content-Type: ");
            const std::string partType = t == std::string::npos ? "" : head.substr(t + 14);
            // In a related body an image part, or one without a type, is taken as the file; other
            // parts are kept in order as text.
            if (partType.rfind("image/", 0) == 0 || partType.empty()) {
                form.hasFile = true;
                form.fileType = partType;
                form.fileData = content;
            } else {
                form.relatedParts.push_back(partType + "\n\n" + content);
            }
        } else if (head.find("filename=\"") != std::string::npos) {
            form.hasFile = true;
            form.fileName = Quoted(head, "filename");
            form.fileField = Quoted(head, "name");
            const size_t t = head.find("Content-Type: \"");
            if (t != std::string::npos) form.fileType = head.substr(t + 15, head.find('"', t + 15) - t - 15);
            form.fileData = content;
        } else {
            form.fields[Quoted(head, "name")] = content;
        }
        at = next;
    }
    return form;
}

// The strings of an XML-RPC methodCall in order ("<string>" contents), and its method.
inline std::string MethodOf(const std::string& body) {
    // Line breaks between the tag and the name are skipped; without the tag the result is empty.
    const size_t at = body.find("<methodName>");
    if (at == std::string::npos) return std::string();
    size_t start = at + 12;
    while (start < body.size() && (body[start] == '\r' || body[start] == '\n')) ++start;
    return body.substr(start, body.find("</methodName>") - start);
}
inline std::vector<std::string> StringsOf(const std::string& body) {
    std::vector<std::string> out;
    // Contents are returned as raw XML text with entities left alone, and an empty element yields
    // an empty string. A missing end tag stops the scan but keeps the strings found so far.
    for (size_t at = body.find("<string>"); at != std::string::npos; at = body.find("<string>", at + 8)) {
        const size_t end = body.find("</string>", at + 8);
        if (end == std::string::npos) break;
        out.push_back(body.substr(at + 8, end - at - 8));
    }
    return out;
}

inline std::string Base64Decode(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const size_t v = kAlphabet.find(c);
        // Padding and line breaks are not in the alphabet and are passed over.
        if (v == std::string::npos) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        // At most 6 bits are left over, so adding 6 gives 12 at most and one byte per step is
        // enough. "TWE=" gives "M" after two characters (4 bits left) and "a" after the third; the
        // last 2 bits are dropped.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The "user:password" of a Basic Authorization header, or "".
inline std::string BasicCredentials(const PeerRequest& r) {
    const std::string value = r.Header("Authorization");
    // The scheme must be spelled exactly "Basic " for the six characters after which decoding
    // starts.
    return value.rfind("Basic ", 0) == 0 ? Base64Decode(value.substr(6)) : std::string();
}

// The name="value" pairs of an OAuth Authorization header.
inline std::map<std::string, std::string> OAuthFields(const PeerRequest& r) {
    std::map<std::string, std::string> out;
    const std::string value = r.Header("Authorization");
    if (value.rfind("OAuth ", 0) != 0) return out;
    size_t at = 6;
    while (at < value.size()) {
        const size_t eq = value.find("=\"", at);
        if (eq == std::string::npos) break;
        const size_t end = value.find('"', eq + 2);
        // In 'OAuth a="1",b="2"' the name a starts at 6, its value is at 9 and the closing quote
        // at 10, so the next name starts at 12. Pairs must therefore be joined by a single comma
        // without a space. Values stay percent-encoded; OAuthProvider::Check unescapes them.
        out[value.substr(at, eq - at)] = value.substr(eq + 2, end - eq - 2);
        at = end + 2;   // past the quote and the comma
    }
    return out;
}

}  // namespace peers
