/*
 * Turns one listing line into a ListEntry: the first character, or else a semicolon, picks the
 * layout, and that layout's parser does the rest. The parsers work in place on the line, so the
 * name they set lives only as long as the caller's text. A parser that misses a field answers 0 at
 * once and may leave the entry half filled, so its fields count only after a 1. Calendar dates go
 * through DateToSeconds, or through GuessYearSeconds when a Unix line shows a clock time in place
 * of the year, and the time of day is added on top.
 */
#include "ftpshell/FtpListParser.h"

#include <cctype>
#include <cstring>

#include "platform/clock.h"

namespace {

constexpr int64_t kGuessWindowSeconds = 30240000;   // 350 days

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits from the start of the text; stops at the first non-digit
// and saturates instead of wrapping.
uint64_t Number(const char* text, size_t length) {
    uint64_t value = 0;
    for (size_t i = 0; i < length && IsDigit(text[i]); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, as a wrapped value could no longer be recognised. The bound is
        // exact: 18446744073709551615 still passes, and the same number ending in 6 saturates.
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// The cap keeps the cast to int from wrapping: 4294969320 would otherwise turn into the year 2024.
// At 100000 it lies above the last year DateToSeconds accepts, so such a year is refused there.
int SmallNumber(const char* text, size_t length) {
    const uint64_t v = Number(text, length);
    return v > 100000 ? 100000 : static_cast<int>(v);
}

// A cursor over the line; every step reports whether the line went on.
struct Cursor {
    const char* line;
    size_t length;
    size_t pos = 0;

    bool AtEnd() const { return pos >= length; }
    // Moves to the next c; false when the line ends first.
    bool UpTo(char c) {
        while (pos < length && line[pos] != c) ++pos;
        return pos < length;
    }
    bool UpToEither(char a, char b) {
        while (pos < length && line[pos] != a && line[pos] != b) ++pos;
        return pos < length;
    }
    bool UpToBlank() {
        while (pos < length && !IsBlank(line[pos])) ++pos;
        return pos < length;
    }
    bool Skip(char c) {
        while (pos < length && line[pos] == c) ++pos;
        return pos < length;
    }
    bool SkipBlanks() {
        while (pos < length && IsBlank(line[pos])) ++pos;
        return pos < length;
    }
    // The number from here to the next c (the cursor then stands on c).
    bool NumberUpTo(char c, int* value) {
        // Only the delimiter is required, not digits: text without a leading digit gives 0. On
        // failure the value stays untouched, though the cursor has moved to the end.
        const size_t start = pos;
        if (!UpTo(c)) return false;
        *value = SmallNumber(line + start, pos - start);
        return true;
    }
};

// Walks the comma-separated facts after the '+' up to the TAB, then takes the rest of the line as
// the name. In "+m825718503,s280,", a TAB and "a.txt", the facts give the time and 280 bytes;
// facts with other letters are passed over.
int ParseEplf(ListEntry* entry, const char* line, size_t length) {
    size_t i = 1;
    while (i < length && line[i] != '\t') {
        size_t end = i;
        while (end < length && line[end] != ',' && line[end] != '\t') ++end;
        const char* fact = line + i;
        const size_t factLength = end - i;
        if (factLength > 0) {
            switch (fact[0]) {
            case '/': entry->folder = true; break;
            // The mask clears the top bit, so a saturated number becomes INT64_MAX instead of a
            // negative time.
            case 'm': entry->time = static_cast<int64_t>(Number(fact + 1, factLength - 1) & INT64_MAX); break;
            case 's': entry->size = Number(fact + 1, factLength - 1); break;
            default: break;
            }
        }
        i = end < length && line[end] == ',' ? end + 1 : end;
    }
    if (i >= length) return 0;   // no TAB
    entry->name = line + i + 1;
    entry->nameLength = length - i - 1;
    return 1;
}

// Splits the line at blanks and lets the state say what the next field means. "-rw-r--r-- 1 root
// other 531 Jan 29 03:26 README" takes state 1 for the mode, 2 for the links, 3 for the owner, 4
// for "other", 5 for 531 and then Jan, 6 for the day and 7 for the clock. Running out of fields
// before state 8 refuses the line.
int ParseUnix(ListEntry* entry, const char* line, size_t length) {
    entry->folder = line[0] == 'd';
    int state = 1;
    int month = 0;
    int day = 0;
    size_t pos = 0;
    while (state < 8) {
        while (pos < length && IsBlank(line[pos])) ++pos;
        if (pos >= length) return 0;
        const size_t start = pos;
        while (pos < length && !IsBlank(line[pos])) ++pos;
        const char* field = line + start;
        const size_t fieldLength = pos - start;
        switch (state) {
        case 1: state = 2; break;
        // A second field such as "folder" stands where the link count would be and has no owner
        // after it, so state 3 is skipped.
        case 2: state = fieldLength == 6 && field[0] == 'f' ? 4 : 3; break;
        case 3: state = 4; break;
        case 4:
            // This field is a group or already the size, depending on the server. It is read as a
            // number either way; a group name gives 0 and is overwritten in state 5.
            entry->size = Number(field, fieldLength);
            state = 5;
            break;
        case 5:
            // Stays in state 5 until a month name turns up, so the last field before the month
            // wins as the size.
            month = ParseMonth(field, fieldLength);
            if (month > 0) state = 6;
            else entry->size = Number(field, fieldLength);
            break;
        case 6:
            day = SmallNumber(field, fieldLength);
            state = 7;
            break;
        case 7: {
            // A colon tells a clock from a year: "3:26" has it at index 1, "03:26" at index 2, and
            // "1996" at neither. 03:26 adds (3 * 60 + 26) * 60 = 12360 seconds to the day.
            const bool shortClock = fieldLength == 4 && field[1] == ':';
            const bool longClock = fieldLength == 5 && field[2] == ':';
            if (shortClock || longClock) {
                const size_t colon = shortClock ? 1 : 2;
                const int hours = SmallNumber(field, colon);
                const int minutes = SmallNumber(field + colon + 1, fieldLength - colon - 1);
                entry->time = GuessYearSeconds(month, day) + (static_cast<int64_t>(hours) * 60 + minutes) * 60;
            } else if (fieldLength >= 4) {
                entry->time = DateToSeconds(SmallNumber(field, fieldLength), month, day);
            } else {
                return 0;
            }
            if (pos >= length) return 0;    // no name after the date
            // Just one blank is skipped, so a name that itself begins with blanks keeps them.
            entry->name = line + pos + 1;   // after the one blank that ends the field
            entry->nameLength = length - pos - 1;
            state = 8;
            break;
        }
        default: return 0;
        }
    }
    // A symbolic link lists its target after the name; cutting at the first arrow turns "a -> b"
    // into "a".
    if (line[0] == 'l' && entry->nameLength > 3) {
        for (size_t i = 0; i + 4 <= entry->nameLength; ++i) {
            if (std::memcmp(entry->name + i, " -> ", 4) == 0) {
                entry->nameLength = i;
                break;
            }
        }
    }
    // Only lines with a single-character type field, such as "d [R----F--]", lose three padding
    // blanks; elsewhere leading blanks belong to the name. Reading line[1] relies on the minimum
    // length ParseListLine checks.
    if ((line[1] == ' ' || line[1] == '[') && entry->nameLength >= 4 && std::memcmp(entry->name, "   ", 3) == 0) {
        entry->name += 3;
        entry->nameLength -= 3;
    }
    return entry->nameLength > 0 ? 1 : 0;
}

// The name ends at the semicolon, and the cursor starts there to step over the version and one
// more field before the date. "CORE.DIR;1 1 8-SEP-1996 16:09 [SYSTEM]" gives the folder CORE, 8
// September 1996, plus 16 * 3600 + 9 * 60 = 58140 seconds. The size stays 0.
int ParseVms(ListEntry* entry, const char* line, size_t length, size_t semicolon) {
    entry->name = line;
    entry->nameLength = semicolon;
    // The comparison asks for more than four characters, so removing ".DIR" cannot leave an empty
    // name.
    if (semicolon > 4 && std::memcmp(line + semicolon - 4, ".DIR", 4) == 0) {
        entry->folder = true;
        entry->nameLength -= 4;
    }
    Cursor c{line, length, semicolon};
    int day = 0, year = 0, hours = 0;
    if (!c.UpToBlank() || !c.SkipBlanks() || !c.UpToBlank() || !c.SkipBlanks()) return 0;
    if (!c.NumberUpTo('-', &day) || !c.Skip('-')) return 0;
    const size_t monthStart = c.pos;
    if (!c.UpTo('-')) return 0;
    const int month = ParseMonth(line + monthStart, c.pos - monthStart);
    if (month < 0 || !c.Skip('-')) return 0;
    const size_t yearStart = c.pos;
    if (!c.UpToBlank()) return 0;
    year = SmallNumber(line + yearStart, c.pos - yearStart);
    if (!c.SkipBlanks() || !c.NumberUpTo(':', &hours) || !c.Skip(':')) return 0;
    const size_t minuteStart = c.pos;
    // The minutes end at ':' (seconds follow) or a blank; a line that ends
    // with them is refused like every other line cut short in this form.
    if (!c.UpToEither(':', ' ')) return 0;
    const int minutes = SmallNumber(line + minuteStart, c.pos - minuteStart);
    entry->time = DateToSeconds(year, month, day) + static_cast<int64_t>(hours) * 3600 + minutes * 60;
    return entry->nameLength > 0 ? 1 : 0;
}

int ParseMsDos(ListEntry* entry, const char* line, size_t length) {
    Cursor c{line, length};
    int month = 0, day = 0, hours = 0;
    if (!c.NumberUpTo('-', &month) || !c.Skip('-') || !c.NumberUpTo('-', &day) || !c.Skip('-')) return 0;
    const size_t yearStart = c.pos;
    if (!c.UpToBlank()) return 0;
    int year = SmallNumber(line + yearStart, c.pos - yearStart);
    // Two-digit years pivot at 50: 00 becomes 2000 and 94 becomes 1994, while a four-digit year
    // passes both tests unchanged.
    if (year < 50) year += 2000;
    if (year < 1000) year += 1900;
    if (!c.SkipBlanks() || !c.NumberUpTo(':', &hours) || !c.Skip(':')) return 0;
    const size_t minuteStart = c.pos;
    if (!c.UpToEither('A', 'P')) return 0;
    const int minutes = SmallNumber(line + minuteStart, c.pos - minuteStart);
    // Twelve is zeroed before the afternoon shift, so 12:05AM gives hour 0, 12:05PM hour 12 and
    // 09:09PM hour 21.
    if (hours == 12) hours = 0;
    if (line[c.pos] == 'P') hours += 12;
    ++c.pos;
    if (c.pos < length && line[c.pos] == 'M') ++c.pos;
    if (!c.SkipBlanks()) return 0;
    // A marker such as "<DIR>" takes the place of the size, so a folder keeps size 0.
    if (line[c.pos] == '<') {
        entry->folder = true;
        if (!c.UpToBlank()) return 0;
    } else {
        const size_t sizeStart = c.pos;
        if (!c.UpToBlank()) return 0;
        entry->size = Number(line + sizeStart, c.pos - sizeStart);
    }
    if (!c.SkipBlanks()) return 0;
    entry->name = line + c.pos;
    entry->nameLength = length - c.pos;
    entry->time = DateToSeconds(year, month, day) + (static_cast<int64_t>(hours) * 60 + minutes) * 60;
    return 1;
}

}  // namespace

int ParseMonth(const char* text, size_t length) {
    static const char kMonths[12][4] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (length != 3) return -1;
    char lower[3];
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    for (int m = 0; m < 12; ++m)
        if (std::memcmp(lower, kMonths[m], 3) == 0) return m + 1;
    return -1;
}

int64_t DateToSeconds(int year, int month, int day) {
    // The range check comes before the narrowing to WORD, where a year of 100000 would wrap to
    // 34464. Days a month lacks, such as 30 February, are left to SystemTimeToFileTime; either way
    // the answer is 0.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft)) return 0;
    return platform::FileTimeToUnixMs(platform::FileTimeValue(ft)) / 1000;
}

int64_t GuessYearSeconds(int month, int day) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    FILETIME nowFile{};
    SystemTimeToFileTime(&now, &nowFile);
    const int64_t nowSeconds = platform::FileTimeToUnixMs(platform::FileTimeValue(nowFile)) / 1000;
    const int64_t lastYear = DateToSeconds(now.wYear - 1, month, day);
    // On 10 January, a file of 20 December is 21 days old and gets last year. On 1 March 2025, 10
    // March 2024 lies 356 days back, so the date counts as this year's, which tolerates a server
    // clock slightly ahead. A day last year did not have comes back as 0, far outside the window.
    if (nowSeconds - lastYear < kGuessWindowSeconds) return lastYear;
    return DateToSeconds(now.wYear, month, day);
}

int ParseListLine(ListEntry* entry, const char* line, size_t length) {
    *entry = ListEntry{};
    if (!line || length < 2) return 0;
    switch (line[0]) {
    case '+': return ParseEplf(entry, line, length);
    case '-': case 'b': case 'c': case 'd': case 'l': case 'p': case 's':
        return ParseUnix(entry, line, length);
    default: break;
    }
    // The semicolon is looked for before the digit test because a VMS file name may itself start
    // with a digit.
    const void* semicolon = std::memchr(line, ';', length);
    if (semicolon) return ParseVms(entry, line, length, static_cast<const char*>(semicolon) - line);
    if (IsDigit(line[0])) return ParseMsDos(entry, line, length);
    return 0;
}
