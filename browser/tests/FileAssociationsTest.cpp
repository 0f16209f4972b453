/*
 * Exercises how the program takes over a file extension in HKEY_CLASSES_ROOT, finds the program
 * behind an extension, and gives the extension back. The fixture first puts program files on the
 * device, because registration refuses a target that does not exist. The tests then read the raw
 * keys and values back, so their exact names and texts are part of what is checked. In the first
 * test each stage starts from the registry the stage before it left.
 */
#include <gtest/gtest.h>

#include "base/RegKey.h"
#include "browser/FileAssociations.h"
#include "platform/registry.h"
#include "platform/testing/DeviceFixture.h"

namespace {

class FileAssociationsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Put("Program Files/Marovel/marovel", "program");   // the device's "marovel.exe"
        Put("Program Files/My Apps/viewer", "program");
        Put("Windows/tool", "program");
    }
    static std::u16string Read(const WCHAR* key, const WCHAR* value) {
        WCHAR text[300] = {};
        if (!RegReadString(HKEY_CLASSES_ROOT, key, value, text, 300)) return u"<none>";
        return text;
    }
    static bool KeyExists(const WCHAR* key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
        RegCloseKey(h);
        return true;
    }
    // On failure ASSERT_TRUE leaves only this helper, so the calling test is marked as failed but
    // runs on. A null value name stands for the key's default value.
    static void Write(const WCHAR* key, const WCHAR* value, const WCHAR* text) {
        ASSERT_TRUE(RegWriteString(HKEY_CLASSES_ROOT, key, value, text));
    }
    static constexpr const WCHAR* kProgram = u"\\Program Files\\Marovel\\marovel.exe";
};

TEST_F(FileAssociationsTest, TakingOverKeepsTheOtherHandlerAndGivingBackRestoresIt) {
    Write(u".jpg", nullptr, u"jpegfile");
    Write(u".jpg", u"Content Type", u"image/jpeg");
    Write(u"jpegfile\\Shell\\Open\\Command", nullptr, u"pimg.exe -v %1");

    ASSERT_TRUE(RegisterAssociation(u".JPG", kProgram, 104));
    EXPECT_EQ(Read(u".jpg", nullptr), u"Zuvex_jpgfile");
    EXPECT_EQ(Read(u".jpg", u"ZuvexMVBackup"), u"jpegfile");
    EXPECT_EQ(Read(u".jpg", u"ZuvexTypeBackup"), u"image/jpeg");
    // The type is moved to the backup, not copied, so it is gone while the extension is taken
    // over.
    EXPECT_EQ(Read(u".jpg", u"Content Type"), u"<none>");
    EXPECT_EQ(Read(u"Zuvex_jpgfile", nullptr), u"JPG File");
    EXPECT_EQ(Read(u"Zuvex_jpgfile\\DefaultIcon", nullptr), u"\\Program Files\\Marovel\\marovel.exe,-104");
    EXPECT_EQ(Read(u"Zuvex_jpgfile\\Shell", nullptr), u"");
    EXPECT_EQ(Read(u"Zuvex_jpgfile\\Shell\\Open", nullptr), u"");
    EXPECT_EQ(Read(u"Zuvex_jpgfile\\Shell\\Open\\Command", nullptr),
              u"\"\\Program Files\\Marovel\\marovel.exe\" %1");
    WCHAR program[MAX_PATH] = {};
    // Only the last extension counts, and the result is the bare path, without the quotes and %1
    // of the stored command.
    ASSERT_TRUE(GetAssociatedProgram(u"\\My Documents\\holiday.x.jpg", program));
    EXPECT_EQ(std::u16string(program), kProgram);

    // A second time keeps the first backup.
    ASSERT_TRUE(RegisterAssociation(u"jpg", kProgram, 104));
    // Had the second call made a new backup, this would read "Zuvex_jpgfile" and giving back would
    // restore the program's own class.
    EXPECT_EQ(Read(u".jpg", u"ZuvexMVBackup"), u"jpegfile");

    ASSERT_TRUE(RemoveAssociation(u".jpg"));
    EXPECT_EQ(Read(u".jpg", nullptr), u"jpegfile");
    EXPECT_EQ(Read(u".jpg", u"Content Type"), u"image/jpeg");
    EXPECT_EQ(Read(u".jpg", u"ZuvexMVBackup"), u"<none>");
    EXPECT_EQ(Read(u".jpg", u"ZuvexTypeBackup"), u"<none>");
    EXPECT_FALSE(KeyExists(u"Zuvex_jpgfile"));
    // The other class's program, looked for in the Windows folder first.
    Put("Windows/pimg.exe", "program");
    // The stored command "pimg.exe -v %1" names no folder, so the lookup has to drop the arguments
    // and find the file itself.
    ASSERT_TRUE(GetAssociatedProgram(u".jpg", program));
    EXPECT_EQ(std::u16string(program), u"\\Windows\\pimg.exe");
    // Removing an extension that is not the program's changes nothing.
    EXPECT_FALSE(RemoveAssociation(u".jpg"));
    EXPECT_EQ(Read(u".jpg", nullptr), u"jpegfile");
}

TEST_F(FileAssociationsTest, AnExtensionWithoutHandlerGoesEntirelyWhenGivenBack) {
    ASSERT_TRUE(RegisterAssociation(u".zab", kProgram, 105));
    EXPECT_EQ(Read(u".zab", u"ZuvexMVBackup"), u"");
    ASSERT_TRUE(RemoveAssociation(u".zab"));
    EXPECT_FALSE(KeyExists(u".zab"));
    EXPECT_FALSE(KeyExists(u"Zuvex_zabfile"));
    // Never taken over: nothing is made.
    EXPECT_FALSE(RemoveAssociation(u".png"));
    EXPECT_FALSE(KeyExists(u".png"));
    EXPECT_FALSE(GetAssociatedProgram(u".png", nullptr));
}

TEST_F(FileAssociationsTest, OnlyAnExistingProgramIsRegisteredAndABlankIsQuoted) {
    // A folder, an absent file, no extension, a wrong extension and an empty path. They share
    // .bmp, so a key left behind by one refusal would show up at once.
    for (const WCHAR* bad : {u"\\Program Files\\Marovel", u"\\Program Files\\Marovel\\missing.exe",
                             u"\\Program Files\\Marovel\\marovel", u"\\Program Files\\Marovel\\marovel.bat", u""}) {
        EXPECT_FALSE(RegisterAssociation(u".bmp", bad, 100));
        EXPECT_FALSE(KeyExists(u".bmp"));
    }
    ASSERT_TRUE(RegisterAssociation(u".png", u"\\Windows\\tool.exe", 100));
    EXPECT_EQ(Read(u"Zuvex_pngfile\\Shell\\Open\\Command", nullptr), u"\\Windows\\tool.exe %1");
    ASSERT_TRUE(RegisterAssociation(u".gif", u"\\Program Files\\My Apps\\viewer.exe", 100));
    EXPECT_EQ(Read(u"Zuvex_giffile\\Shell\\Open\\Command", nullptr), u"\"\\Program Files\\My Apps\\viewer.exe\" %1");
    WCHAR program[MAX_PATH] = {};
    ASSERT_TRUE(GetAssociatedProgram(u".gif", program));
    EXPECT_EQ(std::u16string(program), u"\\Program Files\\My Apps\\viewer.exe");
}

}  // namespace
