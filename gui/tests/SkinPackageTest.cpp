// The skin package reader over packages made by the skin compiler's writer,
// and over damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/NameHash.h"
#include "base/PrivateHeap.h"
#include "gui/SkinPackage.h"
#include "gui/testing/SkinTestDevice.h"
#include "tools/skinc/LayoutWriter.h"
#include "tools/skinc/PackageWriter.h"

namespace {

std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

std::string ReadAll(Stream* stream) {
    std::string out(stream->GetSize(), '\0');
    out.resize(stream->Read(out.data(), static_cast<DWORD>(out.size())));
    return out;
}

class SkinPackageTest : public SkinTestDevice {
protected:
    const char16_t* Path() { return u"\\Program Files\\Test\\Skins\\Test.zpk"; }
    void Write(const skinc::PackageWriter& writer) { WriteFile(Skins() + "/Test.zpk", writer.Build()); }
    void Write(const std::vector<uint8_t>& bytes) { WriteFile(Skins() + "/Test.zpk", bytes); }
    // The entry's data through OpenEntry, or "<none>".
    std::string Entry(SkinPackage& package, const char16_t* name, BOOL loose = TRUE) {
        Stream* stream = nullptr;
        if (!package.OpenEntry(&stream, name, FALSE, nullptr, loose)) return "<none>";
        std::string data = ReadAll(stream);
        package.CloseEntryStream(stream);
        return data;
    }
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
    EXPECT_EQ(package.GetEntryName(99), nullptr);
    EXPECT_EQ(package.GetEntryData(-1), 0u);
    package.SetEntryData(99, 1);   // ignored
    // A second Open on an open package only answers that it is open.
    EXPECT_TRUE(package.Open(u"\\nowhere.zpk"));
}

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
    int index = -7;
    ASSERT_TRUE(package.OpenEntry(&first, u"Default.xaml", TRUE, &index, FALSE));
    EXPECT_EQ(index, 0);
    char buffer[3];
    EXPECT_EQ(first->Read(buffer, 3), 3u);
    ASSERT_TRUE(package.OpenEntry(&second, u"DEFAULT.XAML", TRUE, nullptr, FALSE));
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
    EXPECT_EQ(Entry(package, u"Default.xaml", FALSE), "packaged");
    for (const char16_t* name : {u"..\\Outside.txt", u"\\Absolute.txt", u"C:\\Absolute.txt", u"sub\\Nested.txt",
                                 u"sub/Nested.txt", u"..", u""})
        EXPECT_EQ(Entry(package, name), "<none>") << std::string(name, name + std::char_traits<char16_t>::length(name));
    // A loose file of a packaged entry is cached with keep; a loose file alone is the caller's.
    Stream* kept = nullptr;
    int index = -7;
    ASSERT_TRUE(package.OpenEntry(&kept, u"default.xaml", TRUE, &index, TRUE));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(package.IsKeptStream(kept));
    WriteFile(Skins() + "/Extra.txt", Bytes("extra"));
    Stream* extra = nullptr;
    ASSERT_TRUE(package.OpenEntry(&extra, u"Extra.txt", TRUE, &index, TRUE));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(package.IsKeptStream(extra));
    EXPECT_EQ(ReadAll(extra), "extra");
    package.CloseEntryStream(extra);
}

TEST_F(SkinPackageTest, ForeignAndDamagedPackagesAreRefused) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("0123456789"));
    writer.Add(u"Other.png", Bytes("abc"));
    const std::vector<uint8_t> good = writer.Build();
    // Offsets into the first entry's head and name.
    const size_t head = 7, name = head + 14;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(6); }},
        {"bad magic", [](std::vector<uint8_t>& b) { b[2] = 'X'; }},
        {"version 2", [](std::vector<uint8_t>& b) { b[3] = 2; }},
        {"data cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"data offset beyond the file", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, head, 0xFFFFFF00u); }},
        {"data size beyond the file", [&](std::vector<uint8_t>& b) { skinc::SetU32(&b, head + 4, 0x7FFFFFFFu); }},
        {"odd name length", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, head + 12, 25); }},
        {"empty name", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, head + 12, 0); }},
        {"name beyond the file", [&](std::vector<uint8_t>& b) { skinc::SetU16(&b, head + 12, 0xFFFE); }},
        {"name without terminator", [&](std::vector<uint8_t>& b) { b[name + (b[head + 12] | b[head + 13] << 8) - 2] = 'x'; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Write(bytes);
        SkinPackage package(&heap);
        EXPECT_FALSE(package.Open(Path())) << c.what;
        Stream* stream = nullptr;
        EXPECT_FALSE(package.OpenEntry(&stream, u"Default.xaml", FALSE, nullptr, FALSE)) << c.what;
        EXPECT_FALSE(package.Open(Path())) << c.what << ": a refused package is not open";
    }
    SkinPackage missing(&heap);
    EXPECT_FALSE(missing.Open(u"\\Program Files\\Test\\Skins\\Missing.zpk"));
}

TEST_F(SkinPackageTest, HeadsCutShortAreDroppedAndTheRestServed) {
    skinc::PackageWriter writer;
    writer.Add(u"Default.xaml", Bytes("layout"));
    std::vector<uint8_t> bytes = writer.Build();
    bytes[5] = 3;                       // the header promises three entries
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
    bytes.resize(bytes.size() - 4);
    Write(bytes);
    Stream* stream = nullptr;
    ASSERT_TRUE(package.OpenEntry(&stream, u"Default.xaml", FALSE, nullptr, FALSE));
    EXPECT_EQ(stream->GetSize(), 6u);
    EXPECT_EQ(ReadAll(stream), "012345");
    package.CloseEntryStream(stream);
}

}  // namespace
