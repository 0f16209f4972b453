#include "tools/rescomp/StringTableText.h"

#include <cstdio>
#include <set>

namespace rescomp {

namespace {

class Parser {
public:
    Parser(const std::string& text, const std::string& fileName, StringTable& table)
        : m_text(text), m_fileName(fileName), m_table(table) {
        for (auto& entry : table) m_ids.insert(entry.first);
    }

    bool Run(std::string& error) {
        bool haveEntry = false;
        while (m_pos < m_text.size()) {
            SkipBlanks();
            const char c = Peek();
            if (c == '\n') { NextLine(); continue; }
            if (AtNul()) return Fail("a NUL byte in the file", error);
            if (c == 0) break;
            if (c == '#') { SkipToLineEnd(); continue; }
            if (c == '"') {
                if (!haveEntry) return Fail("a continued text without an entry before it", error);
                if (!ReadQuoted(m_table.back().second, error)) return false;
            } else {
                UINT id = 0;
                if (!ReadId(id, error)) return false;
                if (!m_ids.insert(id).second) return Fail("string id " + std::to_string(id) + " given twice", error);
                SkipBlanks();
                if (Peek() != '"') return Fail("a quoted text must follow the id", error);
                m_table.emplace_back(id, std::u16string());
                haveEntry = true;
                if (!ReadQuoted(m_table.back().second, error)) return false;
            }
            SkipBlanks();
            if (Peek() == '#') SkipToLineEnd();
            if (AtNul()) return Fail("a NUL byte in the file", error);
            if (Peek() != '\n' && Peek() != 0) return Fail("unexpected text after the quoted text", error);
        }
        return true;
    }

private:
    // 0 at the end of the text; a NUL byte inside it is told apart by AtNul.
    char Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : 0; }
    bool AtNul() const { return m_pos < m_text.size() && m_text[m_pos] == 0; }
    void SkipBlanks() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') ++m_pos;
    }
    void SkipToLineEnd() {
        while (Peek() != '\n' && Peek() != 0) ++m_pos;
    }
    void NextLine() {
        ++m_pos;
        ++m_line;
    }

    bool Fail(const std::string& what, std::string& error) {
        error = m_fileName + ":" + std::to_string(m_line) + ": " + what;
        return false;
    }

    bool ReadId(UINT& id, std::string& error) {
        const size_t start = m_pos;
        int base = 10;
        if (Peek() == '0' && m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
            base = 16;
            m_pos += 2;
        }
        unsigned long value = 0;
        size_t digits = 0;
        for (;; ++m_pos, ++digits) {
            const char c = Peek();
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            value = value * base + d;
            if (value > 0xFFFF) return Fail("string id out of range (0..65535)", error);
        }
        if (digits == 0 || !(Peek() == ' ' || Peek() == '\t' || Peek() == '"' || Peek() == '\r' || Peek() == '\n' || Peek() == 0)) {
            m_pos = start;
            return Fail("expected a string id", error);
        }
        id = static_cast<UINT>(value);
        return true;
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Decodes one UTF-8 sequence at m_pos into out.
    bool ReadUtf8(std::u16string& out, std::string& error) {
        const auto b0 = static_cast<unsigned char>(m_text[m_pos]);
        int extra = 0;
        uint32_t cp = 0;
        if (b0 < 0x80) { cp = b0; }
        else if ((b0 & 0xE0) == 0xC0) { cp = b0 & 0x1F; extra = 1; }
        else if ((b0 & 0xF0) == 0xE0) { cp = b0 & 0x0F; extra = 2; }
        else if ((b0 & 0xF8) == 0xF0) { cp = b0 & 0x07; extra = 3; }
        else return Fail("the text is not UTF-8", error);
        if (m_pos + extra >= m_text.size()) return Fail("the text is not UTF-8", error);
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(m_text[m_pos + i]);
            if ((b & 0xC0) != 0x80) return Fail("the text is not UTF-8", error);
            cp = (cp << 6) | (b & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return Fail("the text is not UTF-8", error);
        m_pos += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        return true;
    }

    bool ReadQuoted(std::u16string& out, std::string& error) {
        ++m_pos;  // opening quote
        for (;;) {
            const char c = Peek();
            if (AtNul()) return Fail("a NUL byte in the file", error);
            if (c == 0 || c == '\n') return Fail("the quoted text does not end on its line", error);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c != '\\') {
                if (!ReadUtf8(out, error)) return false;
                continue;
            }
            ++m_pos;
            const char e = Peek();
            ++m_pos;
            switch (e) {
            case 'n': out.push_back(u'\n'); break;
            case 'r': out.push_back(u'\r'); break;
            case 't': out.push_back(u'\t'); break;
            case '\\': out.push_back(u'\\'); break;
            case '"': out.push_back(u'"'); break;
            case 'u': {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = HexDigit(Peek());
                    if (d < 0) return Fail("\\u needs four hexadecimal digits", error);
                    v = v * 16 + d;
                    ++m_pos;
                }
                if (v >= 0xD800 && v <= 0xDFFF) return Fail("\\u of a surrogate; write the character itself", error);
                out.push_back(static_cast<char16_t>(v));
                break;
            }
            default: return Fail("unknown escape", error);
            }
        }
    }

    const std::string& m_text;
    const std::string& m_fileName;
    StringTable& m_table;
    std::set<UINT> m_ids;
    size_t m_pos = 0;
    int m_line = 1;
};

void AppendLiteral(std::string& out, const std::u16string& text) {
    out += "u\"";
    char buf[16];
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\' || c == u'"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
            out += buf;
        } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            std::snprintf(buf, sizeof buf, "\\U%08X", cp);
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    out += '"';
}

}  // namespace

bool ParseStringTable(const std::string& text, const std::string& fileName, StringTable& table,
                      std::string& error) {
    Parser parser(text, fileName, table);
    return parser.Run(error);
}

std::string GenerateTableSource(const StringTable& table, const std::string& origin) {
    std::string out;
    out += "// Generated by rescomp from " + origin + "; do not edit.\n";
    out += "#include \"platform/resources.h\"\n\nnamespace {\n\n";
    if (table.empty()) {
        out += "}  // namespace\n";
        return out;
    }
    out += "const platform::StringResource kStrings[] = {\n";
    for (auto& [id, text] : table) {
        out += "    {" + std::to_string(id) + ", ";
        AppendLiteral(out, text);
        out += ", " + std::to_string(text.size()) + "},\n";
    }
    out += "};\n\n";
    out += "const platform::StringTableRegistration kRegistration(kStrings, sizeof kStrings / sizeof kStrings[0]);\n\n";
    out += "}  // namespace\n";
    return out;
}

}  // namespace rescomp
