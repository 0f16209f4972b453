/*
 * Checks the CSV reader from single lines up to whole files. The row tests cover splitting,
 * quoting, minimum cell counts and number cells; the table tests feed byte images in UTF-16 and
 * 8-bit form and look at header, caption and data rows. Small helpers build those images and turn
 * a parsed row into a list that can be compared. The code page is state shared by the tests, so
 * the one that changes it also sets it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/CsvRow.h"
#include "keyboard/CsvTable.h"
#include "platform/codepage.h"
#include "platform/wstring.h"

namespace {

// Parse takes a writable buffer, so the line is copied first, and the cells are copied out while
// that buffer and the row still live. Each call also checks that the index just past the last cell
// answers null.
std::vector<std::u16string> Cells(const std::u16string& line, int minimum = 0, bool* parsed = nullptr) {
    std::u16string text = line;
    CsvRow row;
    const BOOL ok = row.Parse(text.data(), minimum);
    if (parsed) *parsed = ok;
    std::vector<std::u16string> cells;
    for (int i = 0; i < row.GetCount(); ++i) cells.push_back(row.GetCell(i));
    EXPECT_EQ(row.GetCell(row.GetCount()), nullptr);
    return cells;
}

using CellList = std::vector<std::u16string>;

TEST(CsvRow, SplitsCells) {
    struct Case {
        std::u16string line;
        CellList cells;
    } cases[] = {
        {u"a,b,c", {u"a", u"b", u"c"}},
        {u"  a \t, b ,c\r", {u"a", u"b", u"c"}},
        {u"a,,b", {u"a", u"", u"b"}},
        {u"a,", {u"a", u""}},
        // Quoted cells: backslash-quote is a quote, the rest up to the comma is ignored.
        {u"\"a\\\"b\" , x", {u"a\"b", u"x"}},
        {u"\"a,b\"junk,c", {u"a,b", u"c"}},
        {u"\"\",x", {u"", u"x"}},
        {u"\",\"", {u","}},
        {u"x,\"last\" tail", {u"x", u"last"}},
        // No closing quote: the rest of the line is the cell.
        {u"\"open, cell", {u"open, cell"}},
        {u"KeyA,97,a,\u00E0,A", {u"KeyA", u"97", u"a", u"\u00E0", u"A"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Cells(c.line), c.cells) << platform::ToUtf8(c.line);
}

TEST(CsvRow, MinimumCellsAndBlankLines) {
    bool parsed = true;
    // A line of blanks alone has no cells and fails even with a minimum of 0.
    EXPECT_TRUE(Cells(u"   \t", 0, &parsed).empty());
    EXPECT_FALSE(parsed);
    // Two cells miss a minimum of three, while four pass: the minimum is no upper limit.
    Cells(u"a,b", 3, &parsed);
    EXPECT_FALSE(parsed);
    Cells(u"a,b,c,d", 3, &parsed);
    EXPECT_TRUE(parsed);
    Cells(u"a", 0, &parsed);
    EXPECT_TRUE(parsed);
    CsvRow row;
    EXPECT_FALSE(row.Parse(nullptr, 0));
}

// Answers of -1 cover text, empty cells and negative numbers alike. Leading zeros are accepted in
// "007" but not in "00", digits before other text count, and a number too large for an int stops
// at 2147483647.
TEST(CsvRow, GetInt) {
    struct Case {
        std::u16string cell;
        int value;
    } cases[] = {
        {u"007", 7}, {u"0", 0}, {u"-3", -1}, {u"abc", -1}, {u"", -1}, {u"13", 13},
        {u"00", -1}, {u"12ab", 12}, {u"99999999999999", 2147483647},
    };
    for (const Case& c : cases) {
        std::u16string text = u"x," + c.cell;
        CsvRow row;
        ASSERT_TRUE(row.Parse(text.data(), 0));
        EXPECT_EQ(row.GetInt(1), c.value) << platform::ToUtf8(c.cell);
    }
    std::u16string text = u"x";
    CsvRow row;
    ASSERT_TRUE(row.Parse(text.data(), 0));
    // An index past the end or below zero answers -1, like a cell without a number.
    EXPECT_EQ(row.GetInt(1), -1);
    EXPECT_EQ(row.GetInt(-1), -1);
}

// Writes each character low byte first. `mark` is off for text that continues a file or that tests
// a missing mark.
std::string Utf16File(const std::u16string& text, bool mark = true) {
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

BOOL Parse(CsvTable& table, const std::string& bytes) {
    return table.Parse(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

// The header follows a comment line and sets three columns; the caption has one cell and is still
// accepted. "Short,1" has two cells and falls out, the row led by a space counts, and the last row
// ends without a line break. That leaves KeyA, Key_Z, KeyQ and KeyE.
const char16_t kGerman[] =
    u"; German layout\r\n"
    u"Name,Code,Text\r\n"
    u"Deutsch\r\n"
    u"\r\n"
    u"KeyA,97,a,\u00E4,A\r\n"
    u"Key_Z,,\"y\"\r\n"
    u"\tKeyY,121,z\r\n"
    u" KeyQ,113,q,@,Q,extra\n"
    u"Short,1\n"
    u"KeyE,101,e,\u20AC,E";

TEST(CsvTable, ReadsHeaderCaptionAndRowsInBothEncodings) {
    for (int encoding = 0; encoding < 2; ++encoding) {
        SCOPED_TRACE(encoding);
        std::string bytes;
        if (encoding == 0) {
            bytes = Utf16File(kGerman);
        } else {
            std::u16string text = kGerman;
            // Only the euro sign needs mapping, to byte 0x80. The other characters lie below 0x100
            // and keep their value as a byte, such as 0xE4 for U+00E4.
            for (char16_t c : text) bytes.push_back(c == u'\u20AC' ? '\x80' : static_cast<char>(c));
        }
        CsvTable table;
        ASSERT_TRUE(Parse(table, bytes));
        EXPECT_EQ(table.GetColumnCount(), 3);
        EXPECT_EQ(std::u16string(table.GetHeader().GetCell(1)), u"Code");
        EXPECT_EQ(std::u16string(table.GetCaption().GetCell(0)), u"Deutsch");
        // The tab-led line is skipped; the short row is dropped; the long row keeps its cells.
        ASSERT_EQ(table.GetRowCount(), 4);
        EXPECT_EQ(std::u16string(table.GetRow(0)->GetCell(3)), u"\u00E4");
        EXPECT_EQ(std::u16string(table.GetRow(1)->GetCell(0)), u"Key_Z");
        EXPECT_EQ(table.GetRow(1)->GetCount(), 3);
        EXPECT_EQ(std::u16string(table.GetRow(1)->GetCell(2)), u"y");
        EXPECT_EQ(table.GetRow(2)->GetCount(), 6);
        EXPECT_EQ(std::u16string(table.GetRow(2)->GetCell(0)), u"KeyQ");
        EXPECT_EQ(std::u16string(table.GetRow(3)->GetCell(3)), u"\u20AC");
        EXPECT_EQ(std::u16string(table.GetRow(3)->GetCell(4)), u"E");
        EXPECT_EQ(table.GetRow(4), nullptr);
    }
}

TEST(CsvTable, NoDataRowsOrNoText) {
    CsvTable table;
    // Parse fails for want of data rows, yet the header it read stays available.
    EXPECT_FALSE(Parse(table, "Name,Code\nEnglish\n"));
    EXPECT_EQ(table.GetColumnCount(), 2);
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_FALSE(Parse(table, ""));
    // A file may end right after the mark, or in the middle of it; neither holds any text.
    EXPECT_FALSE(Parse(table, "\xFF\xFE"));
    EXPECT_FALSE(Parse(table, "\xFF"));
    EXPECT_FALSE(table.Parse(nullptr, 4));
    // A reparse replaces what was read before.
    ASSERT_TRUE(Parse(table, "h\nc\nr1\nr2\n"));
    EXPECT_EQ(table.GetRowCount(), 2);
    ASSERT_TRUE(Parse(table, "h\nc\nr3\n"));
    ASSERT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(std::u16string(table.GetRow(0)->GetCell(0)), u"r3");
}

TEST(CsvTable, TextEndsAtZeroOrOddByte) {
    CsvTable table;
    // The file image carries the two zero bytes the engine appends.
    ASSERT_TRUE(Parse(table, std::string("h\nc\nr1\n\0\0r2\n", 11)));
    EXPECT_EQ(table.GetRowCount(), 1);
    // The extra byte makes 21 in all: the mark, nine characters and half of a tenth, which must
    // not add a row or spoil r2.
    std::string wide = Utf16File(u"h\nc\nr1\nr2") + "x";
    ASSERT_TRUE(Parse(table, wide));
    EXPECT_EQ(table.GetRowCount(), 2);
    // In UTF-16 two zero bytes are one zero character, and the text ends there.
    wide = Utf16File(u"h\nc\nr1\n") + std::string("\0\0", 2) + Utf16File(u"r2\n", false);
    ASSERT_TRUE(Parse(table, wide));
    EXPECT_EQ(table.GetRowCount(), 1);
}

TEST(CsvTable, UnmarkedUtf16IsEightBitText) {
    CsvTable table;
    // Without the mark the zero high bytes end the text after one character.
    EXPECT_FALSE(Parse(table, Utf16File(u"h\nc\nr\n", false)));
    // The failed parse still leaves the one character it reached as the header.
    EXPECT_EQ(std::u16string(table.GetHeader().GetCell(0)), u"h");
    EXPECT_EQ(table.GetCaption().GetCount(), 0);
}

TEST(CsvTable, FollowsTheDeviceCodePage) {
    platform::SetDeviceCodePage(1251);
    CsvTable table;
    const bool parsed = Parse(table, "h\n\xC0\xC1\nr\n");
    // The code page is set back before the first assertion, since a failing ASSERT leaves the test
    // at once and later tests would run with 1251.
    platform::SetDeviceCodePage(0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::u16string(table.GetCaption().GetCell(0)), u"\u0410\u0411");
}

TEST(CsvTable, ManyRowsAndCells) {
    std::string text = "h\nc\n";
    std::string wide;
    // Each row ends in a comma, so 100 numbers give 101 cells, the last one empty. The header has
    // a single column, so this also shows that long rows keep their extra cells.
    for (int i = 0; i < 100; ++i) wide += std::to_string(i) + ",";
    for (int i = 0; i < 300; ++i) text += wide + "\n";
    CsvTable table;
    ASSERT_TRUE(Parse(table, text));
    ASSERT_EQ(table.GetRowCount(), 300);
    EXPECT_EQ(table.GetRow(299)->GetCount(), 101);
    EXPECT_EQ(std::u16string(table.GetRow(299)->GetCell(99)), u"99");
}

}  // namespace
