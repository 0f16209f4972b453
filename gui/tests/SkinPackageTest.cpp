// The skin package reader over packages made by the skin compiler's writer,
// and over damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/LittleEndian.h"
#include "base/NameHash.h"
#include "base/PrivateHeap.h"
#include "gui/SkinPackage.h"
#include "gui/testing/SkinTestDevice.h"
#include "tools/skinc/LayoutWriter.h"
#include "tools/skinc/PackageWriter.h"

namespace {

// Exercises the package reader from file to stream: a PackageWriter builds the bytes, the fixture
// stores them as Test.zpk, and a SkinPackage opens that file and hands out entries. Opening reads
// the heads, while an entry's data is read when the entry is opened. Streams opened with keep stay
// with the package and are shared, so they have one read position; others go back through
// CloseEntryStream. The damage tests tell two outcomes apart: a wrong header refuses the package,
// a wrong entry is left out while the reachable ones are served.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }
size_t U32(const std::vector<uint8_t>& b, size_t at) { return ReadLe32(b.data() + at); }
size_t U16(const std::vector<uint8_t>& b, size_t at) { return ReadLe16(b.data() + at); }

// Reads from the stream's current position, so the result is shortened to the bytes actually read.
// A stream that was partly read before gives just its rest.
std::string ReadAll(Stream* stream) {
    std::string out(stream->GetSize(), '\0');
    out.resize(stream->Read(out.data(), static_cast<DWORD>(out.size())));
    return out;
}

// Path and Write name the same file, once as the device sees it and once in the folder behind the
// test device. A test writes first and opens afterwards.
class SkinPackageTest : public SkinTestDevice {
protected:
    const char16_t* Path() { return u"\\Program Files\\Test\\Skins\\Test.zpk"; }
    void Write(const skinc::PackageWriter& writer) { WriteFile(Skins() + "/Test.zpk", writer.Build()); }
    void Write(const std::vector<uint8_t>& bytes) { WriteFile(Skins() + "/Test.zpk", bytes); }
    // The entry's data through OpenEntry, or "<none>".
    std::string Entry(SkinPackage& package, const char16_t* name, BOOL loose = TRUE) {
        Stream* stream = nullptr;
        if (!package.OpenEntry(&stream, name, FALSE, nullptr, loose)) return "<none>";
        // The data is copied out before the stream is closed, since the stream may not be used
        // after that.
        std::string data = ReadAll(stream);
        package.CloseEntryStream(stream);
        return data;
    }
    // Passed to the packages by address. As a member of the fixture it outlives the packages,
    // which are locals of the tests.
    PrivateHeap heap;
};

TEST_F(SkinPackageTest, FindsEntriesByNameIgnoringCaseAndTellsCollidingNamesApart) {
    // "AB" and "B!" have the same hash: 65 x 33 + 66 = 66 x 33 + 33.
    ASSERT_EQ(HashNameNoCase(u"AB"), HashNameNoCase(u"B!"));
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("layout"));
    writer.Add(u"AB", Bytes("first"));
    writer.Add(u"B!", Bytes("second"));
    writer.Add(u"Title.png", Bytes("picture"));
    Write(writer);
    SkinPackage package(&heap);
    ASSERT_TRUE(package.Open(Path()));
    EXPECT_EQ(package.GetEntryCount(), 4);
    EXPECT_EQ(Entry(package, u"default.xaml"), "layout");
    EXPECT_EQ(Entry(package, u"ab"), "first");
    EXPECT_EQ(Entry(package, u"B!"), "second");
    EXPECT_EQ(Entry(package, u"TITLE.PNG"), "picture");
    EXPECT_EQ(package.FindEntry(u"Missing.png"), -1);
    const int i = package.FindEntry(u"Title.png");
    ASSERT_GE(i, 0);
    EXPECT_EQ(std::u16string(package.GetEntryName(i)), u"Title.png");
    package.SetEntryData(i, 42);
    EXPECT_EQ(package.GetEntryData(i), 42u);
    // Indexes outside the package are answered with null or 0, on both sides of the range.
    EXPECT_EQ(package.GetEntryName(99), nullptr);
    EXPECT_EQ(package.GetEntryData(-1), 0u);
    package.SetEntryData(99, 1);   // ignored
    // A second Open on an open package only answers that it is open.
    EXPECT_TRUE(package.Open(u"\\nowhere.zpk"));
}

// With a single entry there is no second candidate to choose from, so a lookup that trusted an
// equal hash would return entry 0 for B!. The name has to be compared even then.
TEST_F(SkinPackageTest, ANameOfTheSameHashIsNotTheOnlyEntry) {
    skinc::PackageWriter writer;
    writer.Add(u"AB", Bytes("only"));
    Write(writer);
    SkinPackage package(&heap);
    ASSERT_TRUE(package.Open(Path()));
    EXPECT_EQ(package.FindEntry(u"AB"), 0);
    EXPECT_EQ(package.FindEntry(u"B!"), -1);
}

TEST_F(SkinPackageTest, KeptStreamsAreSharedAndRewound) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("abcdef"));
    Write(writer);
    SkinPackage package(&heap);
    ASSERT_TRUE(package.Open(Path()));
    Stream* first = nullptr;
    Stream* second = nullptr;
    // Neither a valid index nor -1, so the check shows that OpenEntry really sets it.
    int index = -7;
    ASSERT_TRUE(package.OpenEntry(&first, u"Default.xaml", TRUE, &index, FALSE));
    EXPECT_EQ(index, 0);
    char buffer[3];
    // Moves the position to 3, so that the rewind by the next open can be seen.
    EXPECT_EQ(first->Read(buffer, 3), 3u);
    ASSERT_TRUE(package.OpenEntry(&second, u"DEFAULT.XAML", TRUE, nullptr, FALSE));
    // Both callers hold one stream with one position: opening the entry again also sends the first
    // holder back to the start.
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->Tell(), 0u);
    EXPECT_EQ(ReadAll(second), "abcdef");
    EXPECT_TRUE(package.IsKeptStream(second));
    // An open without keep of a kept entry hands out the kept stream; closing it leaves it usable.
    Stream* borrowed = nullptr;
    ASSERT_TRUE(package.OpenEntry(&borrowed, u"Default.xaml", FALSE, nullptr, FALSE));
    EXPECT_EQ(borrowed, first);
    package.CloseEntryStream(borrowed);
    Stream* again = nullptr;
    ASSERT_TRUE(package.OpenEntry(&again, u"Default.xaml", TRUE, nullptr, FALSE));
    // Reading the whole text after the borrowed stream was closed shows that closing did not
    // release the kept one.
    EXPECT_EQ(ReadAll(again), "abcdef");
}

TEST_F(SkinPackageTest, ALooseFileBesideThePackageWinsOnlyFromThePackagesOwnFolder) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("packaged"));
    Write(writer);
    WriteFile(Skins() + "/Default.xaml", Bytes("loose"));
    WriteFile(root + "/Program Files/Test/Outside.txt", Bytes("outside"));
    WriteFile(root + "/Absolute.txt", Bytes("absolute"));
    std::filesystem::create_directories(Skins() + "/sub");
    WriteFile(Skins() + "/sub/Nested.txt", Bytes("nested"));
    SkinPackage package(&heap);
    ASSERT_TRUE(package.Open(Path()));
    EXPECT_EQ(Entry(package, u"Default.xaml"), "loose");
    // With the last argument FALSE the loose file is passed over and the packaged data is read.
    EXPECT_EQ(Entry(package, u"Default.xaml", FALSE), "packaged");
    // Steps to the parent folder, a leading backslash, a drive, and subfolders with either slash
    // are turned down, as is the empty name.
    for (const char16_t* name : {u"..\\Outside.txt", u"\\Absolute.txt", u"C:\\Absolute.txt", u"sub\\Nested.txt",
                                 u"sub/Nested.txt", u"..", u""})
        EXPECT_EQ(Entry(package, name), "<none>") << std::string(name, name + std::char_traits<char16_t>::length(name));
    // A loose file of a packaged entry is cached with keep; a loose file alone is the caller's.
    Stream* kept = nullptr;
    int index = -7;
    ASSERT_TRUE(package.OpenEntry(&kept, u"default.xaml", TRUE, &index, TRUE));
    // The index is that of the packaged entry, although the data comes from the loose file.
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(package.IsKeptStream(kept));
    WriteFile(Skins() + "/Extra.txt", Bytes("extra"));
    Stream* extra = nullptr;
    // Keep is asked for here too, but without a packaged entry there is nothing to keep the stream
    // under: the index becomes -1 and the caller has to close the stream.
    ASSERT_TRUE(package.OpenEntry(&extra, u"Extra.txt", TRUE, &index, TRUE));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(package.IsKeptStream(extra));
    EXPECT_EQ(ReadAll(extra), "extra");
    package.CloseEntryStream(extra);
}

TEST_F(SkinPackageTest, ForeignPackagesAreRefused) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("0123456789"));
    const std::vector<uint8_t> good = writer.Build();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Byte 2 belongs to the magic and byte 3 is the version. The entry heads start at byte 7, so 6
    // bytes cannot hold the header.
    const std::vector<Case> cases = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(6); }},
        {"bad magic", [](std::vector<uint8_t>& b) { b[2] = 'X'; }},
        {"version 2", [](std::vector<uint8_t>& b) { b[3] = 2; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Write(bytes);
        SkinPackage package(&heap);
        EXPECT_FALSE(package.Open(Path())) << c.what;
        Stream* stream = nullptr;
        EXPECT_FALSE(package.OpenEntry(&stream, u"Default.xaml", FALSE, nullptr, FALSE)) << c.what;
        // An open package answers TRUE to a further Open, so a second FALSE shows that the failed
        // attempt did not leave it marked as open.
        EXPECT_FALSE(package.Open(Path())) << c.what << ": a refused package is not open";
    }
    SkinPackage missing(&heap);
    EXPECT_FALSE(missing.Open(u"\\Program Files\\Test\\Skins\\Missing.zpk"));
}

// One damaged entry is skipped (not found); the package opens with the others
// that can be reached, the next head following each entry's data.
TEST_F(SkinPackageTest, ADamagedEntryIsSkippedAndTheOthersServed) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("0123456789"));
    writer.Add(u"Other.png", Bytes("abc"));
    writer.Add(u"Third.png", Bytes("xyz!"));
    const std::vector<uint8_t> good = writer.Build();
    // The heads in file order, and the entries' names and data.
    std::vector<size_t> heads;
    // The first head follows the 7-byte header. A head holds its data's offset at byte 0 and size
    // at byte 4, and the next head begins at their sum.
    for (size_t at = 7; heads.size() < 3; at = U32(good, at) + U32(good, at + 4)) heads.push_back(at);
    std::vector<std::u16string> names;
    std::vector<std::string> data;
    for (size_t at : heads) {
        std::u16string name;
        // The name starts 14 bytes into the head, in 16-bit characters with the low byte first,
        // and ends at a zero character. Names and data are taken from the file, so the indexes
        // below follow file order whatever order the writer chose.
        for (size_t i = at + 14; good[i] | good[i + 1]; i += 2) name += static_cast<char16_t>(good[i] | good[i + 1] << 8);
        names.push_back(name);
        const size_t offset = U32(good, at), size = U32(good, at + 4);
        data.emplace_back(good.begin() + offset, good.begin() + offset + size);
    }
    // The position of the next head depends on offset and size, so those are damaged in the last
    // entry, which has no successor to lose. The middle entry is damaged in its name alone, which
    // leaves the third reachable.
    const size_t middle = heads[1], last = heads[2];
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int skipped;    // the entry that is not found
    };
    // The name length at byte 12 counts bytes and includes the terminator. An odd 25 cannot be
    // whole 16-bit characters, and 0xFFFE would be 32767 of them. The terminator case changes the
    // last character, at 14 + length - 2.
    const std::vector<Case> cases = {
        {"last data cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, 2},
        {"last data offset beyond the file", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, last, 0xFFFFFF00u); }, 2},
        {"last data size beyond the file", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, last + 4, 0x7FFFFFFFu); }, 2},
        {"odd name length", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, middle + 12, 25); }, 1},
        {"empty name", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, middle + 12, 0); }, 1},
        {"name longer than any path", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, middle + 12, 0xFFFE); }, 1},
        {"name without terminator",
         [&](std::vector<uint8_t>& b) { b[middle + 14 + U16(b, middle + 12) - 2] = 'x'; }, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Write(bytes);
        SkinPackage package(&heap);
        ASSERT_TRUE(package.Open(Path())) << c.what;
        // The count covers usable entries, not the three that the header announces.
        EXPECT_EQ(package.GetEntryCount(), 2) << c.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Entry(package, names[i].c_str(), FALSE), i == c.skipped ? "<none>" : data[i])
                << c.what << " " << i;
        }
    }
}

// The number of entries in the header is an upper limit: reading stops at the first head that does
// not fit into the file.
TEST_F(SkinPackageTest, HeadsCutShortAreDroppedAndTheRestServed) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("layout"));
    std::vector<uint8_t> bytes = writer.Build();
    bytes[5] = 3;                       // the header promises three entries
    // Five bytes are too few for the 14 that come before a head's name.
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});   // and half a head follows
    Write(bytes);
    SkinPackage package(&heap);
    ASSERT_TRUE(package.Open(Path()));
    EXPECT_EQ(package.GetEntryCount(), 1);
    EXPECT_EQ(Entry(package, u"Default.xaml"), "layout");
}

TEST_F(SkinPackageTest, APackageCutShortAfterOpeningGivesOnlyWhatWasRead) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("0123456789"));
    std::vector<uint8_t> bytes = writer.Build();
    Write(bytes);
    SkinPackage package(&heap);
    ASSERT_TRUE(package.Open(Path()));
    // The only entry's data ends the file, so 4 of its 10 bytes are lost after its head has
    // already been read.
    bytes.resize(bytes.size() - 4);
    Write(bytes);
    Stream* stream = nullptr;
    ASSERT_TRUE(package.OpenEntry(&stream, u"Default.xaml", FALSE, nullptr, FALSE));
    // The size is that of the bytes really read, 10 - 4 = 6, not the 10 recorded in the head, so a
    // reader does not run into data that is not there.
    EXPECT_EQ(stream->GetSize(), 6u);
    EXPECT_EQ(ReadAll(stream), "012345");
    package.CloseEntryStream(stream);
}

}  // namespace
