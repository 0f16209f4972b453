// The format registry's tables, paths and library checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImagingContext.h"
#include "platform/files.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/modules.h"
#include "platform/wstring.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a device file tree below m_root and a program in \Program Files\Test, the folder
// that completes library names given without a path. The registry is global, so TearDown destroys
// it; otherwise one test's tables would answer the next test's lookups.
class RegistryDevice : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        fs::create_directories(m_root + "/Program Files/Test");
        fs::create_directories(m_root + "/Other");
        platform::SetProgramPath(u"\\Program Files\\Test\\test.exe");
    }
    void TearDown() override
    {
        DestroyImageFormatRegistry();
        platform::SetProgramPath(nullptr);
        DeviceTest::TearDown();
    }
    // Takes a library built for the tests and puts it at a device path, written with forward
    // slashes below m_root.
    void Install(const char* file, const std::string& as)
    {
        fs::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/" + file, m_root + as);
    }
};

TEST_F(RegistryDevice, ATableWithoutLibraryAnswersLookupsButMakesNoCodec)
{
    ASSERT_TRUE(RegisterImageFormatModule(nullptr, kBuiltinImageFormats, 0));
    // Extensions match in any case, and the part after the last dot counts, as in x.y.jpg.
    for (const char16_t* name : {u"A.JPG", u"b.jpeg", u"c.Jpe", u"x.y.jpg"})
        EXPECT_EQ(GetImageFormatRecord(name), &kBuiltinImageFormats[0]) << platform::ToUtf8(name);
    // A bare extension without a dot is looked up as well.
    EXPECT_EQ(GetImageFormatRecord(u"png"), &kBuiltinImageFormats[10]);
    EXPECT_EQ(GetImageFormatRecord(u"a.ppm"), &kBuiltinImageFormats[8]);
    EXPECT_EQ(GetImageFormatRecord(u"page.pbm"), &kBuiltinImageFormats[8]);
    EXPECT_EQ(GetImageFormatRecord(u"letter.doc"), nullptr);
    EXPECT_EQ(FindImageFormat(u"a.tif", TRUE, nullptr), nullptr);
    const ImageFormatRecord* record = nullptr;
    EXPECT_NE(FindImageFormat(u"a.tiff", FALSE, &record), nullptr);
    EXPECT_EQ(record, &kBuiltinImageFormats[9]);
    EXPECT_NE(FindImageFormat(u"a.png", TRUE, nullptr), nullptr);
    // The cursor must start at 0; the calls advance it, and null after the eleventh record ends
    // the walk.
    DWORD cursor = 0;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(EnumImageFormats(&cursor), &kBuiltinImageFormats[i]);
    EXPECT_EQ(EnumImageFormats(&cursor), nullptr);
    // Preset to a non-null value to prove that a failed call clears it.
    ImageCodec* codec = reinterpret_cast<ImageCodec*>(1);
    EXPECT_FALSE(GetImageCodec(u"a.jpg", &codec));
    EXPECT_EQ(codec, nullptr);
    EXPECT_FALSE(RegisterImageFormatModule(nullptr, nullptr, 0));
}

TEST_F(RegistryDevice, WithoutARegistryEveryLookupAnswersNothing)
{
    // SetUp registers nothing, and the registry does not exist before the first registration.
    EXPECT_EQ(GetImageFormatRegistry(), nullptr);
    EXPECT_EQ(GetImageFormatRecord(u"a.jpg"), nullptr);
    DWORD cursor = 0;
    EXPECT_EQ(EnumImageFormats(&cursor), nullptr);
    ImageCodec* codec = nullptr;
    EXPECT_FALSE(GetImageCodec(u"a.jpg", &codec));
}

TEST_F(RegistryDevice, LibraryPathsAreCompletedWithTheProgramFolderAndMustExist)
{
    // Tables end with a record of nulls, and extension lists with an empty string. They are static
    // because the registry hands out pointers to these very records and is destroyed only in
    // TearDown, after the locals of the test are gone.
    static const ImageFormatRecord xyz[] = {{u"XYZ", u"xyz", u"xyz\0", 0x40000000}, {nullptr, nullptr, nullptr, 0}};
    static const ImageFormatRecord other[] = {{u"Other JPEG", u"jpg", u"jpg\0xyz\0", 0x40000000}, {nullptr, nullptr, nullptr, 0}};
    ASSERT_TRUE(RegisterImageFormatModule(nullptr, kBuiltinImageFormats, 0));
    // The file is checked at registration. This table also claims jpg, so undoing it must bring
    // back the built-in record as well as drop xyz.
    EXPECT_FALSE(RegisterImageFormatModule(u"Missing.dll", other, 0));
    EXPECT_EQ(GetImageFormatRecord(u"a.xyz"), nullptr);   // removed again with its index entries
    EXPECT_EQ(GetImageFormatRecord(u"a.jpg"), &kBuiltinImageFormats[0]);   // and the earlier entry is back
    Install("BadImgFmts.so", "/Program Files/Test/Fmt.so");
    Install("BadImgFmts.so", "/Other/Fmt.so");
    // The .dll name is satisfied by the installed .so file, and the missing folder is filled in
    // from the program path.
    ASSERT_TRUE(RegisterImageFormatModule(u"Fmt.dll", xyz, 0));
    ImageFormatModule* module = FindImageFormat(u"a.xyz", FALSE, nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::u16string(module->path), u"\\Program Files\\Test\\Fmt.dll");
    ASSERT_TRUE(RegisterImageFormatModule(u"\\Other\\Fmt.dll", xyz, 0));
    module = FindImageFormat(u"a.xyz", FALSE, nullptr);   // the later registration wins
    EXPECT_EQ(std::u16string(module->path), u"\\Other\\Fmt.dll");
}

TEST_F(RegistryDevice, ALibraryWithTheWrongVersionIsUnloadedAndNeverTriedAgain)
{
    Install("BadImgFmts.so", "/Program Files/Test/ZImgFmts.so");
    // Registration succeeds because only the file's presence matters here; the version is checked
    // when a codec is first asked for.
    ASSERT_TRUE(RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, 0));
    ImageCodec* codec = nullptr;
    EXPECT_FALSE(GetImageCodec(u"a.jpg", &codec));
    ImageFormatModule* module = FindImageFormat(u"a.jpg", FALSE, nullptr);
    ASSERT_NE(module, nullptr);
    // The emptied path marks the library as given up, so the second request below fails too, while
    // the table goes on answering lookups.
    EXPECT_EQ(module->path[0], 0);
    EXPECT_EQ(module->library, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"\\Program Files\\Test\\ZImgFmts.dll"), nullptr);
    EXPECT_FALSE(GetImageCodec(u"a.jpg", &codec));
    EXPECT_EQ(GetImageFormatRecord(u"a.jpg"), &kBuiltinImageFormats[0]);
}

}  // namespace
