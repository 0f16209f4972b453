#include "platform/locale.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/wstring.h"

namespace {

struct LocaleInfo {
    LCID id;
    const char16_t* englishLanguage;
    const char16_t* language;
    const char16_t* shortDate;
    const char16_t* longDate;
    const char16_t* timeFormat;
    const char16_t* dateSeparator;
    const char16_t* timeSeparator;
};

constexpr LocaleInfo kLocales[] = {
    {0x0409, u"English", u"English (United States)", u"M/d/yyyy", u"dddd, MMMM dd, yyyy", u"h:mm:ss tt", u"/", u":"},
    {0x0809, u"English", u"English (United Kingdom)", u"dd/MM/yyyy", u"dd MMMM yyyy", u"HH:mm:ss", u"/", u":"},
    {0x0407, u"German", u"Deutsch (Deutschland)", u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss", u".", u":"},
    {0x040C, u"French", u"Fran\u00e7ais (France)", u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss", u"/", u":"},
    {0x0410, u"Italian", u"Italiano (Italia)", u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss", u"/", u":"},
    {0x0C0A, u"Spanish", u"Espa\u00f1ol (Espa\u00f1a)", u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"/", u":"},
    {0x0416, u"Portuguese", u"Portugu\u00eas (Brasil)", u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"/", u":"},
    {0x0816, u"Portuguese", u"Portugu\u00eas (Portugal)", u"dd-MM-yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"-", u":"},
    {0x0413, u"Dutch", u"Nederlands (Nederland)", u"d-M-yyyy", u"dddd d MMMM yyyy", u"H:mm:ss", u"-", u":"},
    {0x0411, u"Japanese", u"\u65e5\u672c\u8a9e", u"yyyy/MM/dd", u"yyyy'\u5e74'M'\u6708'd'\u65e5'", u"H:mm:ss", u"/", u":"},
    {0x0804, u"Chinese", u"\u4e2d\u6587(\u4e2d\u56fd)", u"yyyy/M/d", u"yyyy'\u5e74'M'\u6708'd'\u65e5'", u"H:mm:ss", u"/", u":"},
    {0x0404, u"Chinese", u"\u4e2d\u6587(\u53f0\u7063)", u"yyyy/M/d", u"yyyy'\u5e74'M'\u6708'd'\u65e5'", u"tt hh:mm:ss", u"/", u":"},
};

std::atomic<LCID> g_userLocale{0x0409};
std::atomic<LCID> g_systemLocale{0x0409};

const LocaleInfo* Find(LCID id) {
    id &= 0xFFFF;
    if (id == LOCALE_USER_DEFAULT || id == LOCALE_NEUTRAL) id = g_userLocale.load();
    else if (id == LOCALE_SYSTEM_DEFAULT) id = g_systemLocale.load();
    for (const LocaleInfo& l : kLocales)
        if (l.id == id) return &l;
    return nullptr;
}

const char16_t* const kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday",
                                 u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonths[] = {u"January", u"February", u"March", u"April", u"May", u"June",
                                   u"July", u"August", u"September", u"October", u"November", u"December"};

int Answer(const std::u16string& text, LPWSTR buffer, int capacity) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (capacity == 0) return needed;
    if (!buffer || capacity < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
    buffer[text.size()] = 0;
    return needed;
}

int Fail() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

std::u16string Number(int value, int width) {
    std::u16string digits = platform::FromUtf8(std::to_string(value));
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
    return digits;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(const SYSTEMTIME& t) {
    static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wYear < 1601 || t.wYear > 30827) return false;
    const int days = kDaysIn[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1 : 0);
    return t.wDay <= days;
}

bool ValidTime(const SYSTEMTIME& t) {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

int DayOfWeek(int y, int m, int d) {
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// One piece of a formatted picture: a literal or a field; fields dropped by a
// flag take the literal just before them with them.
struct Piece {
    bool field;
    char letter;
    std::u16string text;
};

// Splits a picture into literals and runs of one picture letter.
std::vector<Piece> Tokenise(const WCHAR* format, const char* letters) {
    std::vector<Piece> pieces;
    auto literal = [&](char16_t c) {
        if (pieces.empty() || pieces.back().field) pieces.push_back({false, 0, {}});
        pieces.back().text.push_back(c);
    };
    for (const WCHAR* p = format; *p;) {
        if (*p == u'\'' && p[1] == u'\'') {
            literal(u'\'');
            p += 2;
            continue;
        }
        if (*p == u'\'') {
            ++p;
            while (*p) {
                if (*p == u'\'') {
                    if (p[1] == u'\'') { literal(u'\''); p += 2; continue; }
                    ++p;
                    break;
                }
                literal(*p++);
            }
            continue;
        }
        const bool isLetter = *p < 0x80 && std::char_traits<char>::find(letters, std::char_traits<char>::length(letters), static_cast<char>(*p));
        if (!isLetter) {
            literal(*p++);
            continue;
        }
        const WCHAR c = *p;
        size_t run = 0;
        while (*p == c) { ++p; ++run; }
        pieces.push_back({true, static_cast<char>(c), std::u16string(run, c)});
    }
    return pieces;
}

std::u16string FormatDate(const SYSTEMTIME& t, const WCHAR* format) {
    std::u16string out;
    for (const Piece& piece : Tokenise(format, "dMyg")) {
        if (!piece.field) { out += piece.text; continue; }
        const size_t n = piece.text.size();
        switch (piece.letter) {
        case 'd':
            if (n <= 2) out += Number(t.wDay, static_cast<int>(n));
            else {
                std::u16string day = kDays[DayOfWeek(t.wYear, t.wMonth, t.wDay)];
                out += n == 3 ? day.substr(0, 3) : day;
            }
            break;
        case 'M':
            if (n <= 2) out += Number(t.wMonth, static_cast<int>(n));
            else {
                std::u16string month = kMonths[t.wMonth - 1];
                out += n == 3 ? month.substr(0, 3) : month;
            }
            break;
        case 'y':
            if (n <= 2) out += Number(t.wYear % 100, static_cast<int>(n));
            else out += Number(t.wYear, 4);
            break;
        case 'g':
            out += u"A.D.";
            break;
        }
    }
    return out;
}

std::u16string FormatTime(const SYSTEMTIME& t, DWORD flags, const WCHAR* format) {
    std::vector<Piece> pieces = Tokenise(format, "hHmst");
    auto dropped = [&](char letter) {
        if (letter == 's') return (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) != 0;
        if (letter == 'm') return (flags & TIME_NOMINUTESORSECONDS) != 0;
        if (letter == 't') return (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) != 0;
        return false;
    };
    // A dropped field takes the separator before it along, or the one after
    // it when it opens the picture ("tt hh:mm" without marker is "hh:mm").
    std::vector<Piece> kept;
    bool dropNextLiteral = false;
    for (const Piece& piece : pieces) {
        if (!piece.field) {
            if (!dropNextLiteral) kept.push_back(piece);
            dropNextLiteral = false;
            continue;
        }
        if (!dropped(piece.letter)) {
            kept.push_back(piece);
            continue;
        }
        if (!kept.empty() && !kept.back().field) kept.pop_back();
        else if (kept.empty()) dropNextLiteral = true;
    }
    std::u16string out;
    for (const Piece& piece : kept) {
        if (!piece.field) {
            out += piece.text;
            continue;
        }
        const int n = static_cast<int>(piece.text.size());
        switch (piece.letter) {
        case 'h': {
            int h = t.wHour % 12;
            if (flags & TIME_FORCE24HOURFORMAT) h = t.wHour;
            else if (h == 0) h = 12;
            out += Number(h, n >= 2 ? 2 : 1);
            break;
        }
        case 'H': out += Number(t.wHour, n >= 2 ? 2 : 1); break;
        case 'm': out += Number(t.wMinute, n >= 2 ? 2 : 1); break;
        case 's': out += Number(t.wSecond, n >= 2 ? 2 : 1); break;
        case 't': {
            const std::u16string marker = t.wHour < 12 ? u"AM" : u"PM";
            out += n == 1 ? marker.substr(0, 1) : marker;
            break;
        }
        }
    }
    return out;
}

SYSTEMTIME TimeOrNow(const SYSTEMTIME* time) {
    SYSTEMTIME t{};
    if (time) t = *time;
    else GetLocalTime(&t);
    return t;
}

}  // namespace

LCID GetUserDefaultLCID() { return g_userLocale.load(); }
LCID GetSystemDefaultLCID() { return g_systemLocale.load(); }
LANGID GetUserDefaultLangID() { return static_cast<LANGID>(g_userLocale.load()); }
LANGID GetSystemDefaultLangID() { return static_cast<LANGID>(g_systemLocale.load()); }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int capacity) {
    const LocaleInfo* l = Find(locale);
    if (!l || capacity < 0) return Fail();
    switch (type & ~LOCALE_NOUSEROVERRIDE) {
    case LOCALE_ILANGUAGE: {
        WCHAR hex[8];
        swprintf(hex, 8, u"%04x", static_cast<unsigned>(l->id));
        return Answer(hex, buffer, capacity);
    }
    case LOCALE_SLANGUAGE: return Answer(l->language, buffer, capacity);
    case LOCALE_SENGLANGUAGE: return Answer(l->englishLanguage, buffer, capacity);
    case LOCALE_SDATE: return Answer(l->dateSeparator, buffer, capacity);
    case LOCALE_STIME: return Answer(l->timeSeparator, buffer, capacity);
    case LOCALE_SSHORTDATE: return Answer(l->shortDate, buffer, capacity);
    case LOCALE_SLONGDATE: return Answer(l->longDate, buffer, capacity);
    case LOCALE_STIMEFORMAT: return Answer(l->timeFormat, buffer, capacity);
    default: return Fail();
    }
}

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                   LPWSTR buffer, int capacity) {
    const LocaleInfo* l = Find(locale);
    if (!l || capacity < 0 || (format && (flags & (DATE_SHORTDATE | DATE_LONGDATE)))) return Fail();
    const SYSTEMTIME t = TimeOrNow(time);
    if (!ValidDate(t)) return Fail();
    if (!format) format = (flags & DATE_LONGDATE) ? l->longDate : l->shortDate;
    return Answer(FormatDate(t, format), buffer, capacity);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                   LPWSTR buffer, int capacity) {
    const LocaleInfo* l = Find(locale);
    if (!l || capacity < 0) return Fail();
    const SYSTEMTIME t = TimeOrNow(time);
    if (!ValidTime(t)) return Fail();
    return Answer(FormatTime(t, flags, format ? format : l->timeFormat), buffer, capacity);
}

namespace platform {

bool SetUserLocale(LCID locale) {
    const LocaleInfo* l = Find(locale);
    if (!l) return false;
    g_userLocale = l->id;
    return true;
}

bool SetSystemLocale(LCID locale) {
    const LocaleInfo* l = Find(locale);
    if (!l) return false;
    g_systemLocale = l->id;
    return true;
}

}  // namespace platform
