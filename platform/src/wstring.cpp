/*
 * Text support on 16-bit characters: simple case mapping, UTF-8 and UTF-16 conversion,
 * printf-style formatting, and the C library and Win32 string calls built on them. Formatting
 * calls end in FormatInto, which walks the format once and writes to a FormatOutput that stores a
 * limited prefix but counts the full length, so wrappers can detect a cut. The integer parsers
 * share ParseUnsigned and differ in how they saturate and apply the sign. The case-insensitive
 * comparisons and the Char* calls use the same two mapping functions. No state is kept between
 * calls, except the last error that the two multi-byte conversions set when they fail.
 */
#include "platform/wstring.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

// Simple one-to-one case mapping for the scripts that file names and
// interface texts of the suite use: Latin-1, Latin Extended-A, Greek and
// Cyrillic. Other characters map to themselves.
WCHAR ToLowerW(WCHAR c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
    // 0xD7 is the multiplication sign, which sits in the middle of the capitals and has no lower
    // case; 0xF7, the division sign, is left out of ToUpperW for the same reason.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
    // In this block capitals are even and the small letter follows, so setting the low bit lowers
    // a capital and leaves a small letter alone: 0x100 and 0x101 both give 0x101.
    if (c >= 0x100 && c <= 0x137) return static_cast<WCHAR>(c | 1);
    // From 0x139 the pairs start on odd values, so the parity test is turned round: 0x139 gives
    // 0x13A, while 0x13A stays. 0x138 and 0x149 belong to no pair and fall between the ranges.
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
    if (c >= 0x14A && c <= 0x177) return static_cast<WCHAR>(c | 1);
    // The capital of 0xFF lies outside Latin-1, so this pair needs its own line here and in
    // ToUpperW.
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
    // 0x3A2 is an unassigned code point. Adding 32 would turn it into 0x3C2, the final sigma.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<WCHAR>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 80);
    return c;
}

// Undoes ToLowerW range by range, so a range changed in one function has to be changed in the
// other. Letters without a single partner in the tables stay as they are: 0xDF (sharp s) and 0x3C2
// (final sigma) map to themselves.
WCHAR ToUpperW(WCHAR c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137) return static_cast<WCHAR>(c & ~1);
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : static_cast<WCHAR>(c - 1);
    if (c >= 0x14A && c <= 0x177) return static_cast<WCHAR>(c & ~1);
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : static_cast<WCHAR>(c - 1);
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<WCHAR>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
    return c;
}

bool IsSpaceW(WCHAR c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x3000 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029;
}

// Accepts ASCII digits only. ReadField relies on this, because it subtracts u'0' to get the
// digit's value.
bool IsDigitW(WCHAR c) { return c >= u'0' && c <= u'9'; }

namespace {

// Writes one code point in its shortest UTF-8 form, one to four bytes. The caller must pass a
// valid code point: surrogates and values above 0x10FFFF are not checked here, and Utf16ToUtf8
// filters them out first.
void AppendUtf8(std::string& out, uint32_t cp) {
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

// Works on a counted range, so embedded zeros are converted like other characters and no
// terminator is needed.
std::string Utf16ToUtf8(const WCHAR* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        // The i + 1 < n test keeps the look at the second half inside the range. Example: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // lone surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Decodes strictly and never fails: a byte that does not start a valid sequence becomes U+FFFD and
// decoding resumes at the very next byte. One broken sequence can therefore yield several U+FFFD,
// but valid text after it is not swallowed.
std::u16string Utf8ToUtf16(const char* s, size_t n) {
    std::u16string out;
    out.reserve(n);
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
        // A sequence cut off by the end of the input must be caught before the loop below reads
        // its continuation bytes.
        if (i + len > n) { out += u'\xFFFD'; ++i; continue; }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point allowed for each sequence length, indexed by len. It rejects
        // overlong forms: C0 80 decodes to 0, which is below 0x80 for two bytes, so it is not
        // taken as a zero character.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
            // upper ten bits give D83D and lower ten bits DE00.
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

// Widths and numeric precisions beyond this are taken as this: a format from a
// language module cannot make one conversion pad or print without end.
constexpr int kMaxField = 65536;

// Reads a run of digits; saturates at kMaxField instead of overflowing.
int ReadField(const WCHAR*& p) {
    // Clamping after each digit keeps the next step at 655369 or less, well within int. All digits
    // are still consumed, so p ends behind the number: "70000" returns 65536 with p after the last
    // zero.
    int value = 0;
    while (IsDigitW(*p)) {
        value = value * 10 + (*p++ - u'0');
        if (value > kMaxField) value = kMaxField;
    }
    return value;
}

// The text being formatted: kept up to a limit (the caller's buffer), while
// the length of the whole text is still counted.
class FormatOutput {
public:
    explicit FormatOutput(size_t limit) : m_limit(limit) {}

    void Put(char16_t c) { Append(1, c); }
    void Append(size_t count, char16_t c) {
        // Only what still fits is stored, but the full count is added. Once the text is full,
        // Room() is 0 and further calls only count.
        m_text.append(std::min(count, Room()), c);
        Count(count);
    }
    void Append(const char16_t* s, size_t count) {
        m_text.append(s, std::min(count, Room()));
        Count(count);
    }
    void AppendAscii(const char* s) {
        const size_t count = std::strlen(s);
        const size_t kept = std::min(count, Room());
        // Goes through unsigned char so that a byte above 0x7F does not become a sign-extended
        // 16-bit value.
        for (size_t i = 0; i < kept; ++i) m_text += static_cast<char16_t>(static_cast<unsigned char>(s[i]));
        Count(count);
    }
    size_t Total() const { return m_total; }
    std::u16string& Text() { return m_text; }

private:
    // Cannot wrap below zero as long as each append is cut to Room() first. Text() hands out a
    // mutable reference, so it should be used only once formatting is finished.
    size_t Room() const { return m_limit - m_text.size(); }
    // Saturates instead of wrapping, since a wrapped total would look small and make a cut text
    // pass as complete.
    void Count(size_t count) { m_total = count > SIZE_MAX - m_total ? SIZE_MAX : m_total + count; }

    size_t m_limit;
    size_t m_total = 0;
    std::u16string m_text;
};

}  // namespace

// A null pointer gives an empty string. The length comes from the 16-bit wcslen defined further
// down at global scope, hence the leading ::.
std::string ToUtf8(const WCHAR* s) { return s ? Utf16ToUtf8(s, ::wcslen(s)) : std::string(); }
std::string ToUtf8(const std::u16string& s) { return Utf16ToUtf8(s.data(), s.size()); }
std::u16string FromUtf8(const char* s) { return s ? Utf8ToUtf16(s, std::strlen(s)) : std::u16string(); }
std::u16string FromUtf8(const std::string& s) { return Utf8ToUtf16(s.data(), s.size()); }

namespace {

// The formatting engine: out keeps at most its limit, counts the rest.
void FormatInto(FormatOutput& out, const WCHAR* format, va_list args) {
    if (!format) return;
    va_list ap;
    // Arguments are read from a copy, so the caller's va_list is not advanced by the formatting.
    va_copy(ap, args);
    const WCHAR* p = format;
    while (*p) {
        if (*p != u'%') { out.Put(*p++); continue; }
        // start stays on the percent sign, so that an unfinished or unknown conversion can be
        // copied out in full later.
        const WCHAR* start = p++;
        if (*p == u'%') { out.Put(u'%'); ++p; continue; }
        // Flags may come in any order and be repeated. The loop stops at the first other
        // character, including the terminator.
        bool left = false, plus = false, space = false, alt = false, zero = false;
        for (;; ++p) {
            if (*p == u'-') left = true;
            else if (*p == u'+') plus = true;
            else if (*p == u' ') space = true;
            else if (*p == u'#') alt = true;
            else if (*p == u'0') zero = true;
            else break;
        }
        // -1 means that no width was given.
        int width = -1;
        if (*p == u'*') {
            // Widened to long long before the sign is dropped, because -INT_MIN does not fit in an
            // int. A negative width argument means left alignment with the positive width: -8 acts
            // like the flag '-' and width 8.
            const long long asked = va_arg(ap, int);
            if (asked < 0) left = true;
            width = static_cast<int>(std::min<long long>(asked < 0 ? -asked : asked, kMaxField));
            ++p;
        } else if (IsDigitW(*p)) {
            width = ReadField(p);
        }
        // -1 means no precision, which differs from 0: "%.s" prints no characters, while "%s"
        // prints the whole string.
        int precision = -1;
        if (*p == u'.') {
            ++p;
            precision = 0;
            if (*p == u'*') {
                precision = std::min(va_arg(ap, int), kMaxField);
                // A negative precision argument counts as if none had been given.
                if (precision < 0) precision = -1;
                ++p;
            } else {
                precision = ReadField(p);
            }
        }
        // Size prefixes: 0 default, 'h' short/narrow, 'l' long (32 bits) or wide,
        // 'L' 64 bits, 'P' pointer-sized.
        char size = 0;
        if (*p == u'h') { size = 'h'; ++p; if (*p == u'h') ++p; }
        else if (*p == u'l') { ++p; if (*p == u'l') { size = 'L'; ++p; } else size = 'l'; }
        else if (*p == u'w') { size = 'l'; ++p; }
        else if (*p == u'I') {
            // The && chain stops at the first mismatch, so a format that ends right after 'I' is
            // not read beyond its terminator.
            if (p[1] == u'6' && p[2] == u'4') { size = 'L'; p += 3; }
            else if (p[1] == u'3' && p[2] == u'2') { size = 0; p += 3; }
            else { size = 'P'; ++p; }
        } else if (*p == u'z' || *p == u't') { size = 'P'; ++p; }
        else if (*p == u'j') { size = 'L'; ++p; }
        WCHAR conv = *p;
        // The format ended inside a conversion: what was there is copied as it stands, and this
        // break leaves the main loop, not a switch. Without it, ++p would step over the
        // terminator.
        if (!conv) { out.Append(start, static_cast<size_t>(p - start)); break; }
        ++p;

        // Five different flags at most plus the terminator, since each is written once however
        // often it appeared.
        char flags[8];
        int nf = 0;
        if (left) flags[nf++] = '-';
        if (plus) flags[nf++] = '+';
        if (space) flags[nf++] = ' ';
        if (alt) flags[nf++] = '#';
        if (zero) flags[nf++] = '0';
        flags[nf] = 0;
        char spec[64];
        char buf[512];

        switch (conv) {
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': {
            bool isSigned = conv == u'd' || conv == u'i';
            long long sv = 0;
            unsigned long long uv = 0;
            // The type read here must match what the caller passed, or later arguments are read
            // from the wrong place. Size 'l' takes the 32-bit path, because long has 32 bits on
            // the device even where the compiler's own long is wider.
            if (size == 'L') {
                if (isSigned) sv = va_arg(ap, long long); else uv = va_arg(ap, unsigned long long);
            } else if (size == 'P') {
                if (isSigned) sv = va_arg(ap, intptr_t); else uv = va_arg(ap, uintptr_t);
            } else {
                if (isSigned) {
                    sv = va_arg(ap, int);
                    // Short arguments arrive promoted to int, so they are read as int and then
                    // cut: 40000 with %hd prints -25536.
                    if (size == 'h') sv = static_cast<short>(sv);
                } else {
                    uv = va_arg(ap, unsigned int);
                    if (size == 'h') uv = static_cast<unsigned short>(uv);
                }
            }
            char c = static_cast<char>(conv);
            // The number is handed to the C library's snprintf with a rebuilt specification in
            // which every integer has been widened to long long: "%-8.3lx" becomes "%-8.3llx". The
            // clamped width and precision keep it well inside spec.
            if (precision >= 0)
                std::snprintf(spec, sizeof spec, "%%%s%d.%dll%c", flags, width < 0 ? 0 : width, precision, c);
            else
                std::snprintf(spec, sizeof spec, "%%%s%dll%c", flags, width < 0 ? 0 : width, c);
            const int n = isSigned ? std::snprintf(buf, sizeof buf, spec, sv) : std::snprintf(buf, sizeof buf, spec, uv);
            // snprintf returns the length it needed, so a result that fills buf or exceeds it was
            // cut. It is then made again in a string of the exact size, plus one for the
            // terminator.
            if (n >= static_cast<int>(sizeof buf)) {
                std::string big(static_cast<size_t>(n) + 1, '\0');
                if (isSigned) std::snprintf(big.data(), big.size(), spec, sv);
                else std::snprintf(big.data(), big.size(), spec, uv);
                out.AppendAscii(big.c_str());
            } else if (n > 0) {
                out.AppendAscii(buf);
            }
            break;
        }
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': {
            // Size prefixes make no difference here: the argument is read as a double, to which a
            // float is promoted in a variable argument list.
            double v = va_arg(ap, double);
            char c = static_cast<char>(conv);
            if (precision >= 0)
                std::snprintf(spec, sizeof spec, "%%%s%d.%d%c", flags, width < 0 ? 0 : width, precision, c);
            else
                std::snprintf(spec, sizeof spec, "%%%s%d%c", flags, width < 0 ? 0 : width, c);
            int n = std::snprintf(buf, sizeof buf, spec, v);
            if (n >= static_cast<int>(sizeof buf)) {
                std::string big(static_cast<size_t>(n) + 1, '\0');
                std::snprintf(big.data(), big.size(), spec, v);
                out.AppendAscii(big.c_str());
            } else if (n > 0) {
                out.AppendAscii(buf);
            }
            break;
        }
        case u'c': case u'C': {
            int v = va_arg(ap, int);
            // %c and %s are wide by default and narrow with 'h'; %C and %S are narrow by default
            // and wide with 'l' or 'w'. The string case below follows the same rule.
            bool narrow = (conv == u'C') ? size != 'l' : size == 'h';
            char16_t ch = narrow ? static_cast<char16_t>(static_cast<unsigned char>(v))
                                 : static_cast<char16_t>(v);
            // Tests width > 1 first, as width may be -1 or 0 and the subtraction would turn into a
            // huge count.
            size_t padn = width > 1 ? static_cast<size_t>(width - 1) : 0;
            if (!left) out.Append(padn, zero ? u'0' : u' ');
            out.Put(ch);
            if (left) out.Append(padn, u' ');
            break;
        }
        case u's': case u'S': {
            bool narrow = (conv == u'S') ? size != 'l' : size == 'h';
            std::u16string text;
            if (narrow) {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                // With a precision, at most that many bytes are looked at, so the string needs no
                // terminator within them. The wide branch does the same in 16-bit units.
                size_t n = precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : std::strlen(s);
                text = Utf8ToUtf16(s, n);
            } else {
                const WCHAR* s = va_arg(ap, const WCHAR*);
                if (!s) s = u"(null)";
                size_t n = precision >= 0 ? ::wcsnlen(s, static_cast<size_t>(precision)) : ::wcslen(s);
                text.assign(s, n);
            }
            // Padding is measured in UTF-16 units after conversion, not in the bytes of a narrow
            // string.
            size_t padn = width > 0 && static_cast<size_t>(width) > text.size()
                              ? static_cast<size_t>(width) - text.size() : 0;
            if (!left) out.Append(padn, zero ? u'0' : u' ');
            out.Append(text.data(), text.size());
            if (left) out.Append(padn, u' ');
            break;
        }
        case u'p': {
            void* v = va_arg(ap, void*);
            // Fixed form: upper-case hex filled with zeros to the full pointer size, 16 digits for
            // 8-byte pointers. Flags, width and precision have no effect.
            std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
            out.AppendAscii(buf);
            break;
        }
        case u'n': {
            int* v = va_arg(ap, int*);
            // Stores the length counted so far, including characters that no longer fitted into
            // the output.
            if (v) *v = static_cast<int>(std::min<size_t>(out.Total(), INT_MAX));
            break;
        }
        default:
            out.Append(start, static_cast<size_t>(p - start));  // unknown letter: copied as it stands
            break;
        }
    }
    va_end(ap);
}

}  // namespace

std::u16string FormatV(const WCHAR* format, va_list args) {
    // The largest possible string size as limit means that the text is not cut for a caller's
    // buffer.
    FormatOutput out(std::u16string().max_size());
    FormatInto(out, format, args);
    return std::move(out.Text());
}

// Gives text at most limit characters and returns the length of the whole result, so a return
// value above limit tells the caller that the text was cut. No terminator is counted in either.
size_t FormatBoundedV(const WCHAR* format, va_list args, size_t limit, std::u16string& text) {
    FormatOutput out(limit);
    FormatInto(out, format, args);
    text = std::move(out.Text());
    return out.Total();
}

std::u16string Format(const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::u16string s = FormatV(format, ap);
    va_end(ap);
    return s;
}

}  // namespace platform

using platform::ToLowerW;
using platform::ToUpperW;

size_t wcslen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}

size_t wcsnlen(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++) != 0) {}
    return dst;
}

// Fills the rest of dst with zeros when src is shorter than count. When src has count characters
// or more, dst gets no terminator.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count) {
    size_t i = 0;
    for (; i < count && src[i]; ++i) dst[i] = src[i];
    for (; i < count; ++i) dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

// Unlike wcsncpy this always terminates, so dst needs room for its present text, up to count more
// characters and one for the zero.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count) {
    WCHAR* d = dst + wcslen(dst);
    size_t i = 0;
    for (; i < count && src[i]; ++i) d[i] = src[i];
    d[i] = 0;
    return dst;
}

// Compares unsigned 16-bit units, not code points or language order, and returns exactly -1, 0 or
// 1.
int wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) { ++a; ++b; }
    return (*a > *b) - (*a < *b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return (a[i] > b[i]) - (a[i] < b[i]);
        if (!a[i]) return 0;
    }
    return 0;
}

// Both sides are lowered before comparing, which also fixes the order: '_' (0x5F) sorts before
// 'A', because 'A' is compared as 'a' (0x61).
int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR ca = ToLowerW(*a), cb = ToLowerW(*b);
        if (ca != cb) return (ca > cb) - (ca < cb);
        if (!ca) return 0;
    }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        WCHAR ca = ToLowerW(a[i]), cb = ToLowerW(b[i]);
        if (ca != cb) return (ca > cb) - (ca < cb);
        if (!ca) return 0;
    }
    return 0;
}

WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 returns the terminator's address.
        // The set functions below therefore stop at the end of s before they call wcschr, which
        // would otherwise find 0 in every set.
        if (*s == c) return const_cast<WCHAR*>(s);
        if (!*s) return nullptr;
    }
}

WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return const_cast<WCHAR*>(found);
    }
}

WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
    size_t n = wcslen(find);
    // An empty search text matches at the start, even when s is empty too.
    if (n == 0) return const_cast<WCHAR*>(s);
    for (; *s; ++s)
        if (*s == *find && wcsncmp(s, find, n) == 0) return const_cast<WCHAR*>(s);
    return nullptr;
}

WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
    for (; *s; ++s)
        if (wcschr(set, *s)) return const_cast<WCHAR*>(s);
    return nullptr;
}

size_t wcsspn(const WCHAR* s, const WCHAR* set) {
    size_t n = 0;
    while (s[n] && wcschr(set, s[n])) ++n;
    return n;
}

size_t wcscspn(const WCHAR* s, const WCHAR* set) {
    size_t n = 0;
    while (s[n] && !wcschr(set, s[n])) ++n;
    return n;
}

// The copy comes from malloc, so the caller owns it and must release it with free. Returns null
// for a null source or when memory runs out.
WCHAR* _wcsdup(const WCHAR* s) {
    if (!s) return nullptr;
    size_t n = wcslen(s) + 1;
    auto* d = static_cast<WCHAR*>(std::malloc(n * sizeof(WCHAR)));
    if (d) std::memcpy(d, s, n * sizeof(WCHAR));
    return d;
}

WCHAR* _wcslwr(WCHAR* s) { return CharLowerW(s); }
WCHAR* _wcsupr(WCHAR* s) { return CharUpperW(s); }

namespace {

// Parses an integer as strtoull does: blanks, sign, base prefix; saturates.
unsigned long long ParseUnsigned(const WCHAR* s, WCHAR** end, int base, bool* negative, bool* overflow) {
    const WCHAR* p = s;
    *negative = false;
    *overflow = false;
    while (platform::IsSpaceW(*p)) ++p;
    if (*p == u'-') { *negative = true; ++p; }
    else if (*p == u'+') ++p;
    // The prefix is skipped only if a hex digit follows. "0x1F" with base 0 gives 31, while "0xg"
    // is read as the number 0 and parsing ends at the 'x'.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        const WCHAR c = p[2];
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')) {
            p += 2;
            base = 16;
        }
    }
    if (base == 0) base = (p[0] == u'0') ? 8 : 10;
    unsigned long long v = 0;
    const WCHAR* digits = p;
    for (;; ++p) {
        int d;
        if (*p >= u'0' && *p <= u'9') d = *p - u'0';
        else if (*p >= u'a' && *p <= u'z') d = *p - u'a' + 10;
        else if (*p >= u'A' && *p <= u'Z') d = *p - u'A' + 10;
        else break;
        if (d >= base) break;
        // Tests before multiplying, so v cannot wrap. In base 10 with v = 1844674407370955161, the
        // digit 5 still fits and gives ULLONG_MAX, while 6 sets the flag. The loop goes on after
        // an overflow so that end lands behind the whole number.
        if (v > (ULLONG_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) *overflow = true;
        else v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    // Without any digit, end goes back to the very start, before the skipped blanks and sign,
    // which lets callers see that nothing was converted.
    if (end) *end = const_cast<WCHAR*>(p == digits ? s : p);
    return v;
}

}  // namespace

long long wcstoll(const WCHAR* s, WCHAR** end, int base) {
    bool neg, ovf;
    unsigned long long v = ParseUnsigned(s, end, base, &neg, &ovf);
    if (neg) {
        // The negative range reaches one further than the positive, so a magnitude of exactly 2^63
        // is allowed and becomes LLONG_MIN through the unsigned subtraction below.
        if (ovf || v > static_cast<unsigned long long>(LLONG_MAX) + 1) return LLONG_MIN;
        return static_cast<long long>(0 - v);
    }
    if (ovf || v > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(v);
}

unsigned long long wcstoull(const WCHAR* s, WCHAR** end, int base) {
    bool neg, ovf;
    unsigned long long v = ParseUnsigned(s, end, base, &neg, &ovf);
    if (ovf) return ULLONG_MAX;
    // A minus sign wraps the value in unsigned arithmetic: "-1" gives ULLONG_MAX.
    return neg ? 0 - v : v;
}

// long is 32 bits on the device; results saturate at its range.
long wcstol(const WCHAR* s, WCHAR** end, int base) {
    long long v = wcstoll(s, end, base);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<long>(v);
}

unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base) {
    bool neg, ovf;
    unsigned long long v = ParseUnsigned(s, end, base, &neg, &ovf);
    // The range is checked on the magnitude, before the sign is applied: "-1" passes and wraps to
    // 4294967295, while "4294967296" saturates to the same value.
    if (ovf || v > UINT32_MAX) return UINT32_MAX;
    return static_cast<unsigned long>(static_cast<uint32_t>(neg ? 0 - v : v));
}

double wcstod(const WCHAR* s, WCHAR** end) {
    std::string narrow;
    const WCHAR* p = s;
    while (platform::IsSpaceW(*p)) ++p;
    const WCHAR* first = p;
    // Collects the ASCII characters that can occur in a number and leaves it to strtod to decide
    // how many belong to it. One character is copied for one, so the count strtod used is also the
    // offset in the wide text: for "1.5abc" it uses 3 and end points at the 'a'.
    while (*p && *p < 0x80 && (std::strchr("0123456789+-.eExXabcdefABCDEFinftyINFTYnN", static_cast<char>(*p))))
        narrow += static_cast<char>(*p++);
    char* nend = nullptr;
    double v = std::strtod(narrow.c_str(), &nend);
    if (end) {
        size_t used = static_cast<size_t>(nend - narrow.c_str());
        *end = const_cast<WCHAR*>(used ? first + used : s);
    }
    return v;
}

int _wtoi(const WCHAR* s) { return static_cast<int>(wcstol(s, nullptr, 10)); }
LONG _wtol(const WCHAR* s) { return static_cast<LONG>(wcstol(s, nullptr, 10)); }
INT64 _wtoi64(const WCHAR* s) { return wcstoll(s, nullptr, 10); }
double _wtof(const WCHAR* s) { return wcstod(s, nullptr); }

namespace {
WCHAR* UnsignedToText(unsigned long long v, bool negative, WCHAR* buffer, int radix) {
    // A radix outside 2 to 36 gives an empty string. Otherwise the caller's buffer must hold the
    // digits, a possible sign and the terminator, up to 65 characters for a 64-bit value in radix
    // 2.
    if (radix < 2 || radix > 36) { buffer[0] = 0; return buffer; }
    WCHAR tmp[72];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse. The do loop runs at least once,
    // so 0 gives "0".
    do {
        int d = static_cast<int>(v % static_cast<unsigned>(radix));
        tmp[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : u'a' + d - 10);
        v /= static_cast<unsigned>(radix);
    } while (v);
    WCHAR* p = buffer;
    if (negative) *p++ = u'-';
    while (n) *p++ = tmp[--n];
    *p = 0;
    return buffer;
}
}  // namespace

WCHAR* _itow(int value, WCHAR* buffer, int radix) {
    // Only radix 10 shows a sign; other radixes show the 32-bit pattern, so -1 in radix 16 is
    // "ffffffff". The magnitude is taken by unsigned subtraction, which also works for the
    // smallest int.
    if (radix == 10 && value < 0)
        return UnsignedToText(0 - static_cast<unsigned long long>(static_cast<long long>(value)), true, buffer, radix);
    return UnsignedToText(static_cast<unsigned int>(value), false, buffer, radix);
}
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix) { return _itow(value, buffer, radix); }
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix) { return UnsignedToText(value, false, buffer, radix); }
WCHAR* _i64tow(INT64 value, WCHAR* buffer, int radix) {
    if (radix == 10 && value < 0)
        return UnsignedToText(0 - static_cast<unsigned long long>(value), true, buffer, radix);
    return UnsignedToText(static_cast<unsigned long long>(value), false, buffer, radix);
}

// The buffer is always terminated when count is not 0, but a cut text is reported as -1: with
// count 4, "abcd" leaves "abc" in the buffer and returns -1.
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    if (!buffer || count == 0) return -1;
    std::u16string s;
    const size_t total = platform::FormatBoundedV(format, args, count - 1, s);
    std::memcpy(buffer, s.data(), s.size() * sizeof(WCHAR));
    buffer[s.size()] = 0;
    return total >= count ? -1 : static_cast<int>(total);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vswprintf(buffer, count, format, ap);
    va_end(ap);
    return n;
}

// Differs from vswprintf in that count may be filled completely. With count 3, "abc" returns 3
// without a terminator, and "abcd" stores "abc" unterminated and returns -1. A null buffer with
// count 0 only measures the text.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    std::u16string s;
    const size_t total = platform::FormatBoundedV(format, args, buffer ? count : 0, s);
    if (!buffer) return count == 0 ? static_cast<int>(std::min<size_t>(total, INT_MAX)) : -1;
    std::memcpy(buffer, s.data(), s.size() * sizeof(WCHAR));
    if (total < count) buffer[total] = 0;
    return total > count ? -1 : static_cast<int>(total);
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = _vsnwprintf(buffer, count, format, ap);
    va_end(ap);
    return n;
}

// There is no size parameter: the text is cut at 1024 characters, so a buffer for arbitrary text
// needs 1025. The result is the number of characters stored, not the full length.
int wvsprintfW(WCHAR* buffer, const WCHAR* format, va_list args) {
    std::u16string s;
    platform::FormatBoundedV(format, args, 1024, s);
    std::memcpy(buffer, s.data(), s.size() * sizeof(WCHAR));
    buffer[s.size()] = 0;
    return static_cast<int>(s.size());
}

int wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = wvsprintfW(buffer, format, ap);
    va_end(ap);
    return n;
}

// The lstr functions accept a null source or operand and treat it as an empty string, where the
// wcs functions would read through it.
int lstrlenW(const WCHAR* s) { return s ? static_cast<int>(wcslen(s)) : 0; }
WCHAR* lstrcpyW(WCHAR* dst, const WCHAR* src) { return wcscpy(dst, src ? src : u""); }

// max includes the terminator, so at most max - 1 characters are copied and the result is always
// terminated. With max of 0 or less, dst is not touched.
WCHAR* lstrcpynW(WCHAR* dst, const WCHAR* src, int max) {
    if (max <= 0) return dst;
    int i = 0;
    if (src)
        for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

WCHAR* lstrcatW(WCHAR* dst, const WCHAR* src) { return wcscat(dst, src ? src : u""); }
int lstrcmpW(const WCHAR* a, const WCHAR* b) { return wcscmp(a ? a : u"", b ? b : u""); }
int lstrcmpiW(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a ? a : u"", b ? b : u""); }

WCHAR* CharLowerW(WCHAR* s) {
    for (WCHAR* p = s; p && *p; ++p) *p = ToLowerW(*p);
    return s;
}

WCHAR* CharUpperW(WCHAR* s) {
    for (WCHAR* p = s; p && *p; ++p) *p = ToUpperW(*p);
    return s;
}

// Goes by length alone: zeros inside the range do not stop it, and no terminator is needed.
DWORD CharLowerBuffW(WCHAR* s, DWORD length) {
    for (DWORD i = 0; i < length; ++i) s[i] = ToLowerW(s[i]);
    return length;
}

DWORD CharUpperBuffW(WCHAR* s, DWORD length) {
    for (DWORD i = 0; i < length; ++i) s[i] = ToUpperW(s[i]);
    return length;
}

// The code page and flags are ignored and src is read as UTF-8. A negative srcLength takes in the
// terminator, so it is converted and counted too; with an explicit length the output is terminated
// only if the input range contained the zero.
int MultiByteToWideChar(UINT, DWORD, const char* src, int srcLength, WCHAR* dst, int dstLength) {
    if (!src || dstLength < 0) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
    size_t n = srcLength < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLength);
    std::u16string w = platform::FromUtf8(std::string(src, n));
    // A dstLength of 0 asks for the needed size in characters, and dst is not used. If the buffer
    // is too small, nothing is written to it.
    if (dstLength == 0) return static_cast<int>(w.size());
    if (w.size() > static_cast<size_t>(dstLength)) { SetLastError(ERROR_INSUFFICIENT_BUFFER); return 0; }
    std::memcpy(dst, w.data(), w.size() * sizeof(WCHAR));
    return static_cast<int>(w.size());
}

int WideCharToMultiByte(UINT, DWORD, const WCHAR* src, int srcLength, char* dst, int dstLength,
                        const char*, BOOL* usedDefault) {
    // Set before the arguments are checked, so the caller finds FALSE there even when the call
    // fails.
    if (usedDefault) *usedDefault = FALSE;
    if (!src || dstLength < 0) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
    size_t n = srcLength < 0 ? wcslen(src) + 1 : static_cast<size_t>(srcLength);
    std::string s = platform::ToUtf8(std::u16string(src, n));
    // Sizes here are in bytes of UTF-8, which can be up to three for each UTF-16 unit of the
    // source.
    if (dstLength == 0) return static_cast<int>(s.size());
    if (s.size() > static_cast<size_t>(dstLength)) { SetLastError(ERROR_INSUFFICIENT_BUFFER); return 0; }
    std::memcpy(dst, s.data(), s.size());
    return static_cast<int>(s.size());
}
