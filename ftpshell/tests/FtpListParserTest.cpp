/*
 * Feeds single lines of server directory listings to ParseListLine and compares the entry it fills
 * with expected names, kinds, sizes and times. The tables hold the cases, and Check runs one row
 * at a time. Unix lines with a time of day carry no year, so their result depends on the current
 * date, and a ClockAt must be alive before such a row is checked. The last two tests call the year
 * guess, the month lookup and the date conversion directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "ftpshell/FtpListParser.h"
#include "platform/clock.h"

namespace {

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;

// Holds the clock at noon of the given day and returns to the real one on destruction, so a fixed
// date can't leak into another test. The clock is set in milliseconds: 1970-01-01 gives 43200000.
struct ClockAt {
    explicit ClockAt(int year, int month, int day) {
        platform::UseManualClock(0, DateToSeconds(year, month, day) * 1000 + 12 * kHour * 1000);
    }
    ~ClockAt() { platform::UseRealClock(); }
};

struct Line {
    const char* text;
    bool accepted;
    const char* name;
    bool folder;
    uint64_t size;
    int64_t time;
};

// A wrong result code ends only this call, before the entry's fields are read, and the caller's
// loop goes on with the next row. The name is compared through its length, without relying on a
// terminator.
void Check(const Line& c) {
    ListEntry e;
    const std::string line = c.text;
    const int r = ParseListLine(&e, line.data(), line.size());
    ASSERT_EQ(r, c.accepted ? 1 : 0) << c.text;
    if (!c.accepted) return;
    EXPECT_EQ(std::string(e.name, e.nameLength), c.name) << c.text;
    EXPECT_EQ(e.folder, c.folder) << c.text;
    EXPECT_EQ(e.size, c.size) << c.text;
    EXPECT_EQ(e.time, c.time) << c.text;
}

TEST(FtpListParser, LayoutsOfEveryKind) {
    // With this date Dec 17 must fall in 2025, since 17 December 2026 would be half a year ahead,
    // while Jun 14, one day back, stays in 2026.
    ClockAt now(2026, 6, 15);
    // In the DOS rows 12:05AM is five minutes past midnight, 12:30PM stays at twelve hours, and
    // the two-digit years 00 and 03 mean 2000 and 2003. An EPLF name starts after the tab, and
    // without a tab the line is refused. VMS names lose the version after the semicolon, and .DIR
    // where it marks a folder; their size is reported as 0.
    const Line lines[] = {
        // Unix ls -l: the time of day means a guessed year (this one, as last year's date lies too far back).
        {"-rw-r--r--   1 owner    group        1024 Jan  5 12:30 notes.txt", true, "notes.txt", false, 1024,
         DateToSeconds(2026, 1, 5) + 12 * kHour + 30 * kMinute},
        {"drwxr-xr-x   2 owner    group        4096 Mar 14  2009 docs", true, "docs", true, 4096,
         DateToSeconds(2009, 3, 14)},
        {"lrwxrwxrwx   1 owner    group          11 Feb  1  2010 link -> target", true, "link", false, 11,
         DateToSeconds(2010, 2, 1)},
        // NetPresenz without owner and group; NetWare with its three-blank name gap.
        {"drwxrwxr-x               folder        512 Apr  1  1999 a b", true, "a b", true, 512,
         DateToSeconds(1999, 4, 1)},
        {"d [R----F--] supervisor            512       Jan 16 18:53    login", true, "login", true, 512,
         DateToSeconds(2026, 1, 16) + 18 * kHour + 53 * kMinute},
        // The last number before the month is the size; two blanks keep one in the name.
        {"-rw-r--r--   1 owner  group  7  42 Jul  4  2011  spaced", true, " spaced", false, 42,
         DateToSeconds(2011, 7, 4)},
        // As the servers of the tests write them.
        {"-rw-r--r--    1 0          0                   6 Dec 17 01:57 a.txt", true, "a.txt", false, 6,
         DateToSeconds(2025, 12, 17) + 1 * kHour + 57 * kMinute},
        {"drwxr-xr-x    2 1        1            4096 Jun 14  9:05 sub", true, "sub", true, 4096,
         DateToSeconds(2026, 6, 14) + 9 * kHour + 5 * kMinute},
        // EPLF
        {"+i8388621.48594,m825718503,/,\tdocs", true, "docs", true, 0, 825718503},
        {"+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", true, "RFCEPLF", false, 10376, 839956783},
        // MultiNet/VMS
        {"CORE.DIR;1          1  8-SEP-1996 16:09 [ANONYMOUS] (RWE,RWE,,)", true, "CORE", true, 0,
         DateToSeconds(1996, 9, 8) + 16 * kHour + 9 * kMinute},
        // A line that ends right after the minutes is refused; seconds or the
        // owner after them close the time.
        {"CORE.DIR;1 1 8-SEP-1996 16:09", false, nullptr, false, 0, 0},
        {"CORE.DIR;1 1 8-SEP-1996 16:09:22.12", true, "CORE", true, 0,
         DateToSeconds(1996, 9, 8) + 16 * kHour + 9 * kMinute},
        {"CORE.DIR;1 1 8-SEP-1996 16:09 ", true, "CORE", true, 0,
         DateToSeconds(1996, 9, 8) + 16 * kHour + 9 * kMinute},
        {"00README.TXT;1      2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)", true, "00README.TXT", false, 0,
         DateToSeconds(1996, 12, 30) + 17 * kHour + 44 * kMinute},
        {"BAD.TXT;1 2 30-XYZ-1996 17:44", false, nullptr, false, 0, 0},
        // MS-DOS/IIS
        {"04-27-00  09:09PM       <DIR>          wwwroot", true, "wwwroot", true, 0,
         DateToSeconds(2000, 4, 27) + 21 * kHour + 9 * kMinute},
        {"11-18-03  12:05AM                 1803 readme.txt", true, "readme.txt", false, 1803,
         DateToSeconds(2003, 11, 18) + 5 * kMinute},
        {"07-04-1998  12:30PM              7 four digits.txt", true, "four digits.txt", false, 7,
         DateToSeconds(1998, 7, 4) + 12 * kHour + 30 * kMinute},
        {"11-18-03  12:05AM", false, nullptr, false, 0, 0},
        // Not entries
        {"total 12", false, nullptr, false, 0, 0},
        {"x", false, nullptr, false, 0, 0},
        {"+i8388621.48594,m825718503,/,docs", false, nullptr, false, 0, 0},
        {"-rw-r--r--   1 owner group 1024 Jan  5", false, nullptr, false, 0, 0},
        {"-rw-r--r--   1 owner group 1024 Jan  5 12:30", false, nullptr, false, 0, 0},
        {"-rw-r--r--   1 owner group 1024 Jan  5 12 x", false, nullptr, false, 0, 0},
    };
    for (const Line& c : lines) Check(c);
}

// 5368709120 is 5 * 2^30 and does not fit 32 bits. In 12k the digits stop at the k and give 12,
// and the long run of nines is held at UINT64_MAX instead of wrapping.
TEST(FtpListParser, NumbersCarry64BitsAndStopAtTheFirstNonDigit) {
    ClockAt now(2026, 6, 15);
    const Line lines[] = {
        {"-rw-r--r--   1 o g 5368709120 Jan  5  2010 big.iso", true, "big.iso", false, 5368709120ULL,
         DateToSeconds(2010, 1, 5)},
        {"-rw-r--r--   1 o g 12k Jan  5  2010 x", true, "x", false, 12, DateToSeconds(2010, 1, 5)},
        {"-rw-r--r--   1 o g 99999999999999999999999 Jan  5  2010 huge", true, "huge", false, UINT64_MAX,
         DateToSeconds(2010, 1, 5)},
        {"+s5368709121,m2000000000,\tlarge", true, "large", false, 5368709121ULL, 2000000000},
        {"01-02-03  01:02AM       6000000000 dos.bin", true, "dos.bin", false, 6000000000ULL,
         DateToSeconds(2003, 1, 2) + 1 * kHour + 2 * kMinute},
    };
    for (const Line& c : lines) Check(c);
}

TEST(FtpListParser, YearGuessFollowsTheClockAtEachCall) {
    {
        ClockAt now(2026, 1, 10);
        EXPECT_EQ(GuessYearSeconds(12, 20), DateToSeconds(2025, 12, 20));   // three weeks ago
        EXPECT_EQ(GuessYearSeconds(1, 9), DateToSeconds(2026, 1, 9));       // last year's lies a year back
        // 11 January begins twelve hours after the clock's noon on the tenth, yet keeps the
        // current year: a date slightly ahead is not moved back by a year.
        EXPECT_EQ(GuessYearSeconds(1, 11), DateToSeconds(2026, 1, 11));
    }
    // A later clock gives its own year and its own now, never a mix.
    ClockAt later(2030, 3, 1);
    EXPECT_EQ(GuessYearSeconds(2, 20), DateToSeconds(2030, 2, 20));
    EXPECT_EQ(GuessYearSeconds(12, 31), DateToSeconds(2029, 12, 31));
}

TEST(FtpListParser, MonthsAndDates) {
    // Month names match in either case, but the longer Sept and the shorter ja are refused with
    // -1.
    EXPECT_EQ(ParseMonth("jan", 3), 1);
    EXPECT_EQ(ParseMonth("DEC", 3), 12);
    EXPECT_EQ(ParseMonth("Sept", 4), -1);
    EXPECT_EQ(ParseMonth("ja", 2), -1);
    EXPECT_EQ(ParseMonth("foo", 3), -1);
    EXPECT_EQ(DateToSeconds(1970, 1, 1), 0);
    // 1 March 2000 is 11017 days after 1970-01-01, times 86400; the count includes 29 February, as
    // 2000 is a leap year.
    EXPECT_EQ(DateToSeconds(2000, 3, 1), 951868800);
}

}  // namespace
