/*
 * Pins down the 16-bit string layer: printf-style formatting, bounded output, copying and
 * searching, number parsing and UTF-8 conversion. Formatting is reached through Fmt, which returns
 * a string from platform::FormatV, and through the buffer functions, which differ in how they
 * report a full buffer and whether they terminate it. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/wstring.h"

namespace {

// The arguments go through an ellipsis unchecked, so each must have the very type its format
// letter reads.
std::u16string Fmt(const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::u16string s = platform::FormatV(format, ap);
    va_end(ap);
    return s;
}

TEST(WideString, FormatsTheDeviceLetters) {
    EXPECT_EQ(Fmt(u"%s=%d", u"n", -42), u"n=-42");
    EXPECT_EQ(Fmt(u"%u %x %X", 4000000000u, 0xBEEFu, 0xBEEFu), u"4000000000 beef BEEF");
    EXPECT_EQ(Fmt(u"%04x.mui", 0x409), u"0409.mui");
    EXPECT_EQ(Fmt(u"%.1f MB", 2.25), u"2.2 MB");   // round half to even of the binary value
    EXPECT_EQ(Fmt(u"%.1f", 1.96), u"2.0");
    // The star takes its width from the arguments, ahead of the value.
    EXPECT_EQ(Fmt(u"%0*d", 5, 42), u"00042");
    EXPECT_EQ(Fmt(u"[%5s|%-5s]", u"ab", u"cd"), u"[   ab|cd   ]");
    EXPECT_EQ(Fmt(u"%S and %hs", "narrow", "also"), u"narrow and also");
    EXPECT_EQ(Fmt(u"%c%C", u'\x00e9', 'x'), u"\x00e9x");
    EXPECT_EQ(Fmt(u"%ld %lu", static_cast<LONG>(-7), static_cast<ULONG>(7)), u"-7 7");
    // Both values need more than 32 bits, so reading the wrong argument size would show.
    EXPECT_EQ(Fmt(u"%I64d %lld", static_cast<INT64>(-5000000000LL), 6000000000LL), u"-5000000000 6000000000");
    EXPECT_EQ(Fmt(u"%.3s", u"abcdef"), u"abc");
    EXPECT_EQ(Fmt(u"100%%"), u"100%");
    EXPECT_EQ(Fmt(u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)");
    EXPECT_EQ(Fmt(u"%i", 0), u"0");
}

TEST(WideString, BoundedFormattingReportsTruncation) {
    WCHAR buf[6];
    EXPECT_EQ(swprintf(buf, 6, u"%d", 12345), 5);
    EXPECT_EQ(std::u16string(buf), u"12345");
    // Six digits and a terminator need seven units: the call answers -1 but keeps five digits and
    // terminates them.
    EXPECT_EQ(swprintf(buf, 6, u"%d", 123456), -1);
    EXPECT_EQ(std::u16string(buf), u"12345");

    // The fourth unit lies beyond the count of 3 passed below and shows whether anything is
    // written past it.
    WCHAR raw[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(_snwprintf(raw, 3, u"abc"), 3);      // fills exactly: no terminator
    EXPECT_EQ(raw[3], u'x');
    EXPECT_EQ(_snwprintf(raw, 3, u"abcd"), -1);
    EXPECT_EQ(raw[3], u'x');

    WCHAR big[2000];
    std::u16string longText(1500, u'a');
    // wsprintfW takes no buffer size and stops at 1024 characters, so a buffer needs 1025 units.
    EXPECT_EQ(wsprintfW(big, u"%s", longText.c_str()), 1024);
    EXPECT_EQ(wcslen(big), 1024u);
}

// Widths and precisions from a hostile format (a language module's text):
// digits that overflow an int, and paddings far larger than any buffer.
TEST(WideString, HugeWidthsArePaddedOnlyAsFarAsTheBufferHolds) {
    WCHAR small[8];
    EXPECT_EQ(swprintf(small, 8, u"%9999999999d", 5), -1);
    EXPECT_EQ(std::u16string(small), u"       ");
    EXPECT_EQ(swprintf(small, 8, u"%.99999999999d|", 5), -1);
    // A precision pads a number with zeros, where a width pads with spaces.
    EXPECT_EQ(std::u16string(small), u"0000000");
    EXPECT_EQ(swprintf(small, 8, u"%499999999C", 'x'), -1);
    EXPECT_EQ(_snwprintf(small, 8, u"%-499999999s", u"ab"), -1);
    // Compared by length, because a full _snwprintf leaves no terminator.
    EXPECT_EQ(std::u16string(small, 3), u"ab ");
    // A negative star width means left alignment, so the letter comes before the padding.
    EXPECT_EQ(swprintf(small, 8, u"%*s", INT_MIN, u"a"), -1);     // |INT_MIN| does not overflow
    EXPECT_EQ(small[0], u'a');
    WCHAR page[1025];
    EXPECT_EQ(wsprintfW(page, u"%499999999c|", u'z'), 1024);
    EXPECT_EQ(page[1024], 0);
    // Measuring with no buffer counts the capped width.
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%99999999d", 1), 65536);
    // Widths beyond the number buffer are still printed in full.
    EXPECT_EQ(swprintf(page, 1025, u"%600d", 7), 600);
    EXPECT_EQ(page[599], u'7');
}

TEST(WideString, CopyCompareAndSearch) {
    WCHAR buf[8];
    // The count includes the terminator: 8 units hold seven letters.
    lstrcpynW(buf, u"abcdefghij", 8);
    EXPECT_EQ(std::u16string(buf), u"abcdefg");
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(_wcsicmp(u"Software\\ZUVEX", u"software\\zuvex"), 0);
    // By raw code 'B' (0x42) sorts before 'a' (0x61); folding case first reverses that.
    EXPECT_LT(_wcsicmp(u"a", u"B"), 0);
    EXPECT_EQ(_wcsicmp(u"\x00c4rger", u"\x00e4RGER"), 0);   // Ä/ä
    EXPECT_EQ(_wcsicmp(u"\x0416", u"\x0436"), 0);           // Cyrillic Zhe
    EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcy", 3), 0);
    EXPECT_EQ(wcsrchr(u"a\\b\\c", u'\\') - u"a\\b\\c", 3);
    const WCHAR* hay = u"x.jpeg.jpg";
    // The search must get past ".jpeg" at index 1, which shares its first three characters.
    EXPECT_EQ(wcsstr(hay, u".jpg") - hay, 6);
    EXPECT_EQ(wcschr(hay, u'\0'), hay + wcslen(hay));
}

TEST(WideString, NumberParsing) {
    EXPECT_EQ(_wtoi(u"  -123abc"), -123);
    WCHAR* end = nullptr;
    const WCHAR* hex = u"0x1Fg";
    EXPECT_EQ(wcstoul(hex, &end, 16), 0x1Fu);
    EXPECT_EQ(end, hex + 4);
    const WCHAR* none = u"zz";
    EXPECT_EQ(wcstol(none, &end, 10), 0);
    // Without digits the end pointer stays at the start, which tells a failure from a parsed 0.
    EXPECT_EQ(end, none);
    EXPECT_EQ(wcstol(u"99999999999", nullptr, 10), INT32_MAX);   // long is 32 bits here
    EXPECT_DOUBLE_EQ(_wtof(u"3.25"), 3.25);
    WCHAR num[24];
    EXPECT_EQ(std::u16string(_itow(-255, num, 10)), u"-255");
    EXPECT_EQ(std::u16string(_itow(255, num, 16)), u"ff");
}

TEST(WideString, Utf8RoundTrip) {
    const std::u16string text = u"Bild \x00fc\x20ac \xD83D\xDE00";  // ü € and an emoji
    std::string utf8 = platform::ToUtf8(text);
    EXPECT_EQ(utf8, "Bild \xC3\xBC\xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(platform::FromUtf8(utf8), text);
    // Broken input becomes replacement characters, never lost bytes beyond the fault.
    EXPECT_EQ(platform::FromUtf8("a\xC3" "b"), u"a\xFFFD" "b");
    // A lone surrogate becomes U+FFFD, three bytes in UTF-8, and the x after it survives.
    EXPECT_EQ(platform::ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");

    WCHAR wide[16];
    int n = MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, wide, 16);
    EXPECT_EQ(n, 3);   // two characters and the terminator
    EXPECT_EQ(std::u16string(wide), u"h\x00e9");
    char narrow[3];
    // One byte for h, two for é and one for the terminator make four, so three are too few.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\x00e9", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
