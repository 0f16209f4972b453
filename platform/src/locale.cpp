/*
 * Answers Win32 locale queries and formats dates and times from built-in tables. A formatting call
 * resolves its LCID to a table row through Find, takes the caller's picture or the row's own, has
 * Tokenise split it into literals and fields, and lets FormatDate or FormatTime fill the fields
 * in; Answer then copies the text out under the Win32 buffer rules. The user and system locales
 * are two shared atomics, and the platform setters store only ids that have a row, so the default
 * ids keep resolving.
 */
#include "platform/locale.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/wstring.h"

namespace {

// The strings are literals with static lifetime, so Find can hand out plain pointers to rows and
// nobody frees them.
struct LocaleInfo {
    LCID id;
    const char16_t* englishLanguage;
    // The language's name for itself, mostly with the country, as LOCALE_SLANGUAGE reports it.
    const char16_t* language;
    const char16_t* shortDate;
    const char16_t* longDate;
    const char16_t* timeFormat;
    // Only reported to callers: the formatters take their separators from the pictures, so a
    // picture and its separator have to be changed together.
    const char16_t* dateSeparator;
    const char16_t* timeSeparator;
};

// Searched by exact id. A new row for a language other than English also needs an entry in
// kCalendarNames, or its dates show English day and month names.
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

// Has to hold the id of a kLocales row, because Find looks up this value when a caller passes a
// default id.
std::atomic<LCID> g_userLocale{0x0409};
std::atomic<LCID> g_systemLocale{0x0409};

const LocaleInfo* Find(LCID id) {
    // Drops the sort bits above the language id, so 0x00010407 finds the German row 0x0407.
    id &= 0xFFFF;
    if (id == LOCALE_USER_DEFAULT || id == LOCALE_NEUTRAL) id = g_userLocale.load();
    else if (id == LOCALE_SYSTEM_DEFAULT) id = g_systemLocale.load();
    for (const LocaleInfo& l : kLocales)
        if (l.id == id) return &l;
    // There is no fallback to a related region: 0x0C07 gives null although 0x0407 has the same
    // primary language.
    return nullptr;
}

// Index 0 is Sunday, matching the result of DayOfWeek.
const char16_t* const kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday",
                                 u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonths[] = {u"January", u"February", u"March", u"April", u"May", u"June",
                                   u"July", u"August", u"September", u"October", u"November", u"December"};

// Day and month names of the languages that do not use the English ones:
// full names, then the abbreviations the locale uses for "ddd" and "MMM".
struct CalendarNames {
    // Compared with PRIMARYLANGID, so this is the language without its region.
    WORD primaryLanguage;
    // Sunday comes first here and in shortDays, since DayOfWeek's result is the index.
    const char16_t* days[7];
    const char16_t* shortDays[7];
    const char16_t* months[12];
    const char16_t* shortMonths[12];
};

constexpr CalendarNames kCalendarNames[] = {
    {0x07,
     {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"},
     {u"So", u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa"},
     {u"Januar", u"Februar", u"M\u00e4rz", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September",
      u"Oktober", u"November", u"Dezember"},
     {u"Jan", u"Feb", u"M\u00e4r", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"}},
    {0x0C,
     {u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi"},
     {u"dim.", u"lun.", u"mar.", u"mer.", u"jeu.", u"ven.", u"sam."},
     {u"janvier", u"f\u00e9vrier", u"mars", u"avril", u"mai", u"juin", u"juillet", u"ao\u00fbt", u"septembre",
      u"octobre", u"novembre", u"d\u00e9cembre"},
     {u"janv.", u"f\u00e9vr.", u"mars", u"avr.", u"mai", u"juin", u"juil.", u"ao\u00fbt", u"sept.", u"oct.",
      u"nov.", u"d\u00e9c."}},
    {0x10,
     {u"domenica", u"luned\u00ec", u"marted\u00ec", u"mercoled\u00ec", u"gioved\u00ec", u"venerd\u00ec",
      u"sabato"},
     {u"dom", u"lun", u"mar", u"mer", u"gio", u"ven", u"sab"},
     {u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto", u"settembre",
      u"ottobre", u"novembre", u"dicembre"},
     {u"gen", u"feb", u"mar", u"apr", u"mag", u"giu", u"lug", u"ago", u"set", u"ott", u"nov", u"dic"}},
    {0x0A,
     {u"domingo", u"lunes", u"martes", u"mi\u00e9rcoles", u"jueves", u"viernes", u"s\u00e1bado"},
     {u"do.", u"lu.", u"ma.", u"mi.", u"ju.", u"vi.", u"s\u00e1."},
     {u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto", u"septiembre",
      u"octubre", u"noviembre", u"diciembre"},
     {u"ene.", u"feb.", u"mar.", u"abr.", u"may.", u"jun.", u"jul.", u"ago.", u"sept.", u"oct.", u"nov.",
      u"dic."}},
    {0x16,
     {u"domingo", u"segunda-feira", u"ter\u00e7a-feira", u"quarta-feira", u"quinta-feira", u"sexta-feira",
      u"s\u00e1bado"},
     {u"dom", u"seg", u"ter", u"qua", u"qui", u"sex", u"s\u00e1b"},
     {u"janeiro", u"fevereiro", u"mar\u00e7o", u"abril", u"maio", u"junho", u"julho", u"agosto", u"setembro",
      u"outubro", u"novembro", u"dezembro"},
     {u"jan", u"fev", u"mar", u"abr", u"mai", u"jun", u"jul", u"ago", u"set", u"out", u"nov", u"dez"}},
    {0x13,
     {u"zondag", u"maandag", u"dinsdag", u"woensdag", u"donderdag", u"vrijdag", u"zaterdag"},
     {u"zo", u"ma", u"di", u"wo", u"do", u"vr", u"za"},
     {u"januari", u"februari", u"maart", u"april", u"mei", u"juni", u"juli", u"augustus", u"september",
      u"oktober", u"november", u"december"},
     {u"jan", u"feb", u"mrt", u"apr", u"mei", u"jun", u"jul", u"aug", u"sep", u"okt", u"nov", u"dec"}},
    {0x11,
     {u"\u65e5\u66dc\u65e5", u"\u6708\u66dc\u65e5", u"\u706b\u66dc\u65e5", u"\u6c34\u66dc\u65e5",
      u"\u6728\u66dc\u65e5", u"\u91d1\u66dc\u65e5", u"\u571f\u66dc\u65e5"},
     {u"\u65e5", u"\u6708", u"\u706b", u"\u6c34", u"\u6728", u"\u91d1", u"\u571f"},
     {u"1\u6708", u"2\u6708", u"3\u6708", u"4\u6708", u"5\u6708", u"6\u6708", u"7\u6708", u"8\u6708",
      u"9\u6708", u"10\u6708", u"11\u6708", u"12\u6708"},
     {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"}},
    {0x04,
     {u"\u661f\u671f\u65e5", u"\u661f\u671f\u4e00", u"\u661f\u671f\u4e8c", u"\u661f\u671f\u4e09",
      u"\u661f\u671f\u56db", u"\u661f\u671f\u4e94", u"\u661f\u671f\u516d"},
     {u"\u5468\u65e5", u"\u5468\u4e00", u"\u5468\u4e8c", u"\u5468\u4e09", u"\u5468\u56db", u"\u5468\u4e94",
      u"\u5468\u516d"},
     {u"\u4e00\u6708", u"\u4e8c\u6708", u"\u4e09\u6708", u"\u56db\u6708", u"\u4e94\u6708",
      u"\u516d\u6708", u"\u4e03\u6708", u"\u516b\u6708", u"\u4e5d\u6708", u"\u5341\u6708",
      u"\u5341\u4e00\u6708", u"\u5341\u4e8c\u6708"},
     {u"1\u6708", u"2\u6708", u"3\u6708", u"4\u6708", u"5\u6708", u"6\u6708", u"7\u6708", u"8\u6708",
      u"9\u6708", u"10\u6708", u"11\u6708", u"12\u6708"}},
};

// Null for the languages that use the English names.
const CalendarNames* NamesOf(LCID id) {
    // PRIMARYLANGID keeps the low ten bits: 0x0416 and 0x0816 both become 0x16 and share the
    // Portuguese names.
    for (const CalendarNames& names : kCalendarNames)
        if (names.primaryLanguage == PRIMARYLANGID(id)) return &names;
    return nullptr;
}

// Returns the length including the terminating null, or 0 on failure. The text "8:05" needs 5:
// capacity 0 returns 5, capacity 4 fails and writes nothing, capacity 5 copies it.
int Answer(const std::u16string& text, LPWSTR buffer, int capacity) {
    const int needed = static_cast<int>(text.size()) + 1;
    // A size query, answered before the buffer is looked at, so the buffer may be null here.
    if (capacity == 0) return needed;
    if (!buffer || capacity < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
    buffer[text.size()] = 0;
    return needed;
}

// Returns the 0 that the Win32 calls above it report as failure, so callers can set the error and
// leave in one statement.
int Fail() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Pads with zeros on the left but never cuts: Number(5, 2) is "05" and Number(12, 1) is "12".
std::u16string Number(int value, int width) {
    std::u16string digits = platform::FromUtf8(std::to_string(value));
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
    return digits;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// FormatDate indexes the month tables with wMonth - 1, so a date must pass this check first.
// wDayOfWeek is not looked at.
bool ValidDate(const SYSTEMTIME& t) {
    static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wYear < 1601 || t.wYear > 30827) return false;
    // February gets its 29th day in leap years only: 29 February is accepted for 2024 and refused
    // for 2023 and 1900.
    const int days = kDaysIn[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1 : 0);
    return t.wDay <= days;
}

bool ValidTime(const SYSTEMTIME& t) {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Gregorian weekday, 0 for Sunday. For 1 January 2024 y becomes 2023, and 2023 + 505 - 20 + 5 + 0
// + 1 = 2514, which leaves 1, a Monday.
int DayOfWeek(int y, int m, int d) {
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day affects only the dates
    // after it.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// One piece of a formatted picture: a literal or a field; fields dropped by a
// flag take the literal just before them with them.
struct Piece {
    bool field;
    // The picture letter of a field, 0 for a literal.
    char letter;
    // For a field this is the run of letters itself; its length selects the form, as in "d"
    // against "dddd".
    std::u16string text;
};

// Splits a picture into literals and runs of one picture letter.
std::vector<Piece> Tokenise(const WCHAR* format, const char* letters) {
    std::vector<Piece> pieces;
    // Neighbouring literal characters, quoted or not, are merged into one piece. FormatTime relies
    // on this when it removes a whole separator by dropping a single piece.
    auto literal = [&](char16_t c) {
        if (pieces.empty() || pieces.back().field) pieces.push_back({false, 0, {}});
        pieces.back().text.push_back(c);
    };
    for (const WCHAR* p = format; *p;) {
        // Outside quotes, a doubled quote stands for one quote character and opens no quoted text.
        if (*p == u'\'' && p[1] == u'\'') {
            literal(u'\'');
            p += 2;
            continue;
        }
        if (*p == u'\'') {
            ++p;
            // Quoted text is literal even where it contains picture letters: "d' de 'MMMM" gives
            // the field d, the literal " de " and the field MMMM. A quote left open runs to the
            // end of the picture.
            while (*p) {
                if (*p == u'\'') {
                    // A doubled quote inside quoted text is one quote character and does not end
                    // it: 'o''clock' yields o'clock.
                    if (p[1] == u'\'') { literal(u'\''); p += 2; continue; }
                    ++p;
                    break;
                }
                literal(*p++);
            }
            continue;
        }
        // The range test has to come before the cast, which would otherwise cut a character such
        // as U+0164 down to 0x64, the letter d.
        const bool isLetter = *p < 0x80 && std::char_traits<char>::find(letters, std::char_traits<char>::length(letters), static_cast<char>(*p));
        if (!isLetter) {
            literal(*p++);
            continue;
        }
        const WCHAR c = *p;
        size_t run = 0;
        // Stops at the terminator as well, since c is never 0 here.
        while (*p == c) { ++p; ++run; }
        pieces.push_back({true, static_cast<char>(c), std::u16string(run, c)});
    }
    return pieces;
}

// Needs a date that passed ValidDate; names is null for languages that use the English tables.
std::u16string FormatDate(const SYSTEMTIME& t, const WCHAR* format, const CalendarNames* names) {
    std::u16string out;
    for (const Piece& piece : Tokenise(format, "dMyg")) {
        if (!piece.field) { out += piece.text; continue; }
        const size_t n = piece.text.size();
        switch (piece.letter) {
        case 'd':
            if (n <= 2) out += Number(t.wDay, static_cast<int>(n));
            else {
                // Worked out from the date, so a stale wDayOfWeek in the caller's structure does
                // no harm.
                const int weekday = DayOfWeek(t.wYear, t.wMonth, t.wDay);
                if (names) out += n == 3 ? names->shortDays[weekday] : names->days[weekday];
                else out += n == 3 ? std::u16string(kDays[weekday]).substr(0, 3) : kDays[weekday];
            }
            break;
        case 'M':
            if (n <= 2) out += Number(t.wMonth, static_cast<int>(n));
            else {
                const int month = t.wMonth - 1;
                if (names) out += n == 3 ? names->shortMonths[month] : names->months[month];
                else out += n == 3 ? std::u16string(kMonths[month]).substr(0, 3) : kMonths[month];
            }
            break;
        case 'y':
            // The year 2005 gives "5" for y and "05" for yy; three or more letters give "2005".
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
    // Hours are never dropped. Forcing the 24-hour clock removes the AM/PM marker too, as it would
    // say nothing new.
    auto dropped = [&](char letter) {
        if (letter == 's') return (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) != 0;
        if (letter == 'm') return (flags & TIME_NOMINUTESORSECONDS) != 0;
        if (letter == 't') return (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) != 0;
        return false;
    };
    // A dropped field takes the separator before it along, or the one after
    // it when it opens the picture ("tt hh:mm" without marker is "hh:mm").
    std::vector<Piece> kept;
    // Set when a dropped field opens the picture, so there is no separator before it to remove.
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
        // With TIME_NOSECONDS, "h:mm:ss tt" loses ss and the colon before it, while the blank
        // after it stays, giving "h:mm tt".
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
            // The flag makes h count like H, so 15:04 shows as 15 instead of 3. Without it, hours
            // 0 and 12 both leave remainder 0 and show as 12.
            if (flags & TIME_FORCE24HOURFORMAT) h = t.wHour;
            else if (h == 0) h = 12;
            // Longer runs count as two letters, so "hhh" still gives two digits.
            out += Number(h, n >= 2 ? 2 : 1);
            break;
        }
        case 'H': out += Number(t.wHour, n >= 2 ? 2 : 1); break;
        case 'm': out += Number(t.wMinute, n >= 2 ? 2 : 1); break;
        case 's': out += Number(t.wSecond, n >= 2 ? 2 : 1); break;
        case 't': {
            // The marker is AM or PM in every locale; a single t keeps just the first letter.
            const std::u16string marker = t.wHour < 12 ? u"AM" : u"PM";
            out += n == 1 ? marker.substr(0, 1) : marker;
            break;
        }
        }
    }
    return out;
}

// A null time means the current local time. The caller's structure is copied and left unchanged.
SYSTEMTIME TimeOrNow(const SYSTEMTIME* time) {
    SYSTEMTIME t{};
    if (time) t = *time;
    else GetLocalTime(&t);
    return t;
}

}  // namespace

LCID GetUserDefaultLCID() { return g_userLocale.load(); }
LCID GetSystemDefaultLCID() { return g_systemLocale.load(); }
// The stored id fits in 16 bits, because the setters take it from a table row, so the cast loses
// nothing.
LANGID GetUserDefaultLangID() { return static_cast<LANGID>(g_userLocale.load()); }
LANGID GetSystemDefaultLangID() { return static_cast<LANGID>(g_systemLocale.load()); }

// Negative capacities are refused here because Answer handles only zero and positive ones.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int capacity) {
    const LocaleInfo* l = Find(locale);
    if (!l || capacity < 0) return Fail();
    // The override flag is masked off first; the values come from the table either way.
    switch (type & ~LOCALE_NOUSEROVERRIDE) {
    case LOCALE_ILANGUAGE: {
        WCHAR hex[8];
        // Four lower-case hex digits with leading zeros, such as "0c0a" for Spanish.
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
    // The short and long date flags choose one of the locale's own pictures, so combining either
    // with a caller's picture is an error.
    if (!l || capacity < 0 || (format && (flags & (DATE_SHORTDATE | DATE_LONGDATE)))) return Fail();
    const SYSTEMTIME t = TimeOrNow(time);
    if (!ValidDate(t)) return Fail();
    // Without flags the short picture is used; if both flags are set, the long one wins.
    if (!format) format = (flags & DATE_LONGDATE) ? l->longDate : l->shortDate;
    // Names are looked up by the row's id, not the argument, which may be a default id that
    // carries no language.
    return Answer(FormatDate(t, format, NamesOf(l->id)), buffer, capacity);
}

// Unlike the date call, flags may be combined with a caller's picture, since they only drop fields
// or change the hour. The date part of the time is not checked.
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                   LPWSTR buffer, int capacity) {
    const LocaleInfo* l = Find(locale);
    if (!l || capacity < 0) return Fail();
    const SYSTEMTIME t = TimeOrNow(time);
    if (!ValidTime(t)) return Fail();
    return Answer(FormatTime(t, flags, format ? format : l->timeFormat), buffer, capacity);
}

namespace platform {

// Returns false and keeps the current locale when the id has no row.
bool SetUserLocale(LCID locale) {
    const LocaleInfo* l = Find(locale);
    if (!l) return false;
    // Stores the resolved id rather than the argument. Storing LOCALE_USER_DEFAULT itself would
    // leave Find searching for an id that no row has.
    g_userLocale = l->id;
    return true;
}

// Default ids resolve here too, so passing LOCALE_USER_DEFAULT copies the current user locale into
// the system one.
bool SetSystemLocale(LCID locale) {
    const LocaleInfo* l = Find(locale);
    if (!l) return false;
    g_systemLocale = l->id;
    return true;
}

}  // namespace platform
