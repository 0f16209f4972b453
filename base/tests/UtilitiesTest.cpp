/*
 * Pins down exact results of the helpers for paths, sizes, rounding, checksums and file dates,
 * mostly by comparing returned text with literals. Many of the helpers fill a buffer given by the
 * caller and return a pointer, which the tests read through one null-tolerant conversion. The date
 * test changes the process-wide clock and locale, and sets them back for whatever runs next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Numbers.h"
#include "base/Paths.h"
#include "base/SizeAndDate.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/wstring.h"

namespace {

// Building a string from null is undefined, so null becomes a visible marker; this also keeps a
// null result distinct from an empty one.
std::u16string S(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

TEST(Paths, FileNameExtensionAndTitle) {
    EXPECT_EQ(S(GetFileName(u"\\A\\b.jpg")), u"b.jpg");
    EXPECT_EQ(S(GetFileName(u"b.jpg")), u"b.jpg");
    EXPECT_EQ(S(GetFileExtension(u"\\A\\b.tar.gz")), u"gz");
    // A dot in a folder name doesn't count, nor does one that begins the file name; both give
    // null. A trailing dot gives an empty extension instead.
    EXPECT_EQ(GetFileExtension(u"\\A.B\\name"), nullptr);
    EXPECT_EQ(GetFileExtension(u"\\A\\.profile"), nullptr);
    EXPECT_EQ(S(GetFileExtension(u"\\A\\.x.y")), u"y");
    EXPECT_EQ(S(GetFileExtension(u"name.")), u"");
    WCHAR title[MAX_PATH];
    EXPECT_EQ(S(GetFileTitle(title, u"\\A.B\\photo.jpg")), u"photo");
    EXPECT_EQ(S(GetFileTitle(title, u"\\A.B\\photo")), u"photo");
    EXPECT_EQ(S(GetFileTitle(title, u".profile")), u".profile");
}

TEST(Paths, RemoveAppendAndCombine) {
    struct { const WCHAR* in; const WCHAR* out; } removeCases[] = {
        {u"\\Folder\\", u"\\"}, {u"\\Folder", u"\\"}, {u"\\A\\b.jpg", u"\\A"},
        {u"\\A\\B\\", u"\\A"}, {u"name", u"name"},
    };
    for (auto& c : removeCases) {
        WCHAR buf[MAX_PATH];
        wcscpy(buf, c.in);
        EXPECT_EQ(S(RemoveFileName(buf)), c.out) << platform::ToUtf8(c.in);
    }
    WCHAR buf[MAX_PATH] = u"";
    // The result points at the new terminator, so a caller can go on writing there.
    EXPECT_EQ(AppendBackslash(buf), buf + 1);
    EXPECT_EQ(S(buf), u"\\");
    wcscpy(buf, u"\\A");
    AppendBackslash(buf);
    AppendBackslash(buf);
    EXPECT_EQ(S(buf), u"\\A\\");

    EXPECT_EQ(S(CombinePath(buf, u"\\A", u"b")), u"\\A\\b");
    EXPECT_EQ(S(CombinePath(buf, u"\\A\\", u"\\b")), u"\\A\\b");
    EXPECT_EQ(S(CombinePath(buf, nullptr, u"b")), u"b");
    EXPECT_EQ(S(CombinePath(buf, u"\\A", nullptr)), u"\\A\\");
    wcscpy(buf, u"\\Folder");
    // The output buffer may also be the folder argument.
    EXPECT_EQ(S(CombinePath(buf, buf, u"x.jpg")), u"\\Folder\\x.jpg");
    // An over-long result is cut at the buffer's size, never past it.
    std::u16string longName(400, u'n');
    CombinePath(buf, u"\\A", longName.c_str());
    // The full result would be 403 characters; the length of MAX_PATH - 1 shows that the
    // terminator still fits.
    EXPECT_EQ(wcslen(buf), static_cast<size_t>(MAX_PATH - 1));
}

TEST(Paths, PathsAndAddresses) {
    EXPECT_EQ(S(GetPathOrUrlFileName(u"HTTPS://host/a/b.jpg")), u"b.jpg");
    // After a web scheme, matched in either case, a backslash is an ordinary character and the
    // name starts after the last slash.
    EXPECT_EQ(S(GetPathOrUrlFileName(u"http://host/a\\b")), u"a\\b");
    EXPECT_EQ(S(GetPathOrUrlFileName(u"\\a/b\\c")), u"c");
    EXPECT_EQ(GetPathOrUrlFileName(u"name"), nullptr);
    EXPECT_EQ(GetPathOrUrlFileName(u""), nullptr);
    EXPECT_EQ(GetPathOrUrlFileName(nullptr), nullptr);

    WCHAR buf[MAX_PATH];
    // The folder's kind picks the separator. A name starting with that separator replaces the
    // folder, unlike in CombinePath, which joins the two.
    struct { const WCHAR* folder; const WCHAR* name; const WCHAR* out; } cases[] = {
        {u"http://host/dir/", u"a.jpg", u"http://host/dir/a.jpg"},
        {u"http://host/dir", u"a.jpg", u"http://host/dir/a.jpg"},
        {u"http://host/dir", u"/a.jpg", u"/a.jpg"},
        {u"\\Dir", u"a.jpg", u"\\Dir\\a.jpg"},
        {u"\\Dir\\", u"a.jpg", u"\\Dir\\a.jpg"},
        {u"\\Dir", u"\\a.jpg", u"\\a.jpg"},
        {u"", u"a.jpg", u"a.jpg"},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(CombinePathOrUrl(buf, c.folder, c.name)), c.out) << platform::ToUtf8(c.folder);
}

TEST(Numbers, FileSizes) {
    // A value moves up a unit when it exceeds 1024, so 1024 stays in bytes, and about three digits
    // are kept: 150.5k is cut to 150k. The unit says what the value counts: 150000 in k is
    // 146.48M, shown as 146M.
    struct { DWORD value; int unit; const WCHAR* text; } cases[] = {
        {0, 0, u"0b"}, {1024, 0, u"1024b"}, {1025, 0, u"1.00k"}, {1536, 0, u"1.50k"},
        {1048576, 0, u"1024k"}, {2404352, 0, u"2.29M"}, {150000, 1, u"146M"},
        {15 * 1024 + 512, 0, u"15.5k"}, {150 * 1024 + 512, 0, u"150k"},
        {0xFFFFFFFFu, 2, u"4095G"}, {5, 3, u"5G"},
    };
    for (auto& c : cases) {
        WCHAR buf[16];
        const int n = FormatFileSize(buf, c.value, c.unit);
        EXPECT_EQ(S(buf), c.text) << c.value;
        EXPECT_EQ(n, static_cast<int>(wcslen(c.text)));
    }
}

TEST(Numbers, RoundingHalvesAwayFromZero) {
    EXPECT_EQ(RoundToInt(2.5), 3);
    // Adding 0.5 and rounding down would give -2 here, so negative values need their own handling.
    EXPECT_EQ(RoundToInt(-2.5), -3);
    EXPECT_EQ(RoundToInt(2.49), 2);
    EXPECT_EQ(RoundToInt(-2.49), -2);
    EXPECT_EQ(RoundToInt(0.0), 0);
}

TEST(Numbers, Crc32) {
    // This is the standard check value of CRC-32.
    EXPECT_EQ(Crc32("123456789", 9, 0), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0, 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 5, 0), 0u);
    // Continuing from a previous value equals one pass, whatever the split
    // against the eight-byte rounds.
    std::vector<BYTE> data(1000);
    // The shifted term makes successive 256-byte blocks differ; i * 7 alone would repeat.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + (i >> 3));
    // A bit-by-bit reference: it starts from all ones and is inverted at the end, as the finished
    // values of Crc32 are.
    UINT32 bitwise = 0xFFFFFFFFu;
    for (BYTE b : data) {
        bitwise ^= b;
        for (int k = 0; k < 8; ++k) bitwise = (bitwise & 1) ? (bitwise >> 1) ^ 0xEDB88320u : bitwise >> 1;
    }
    bitwise = ~bitwise;
    EXPECT_EQ(Crc32(data.data(), data.size(), 0), bitwise);
    for (size_t split : {1u, 7u, 8u, 13u, 999u})
        EXPECT_EQ(Crc32(data.data() + split, data.size() - split, Crc32(data.data(), split, 0)), bitwise);
}

}  // namespace

namespace {

TEST(SizeAndDate, FileDatesInTheUserLocale) {
    // The third field, the weekday, is ignored by the conversion, so 0 is fine although this is a
    // Saturday.
    SYSTEMTIME st{2026, 3, 0, 7, 23, 45, 30, 0};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    platform::UseManualClock(0, 1767225600000LL, 60);   // local = UTC + 1 h
    WCHAR buf[32];
    EXPECT_EQ(S(FormatFileDate(&ft, buf, FALSE)), u"3/7/2026");
    // TRUE converts to local time: 23:45 UTC plus one hour is 00:45 the next day.
    EXPECT_EQ(S(FormatFileDate(&ft, buf, TRUE)), u"3/8/2026");
    EXPECT_EQ(S(FormatFileDateTime(&ft, buf, FALSE)), u"3/7/2026 11:45 PM");
    EXPECT_EQ(S(FormatFileDateTime(&ft, buf, TRUE)), u"3/8/2026 12:45 AM");
    platform::SetUserLocale(0x0407);
    EXPECT_EQ(S(FormatFileDateTime(&ft, buf, FALSE)), u"07.03.2026 23:45");
    platform::SetUserLocale(0x0409);

    // A zero time counts as no date and gives empty text rather than a day in 1601.
    const FILETIME zero{0, 0};
    EXPECT_EQ(S(FormatFileDateTime(&zero, buf, FALSE)), u"");
    // Times past the last convertible year give empty texts.
    const FILETIME huge{0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(S(FormatFileDate(&huge, buf, FALSE)), u"");
    platform::UseRealClock();
}

}  // namespace
