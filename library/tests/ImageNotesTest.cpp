/*
 * Checks notes made of a title, a text and a position by sending them through both of their stores
 * and comparing what comes back. The first fixture uses the tagged text file, in memory and on the
 * device, the second the EXIF data of a JPEG that is copied from a.jpg to b.jpg. The last tests
 * cover positions written as degrees, minutes and seconds, and a receiver that gets its NMEA
 * sentences from the test itself. Expected file contents are compared byte for byte, so a change
 * to tag spelling, line ends or character order shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "library/GpsReceiver.h"
#include "library/ImageNotes.h"
#include "library/testing/LibraryDevice.h"
#include "platform/testing/NmeaSentence.h"
#include "platform/files.h"
#include "platform/gps.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// Lays the string out as UTF-16 with the low byte first and no byte order mark, the form in which
// the side files are stored. A '<' (0x003C) becomes the bytes 3C 00.
std::string Bytes(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

class ImageNotesTest : public LibraryDeviceTest {};

TEST_F(ImageNotesTest, TextFormLinesAndSinglePrecisionPosition)
{
    ImageNotes notes;
    // The text form goes through single precision: near 47 neighbouring floats lie about 0.0000038
    // apart, so 47.123456789 prints as 47.123455. The value -8.5 is exact in both precisions.
    double position[2] = {47.123456789, -8.5};
    notes.SetPosition(position);
    WCHAR buffer[2020];
    notes.FormatText(buffer, 2020);
    EXPECT_EQ(std::u16string(buffer), u"<GPS>47.123455,-8.500000</GPS>\r\n");

    EXPECT_TRUE(notes.SetString(u"Lake", ImageNotes::kTitle));
    // Setting the value that is already there returns FALSE, so the result tells a caller whether
    // anything changed.
    EXPECT_FALSE(notes.SetString(u"Lake", ImageNotes::kTitle));
    EXPECT_TRUE(notes.SetString(u"A walk", ImageNotes::kText));
    notes.FormatText(buffer, 2020);
    EXPECT_EQ(std::u16string(buffer), u"<Title>Lake</Title>\r\n<Text>A walk</Text>\r\n<GPS>47.123455,-8.500000</GPS>\r\n");

    // Lines that do not fit the buffer are left out, later ones still come.
    notes.FormatText(buffer, 30);
    EXPECT_EQ(std::u16string(buffer), u"<Title>Lake</Title>\r\n");
}

TEST_F(ImageNotesTest, SideFileRoundTripKeepsEverything)
{
    // The coordinates are 0 or fractions such as 12.5 and -3.25, which survive both the float and
    // the six printed decimals. That is why they can be compared for equality further down.
    struct Case {
        const char16_t* title;
        std::u16string text;
        double lat, lon;
    } cases[] = {
        {u"Only a title", u"", 0, 0},
        {nullptr, u"Line one\r\nline two", 0, 0},
        // "<\" and a '<' of its own are kept as they are.
        {u"a <\\ c", u"y <\\ z <", 0, 0},
        // Longer than the 2020 characters of the form's usual buffer.
        {u"Long", std::u16string(5000, u'q') + u"end", 12.5, -3.25},
    };
    for (const Case& c : cases) {
        ImageNotes notes;
        // A null title is a valid argument and leaves the notes without one.
        notes.SetString(c.title, ImageNotes::kTitle);
        if (!c.text.empty()) notes.SetString(c.text.c_str(), ImageNotes::kText);
        double p[2] = {c.lat, c.lon};
        notes.SetPosition(p);
        // Each case saves to the same path, so from the second one on the save has to replace a
        // file that already carries the hidden attribute.
        ASSERT_GT(notes.SaveFile(u"\\My Documents\\a.znt"), 0u);
        // A successful save also clears the dirty mark.
        EXPECT_FALSE(notes.IsDirty());
        EXPECT_TRUE(GetFileAttributesW(u"\\My Documents\\a.znt") & FILE_ATTRIBUTE_HIDDEN);

        ImageNotes back;
        ASSERT_TRUE(back.LoadFile(u"\\My Documents\\a.znt"));
        // A missing string may come back as null, which is mapped to an empty one before comparing
        // because a std::u16string must not be built from null.
        EXPECT_EQ(back.GetTitle() ? std::u16string(back.GetTitle()) : u"", c.title ? std::u16string(c.title) : u"");
        EXPECT_EQ(back.GetText() ? std::u16string(back.GetText()) : u"", c.text);
        EXPECT_EQ(back.GetLatitude(), c.lat);
        EXPECT_EQ(back.GetLongitude(), c.lon);
    }
}

// The text form holds values as they are, "</" too (no escape another
// reader would show): a value then ends there when read, as in every reader.
TEST_F(ImageNotesTest, ValuesAreWrittenUnescapedAndEndAtTheirFirstClosingMark)
{
    ImageNotes notes;
    notes.SetString(u"a</b", ImageNotes::kTitle);
    notes.SetString(u"x <\\/ y", ImageNotes::kText);
    ASSERT_GT(notes.SaveFile(u"\\My Documents\\c.znt"), 0u);
    // No position was set, so the file has no GPS line.
    EXPECT_EQ(Get("My Documents/c.znt"), Bytes(u"<Title>a</b</Title>\r\n<Text>x <\\/ y</Text>\r\n"));
    ImageNotes back;
    back.LoadFile(u"\\My Documents\\c.znt");
    ASSERT_NE(back.GetTitle(), nullptr);
    EXPECT_EQ(std::u16string(back.GetTitle()), u"a");
    // A backslash is the user's: read back as written, not taken for an escape.
    Put("My Documents/d.znt", Bytes(u"<Text>x <\\/ y</Text>\r\n"));
    ImageNotes other;
    ASSERT_TRUE(other.LoadFile(u"\\My Documents\\d.znt"));
    EXPECT_EQ(std::u16string(other.GetText()), u"x <\\/ y");
}

TEST_F(ImageNotesTest, ReadsFilesOfOtherWritersAndRefusesBrokenOnes)
{
    // The rows pin down how tolerant the reader is. Tag names match in either case, "</x>" closes
    // a title as well as its own name does, unknown tags are passed over, and a file without tags
    // loads as empty notes. A value that is never closed, an opening tag without its '>' and a
    // position that is not a number make the load fail.
    struct Case {
        std::u16string content;
        BOOL result;
        const char16_t* title;
        const char16_t* text;
    } cases[] = {
        {u"<Title>T</Title>\r\n", TRUE, u"T", nullptr},
        {u"<title>T</x><TEXT>t</TEXT><Other>o</Other>\r\n", TRUE, u"T", u"t"},
        {u"no tags at all\r\n", TRUE, nullptr, nullptr},
        {u"<Title>T\r\n", FALSE, nullptr, nullptr},
        {u"<Title T</Title>\r\n", FALSE, nullptr, nullptr},
        {u"<GPS>north</GPS>\r\n", FALSE, nullptr, nullptr},
        {u"<Title>" + std::u16string(3000, u'w') + u"</Title>\r\n", TRUE, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Put("My Documents/b.znt", Bytes(c.content));
        ImageNotes notes;
        EXPECT_EQ(notes.LoadFile(u"\\My Documents\\b.znt"), c.result) << Bytes(c.content).size();
        // A null title in a row means it is not checked here, as in the last row, whose title is
        // compared after the loop. A null text, in contrast, is checked to be null.
        if (c.title) {
            EXPECT_EQ(std::u16string(notes.GetTitle()), c.title);
        }
        if (c.text) {
            EXPECT_EQ(std::u16string(notes.GetText()), c.text);
        } else {
            EXPECT_EQ(notes.GetText(), nullptr);
        }
    }
    // The long title of the last case came through the heap buffer whole.
    ImageNotes notes;
    // Reads the file that the last row left behind, so the row with the 3000 characters has to
    // stay at the end of the table.
    ASSERT_TRUE(notes.LoadFile(u"\\My Documents\\b.znt"));
    EXPECT_EQ(wcslen(notes.GetTitle()), 3000u);
    // A short read of a file is no success.
    Put("My Documents/c.znt", "<");
    // One byte is half a UTF-16 character. The load still returns TRUE with it, whereas a file
    // that does not exist gives FALSE.
    EXPECT_TRUE(notes.LoadFile(u"\\My Documents\\c.znt"));
    EXPECT_FALSE(notes.LoadFile(u"\\My Documents\\missing.znt"));
}

TEST_F(ImageNotesTest, ClearAndEmpty)
{
    ImageNotes notes;
    EXPECT_TRUE(notes.IsEmpty());
    // Clear returns whether there was anything to remove, so it gives FALSE on fresh notes.
    EXPECT_FALSE(notes.Clear());
    double p[2] = {1, 2};
    notes.SetPosition(p);
    notes.SetString(u"t", ImageNotes::kText);
    // Resets the mark that the setters may have left, so that the check after Clear shows that
    // Clear itself marks the notes as changed.
    notes.SetDirty(FALSE);
    EXPECT_TRUE(notes.Clear());
    EXPECT_TRUE(notes.IsDirty());
    EXPECT_TRUE(notes.IsEmpty());
}

// Writes the notes into the EXIF of a.jpg (through the plug-in's writer)
// as b.jpg and reads them back from b.jpg.
class ExifNotesTest : public LibraryDeviceTest {
protected:
    // Carries the notes through a real file: they go into the metadata of a.jpg, WriteImage
    // combines that metadata with the picture into b.jpg, and back is filled from b.jpg alone.
    // With expectWrite FALSE the copy is still made, so a caller can see what a refused write left
    // in the metadata. A failed ASSERT leaves just this helper, and the calling test goes on.
    void RoundTrip(ImageNotes& notes, ImageNotes& back, BOOL expectWrite = TRUE)
    {
        MakeJpeg(u"\\a.jpg", 32, 24);
        ImageMetadata* meta = ReadImageMetadata(u"\\a.jpg");
        ASSERT_NE(meta, nullptr);
        // Clears the thread's error code so that the value fetched right after WriteToExif cannot
        // stem from an earlier call.
        SetLastError(0);
        ASSERT_EQ(notes.WriteToExif(meta), expectWrite);
        m_writeError = GetLastError();
        Stream* source = nullptr;
        Stream* target = nullptr;
        ASSERT_EQ(OpenStream(&source, u"\\a.jpg", TRUE, 0), 0);
        ASSERT_EQ(OpenStream(&target, u"\\b.jpg", FALSE, 0), 0);
        ASSERT_TRUE(meta->WriteImage(source, target));
        // Both streams are released before b.jpg is opened again for reading.
        ReleaseStream(source);
        ReleaseStream(target);
        meta->Release();
        ImageMetadata* read = ReadImageMetadata(u"\\b.jpg");
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(back.ReadFromExif(read));
        m_hasComment = read->FindTag(37510, kMetaGroupExif, nullptr) != nullptr;
        read->Release();
    }
    bool m_hasComment = false;
    // Last error after WriteToExif, kept because the later calls in RoundTrip may overwrite it.
    DWORD m_writeError = 0;
};

TEST_F(ExifNotesTest, TitleTextAndPositionRoundTrip)
{
    // The title is stored in front of the text as "<b>title</b> ". A "<b>" further inside the text
    // must not be taken for a title, which the row with a null title checks. For the title "T" the
    // marks, the letter and the space take 3 + 1 + 4 + 1 = 9 characters, so the last row fills
    // kMaxExifComment exactly.
    struct Case {
        const char16_t* title;
        std::u16string text;
    } cases[] = {
        {u"Harbour", u"Boats at dawn"},
        {nullptr, u"Only a text"},
        {u"Only a title", u""},
        {u"Ti<b>tle", u"a <b>bold</b> word"},
        {nullptr, u"a <b>bold</b> word"},
        // Longer than the 1024 characters the comment used to be read with.
        {u"Long", std::u16string(3000, u'z') + u"\u00e9nd"},
        // The longest comment there is, in characters that take two bytes each.
        {u"T", std::u16string(ImageNotes::kMaxExifComment - 9, u'\u00e9')},
    };
    for (const Case& c : cases) {
        ImageNotes notes, back;
        notes.SetString(c.title, ImageNotes::kTitle);
        if (!c.text.empty()) notes.SetString(c.text.c_str(), ImageNotes::kText);
        double p[2] = {47.5, -8.25};
        notes.SetPosition(p);
        RoundTrip(notes, back);
        EXPECT_EQ(back.GetTitle() ? std::u16string(back.GetTitle()) : u"", c.title ? std::u16string(c.title) : u"");
        EXPECT_EQ(back.GetText() ? std::u16string(back.GetText()) : u"", c.text);
        // The position is compared with a tolerance, unlike in the side file test, as EXIF keeps
        // coordinates as fractions of degrees, minutes and seconds.
        EXPECT_NEAR(back.GetLatitude(), 47.5, 1e-6);
        EXPECT_NEAR(back.GetLongitude(), -8.25, 1e-6);
        EXPECT_FALSE(back.IsDirty());
    }
    // A title holding "</b>" is written as it is (no escape another reader
    // would show) and so ends there when read; the rest goes to the text.
    ImageNotes notes, back;
    notes.SetString(u"Ti</b>tle", ImageNotes::kTitle);
    notes.SetString(u"word", ImageNotes::kText);
    RoundTrip(notes, back);
    EXPECT_EQ(std::u16string(back.GetTitle()), u"Ti");
    // The stored comment is "<b>Ti</b>tle</b> word", and what follows the first "</b>" becomes the
    // text.
    EXPECT_EQ(std::u16string(back.GetText()), u"tle</b> word");
}

TEST_F(ExifNotesTest, EmptyNotesDeleteTheCommentAndOverlongOnesAreRefused)
{
    ImageNotes withComment, back;
    withComment.SetString(u"x", ImageNotes::kText);
    RoundTrip(withComment, back);
    // Shows that the lookup does find a comment when there is one, which gives the later checks
    // for FALSE their meaning.
    EXPECT_TRUE(m_hasComment);

    ImageNotes empty, back2;
    RoundTrip(empty, back2);
    EXPECT_FALSE(m_hasComment);
    EXPECT_EQ(back2.GetLatitude(), 0);

    ImageNotes huge, back3;
    // Without a title no marks are added, so this text is exactly one character over the limit.
    std::u16string text(ImageNotes::kMaxExifComment + 1, u'h');
    huge.SetString(text.c_str(), ImageNotes::kText);
    RoundTrip(huge, back3, FALSE);
    EXPECT_EQ(m_writeError, static_cast<DWORD>(ERROR_INVALID_DATA));
    // A refused write keeps the notes marked as changed, so they still count as unsaved.
    EXPECT_TRUE(huge.IsDirty());
    EXPECT_FALSE(m_hasComment);
}

TEST(GpsPositionText, FormatsAndParsesDegreeForms)
{
    WCHAR buffer[64];
    double p[2] = {47.5, -8.25};
    // The sign turns into the letter and the fraction into minutes: -8.25 gives W, 8 degrees and
    // 0.25 * 60 = 15 minutes.
    EXPECT_EQ(std::u16string(FormatGpsPosition(p, buffer)), u"N47\u00B0 30' 0.00'' W8\u00B0 15' 0.00''");

    // Both outputs start at 99, so a 99 in a row means that the parser did not touch that
    // coordinate. A latitude alone is enough for success, a longitude alone is not. "N 1 E x"
    // fails but has already stored the latitude, so a caller must not rely on its old values after
    // FALSE.
    struct Case {
        const char16_t* text;
        BOOL result;
        double lat, lon;
    } cases[] = {
        {u"N47\u00B030'0.00''E8\u00B015'", TRUE, 47.5, 8.25},
        {u"S 33,52,4.2 W 151 12 30", TRUE, -(33 + 52 / 60.0 + 4.2 / 3600), -(151 + 12 / 60.0 + 30 / 3600.0)},
        {u"n 12.5", TRUE, 12.5, 99},
        {u"N47\u00B0 30' 0.00'' W8\u00B0 15' 0.00''", TRUE, 47.5, -8.25},
        {u"E 0", FALSE, 99, 99},
        {u"12 34", FALSE, 99, 99},
        {u"N 1 E x", FALSE, 1, 99},
    };
    for (const Case& c : cases) {
        double out[2] = {99, 99};
        EXPECT_EQ(ParseGpsPosition(out, c.text), c.result) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_NEAR(out[0], c.lat, 1e-5);
        EXPECT_NEAR(out[1], c.lon, 1e-5);
    }
}

using platform::testing::NmeaSentence;

class GpsReceiverTest : public DeviceTest {};

TEST_F(GpsReceiverTest, NoDataTimesOutAndLeavesTheDeviceClosed)
{
    GpsReceiver gps;
    EXPECT_EQ(gps.Open(30), E_FAIL);
    EXPECT_FALSE(gps.IsOpen());
    double out[2] = {5, 6};
    EXPECT_EQ(gps.GetPosition(out, 30), E_FAIL);
    // A failed call leaves the caller's array as it was.
    EXPECT_EQ(out[0], 5);
}

TEST_F(GpsReceiverTest, WaitsForAFixWithSatellites)
{
    GpsReceiver gps;
    double out[2] = {0, 0};
    // The sentences come from a second thread because GetPosition blocks this one. It also opens
    // the device itself, as the test never calls Open.
    std::thread receiver([&] {
        // First data without a fix opens the device; the fix comes later.
        for (int i = 0; i < 2000 && !gps.IsOpen(); ++i) {
            // Fix quality 0 and 00 satellites: data that proves a receiver is there, but no
            // position to use yet. It is repeated until the device reports open, for at most 2000
            // rounds.
            platform::InjectGpsSentence(NmeaSentence("GPGGA,1,4730.000,N,00815.000,E,0,00,,,M,,M,,").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // This sentence is marked valid (A) but has no satellite count. The GGA sentence after it
        // brings quality 1 with 04 satellites.
        platform::InjectGpsSentence(NmeaSentence("GPRMC,1,A,4730.000,N,00815.000,E,,,230394,,").c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::InjectGpsSentence(NmeaSentence("GPGGA,1,4730.000,N,00815.000,E,1,04,,,M,,M,,").c_str());
    });
    // An EXPECT and not an ASSERT, because returning before the join would destroy a running
    // thread and end the process.
    EXPECT_EQ(gps.GetPosition(out, 20000), S_OK);
    receiver.join();
    // NMEA packs degrees and minutes together: 4730.000 is 47 + 30 / 60 = 47.5, and 00815.000 is 8
    // + 15 / 60 = 8.25.
    EXPECT_DOUBLE_EQ(out[0], 47.5);
    EXPECT_DOUBLE_EQ(out[1], 8.25);
    EXPECT_DOUBLE_EQ(gps.GetLatitude(), 47.5);
    gps.Close();
    EXPECT_FALSE(gps.IsOpen());
}

}  // namespace
