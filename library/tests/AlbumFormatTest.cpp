// The album container: byte forms of header and records, strings, stored
// thumbnails, and the entry reader's refusal of damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "base/MemPool.h"
#include "base/MemoryStream.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/AlbumEntryStream.h"
#include "library/AlbumFormat.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/BrowserServices.h"
#include "library/ItemCollection.h"
#include "library/src/ByteFields.h"
#include "library/testing/LibraryDevice.h"

namespace {

using Bytes = std::vector<BYTE>;

// Builds album files byte by byte and holds the library's readers and writers to them. Header101
// and AppendEntry lay out a version 101 file: 96 header bytes, then entries made of a 112-byte
// record, a counted name and the picture bytes. Tests damage single fields with Put32, then wrap
// the bytes in a Reading, whose stream and pool go to the call under test. Offsets and sizes are
// literals here, so a layout change in the library shows as a failure. The fixtures based on
// LibraryDeviceTest add files on the test device, with or without image codecs.
Bytes RandomBytes(size_t n, unsigned seed)
{
    // The C++ standard fixes the mt19937 sequence for a given seed, so a failure reported with its
    // seed can be repeated with the same bytes.
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<BYTE>(gen());
    return out;
}

// Overwrites a field inside the buffer or, with at equal to b.size(), appends one. Tests use the
// first way to damage a finished file and PutString the second.
void Put32(Bytes& b, size_t at, DWORD v)
{
    // The growth has to come before data() is taken, since resize may move the storage. New bytes
    // are zero.
    if (b.size() < at + 4) b.resize(at + 4);
    album_bytes::Writer(b.data() + at).U32(v);
}

// Appends text in the stored form: a count in bytes, not characters, then the units low byte
// first, with no terminator. "name.jpg" has 8 units, so the count is 16 and the whole string takes
// 20 bytes.
void PutString(Bytes& b, const std::u16string& text)
{
    size_t at = b.size();
    Put32(b, at, static_cast<DWORD>(text.size() * 2));
    for (char16_t c : text) {
        b.push_back(static_cast<BYTE>(c));
        b.push_back(static_cast<BYTE>(c >> 8));
    }
}

// A "ZAB 101" header with its first entry at 96.
Bytes Header101()
{
    AlbumHeader h{};
    InitAlbumHeader(&h, nullptr);
    std::memcpy(h.magic, kAlbumMagic101, 8);
    // Equal to the size of the buffer returned, so the first entry appended to it lies where the
    // header says.
    h.firstEntryOffset = 96;
    Bytes out(96);
    EncodeAlbumHeader(h, out.data());
    return out;
}

// Appends an album entry: record, name, then the given block as picture data.
void AppendEntry(Bytes& file, const std::u16string& name, const Bytes& picture, DWORD lengthOverride = 0)
{
    AlbumEntryRecord rec{};
    // The entry starts at the present end of the file, so successive calls chain entries without
    // gaps.
    rec.entryOffset = static_cast<DWORD>(file.size());
    rec.recordLength = 112;
    rec.facts.rotation = 90;
    rec.facts.nameHash = AlbumNameHash(reinterpret_cast<const WCHAR*>(name.c_str()));
    // For "x.jpg" this is 4 + 10 = 14, which puts the picture 126 bytes into the entry. With 64
    // picture bytes the entry is 190 long.
    DWORD nameBytes = 4 + static_cast<DWORD>(name.size() * 2);
    rec.pictureOffset = rec.entryOffset + 112 + nameBytes;
    rec.pictureSize = static_cast<DWORD>(picture.size());
    // Zero means no override, so a stored length of 0 cannot be asked for here. The damage test
    // patches that one in afterwards.
    rec.entryLength = lengthOverride ? lengthOverride : 112 + nameBytes + rec.pictureSize;
    Bytes r(112);
    EncodeAlbumRecord(rec, r.data());
    file.insert(file.end(), r.begin(), r.end());
    PutString(file, name);
    file.insert(file.end(), picture.begin(), picture.end());
}

// Gives a byte vector the stream and string pool that the readers take. The stream works on the
// vector's own storage, as the writes in AlbumWithSecondCover show, so the vector must outlive the
// Reading and keep its size meanwhile.
struct Reading {
    explicit Reading(Bytes& b) : stream(b.data(), static_cast<DWORD>(b.size())) {}
    MemoryStream stream;
    MemPool pool{4096};
};

TEST(AlbumFormat, NameHashKeepsCase)
{
    // The literal pins the function itself and not just its consistency. The hash is stored in
    // every entry record, so another function would disagree with records already written.
    EXPECT_EQ(AlbumNameHash(u"a.jpg"), 116806672u);
    EXPECT_EQ(AlbumNameHash(u""), 0u);
    EXPECT_NE(AlbumNameHash(u"A.jpg"), AlbumNameHash(u"a.jpg"));
}

TEST(AlbumFormat, HeaderAndRecordsRoundTripByteExact)
{
    // Random contents make a field that is dropped or narrowed on the way show up as a changed
    // byte. A field misplaced alike in both directions would still pass;
    // RecordFieldsAtTheirOffsets covers that for the album record.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Bytes header = RandomBytes(96, seed);
        AlbumHeader h{};
        DecodeAlbumHeader(header.data(), &h);
        Bytes again(96);
        EncodeAlbumHeader(h, again.data());
        EXPECT_EQ(again, header) << seed;

        // The seeds run 1-20, 101-120 and 201-220, so the three forms never get the same stream of
        // bytes.
        Bytes record = RandomBytes(112, seed + 100);
        std::memset(record.data() + 52, 0, 4);   // the run-time word is stored as 0
        AlbumEntryRecord r{};
        DecodeAlbumRecord(record.data(), &r);
        Bytes recordAgain(112);
        EncodeAlbumRecord(r, recordAgain.data());
        EXPECT_EQ(recordAgain, record) << seed;

        Bytes cache = RandomBytes(54, seed + 200);
        CacheEntryRecord c{};
        DecodeCacheRecord(cache.data(), &c);
        Bytes cacheAgain(54);
        EncodeCacheRecord(c, cacheAgain.data());
        EXPECT_EQ(cacheAgain, cache) << seed;
        // The facts are the same 32 bytes in both records.
        EXPECT_EQ(0, std::memcmp(cache.data() + 20, cacheAgain.data() + 20, 32));
    }
}

// Checks the encoder against fixed positions, without the decoder. The values differ from each
// other, so two fields swapped in the layout cannot cancel out.
TEST(AlbumFormat, RecordFieldsAtTheirOffsets)
{
    AlbumEntryRecord r{};
    r.thumbnailOffset = 0x11111111;
    r.notesSize = 0x22222222;
    r.colors.invert = 1;
    r.colors.contrast = -5;
    r.colors.gammaBlue = 7;
    r.facts.fileSize = 0x33333333;
    r.facts.height = 480;
    r.facts.thumbnailHeight = 47;
    r.facts.rotation = -3;
    Bytes b(112);
    EncodeAlbumRecord(r, b.data());
    EXPECT_EQ(ReadLe32(b.data() + 12), 0x11111111u);
    EXPECT_EQ(ReadLe32(b.data() + 40), 0x22222222u);
    EXPECT_EQ(ReadLe32(b.data() + 56), 1u);
    // Signed fields must keep their sign in the narrow stored form: -5 is the single byte 0xFB
    // here, and the rotation of -3 further down is the 16-bit value 0xFFFD.
    EXPECT_EQ(static_cast<INT8>(b[60]), -5);
    EXPECT_EQ(b[64], 7);
    EXPECT_EQ(ReadLe32(b.data() + 76), 0x33333333u);
    EXPECT_EQ(ReadLe32(b.data() + 88), 480u);
    EXPECT_EQ(b[94], 47);
    EXPECT_EQ(static_cast<SHORT>(ReadLe16(b.data() + 96)), -3);
}

// Six distinct values go through both conversions. The checks on the packed form in between catch
// a mix-up that packing and unpacking would make alike and so undo.
TEST(AlbumFormat, ColorSettingsMoveBetweenOrders)
{
    ColorSettings s{};
    s.gammaRed = 1; s.gammaGreen = 2; s.gammaBlue = 3; s.contrast = -4; s.brightness = 5; s.invert = 1;
    PackedColorSettings packed{};
    PackColorSettings(&packed, s);
    EXPECT_EQ(packed.contrast, -4);
    EXPECT_EQ(packed.gammaBlue, 3);
    ColorSettings back{};
    UnpackColorSettings(packed, &back);
    EXPECT_EQ(0, std::memcmp(&back, &s, sizeof s));
}

// The shift is the new entry offset less the old one, 1096 - 96 = 1000, and lengths stay as they
// are. It is added even to the picture block of size 0 and to the voice offset of 0, which becomes
// 1000. After a move, a non-zero offset therefore does not tell that a block exists; its size
// does.
TEST(AlbumFormat, RelocationMovesEveryBlockAndNothingElse)
{
    AlbumEntryRecord r{};
    r.entryOffset = 96; r.entryLength = 5000;
    r.thumbnailOffset = 300; r.thumbnailSize = 10;
    r.pictureOffset = 400; r.pictureSize = 0;
    r.voiceOffset = 0; r.notesOffset = 250; r.drawingOffset = 240;
    RelocateEntryRecord(&r, 1096);
    EXPECT_EQ(r.entryOffset, 1096u);
    EXPECT_EQ(r.thumbnailOffset, 1300u);
    EXPECT_EQ(r.pictureOffset, 1400u);
    EXPECT_EQ(r.voiceOffset, 1000u);
    EXPECT_EQ(r.notesOffset, 1250u);
    EXPECT_EQ(r.drawingOffset, 1240u);
    EXPECT_EQ(r.entryLength, 5000u);
    EXPECT_EQ(r.thumbnailSize, 10u);
    // A move towards the front shifts by -1000 and gives the first values again.
    RelocateEntryRecord(&r, 96);
    EXPECT_EQ(r.thumbnailOffset, 300u);
}

TEST(AlbumFormat, StringsCountBytesAndRefuseWhatIsNotThere)
{
    // A null expect means that the reader must return null for these bytes.
    struct Case { Bytes bytes; const char16_t* expect; };
    // A count of 5 covers two whole units and half of a third. The odd byte is dropped, leaving
    // "ab".
    Bytes odd;
    Put32(odd, 0, 5);
    for (int c : {int('a'), 0, int('b'), 0, int('c')}) odd.push_back(static_cast<BYTE>(c));
    // An empty string reads as null, not as a pointer to an empty text, so callers have one case
    // to test for.
    Bytes zero;
    Put32(zero, 0, 0);
    // With the top bit set the count would be negative as a signed number, and enormous as an
    // unsigned one.
    Bytes negative;
    Put32(negative, 0, 0x80000000u);
    Bytes tooLong;
    // Claims 100 bytes where only 16 follow the count.
    Put32(tooLong, 0, 100);
    tooLong.resize(20);
    Bytes plain;
    PutString(plain, u"name.jpg");
    const Case cases[] = {{odd, u"ab"}, {zero, nullptr}, {negative, nullptr}, {tooLong, nullptr}, {plain, u"name.jpg"}};
    for (const Case& c : cases) {
        // Reading takes a vector it may hand out for writing, so the constant case is copied
        // first.
        Bytes b = c.bytes;
        Reading r(b);
        WCHAR* text = ReadAlbumString(&r.stream, &r.pool);
        if (!c.expect) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text), std::u16string(c.expect));
        }
    }
}

// Gives these tests a suite of their own on the base fixture's device; nothing is added to it.
class AlbumFile : public LibraryDeviceTest {};

TEST_F(AlbumFile, WrittenStringsReadBack)
{
    Stream* s = nullptr;
    ASSERT_EQ(OpenStream(&s, u"\\s.bin", FALSE, 0), 0);
    EXPECT_TRUE(WriteAlbumString(s, u"Holiday"));
    // A null string still writes its count of 0. Without those four bytes whatever follows in the
    // file would be read out of step.
    EXPECT_TRUE(WriteAlbumString(s, nullptr));
    s->Seek(0, 0);
    MemPool pool(4096);
    EXPECT_EQ(std::u16string(ReadAlbumString(s, &pool)), u"Holiday");
    EXPECT_EQ(ReadAlbumString(s, &pool), nullptr);
    // The count and 7 units of "Holiday", then the bare count of the null string: 22 bytes.
    EXPECT_EQ(s->GetSize(), 4u + 14u + 4u);
    ReleaseStream(s);
}

TEST_F(AlbumFile, Version100HeaderTakesOnlyItsFlagsAndString)
{
    // The old header is packed without alignment: the magic first, the flags at 11 to 14 and two
    // counted strings from 15. The first string is passed over and the second becomes the header
    // string.
    Bytes b(15);
    std::memcpy(b.data(), "ZAB 100", 7);
    Put32(b, 11, 0x5);
    PutString(b, u"skipped");
    PutString(b, u"music.mp3");
    b.resize(120);
    Reading r(b);
    AlbumHeader h{};
    ASSERT_EQ(ReadAlbumHeader(&r.stream, &h, &r.pool), 0u);
    EXPECT_EQ(h.version, 100u);
    // The stored 0x5 turns up in the low bits; the 0xE100 above it does not come from the file.
    EXPECT_EQ(h.audioFlags, 0xE105u);
    EXPECT_EQ(h.headerSize, 96u);
    SlideShowSettings defaults{};
    defaults.SetDefaults();
    EXPECT_EQ(0, std::memcmp(&h.slideShow, &defaults, sizeof defaults));
    ASSERT_NE(h.headerString, nullptr);
    EXPECT_EQ(std::u16string(h.headerString), u"music.mp3");

    // Both strings end at byte 55, yet a file of 95 bytes is refused: the reader wants the full 96
    // whatever the strings need.
    Bytes shortFile(b.begin(), b.begin() + 95);
    Reading shortRead(shortFile);
    EXPECT_EQ(ReadAlbumHeader(&shortRead.stream, &h, &shortRead.pool), IMG_E_READ);

    Bytes foreign = Header101();
    // Seven bytes change the version digits only, so the rest is still a well-formed 101 header
    // and the version alone causes the refusal.
    std::memcpy(foreign.data(), "ZAB 102", 7);
    Reading foreignRead(foreign);
    EXPECT_EQ(ReadAlbumHeader(&foreignRead.stream, &h, &foreignRead.pool), IMG_E_VERSION);
}

TEST_F(AlbumFile, HeaderStringUpTo259UnitsIsRead)
{
    // The longest string accepted and the first one refused. A refused string is no error: the
    // status stays 0, the string is null and the stream still stands at the first entry.
    for (WORD units : {WORD(259), WORD(260)}) {
        Bytes b = Header101();
        // This length counts 16-bit units, unlike the byte count in front of other strings. The
        // text follows the header directly at 96.
        album_bytes::Writer(b.data() + 70).U16(units);
        for (int i = 0; i < units; ++i) { b.push_back('m'); b.push_back(0); }
        // 96 + 2 * 259 = 614 in the first round and 616 in the second.
        DWORD first = static_cast<DWORD>(b.size());
        Put32(b, 56, first);
        // The filler is not zero, so a string read beyond its length would come out longer and not
        // end by luck.
        b.resize(first + 8, 0xAB);
        Reading r(b);
        AlbumHeader h{};
        ASSERT_EQ(ReadAlbumHeader(&r.stream, &h, &r.pool), 0u);
        EXPECT_EQ(h.version, 101u);
        EXPECT_EQ(r.stream.Tell(), first);
        if (units == 259) {
            ASSERT_NE(h.headerString, nullptr);
            EXPECT_EQ(std::u16string(h.headerString).size(), 259u);
        } else {
            EXPECT_EQ(h.headerString, nullptr);
        }
    }
}

TEST_F(AlbumFile, EntriesReadBackByteExactAndStepByLength)
{
    Bytes file = Header101();
    AppendEntry(file, u"one.jpg", RandomBytes(300, 7));
    AppendEntry(file, u"two.jpg", RandomBytes(10, 8));
    Reading r(file);
    AlbumHeader h{};
    ASSERT_EQ(ReadAlbumHeader(&r.stream, &h, &r.pool), 0u);
    // Starts at a value no count can have, so the check also proves that the call stored its
    // result.
    int count = -1;
    EXPECT_EQ(CountAlbumEntries(&r.stream, h, &count), 0u);
    EXPECT_EQ(count, 2);
    // The test does not rely on where counting leaves the stream and goes back to the first entry
    // itself.
    r.stream.Seek(96, 0);
    for (const char16_t* expect : {u"one.jpg", u"two.jpg"}) {
        DWORD at = r.stream.Tell();
        AlbumEntryRecord rec{};
        WCHAR* name = nullptr;
        ASSERT_EQ(ReadAlbumEntryRecord(&r.stream, &rec, &r.pool, &name, nullptr), 0u);
        EXPECT_EQ(std::u16string(name), expect);
        EXPECT_EQ(rec.facts.nameHash, AlbumNameHash(name));
        Bytes again(112);
        EncodeAlbumRecord(rec, again.data());
        EXPECT_EQ(0, std::memcmp(again.data(), file.data() + at, 112));
        // Reading an entry ends at its stored length, past the picture, so the next call finds the
        // next record. The first entry takes 112 + 18 + 300 = 430 bytes, which puts the second at
        // 526 and the end of the file at 666.
        EXPECT_EQ(r.stream.Tell(), at + rec.entryLength);
    }
    AlbumEntryRecord rec{};
    WCHAR* name = nullptr;
    // Running into the end gives a read error and not a status of its own; a walk over entries has
    // to expect it.
    EXPECT_EQ(ReadAlbumEntryRecord(&r.stream, &rec, &r.pool, &name, nullptr), IMG_E_READ);
}

TEST_F(AlbumFile, DamagedEntriesAreRefusedAndBlocksPastTheEndAreLeftToTheirReaders)
{
    // In entryLength, 0 keeps the right length and 0xFFFFFFFF stands for a stored length of 0,
    // which AppendEntry cannot write. In pictureOffset, 0 leaves the field alone.
    struct Case { const char* what; DWORD entryLength; DWORD recordLength; DWORD pictureOffset; DWORD expect; };
    const Case cases[] = {
        {"entry length 0", 0xFFFFFFFF, 112, 0, IMG_E_READ},
        // Read as the last entry: the next read finds the end.
        {"entry length past the file", 100000, 112, 0, 0},
        {"entry shorter than its record", 50, 112, 0, IMG_E_READ},
        {"unknown record length", 0, 57, 0, IMG_E_CORRUPT},
        // The name (4 + 10 bytes after the record) runs on past the entry's
        // end into the bytes after it: a copy of the entry would cut it.
        {"name past the entry's end", 112 + 8, 112, 0, IMG_E_CORRUPT},
        // The record and name stand; reading the picture fails later.
        {"picture block past the file", 0, 112, 0x7FFFFFF0, 0},
    };
    for (const Case& c : cases) {
        Bytes file = Header101();
        AppendEntry(file, u"x.jpg", RandomBytes(64, 3), c.entryLength == 0xFFFFFFFF ? 0 : c.entryLength);
        // Within an entry the length lies at +4, the record length at +8 and the picture offset at
        // +20.
        if (c.entryLength == 0xFFFFFFFF) Put32(file, 96 + 4, 0);
        Put32(file, 96 + 8, c.recordLength);
        if (c.pictureOffset) Put32(file, 96 + 20, c.pictureOffset);
        Reading r(file);
        r.stream.Seek(96, 0);
        AlbumEntryRecord rec{};
        WCHAR* name = nullptr;
        EXPECT_EQ(ReadAlbumEntryRecord(&r.stream, &rec, &r.pool, &name, nullptr), c.expect) << c.what;
        if (c.expect == 0) {
            EXPECT_EQ(std::u16string(name), u"x.jpg") << c.what;
            // The step to the next entry stops at the end of the file. A length of 100000 would
            // lead to 100096, but the file ends at 96 + 190 = 286.
            EXPECT_EQ(r.stream.Tell(), std::min<DWORD>(static_cast<DWORD>(file.size()), 96 + rec.entryLength));
            EXPECT_EQ(ReadAlbumEntryRecord(&r.stream, &rec, &r.pool, &name, nullptr), IMG_E_READ) << c.what;
        }
        AlbumHeader h{};
        // The stream stands somewhere behind the header by now and is not moved back, so
        // ReadAlbumHeader has to find the start of the file by itself.
        ASSERT_EQ(ReadAlbumHeader(&r.stream, &h, &r.pool), 0u);
        int count = -1;
        if (c.entryLength == 0xFFFFFFFF) {
            EXPECT_EQ(CountAlbumEntries(&r.stream, h, &count), IMG_E_READ) << c.what;
            // The count is set even when the status is a failure: it holds the entries that were
            // whole before the damage, here none.
            EXPECT_EQ(count, 0) << c.what;
        }
        if (c.entryLength == 100000) {
            // Counting follows the same rule as reading, so an entry whose length runs past the
            // file still counts as the last one.
            EXPECT_EQ(CountAlbumEntries(&r.stream, h, &count), 0u) << c.what;
            EXPECT_EQ(count, 1) << c.what;
        }
    }
}

// Builds an entry with the older 200-byte record, followed by three strings, and expects the
// reader to return the facts in today's record.
TEST_F(AlbumFile, WideRecordIsConvertedWithItsNotes)
{
    Bytes file = Header101();
    Bytes wide(200);
    Put32(wide, 0, 96);
    Put32(wide, 8, 200);
    Put32(wide, 12, 0x01020304);
    Put32(wide, 20, 4242);
    Put32(wide, 24, 640);
    Put32(wide, 28, 480);
    wide[32] = 24;
    wide[48] = 60;
    wide[49] = 45;
    Put32(wide, 60, 1);
    // Of 0x1F5 the byte 0xF5 is kept, which is -11 as a signed contrast.
    Put32(wide, 64, 0x1F5);      // only the low byte counts
    wide[72] = 0xFE;
    // A stored rotation of -1 comes out as -3 in the converted record.
    album_bytes::Writer(wide.data() + 76).U16(static_cast<UINT16>(-1));
    file.insert(file.end(), wide.begin(), wide.end());
    PutString(file, u"old.jpg");
    // The second string is passed over; the first is the name and the third the notes.
    PutString(file, u"ignored");
    PutString(file, u"note text");
    // The entry length can only be filled in once all strings are appended.
    Put32(file, 96 + 4, static_cast<DWORD>(file.size() - 96));
    Reading r(file);
    r.stream.Seek(96, 0);
    AlbumEntryRecord rec{};
    WCHAR* name = nullptr;
    WCHAR* notes = nullptr;
    ASSERT_EQ(ReadAlbumEntryRecord(&r.stream, &rec, &r.pool, &name, &notes), 0u);
    // The stored length survives the conversion, so the old form can still be told from a 112-byte
    // record later.
    EXPECT_EQ(rec.recordLength, 200u);
    EXPECT_EQ(rec.facts.fileTime.dwLowDateTime, 0x01020304u);
    EXPECT_EQ(rec.facts.fileSize, 4242u);
    EXPECT_EQ(rec.facts.width, 640);
    EXPECT_EQ(rec.facts.bitsPerPixel, 24);
    EXPECT_EQ(rec.facts.thumbnailHeight, 45);
    EXPECT_EQ(rec.colors.contrast, static_cast<INT8>(0xF5));
    EXPECT_EQ(rec.colors.gammaRed, -2);
    EXPECT_EQ(rec.facts.rotation, -3);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(std::u16string(notes), u"note text");
    // Nine units and one more of two bytes make 20. The stored form with its count would be 22.
    EXPECT_EQ(rec.notesSize, 20u);
    EXPECT_EQ(std::u16string(name), u"old.jpg");

    CacheEntryRecord cache{};
    WideEntryRecord decoded{};
    DecodeWideRecord(wide.data(), &decoded);
    // The same bytes must also convert to a cache record, by way of the decoded wide one.
    ConvertWideToCacheRecord(decoded, &cache);
    EXPECT_EQ(cache.recordLength, 56u);
    EXPECT_EQ(cache.facts.fileSize, 4242u);
    EXPECT_EQ(cache.facts.height, 480);
}

TEST_F(AlbumFile, JpegThumbnailRoundTrip)
{
    ImageSurface thumb;
    Paint(thumb, 60, 45);
    Stream* s = nullptr;
    ASSERT_EQ(OpenStream(&s, u"\\t.bin", FALSE, 0), 0);
    ASSERT_TRUE(WriteEntryThumbnail(s, &thumb));
    ImageSurface empty;
    // A surface without a picture is written successfully too; it is not treated as a failure.
    ASSERT_TRUE(WriteEntryThumbnail(s, &empty));
    s->Seek(0, 0);
    BYTE selector[4];
    ASSERT_EQ(s->Read(selector, 4), 4u);
    EXPECT_EQ(ReadLe32(selector), kThumbnailJpegAfterPad);
    // The reader takes the selector itself, so the stream goes back in front of it.
    s->Seek(0, 0);
    ImageSurface back;
    ASSERT_EQ(ReadEntryThumbnail(s, &back, nullptr), 0u);
    // JPEG is lossy, so only the size is compared. The pixel form is checked byte for byte in the
    // next test.
    EXPECT_EQ(back.GetWidth(), 60);
    EXPECT_EQ(back.GetHeight(), 45);
    ReleaseStream(s);
}

// Runs without image formats, so encoding fails and the writer has to fall back on storing plain
// pixels.
class AlbumFileWithoutCodecs : public LibraryDeviceTest {
protected:
    bool WithFormats() const override { return false; }
};

TEST_F(AlbumFileWithoutCodecs, DibThumbnailWhenTheEncoderFailsIsExact)
{
    for (int bits : {16, 24, 32}) {
        ImageSurface thumb;
        Paint(thumb, 31, 7, bits);
        Stream* s = nullptr;
        ASSERT_EQ(OpenStream(&s, u"\\t.bin", FALSE, 0), 0);
        ASSERT_TRUE(WriteEntryThumbnail(s, &thumb));
        // Rows are padded to four bytes. 31 pixels need 62, 93 and 124 bytes at 16, 24 and 32 bits
        // and are stored as 64, 96 and 124.
        DWORD rowBytes = ((bits * 31 + 31) / 8) & ~3u;
        EXPECT_EQ(s->GetSize(), 4 + 44 + rowBytes * 7);
        s->Seek(0, 0);
        ImageSurface back;
        ASSERT_EQ(ReadEntryThumbnail(s, &back, nullptr), 0u) << bits;
        ASSERT_EQ(back.GetWidth(), 31);
        ASSERT_EQ(back.GetBitsPerPixel(), bits);
        const BitmapDescriptor* a = thumb.GetBitmap();
        const BitmapDescriptor* b = back.GetBitmap();
        // Each surface's own top row and stride are used, so they may order their rows
        // differently. Only the 31 visible pixels count, not the padding.
        for (int y = 0; y < 7; ++y)
            EXPECT_EQ(0, std::memcmp(a->pixels + a->topRowOffset + y * a->stride,
                                     b->pixels + b->topRowOffset + y * b->stride, 31 * bits / 8))
                << bits << " row " << y;
        ReleaseStream(s);
    }
}

TEST(AlbumThumbnail, SelectorZeroAndBadHeadsGiveTheirStatus)
{
    Bytes none(4, 0);
    Reading r(none);
    ImageSurface out;
    // Selector 0 means that no thumbnail is stored: success, but no bitmap.
    EXPECT_EQ(ReadEntryThumbnail(&r.stream, &out, nullptr), 0u);
    EXPECT_FALSE(out.HasBitmap());

    // 10 x 2 at 24 bits: rows of 32 bytes, 64 bytes in all.
    auto dib = [](DWORD selector, DWORD biSize, LONG w, LONG h, DWORD sizeImage) {
        // Four selector bytes, a 40-byte bitmap header, four more bytes and the pixels at 48. A
        // good selector is 44 plus the pixel size, here 108.
        Bytes b(48 + 64, 0x55);
        Put32(b, 0, selector);
        Put32(b, 4, biSize);
        Put32(b, 8, static_cast<DWORD>(w));
        Put32(b, 12, static_cast<DWORD>(h));
        album_bytes::Writer(b.data() + 16).U16(1);
        album_bytes::Writer(b.data() + 18).U16(24);
        Put32(b, 20, 0);
        Put32(b, 24, sizeImage);
        return b;
    };
    Bytes cutShort = dib(108, 40, 10, 2, 64);
    cutShort.pop_back();
    struct Case { const char* what; Bytes bytes; DWORD expect; };
    // Each bad case breaks one relation. With 104 and 60 the selector and the image size agree,
    // but the rows need 64. In the huge case they agree as well, while 65536 rows of 196608 bytes
    // are three times 2^32 and would come to 0 in 32 bits.
    const Case cases[] = {
        {"good", dib(108, 40, 10, 2, 64), 0},
        {"size image disagrees", dib(104, 40, 10, 2, 60), IMG_E_READ},
        {"selector disagrees", dib(109, 40, 10, 2, 64), IMG_E_READ},
        {"header size", dib(108, 12, 10, 2, 64), IMG_E_READ},
        {"negative width", dib(108, 40, -10, 2, 64), IMG_E_READ},
        {"pixels cut short", cutShort, IMG_E_READ},
        {"huge", dib(0xFFFFFFF0, 40, 65536, 65536, 0xFFFFFFF0 - 44), IMG_E_READ},
    };
    for (const Case& c : cases) {
        Bytes b = c.bytes;
        Reading rr(b);
        ImageSurface s;
        EXPECT_EQ(ReadEntryThumbnail(&rr.stream, &s, nullptr), c.expect) << c.what;
        // A refused thumbnail must leave the surface empty, or the caller would show a half-read
        // picture.
        EXPECT_EQ(s.HasBitmap(), c.expect == 0) << c.what;
    }
}

TEST(AlbumEntryStreamTest, WindowKeepsReadsInside)
{
    Bytes b = RandomBytes(100, 9);
    MemoryStream inner(b.data(), 100);
    // The last argument is the end of the window and not its length: bytes 10 to 29, 20 in all.
    AlbumEntryStream window(&inner, 10, 30);
    EXPECT_EQ(window.GetSize(), 20u);
    EXPECT_EQ(window.Seek(0, 0), 0u);
    BYTE buffer[64];
    EXPECT_EQ(window.Read(buffer, 64), 20u);
    EXPECT_EQ(0, std::memcmp(buffer, b.data() + 10, 20));
    EXPECT_EQ(window.Read(buffer, 64), 0u);
    EXPECT_TRUE(window.IsEndOfStream());
    // Origin 2 counts from the end of the window, not of the inner stream: 20 - 5 = 15, which
    // leaves 5 bytes to read.
    EXPECT_EQ(window.Seek(-5, 2), 15u);
    EXPECT_EQ(window.Read(buffer, 64), 5u);
    // The window is for reading only; a write reports -1.
    EXPECT_EQ(window.Write(buffer, 1), static_cast<DWORD>(-1));
}

}  // namespace

namespace {

// An album of one entry (with a stored thumbnail in the pixel form) whose
// header names a second cover of coverBytes at coverAt, and no first cover.
Bytes AlbumWithSecondCover(const Bytes& coverBytes, bool coverPastTheFile)
{
    // Working space larger than the album will be; the unused tail is cut off at the end.
    Bytes file(4096);
    MemoryStream out(file.data(), static_cast<DWORD>(file.size()));
    AlbumHeader header{};
    InitAlbumHeader(&header, nullptr);
    std::memcpy(header.magic, kAlbumMagic101, 8);
    // Leaves room for the header, which is written last because it holds offsets not known yet.
    out.Seek(96, 0);
    const DWORD coverAt = out.Tell();
    out.Write(coverBytes.data(), static_cast<DWORD>(coverBytes.size()));
    // The cover bytes are written in both cases; only the offset in the header points beyond the
    // file.
    header.cover2Offset = coverPastTheFile ? 100000 : coverAt;
    header.cover2Size = static_cast<DWORD>(coverBytes.size());
    header.firstEntryOffset = out.Tell();
    header.entryCount = 1;
    AlbumEntryRecord record{};
    record.entryOffset = out.Tell();
    record.recordLength = kAlbumRecordBytes;
    record.facts.rotation = kRotationAutomatic;
    record.facts.nameHash = AlbumNameHash(u"a.jpg");
    // Holds the place of the record. Its thumbnail offset and lengths are known only after the
    // blocks behind it, so it is written again at the same offset further down.
    WriteAlbumRecord(&out, record);
    WriteAlbumString(&out, u"a.jpg");
    record.thumbnailOffset = out.Tell();
    ImageSurface thumbnail;
    thumbnail.Create(8, 6, 24, nullptr, 0, nullptr, FALSE);
    WriteEntryThumbnail(&out, &thumbnail);
    record.thumbnailSize = out.Tell() - record.thumbnailOffset;
    record.entryLength = out.Tell() - record.entryOffset;
    const DWORD end = out.Tell();
    out.Seek(static_cast<LONG>(record.entryOffset), 0);
    WriteAlbumRecord(&out, record);
    out.Seek(0, 0);
    WriteAlbumHeader(&out, header);
    // Without this cut a reader stepping past the entry would find zeros and take them for
    // another, damaged one.
    file.resize(end);
    return file;
}

}  // namespace

// A rewrite keeps the old album's covers it does not make anew (here no
// codec can encode a composed one): the new header names a copy of their
// bytes in the new file, never their place in the old one. A cover that
// lies past the old file is left out and the album is still rewritten.
TEST_F(AlbumFileWithoutCodecs, ARewriteCopiesTheOldCoversAndLeavesOutOnesPastTheFile)
{
    std::filesystem::create_directories(L("Albums"));
    const Bytes cover = RandomBytes(40, 11);
    for (bool pastTheFile : {false, true}) {
        SCOPED_TRACE(pastTheFile ? "cover past the file" : "cover inside the file");
        const Bytes old = AlbumWithSecondCover(cover, pastTheFile);
        Put("Albums/c.zab", std::string(old.begin(), old.end()));
        {
            // The page lives in this inner block, so it is gone before the new file is examined.
            ItemCollection page;
            ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\c.zab", &page), 0u);
            ASSERT_EQ(page.GetCount(), 1);
            auto* album = dynamic_cast<AlbumItem*>(page.GetFolderAt(0));
            ASSERT_NE(album, nullptr);
            DynArray entries;
            ImageItem* entry = page.GetItem(0);
            entries.AddValue(&entry);
            AlbumSettings settings;
            // The loaded album is passed along as the source of what is kept, the second cover
            // among it. The entries come from the same page.
            EXPECT_EQ(BuildAlbum(u"\\Albums\\c.zab", &entries, &settings, nullptr, 8, album, nullptr), 0u);
            album->CloseAlbumStream();
        }
        const std::string now = Get("Albums/c.zab");
        ASSERT_GE(now.size(), 96u);
        AlbumHeader header{};
        DecodeAlbumHeader(reinterpret_cast<const BYTE*>(now.data()), &header);
        if (pastTheFile) {
            EXPECT_EQ(header.cover2Offset, 0u);
            EXPECT_EQ(header.cover2Size, 0u);
        } else {
            ASSERT_EQ(header.cover2Size, cover.size());
            // Checked before substr, which would throw for an offset past the end and shorten a
            // block that runs over it.
            ASSERT_LE(header.cover2Offset + header.cover2Size, now.size());
            EXPECT_EQ(now.substr(header.cover2Offset, header.cover2Size), std::string(cover.begin(), cover.end()));
        }
        ItemCollection again;
        // Loading the result once more shows that the rewritten album is still a readable one in
        // both cases.
        ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\c.zab", &again), 0u);
        EXPECT_EQ(again.GetCount(), 1);
        if (auto* album = dynamic_cast<AlbumItem*>(again.GetFolderAt(0))) album->CloseAlbumStream();
    }
}
