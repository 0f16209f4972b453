/*
 * Checks how dates, times and locale facts are written out for a range of locales. Date and Time
 * wrap the two formatting calls and turn the result into a string, so a test can compare a whole
 * text in one line. The tests change the process-wide user and system locale, or the clock, and
 * the results of the default locale identifiers follow. The fixture puts both locales back after
 * each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/wstring.h"

namespace {

// The two locales outlive a test, so each one ends by setting them back to 0x0409, the value the
// other tests expect to start from.
class Locale : public ::testing::Test {
protected:
    void TearDown() override {
        platform::SetUserLocale(0x0409);
        platform::SetSystemLocale(0x0409);
    }
};

// A return of 0 becomes "<fail>", so a refused call shows up in the comparison and is not mistaken
// for an empty text.
std::u16string Date(LCID lcid, DWORD flags, const SYSTEMTIME& t, const WCHAR* format = nullptr) {
    WCHAR buf[64] = u"?";
    const int n = GetDateFormatW(lcid, flags, &t, format, buf, 64);
    return n ? std::u16string(buf) : u"<fail>";
}

std::u16string Time(LCID lcid, DWORD flags, const SYSTEMTIME& t, const WCHAR* format = nullptr) {
    WCHAR buf[64] = u"?";
    const int n = GetTimeFormatW(lcid, flags, &t, format, buf, 64);
    return n ? std::u16string(buf) : u"<fail>";
}

TEST_F(Locale, ShortDatesAndTimesOfTheUserLocale) {
    // The third field, the day of the week, is left at 0, yet the long date below must say
    // Saturday. The name therefore has to be worked out from the date and not taken from the
    // field.
    const SYSTEMTIME t{2026, 3, 0, 7, 14, 5, 9, 0};
    EXPECT_EQ(Date(LOCALE_USER_DEFAULT, DATE_SHORTDATE, t), u"3/7/2026");
    EXPECT_EQ(Time(LOCALE_USER_DEFAULT, 0, t), u"2:05:09 PM");
    EXPECT_EQ(Time(LOCALE_USER_DEFAULT, TIME_NOSECONDS, t), u"2:05 PM");
    EXPECT_EQ(Time(LOCALE_USER_DEFAULT, TIME_NOSECONDS | TIME_NOTIMEMARKER, t), u"2:05");
    EXPECT_EQ(Time(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, t), u"14:05:09");
    EXPECT_EQ(Date(LOCALE_USER_DEFAULT, DATE_LONGDATE, t), u"Saturday, March 07, 2026");

    ASSERT_TRUE(platform::SetUserLocale(0x0407));
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
    EXPECT_EQ(Date(LOCALE_USER_DEFAULT, DATE_SHORTDATE, t), u"07.03.2026");
    EXPECT_EQ(Time(LOCALE_USER_DEFAULT, TIME_NOSECONDS, t), u"14:05");
    // A marker that opens the picture takes its separator along.
    EXPECT_EQ(Time(0x0404, TIME_NOTIMEMARKER | TIME_NOSECONDS, t), u"02:05");
    // No flags and no picture give the short date of the locale.
    EXPECT_EQ(Date(0x0411, 0, t), u"2026/03/07");
    // An unknown locale is refused and the one set before stays in force.
    EXPECT_FALSE(platform::SetUserLocale(0x7777));
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
}

TEST_F(Locale, PicturesQuotesAndMidnight) {
    const SYSTEMTIME t{2009, 12, 0, 31, 0, 7, 0, 0};
    // Two quotes outside a quoted run give one literal quote, and a single y gives the year
    // without a leading zero, so ''y'' turns 2009 into '9'.
    EXPECT_EQ(Date(0x0409, 0, t, u"ddd d MMM yy 'of' ''y''"), u"Thu 31 Dec 09 of '9'");
    // Hour 0 is 12 on the 12-hour clock of hh but 0 on the 24-hour clock of H. A single t keeps
    // just the first letter of the marker.
    EXPECT_EQ(Time(0x0409, 0, t, u"hh:mm t"), u"12:07 A");
    EXPECT_EQ(Time(0x0409, 0, t, u"H'h'mm"), u"0h07");
}

TEST_F(Locale, DayAndMonthNamesAreTheLocalesOwn) {
    const SYSTEMTIME t{2026, 3, 0, 7, 9, 0, 0, 0};   // a Saturday
    struct Case {
        LCID lcid;
        const WCHAR* picture;
        std::u16string text;
    } cases[] = {
        {0x0409, u"dddd ddd MMMM MMM", u"Saturday Sat March Mar"},
        {0x0809, u"dddd d MMMM", u"Saturday 7 March"},
        {0x0407, u"dddd ddd MMMM MMM", u"Samstag Sa M\u00e4rz M\u00e4r"},
        {0x040C, u"dddd d MMMM", u"samedi 7 mars"},
        {0x0C0A, u"dddd, d' de 'MMMM", u"s\u00e1bado, 7 de marzo"},
        {0x0410, u"ddd d MMM", u"sab 7 mar"},
        {0x0413, u"dddd d MMMM", u"zaterdag 7 maart"},
        {0x0411, u"MMMM dddd", u"3\u6708 \u571f\u66dc\u65e5"},
    };
    // Prints the locale in hex on a mismatch, which tells the failing row.
    for (const Case& c : cases) EXPECT_EQ(Date(c.lcid, 0, t, c.picture), c.text) << std::hex << c.lcid;
    // The long date of the locale uses them.
    EXPECT_EQ(Date(0x0407, DATE_LONGDATE, t), u"Samstag, 7. M\u00e4rz 2026");
    ASSERT_TRUE(platform::SetUserLocale(0x040C));
    EXPECT_EQ(Date(LOCALE_USER_DEFAULT, DATE_LONGDATE, t), u"samedi 7 mars 2026");
}

TEST_F(Locale, SizesAndErrors) {
    const SYSTEMTIME t{2026, 2, 0, 29, 0, 0, 0, 0};
    WCHAR buf[4];
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &t, nullptr, buf, 4), 0);   // no Feb 29 in 2026
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const SYSTEMTIME ok{2024, 2, 0, 29, 0, 0, 0, 0};
    // A buffer size of 0 asks for the length needed: "2/29/2024" has 9 characters and the
    // terminator makes 10. The buffer of 4 on the next call is therefore too small.
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &ok, nullptr, nullptr, 0), 10);
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &ok, nullptr, buf, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoW(0x7777, LOCALE_SSHORTDATE, buf, 4), 0);

    WCHAR name[128];
    // Only the system locale changes here. The user locale must still answer with its own short
    // date, which shows that the two are kept apart.
    platform::SetSystemLocale(0x040C);
    ASSERT_GT(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, 128), 0);
    EXPECT_EQ(std::u16string(name), u"French");
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, name, 128), 0);
    EXPECT_EQ(std::u16string(name), u"M/d/yyyy");
}

TEST_F(Locale, NullTimeIsTheClocksLocalTime) {
    // The clock stands at midnight UTC and the 90 is the local offset in minutes, so a null time
    // is written as 1:30 AM.
    platform::UseManualClock(0, 1767225600000LL /* 2026-01-01 00:00 UTC */, 90);
    WCHAR buf[32];
    ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, buf, 32), 0);
    EXPECT_EQ(std::u16string(buf), u"1:30 AM");
    // The fixture restores only the locales, so the clock has to be put back here.
    platform::UseRealClock();
}

}  // namespace
