/*
 * Computes HMAC-SHA1 digests, writes base64 text and reduces marked-up answer text to plain
 * characters. The functions keep no state between calls, and each result goes into a buffer the
 * caller has sized beforehand. CleanText walks its input once, hands anchors to AnchorAddress and
 * named references to LookupEntity, and LookupEntity in turn searches a sorted constant table
 * through CompareName. CleanText's write position never overtakes its read position, which is what
 * allows source and destination to be the same buffer.
 */
#include "netpost/Encodings.h"

#include <cstring>

#include "netpost/Sha1.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Entity {
    WCHAR code;
    const char16_t* name;
};

// Sorted by name in UTF-16 code-unit order.
const Entity kEntities[] = {
    {198, u"AElig"},  {193, u"Aacute"}, {194, u"Acirc"},  {192, u"Agrave"}, {197, u"Aring"},  {195, u"Atilde"},
    {196, u"Auml"},   {199, u"Ccedil"}, {208, u"ETH"},    {201, u"Eacute"}, {202, u"Ecirc"},  {200, u"Egrave"},
    {203, u"Euml"},   {205, u"Iacute"}, {206, u"Icirc"},  {204, u"Igrave"}, {207, u"Iuml"},   {32, u"Nbsp"},
    {209, u"Ntilde"}, {211, u"Oacute"}, {212, u"Ocirc"},  {210, u"Ograve"}, {216, u"Oslash"}, {213, u"Otilde"},
    {214, u"Ouml"},   {222, u"THORN"},  {218, u"Uacute"}, {219, u"Ucirc"},  {217, u"Ugrave"}, {220, u"Uuml"},
    {221, u"Yacute"}, {225, u"aacute"}, {226, u"acirc"},  {180, u"acute"},  {230, u"aelig"},  {224, u"agrave"},
    {38, u"amp"},     {229, u"aring"},  {227, u"atilde"}, {228, u"auml"},   {166, u"brvbar"}, {231, u"ccedil"},
    {184, u"cedil"},  {162, u"cent"},   {169, u"copy"},   {164, u"curren"}, {176, u"deg"},    {247, u"divide"},
    {233, u"eacute"}, {234, u"ecirc"},  {232, u"egrave"}, {240, u"eth"},    {235, u"euml"},   {189, u"frac12"},
    {188, u"frac14"}, {190, u"frac34"}, {62, u"gt"},      {175, u"hibar"},  {237, u"iacute"}, {238, u"icirc"},
    {161, u"iexcl"},  {236, u"igrave"}, {191, u"iquest"}, {239, u"iuml"},   {171, u"laquo"},  {60, u"lt"},
    {181, u"micro"},  {183, u"middot"}, {32, u"nbsp"},    {172, u"not"},    {241, u"ntilde"}, {243, u"oacute"},
    {244, u"ocirc"},  {242, u"ograve"}, {170, u"ordf"},   {186, u"ordm"},   {248, u"oslash"}, {245, u"otilde"},
    {246, u"ouml"},   {182, u"para"},   {177, u"plusmn"}, {163, u"pound"},  {34, u"quot"},    {187, u"raquo"},
    {174, u"reg"},    {167, u"sect"},   {173, u"shy"},    {185, u"sup1"},   {178, u"sup2"},   {179, u"sup3"},
    {223, u"szlig"},  {254, u"thorn"},  {215, u"times"},  {8482, u"trade"}, {250, u"uacute"}, {251, u"ucirc"},
    {249, u"ugrave"}, {168, u"uml"},    {252, u"uuml"},   {253, u"yacute"}, {165, u"yen"},    {255, u"yuml"},
};

// Compares a counted name with a terminated table name, code unit by code unit.
int CompareName(const WCHAR* name, size_t length, const char16_t* entry) {
    // A name that is a prefix of the entry sorts before it and a longer one after it: "sup"
    // against "sup1" gives -1, "sup12" against "sup1" gives 1. This has to agree with the order of
    // kEntities, or the halving in LookupEntity turns the wrong way.
    size_t i = 0;
    for (; i < length && entry[i]; ++i) {
        if (name[i] != entry[i]) return name[i] < entry[i] ? -1 : 1;
    }
    if (i == length) return entry[i] ? -1 : 0;
    return 1;
}

inline WCHAR Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

// The anchor's address: the first "=" directly after "href" (any case)
// followed by a quoted text. Answers false when the tag has none.
bool AnchorAddress(const WCHAR* tag, const WCHAR* end, const WCHAR** address, size_t* length) {
    for (const WCHAR* p = tag; p < end; ++p) {
        if (*p != u'=') continue;
        // The distance is tested first so that p[-4] cannot read before the tag. In a href="x" the
        // "=" stands at offset 6 and passes; a blank between "href" and "=" makes the test fail.
        if (p - tag < 4 || Lower(p[-4]) != u'h' || Lower(p[-3]) != u'r' || Lower(p[-2]) != u'e' ||
            Lower(p[-1]) != u'f')
            continue;
        if (p + 1 >= end || p[1] != u'"') return false;
        const WCHAR* start = p + 2;
        const WCHAR* close = start;
        while (close < end && *close != u'"') ++close;
        if (close >= end) return false;
        *address = start;
        *length = static_cast<size_t>(close - start);
        return true;
    }
    return false;
}

}  // namespace

void HmacSha1(const void* message, size_t messageLength, const void* key, size_t keyLength, BYTE out[20]) {
    BYTE block[64] = {};
    // Either way block ends as 64 bytes: a long key is replaced by its 20-byte digest, a shorter
    // one is copied, and the remainder stays zero. An empty key skips the copy, so key may be null
    // in that case.
    if (keyLength > 64) {
        Sha1 h;
        h.Update(key, keyLength);
        h.Finish(block);
    } else if (keyLength) {
        std::memcpy(block, key, keyLength);
    }
    BYTE pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    Sha1 inner;
    inner.Update(pad, 64);
    inner.Update(message, messageLength);
    BYTE innerDigest[20];
    inner.Finish(innerDigest);
    // The second pad is again derived from block, not from the first pad, so block must stay
    // unchanged up to here.
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
    Sha1 outer;
    outer.Update(pad, 64);
    outer.Update(innerDigest, 20);
    outer.Finish(out);
}

size_t Base64Encode(const void* data, size_t length, char* out) {
    const BYTE* p = static_cast<const BYTE*>(data);
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form one 24-bit number that is read six bits at a time: "Man" is 0x4D616E,
        // which gives the indexes 19, 22, 5 and 46 and so "TWFu".
        const DWORD v = (DWORD(p[i]) << 16) | (DWORD(p[i + 1]) << 8) | p[i + 2];
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    if (length - i == 1) {
        // A single remaining byte fills two characters, its missing bits taken as zero: "M" gives
        // 19 and 16, written "TQ==".
        const DWORD v = DWORD(p[i]) << 16;
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (length - i == 2) {
        const DWORD v = (DWORD(p[i]) << 16) | (DWORD(p[i + 1]) << 8);
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = '=';
    }
    out[o] = 0;
    return o;
}

WCHAR LookupEntity(const WCHAR* name, size_t length) {
    if (!name || length == 0) return 0;
    // The candidates are the half-open range from low up to but excluding high. Both branches
    // leave mid out, so the range shrinks on every pass and the loop ends.
    size_t low = 0, high = sizeof kEntities / sizeof kEntities[0];
    while (low < high) {
        const size_t mid = (low + high) / 2;
        const int c = CompareName(name, length, kEntities[mid].name);
        if (c == 0) return kEntities[mid].code;
        if (c < 0) high = mid;
        else low = mid + 1;
    }
    return 0;
}

WCHAR* CleanText(WCHAR* out, const WCHAR* text, DWORD flags) {
    if (!out) return out;
    if (!text) {
        out[0] = 0;
        return out;
    }
    size_t o = 0;
    const WCHAR* p = text;
    while (*p) {
        const WCHAR c = *p;
        if (c == u'<' && (flags & CLEAN_TAGS)) {
            // A "<" with no later ">" is not a tag. It falls through to the plain copy at the
            // bottom of the loop, so "a < b" survives.
            const WCHAR* close = p + 1;
            while (*close && *close != u'>') ++close;
            if (*close == u'>') {
                const WCHAR* tag = p + 1;
                while (tag < close && *tag <= 32) ++tag;
                // Trailing blanks and slashes do not belong to the tag's text: "<br />" is
                // examined as "br".
                const WCHAR* end = close;
                while (end > tag && (end[-1] <= 32 || end[-1] == u'/')) --end;
                const WCHAR* address = nullptr;
                size_t length = 0;
                // The blank demanded after the "a" keeps tags such as "abbr" from being read as
                // anchors.
                if (end - tag >= 2 && (tag[0] == u'A' || tag[0] == u'a') && tag[1] <= 32 &&
                    AnchorAddress(tag, end, &address, &length)) {
                    out[o++] = u'[';
                    // Copying forward works in place because the address lies ahead of the write
                    // position: the twelve characters of <a href="x"> shrink to the three of
                    // "[x]".
                    for (size_t i = 0; i < length; ++i) out[o++] = address[i];
                    out[o++] = u']';
                } else if (!(flags & CLEAN_LINE_BREAKS) && end - tag >= 2 &&
                           (((tag[0] == u'B' || tag[0] == u'b') && Lower(tag[1]) == u'r') ||
                            (tag[0] == u'/' && Lower(tag[1]) == u'p'))) {
                    out[o++] = u'\n';
                }
                p = close + 1;
                continue;
            }
        } else if (c == u'&' && (flags & CLEAN_ENTITIES)) {
            const WCHAR* semicolon = p + 1;
            while (*semicolon && *semicolon != u';') ++semicolon;
            const size_t length = static_cast<size_t>(semicolon - (p + 1));
            // Six is the length of the longest names in the table. It also limits a numeric
            // reference to "#" and five digits, so value cannot overflow. A reference that does
            // not decode falls through and its "&" is copied as it stands.
            if (*semicolon == u';' && length <= 6) {
                WCHAR decoded = 0;
                if (length >= 2 && p[1] == u'#') {
                    DWORD value = 0;
                    bool digits = true;
                    // length includes the "#", so the digits run from p[2] to p[length]: "&#233;"
                    // has length 4, and p[2] to p[4] add up to 233.
                    for (size_t i = 2; i <= length; ++i) {
                        if (p[i] < u'0' || p[i] > u'9') digits = false;
                        else value = value * 10 + (p[i] - u'0');
                    }
                    if (digits && value <= 254) decoded = static_cast<WCHAR>(value);
                } else {
                    decoded = LookupEntity(p + 1, length);
                }
                if (decoded) {
                    // The decoded character is not scanned again: "&amp;lt;" ends as "&lt;", not
                    // as "<".
                    out[o++] = decoded;
                    p = semicolon + 1;
                    continue;
                }
            }
        } else if ((c == u'\r' || c == u'\n') && (flags & CLEAN_LINE_BREAKS)) {
            // A break after a blank, or at the very start, writes nothing. In "a\r\nb" the "\r"
            // becomes the space and the "\n" finds it already there, which leaves "a b".
            if (o > 0 && out[o - 1] > 32) out[o++] = u' ';
            ++p;
            continue;
        }
        out[o++] = c;
        ++p;
    }
    out[o] = 0;
    return out;
}
