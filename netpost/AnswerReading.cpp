/*
 * Cuts texts out of XML-like answers by plain searching and converts texts to and from
 * percent-encoding. The tag readers share NextElement or FindStartTag, which walk forward from a
 * position and hand back pointers into the answer, so nothing is copied until a range is known.
 * Results go to a pool or a string list. An attribute text from ExtractTagAttributes can be passed
 * to ParseAttributes, whose alternating names and values FindAttributeValue then searches. The
 * functions keep no state between calls.
 */
#include "netpost/AnswerReading.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "platform/wstring.h"

namespace {

// The next "<tag" followed by a space or ">" (with "spaceOnly" just a space)
// at or after p; the position after the name, or null.
const WCHAR* FindStartTag(const WCHAR* p, const WCHAR* tag, size_t tagLength, bool spaceOnly) {
    for (; (p = wcschr(p, u'<')) != nullptr; ++p) {
        // Tag names are compared with regard to case. A match means the text holds the whole name,
        // so reading the character after it stays within the text, at worst on the terminator.
        // That character is checked so that "name" does not match "<names>".
        if (wcsncmp(p + 1, tag, tagLength) != 0) continue;
        const WCHAR next = p[1 + tagLength];
        if (next == u' ' || (!spaceOnly && next == u'>')) return p + 1 + tagLength;
    }
    return nullptr;
}

// The first "</tag>" at or after p, or null.
const WCHAR* FindEndTag(const WCHAR* p, const WCHAR* tag, size_t tagLength) {
    for (; (p = wcsstr(p, u"</")) != nullptr; p += 2) {
        if (wcsncmp(p + 2, tag, tagLength) == 0 && p[2 + tagLength] == u'>') return p;
    }
    return nullptr;
}

// Finds the next element: its content [*start, *end) and where scanning goes
// on. 1 found, 0 none left, -1 an element lacks its ">" or closing tag.
int NextElement(const WCHAR* p, const WCHAR* tag, const WCHAR** start, const WCHAR** end, const WCHAR** after) {
    const size_t n = wcslen(tag);
    const WCHAR* name = FindStartTag(p, tag, n, false);
    if (!name) return 0;
    const WCHAR* open = wcschr(name, u'>');
    if (!open) return -1;
    const WCHAR* close = FindEndTag(open + 1, tag, n);
    if (!close) return -1;
    *start = open + 1;
    *end = close;
    *after = close + n + 3;
    // Scanning resumes behind the closing tag, whose length is the name plus the three characters
    // of "</" and ">". For "int" that is 3 + 3 = 6, the length of "</int>".
    return 1;
}

// The caller frees the result. An empty range gives an empty text, so null stands for missing
// memory alone.
WCHAR* Copy(const WCHAR* start, const WCHAR* end) {
    const size_t n = static_cast<size_t>(end - start);
    WCHAR* copy = static_cast<WCHAR*>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::copy(start, end, copy);
    copy[n] = 0;
    return copy;
}

// Appends a counted text to the list (the list keeps its own copy).
bool AddRange(StringList* list, const WCHAR* start, const WCHAR* end) {
    // The list takes a terminated text, which a range inside the answer is not, so it goes through
    // a temporary copy that is freed whether or not Add succeeds.
    WCHAR* copy = Copy(start, end);
    if (!copy) return false;
    const bool ok = list->Add(copy) != nullptr;
    std::free(copy);
    return ok;
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The terminator gives -1 like any other character that is no digit. Callers test p[1] before p[2]
// and thereby stop at the end of a text such as "%4".
int HexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Strict UTF-8 into UTF-16 (never more units than octets); 0 when the
// octets are not well-formed UTF-8.
size_t DecodeUtf8(const std::string& octets, WCHAR* out) {
    // May have written some units before it answers 0, so the caller has to write over them from
    // the same position. No octets at all would give 0 too, but PercentDecode passes at least one.
    size_t o = 0;
    for (size_t i = 0; i < octets.size();) {
        const unsigned char c = static_cast<unsigned char>(octets[i]);
        DWORD cp;
        size_t extra;
        // The lead octet gives the top bits and the number of octets to follow. 80 to BF cannot
        // lead, C0 and C1 could just begin overlong forms, and F5 and above lie beyond Unicode. E2
        // 82 AC starts with 2, becomes 0x82, then 0x20AC.
        if (c < 0x80) { cp = c; extra = 0; }
        else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; extra = 1; }
        else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0F; extra = 2; }
        else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07; extra = 3; }
        else return 0;
        if (i + extra >= octets.size()) return 0;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(octets[i + k]);
            if ((t & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Rejects three-octet forms of values that fit in two, and surrogates, which UTF-8 must
        // not contain. The next test does the same for four octets and for values past 0x10FFFF.
        if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
        if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
        if (cp >= 0x10000) {
            // Values beyond 16 bits become a surrogate pair. 0x1F600 leaves 0xF600, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out[o++] = static_cast<WCHAR>(0xD800 + (cp >> 10));
            out[o++] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            out[o++] = static_cast<WCHAR>(cp);
        }
        i += extra + 1;
    }
    return o;
}

}  // namespace

// An element without content gives an empty text, not null. The copy belongs to the pool and lasts
// as long as the pool keeps it.
WCHAR* ExtractTagText(const WCHAR* text, const WCHAR* tag, MemPool* pool) {
    if (!text || !tag || !*tag || !pool) return nullptr;
    const WCHAR *start, *end, *after;
    if (NextElement(text, tag, &start, &end, &after) != 1) return nullptr;
    const size_t n = static_cast<size_t>(end - start);
    WCHAR* copy = static_cast<WCHAR*>(pool->Alloc((n + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::copy(start, end, copy);
    copy[n] = 0;
    return copy;
}

bool ExtractTagList(const WCHAR* text, const WCHAR* tag, StringList* list) {
    if (!text || !tag || !*tag || !list) return false;
    const WCHAR* p = text;
    for (;;) {
        const WCHAR *start, *end, *after;
        const int found = NextElement(p, tag, &start, &end, &after);
        if (found == 0) return true;
        if (found < 0 || !AddRange(list, start, end)) return false;
        p = after;
    }
}

// Elements without attributes, written "<tag>", are passed over because a space must follow the
// name. The slash of a self-closing element stays in the text: <photo id="1"/> yields id="1"/, and
// ParseAttributes skips that slash as the separator after the value.
bool ExtractTagAttributes(const WCHAR* text, const WCHAR* tag, StringList* list) {
    if (!text || !tag || !*tag || !list) return false;
    const size_t n = wcslen(tag);
    const WCHAR* p = text;
    while (const WCHAR* name = FindStartTag(p, tag, n, true)) {
        const WCHAR* close = wcschr(name, u'>');
        if (!close) return false;
        if (!AddRange(list, name + 1, close)) return false;
        p = close + 1;
    }
    return true;
}

// The text a="1" b=2 c followed by a space gives a, 1, b, 2, c and an empty value. Every completed
// step adds two entries, which keeps names at even positions.
bool ParseAttributes(const WCHAR* attributes, StringList* list) {
    if (!attributes || !list) return false;
    const WCHAR* p = attributes;
    while (*p) {
        const WCHAR* name = p;
        while (*p && *p != u'=' && *p != u' ') ++p;
        if (!*p) return true;   // a name left open at the end is dropped
        if (*p == u' ') {
            if (!AddRange(list, name, p) || !list->Add(u"")) return false;
            ++p;
            continue;
        }
        const WCHAR* nameEnd = p++;
        if (*p != u'"') {
            // A value without quotes runs to the next space.
            const WCHAR* value = p;
            while (*p && *p != u' ') ++p;
            if (!AddRange(list, name, nameEnd) || !AddRange(list, value, p)) return false;
            if (*p) ++p;
            continue;
        }
        const WCHAR* value = ++p;
        while (*p && *p != u'"') ++p;
        // The name is added before the closing quote is known to exist. If the text ends first,
        // the list keeps that name without a value.
        if (!AddRange(list, name, nameEnd)) return false;
        if (!*p) return false;  // the text ended inside the value
        if (!AddRange(list, value, p)) return false;
        ++p;
        if (*p) ++p;            // one separator
    }
    return true;
}

const WCHAR* FindAttributeValue(StringList* list, const WCHAR* name, MemPool* pool) {
    if (!list || !name) return nullptr;
    const WCHAR* found = nullptr;
    // Stops before a last name that has no value. The first matching name wins.
    for (int i = 0; i + 1 < list->count; i += 2) {
        const WCHAR* entry = list->GetString(i);
        if (entry && _wcsicmp(entry, name) == 0) {
            found = list->GetString(i + 1);
            break;
        }
    }
    const WCHAR* result = nullptr;
    if (found) result = pool ? pool->StrDup(found) : found;
    // The value is copied before the list is emptied. Without a pool the result points into the
    // list, so a list with a match is left as it is and must outlive the use of the value.
    if (pool || !found) list->RemoveAll();
    return result;
}

int PercentEncode(const WCHAR* text, WCHAR* out, int* capacity, bool measure) {
    if (!text || (!out && !measure)) return -7;
    std::string bytes;
    try {
        bytes = platform::ToUtf8(text);
    } catch (...) {
        return -11;
    }
    if (measure) {
        // Each escaped octet takes three characters instead of one. "a b" needs 3 + 1 + 2 = 6, for
        // "a%20b" and its terminator. Counting in 64 bits lets a size beyond int be noticed and
        // answered with -8.
        long long needed = static_cast<long long>(bytes.size()) + 1;
        for (unsigned char c : bytes)
            if (!Unreserved(c)) needed += 2;
        if (needed > 0x7FFFFFFF) return -8;
        if (!out) return static_cast<int>(needed);
        if (!capacity || *capacity < needed) {
            if (capacity) *capacity = static_cast<int>(needed);
            return -10;
        }
    }
    // Without measure no capacity is checked here, so the caller must provide room for up to three
    // characters per UTF-8 octet and the terminator.
    static const char hex[] = "0123456789ABCDEF";
    size_t o = 0;
    for (unsigned char c : bytes) {
        if (Unreserved(c)) {
            out[o++] = c;
        } else {
            out[o++] = u'%';
            out[o++] = hex[c >> 4];
            out[o++] = hex[c & 15];
        }
    }
    out[o] = 0;
    return 1;
}

int PercentDecode(const WCHAR* text, WCHAR* out) {
    if (!text || !out) return -7;
    size_t o = 0;
    const WCHAR* p = text;
    while (*p) {
        if (*p != u'%' || HexValue(p[1]) < 0 || HexValue(p[2]) < 0) {
            out[o++] = *p++;
            continue;
        }
        // A run of escapes: its octets, read as UTF-8 where they are.
        std::string octets;
        // Neighbouring escapes are gathered first because one character may span several: "%C3%A9"
        // is a single unit, 0xE9. Every octet uses up three characters of the text, so the output
        // never grows longer than the input.
        while (p[0] == u'%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
            octets.push_back(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
            p += 3;
        }
        const size_t n = DecodeUtf8(octets, out + o);
        if (n) {
            o += n;
        } else {
            // The run is judged as a whole: a single bad octet makes all octets of that run stand
            // for themselves.
            for (unsigned char c : octets) out[o++] = c;
        }
    }
    out[o] = 0;
    return 1;
}

void SortParams(NameValue* params) {
    if (!params) return;
    // The array has no count, so a pair with a null name must end it. That pair stays in its
    // place.
    size_t n = 0;
    while (params[n].name) ++n;
    std::stable_sort(params, params + n,
                     [](const NameValue& a, const NameValue& b) { return _wcsicmp(a.name, b.name) < 0; });
}
