#include "tools/rescomp/ResourceText.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "platform/controls.h"
#include "platform/edit.h"
#include "platform/menus.h"
#include "platform/utf.h"
#include "platform/windowstyles.h"

namespace rescomp {

namespace {

// The style names a resource text may use.
const std::map<std::string, DWORD>& StyleNames() {
    static const std::map<std::string, DWORD> names = {
        {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED},
        {"WS_BORDER", WS_BORDER}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL}, {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP}, {"WS_CAPTION", WS_CAPTION}, {"WS_SYSMENU", WS_SYSMENU},
        {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_CENTER", DS_CENTER},
        {"DS_ABSALIGN", DS_ABSALIGN}, {"DS_CONTROL", DS_CONTROL},
        {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_ICON", SS_ICON},
        {"SS_BITMAP", SS_BITMAP}, {"SS_NOTIFY", SS_NOTIFY}, {"SS_CENTERIMAGE", SS_CENTERIMAGE},
        {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP}, {"SS_NOPREFIX", SS_NOPREFIX},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_3STATE", BS_3STATE},
        {"BS_AUTO3STATE", BS_AUTO3STATE}, {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"BS_OWNERDRAW", BS_OWNERDRAW}, {"BS_MULTILINE", BS_MULTILINE}, {"BS_NOTIFY", BS_NOTIFY},
        {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT}, {"ES_MULTILINE", ES_MULTILINE},
        {"ES_PASSWORD", ES_PASSWORD}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"ES_AUTOVSCROLL", ES_AUTOVSCROLL},
        {"ES_READONLY", ES_READONLY}, {"ES_NUMBER", ES_NUMBER}, {"ES_WANTRETURN", ES_WANTRETURN},
        {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_SORT", 0x100}, {"CBS_AUTOHSCROLL", 0x40},
        {"MF_GRAYED", MF_GRAYED}, {"MF_CHECKED", MF_CHECKED},
    };
    return names;
}

struct Token {
    enum Kind { Word, Text, Bar } kind;
    std::string word;
    std::u16string text;
};

class Parser {
public:
    Parser(const std::string& text, const std::string& fileName, ResourceSet& set)
        : m_fileName(fileName), m_set(set) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) m_lines.push_back(line);
        for (auto& d : set.dialogs) m_dialogIds.insert(d.first);
        for (auto& m : set.menus) m_menuIds.insert(m.first);
    }

    bool Run(std::string& error) {
        while (Next(error)) {
            if (m_tokens.empty()) continue;
            const std::string head = WordAt(0);
            if (head == "dialog") {
                if (!Dialog(error)) return false;
            } else if (head == "menu") {
                if (!Menu(error)) return false;
            } else {
                return Fail("expected \"dialog\" or \"menu\"", error);
            }
        }
        return error.empty();
    }

private:
    // Reads the next line's tokens; false at the end or on an error (then set).
    bool Next(std::string& error) {
        m_tokens.clear();
        if (m_line >= m_lines.size()) return false;
        const std::string& s = m_lines[m_line++];
        size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
            if (c == '#') break;
            if (c == '|') { m_tokens.push_back({Token::Bar, "", u""}); ++i; continue; }
            if (c == '"') {
                std::string bytes;
                ++i;
                bool closed = false;
                while (i < s.size()) {
                    const char d = s[i++];
                    if (d == '"') { closed = true; break; }
                    if (d != '\\') { bytes += d; continue; }
                    if (i >= s.size()) break;
                    const char e = s[i++];
                    if (e == 'n') bytes += '\n';
                    else if (e == 't') bytes += '\t';
                    else if (e == 'r') bytes += '\r';
                    else if (e == '\\' || e == '"') bytes += e;
                    else if (e == 'u' && i + 4 <= s.size()) {
                        unsigned cp = 0;
                        if (std::sscanf(s.substr(i, 4).c_str(), "%4x", &cp) != 1) return Fail("a bad \\u escape", error);
                        platform::AppendUtf8(bytes, cp);
                        i += 4;
                    } else return Fail("an unknown escape", error);
                }
                if (!closed) return Fail("a text without its closing quote", error);
                m_tokens.push_back({Token::Text, "", platform::Utf8ToUtf16(bytes.data(), bytes.size())});
                continue;
            }
            size_t j = i;
            while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r' && s[j] != '|' && s[j] != '"' &&
                   s[j] != '#')
                ++j;
            m_tokens.push_back({Token::Word, s.substr(i, j - i), u""});
            i = j;
        }
        return true;
    }

    std::string WordAt(size_t i) const {
        return i < m_tokens.size() && m_tokens[i].kind == Token::Word ? m_tokens[i].word : std::string();
    }

    bool Fail(const std::string& what, std::string& error) {
        error = m_fileName + ":" + std::to_string(m_line) + ": " + what;
        return false;
    }

    bool Number(size_t i, long lo, long hi, long* out, std::string& error) {
        const std::string w = WordAt(i);
        char* end = nullptr;
        const long v = w.empty() ? 0 : std::strtol(w.c_str(), &end, 0);
        if (w.empty() || *end || v < lo || v > hi) return Fail("expected a number from " + std::to_string(lo) +
                                                                  " to " + std::to_string(hi), error);
        *out = v;
        return true;
    }

    bool Text(size_t i, std::u16string* out, std::string& error) {
        if (i >= m_tokens.size() || m_tokens[i].kind != Token::Text) return Fail("expected a quoted text", error);
        *out = m_tokens[i].text;
        return true;
    }

    // Style names and numbers joined with "|" from token i to the end.
    bool Styles(size_t i, DWORD* out, std::string& error) {
        DWORD v = 0;
        bool wantValue = true;
        for (; i < m_tokens.size(); ++i) {
            const Token& t = m_tokens[i];
            if (t.kind == Token::Bar) {
                if (wantValue) return Fail("a \"|\" without a style before it", error);
                wantValue = true;
                continue;
            }
            if (!wantValue || t.kind != Token::Word) return Fail("styles are joined with \"|\"", error);
            auto it = StyleNames().find(t.word);
            if (it != StyleNames().end()) {
                v |= it->second;
            } else {
                char* end = nullptr;
                const unsigned long n = std::strtoul(t.word.c_str(), &end, 0);
                if (*end) return Fail("unknown style " + t.word, error);
                v |= static_cast<DWORD>(n);
            }
            wantValue = false;
        }
        if (wantValue && !m_tokens.empty() && m_tokens.back().kind == Token::Bar)
            return Fail("a \"|\" without a style after it", error);
        *out = v;
        return true;
    }

    bool Dialog(std::string& error) {
        long id, x, y, cx, cy;
        platform::DialogTemplate d;
        if (!Number(1, 1, 65535, &id, error) || !Number(2, -32768, 32767, &x, error) ||
            !Number(3, -32768, 32767, &y, error) || !Number(4, 0, 32767, &cx, error) ||
            !Number(5, 0, 32767, &cy, error) || !Text(6, &d.title, error))
            return false;
        if (m_tokens.size() > 7) return Fail("unexpected text after the title", error);
        if (!m_dialogIds.insert(static_cast<UINT>(id)).second)
            return Fail("dialog " + std::to_string(id) + " given twice", error);
        d.x = static_cast<short>(x);
        d.y = static_cast<short>(y);
        d.cx = static_cast<short>(cx);
        d.cy = static_cast<short>(cy);
        d.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
        std::set<long> controlIds;
        for (;;) {
            if (!Next(error)) return error.empty() ? Fail("a dialog without \"end\"", error) : false;
            if (m_tokens.empty()) continue;
            const std::string head = WordAt(0);
            if (head == "end") break;
            if (head == "style") {
                if (!Styles(1, &d.style, error)) return false;
            } else if (head == "font") {
                long size;
                if (!Number(1, 1, 72, &size, error) || !Text(2, &d.faceName, error)) return false;
                d.pointSize = static_cast<WORD>(size);
            } else if (head == "control") {
                platform::DialogItemTemplate it;
                long cid, ix, iy, icx, icy;
                const std::string cls = WordAt(2);
                if (!Number(1, 0, 65535, &cid, error)) return false;
                if (cls.empty()) return Fail("expected the control's class", error);
                if (!Number(3, -32768, 32767, &ix, error) || !Number(4, -32768, 32767, &iy, error) ||
                    !Number(5, 0, 32767, &icx, error) || !Number(6, 0, 32767, &icy, error) ||
                    !Text(7, &it.text, error) || !Styles(8, &it.style, error))
                    return false;
                if (cid != 0xFFFF && cid != 0 && !controlIds.insert(cid).second)
                    return Fail("control " + std::to_string(cid) + " given twice", error);
                it.id = static_cast<WORD>(cid);
                it.className = platform::Utf8ToUtf16(cls.data(), cls.size());
                it.style |= WS_CHILD | WS_VISIBLE;
                it.x = static_cast<short>(ix);
                it.y = static_cast<short>(iy);
                it.cx = static_cast<short>(icx);
                it.cy = static_cast<short>(icy);
                d.items.push_back(std::move(it));
            } else {
                return Fail("expected \"style\", \"font\", \"control\" or \"end\"", error);
            }
        }
        m_set.dialogs.emplace_back(static_cast<UINT>(id), std::move(d));
        return true;
    }

    bool Items(std::vector<platform::MenuItemTemplate>* items, int depth, std::string& error) {
        for (;;) {
            if (!Next(error)) return error.empty() ? Fail("a menu without \"end\"", error) : false;
            if (m_tokens.empty()) continue;
            const std::string head = WordAt(0);
            if (head == "end") return true;
            platform::MenuItemTemplate it;
            if (head == "item") {
                long id;
                DWORD flags = 0;
                if (!Number(1, 1, 65535, &id, error) || !Text(2, &it.text, error) || !Styles(3, &flags, error))
                    return false;
                it.id = static_cast<WORD>(id);
                it.flags = flags & (MF_GRAYED | MF_CHECKED);
            } else if (head == "separator") {
                it.flags = MF_SEPARATOR;
            } else if (head == "popup") {
                if (depth >= 7) return Fail("menus nest at most 8 deep", error);
                if (!Text(1, &it.text, error)) return false;
                it.flags = MF_POPUP;
                if (!Items(&it.items, depth + 1, error)) return false;
            } else {
                return Fail("expected \"item\", \"separator\", \"popup\" or \"end\"", error);
            }
            items->push_back(std::move(it));
        }
    }

    bool Menu(std::string& error) {
        long id;
        if (!Number(1, 1, 65535, &id, error)) return false;
        if (m_tokens.size() > 2) return Fail("unexpected text after the menu id", error);
        if (!m_menuIds.insert(static_cast<UINT>(id)).second)
            return Fail("menu " + std::to_string(id) + " given twice", error);
        std::vector<platform::MenuItemTemplate> items;
        if (!Items(&items, 0, error)) return false;
        m_set.menus.emplace_back(static_cast<UINT>(id), std::move(items));
        return true;
    }

    std::string m_fileName;
    ResourceSet& m_set;
    std::vector<std::string> m_lines;
    size_t m_line = 0;
    std::vector<Token> m_tokens;
    std::set<UINT> m_dialogIds, m_menuIds;
};

void AppendBytes(std::string& out, const std::string& name, const std::vector<BYTE>& bytes) {
    out += "const unsigned char " + name + "[" + std::to_string(bytes.size()) + "] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out += "\n   ";
        char b[8];
        std::snprintf(b, sizeof b, " 0x%02x,", bytes[i]);
        out += b;
    }
    out += "\n};\n\n";
}

}  // namespace

bool ParseResourceText(const std::string& text, const std::string& fileName, ResourceSet& set, std::string& error) {
    error.clear();
    ResourceSet copy = set;
    Parser parser(text, fileName, copy);
    if (!parser.Run(error)) return false;
    set = std::move(copy);
    return true;
}

std::string GenerateResourceSource(const ResourceSet& set, const std::string& origin) {
    std::string out = "// Generated by rescomp from " + origin + ": do not edit.\n";
    out += "#include \"platform/dialogs.h\"\n#include \"platform/resources.h\"\n\nnamespace {\n\n";
    std::string table;
    for (const auto& [id, d] : set.dialogs) {
        const std::string name = "kDialog" + std::to_string(id);
        AppendBytes(out, name, platform::EncodeDialogTemplate(d));
        table += "    {RT_DIALOG, MAKEINTRESOURCEW(" + std::to_string(id) + "), " + name + ", sizeof " + name + "},\n";
    }
    for (const auto& [id, m] : set.menus) {
        const std::string name = "kMenu" + std::to_string(id);
        AppendBytes(out, name, platform::EncodeMenuTemplate(m));
        table += "    {RT_MENU, MAKEINTRESOURCEW(" + std::to_string(id) + "), " + name + ", sizeof " + name + "},\n";
    }
    if (table.empty()) return out + "}  // namespace\n";
    out += "const platform::DataResource kResources[] = {\n" + table + "};\n";
    out += "const platform::DataResourceRegistration kRegistration(kResources, sizeof kResources / sizeof kResources[0]);\n";
    out += "\n}  // namespace\n";
    return out;
}

}  // namespace rescomp
