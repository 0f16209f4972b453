/*
 * Formats a message in the manner of printf, but checks each conversion against a typed argument
 * before anything is printed. The format is walked once: literal runs are copied, and each
 * conversion is rebuilt in a small buffer, matched with the next argument and printed by swprintf
 * into a piece that is appended to the output. A mismatch anywhere empties the output and returns
 * 0, while text that is merely too long is cut and still counts as success.
 */
#include "gui/MessageFormat.h"

#include "platform/wstring.h"

namespace {

bool IsFlag(WCHAR c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Appends text to out at *used, cutting at capacity - 1.
void Append(WCHAR* out, int capacity, int* used, const WCHAR* text, int length) {
    // The limit keeps one place for the terminator: a capacity of 4 takes "abc" from "abcdef", and
    // a capacity of 1 takes nothing.
    for (int i = 0; i < length && *used < capacity - 1; ++i) out[(*used)++] = text[i];
    out[*used] = 0;
}

}  // namespace

// Arguments left over at the end are ignored; too few make the call fail. The output is terminated
// on each return, except when there is no buffer to write to.
BOOL FormatMessageText(WCHAR* out, int capacity, const WCHAR* format, const MessageArg* args, int count) {
    if (!out || capacity <= 0) return 0;
    out[0] = 0;
    if (!format) return 0;
    int used = 0, next = 0;
    auto fail = [&] {
        out[0] = 0;
        return static_cast<BOOL>(0);
    };
    // The loop has no step of its own, so each branch must move p forward.
    for (const WCHAR* p = format; *p;) {
        if (*p != u'%') {
            const WCHAR* start = p;
            while (*p && *p != u'%') ++p;
            Append(out, capacity, &used, start, static_cast<int>(p - start));
            continue;
        }
        ++p;
        if (*p == u'%') {
            Append(out, capacity, &used, u"%", 1);
            ++p;
            continue;
        }
        // The conversion handed on: flags, width, precision, then our own size and letter.
        WCHAR conversion[32];
        // The limits below keep the rebuilt conversion within its buffer: flags stop at 8
        // characters and digits at 24, after which at most a point, a star, the size, the letter
        // and the terminator follow, 29 in all.
        int n = 0;
        conversion[n++] = u'%';
        int starArgs[2];
        int stars = 0;
        auto copyPart = [&](bool allowStar) -> bool {
            // A star takes its number from the next argument, ahead of the value: "%*d" with 6 and
            // 42 prints 42 padded to six places.
            if (allowStar && *p == u'*') {
                if (next >= count || args[next].kind != MessageArg::Int || stars >= 2) return false;
                starArgs[stars++] = args[next++].i;
                conversion[n++] = *p++;
                return true;
            }
            while (IsDigit(*p)) {
                if (n >= 24) return false;
                conversion[n++] = *p++;
            }
            return true;
        };
        while (IsFlag(*p) && n < 8) conversion[n++] = *p++;
        if (!copyPart(true)) return fail();
        if (*p == u'.') {
            conversion[n++] = *p++;
            if (!copyPart(true)) return fail();
        }
        // Size prefixes are read but not copied, because the argument's kind already fixes its
        // type: "%ld" is printed as "%d".
        bool narrow = false;
        // Size prefixes: h (narrow text), l, and the 32-bit forms the device knows.
        while (*p == u'h' || *p == u'l' || *p == u'w') {
            if (*p == u'h') narrow = true;
            if (*p == u'w') narrow = false;
            ++p;
        }
        const WCHAR letter = *p;
        // A format that ends inside a conversion fails.
        if (!letter) return fail();
        ++p;
        MessageArg::Kind want;
        switch (letter) {
        case u'd': case u'i': case u'c': want = MessageArg::Int; break;
        case u'u': case u'x': case u'X': case u'o': want = MessageArg::Unsigned; break;
        case u'e': case u'E': case u'f': case u'g': case u'G': want = MessageArg::Double; break;
        case u's': want = narrow ? MessageArg::NarrowText : MessageArg::WideText; break;
        case u'S': want = MessageArg::NarrowText; break;
        case u'p': want = MessageArg::Pointer; break;
        default: return fail();   // %n and unknown letters are never used
        }
        if (next >= count) return fail();
        const MessageArg& a = args[next++];
        // Signed and unsigned integers stand for each other as printf's do.
        const bool integer = (want == MessageArg::Int || want == MessageArg::Unsigned) &&
                             (a.kind == MessageArg::Int || a.kind == MessageArg::Unsigned);
        // This check keeps swprintf from reading a value as a type it is not, such as a number as
        // a text pointer.
        if (!integer && a.kind != want) return fail();
        if ((a.kind == MessageArg::WideText && !a.ws) || (a.kind == MessageArg::NarrowText && !a.s)) return fail();
        // Narrow text needs the h in a wide format, so both "%hs" and "%S" end up as "%hs".
        if (want == MessageArg::NarrowText) conversion[n++] = u'h';
        conversion[n++] = letter == u'S' ? u's' : letter;
        conversion[n] = 0;
        WCHAR piece[1024];
        int written;
        // Star values go before the printed value, in the order in which they stood in the format.
        auto print = [&](auto value) {
            if (stars == 0) return swprintf(piece, 1024, conversion, value);
            if (stars == 1) return swprintf(piece, 1024, conversion, starArgs[0], value);
            return swprintf(piece, 1024, conversion, starArgs[0], starArgs[1], value);
        };
        // The argument's own kind selects the member to read, so an unsigned value given to "%d"
        // is still read from its unsigned field.
        switch (a.kind) {
        case MessageArg::Int: written = print(a.i); break;
        case MessageArg::Unsigned: written = print(a.u); break;
        case MessageArg::Double: written = print(a.d); break;
        case MessageArg::WideText: written = print(a.ws); break;
        case MessageArg::NarrowText: written = print(a.s); break;
        default: written = print(a.p); break;
        }
        Append(out, capacity, &used, piece, written < 0 ? static_cast<int>(wcslen(piece)) : written);
    }
    return 1;
}
