/*
 * Tests how the keyboard's settings record travels to and from the registry and how its install
 * folder is found. Transfer(true) writes the record and Transfer(false) reads it; helpers put
 * single values straight into the registry to see how missing, long or odd ones are taken. The
 * folder tests change the recorded path and the directories and then look at both the answer and
 * the record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/RegKey.h"
#include "base/tests/DeviceFixture.h"
#include "keyboard/KeyboardRegistry.h"
#include "keyboard/KeyboardSettings.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

using KeyboardSettingsTest = DeviceTest;

void SetString(const WCHAR* name, const std::u16string& text) {
    // A failing ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\Keyboard", name, text.c_str()));
}

void SetDword(const WCHAR* name, DWORD value) {
    RegKey key(u"Software\\Zuvex\\Keyboard", HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(nullptr, 1));
    ASSERT_TRUE(key.SetDword(name, value));
}

TEST_F(KeyboardSettingsTest, DefaultsAndMissingKey) {
    KeyboardSettings settings;
    EXPECT_EQ(settings.primaryLang[0], 0);
    EXPECT_EQ(settings.setAsDefaultIM, 1u);
    EXPECT_EQ(settings.flags, 0u);
    EXPECT_EQ(settings.tapNtfMode, 1u);
    EXPECT_EQ(settings.previewMode, 1u);
    EXPECT_EQ(settings.gestureMode, 1u);
    EXPECT_EQ(settings.skinHash, 0u);
    // Reading without the key reports failure and leaves the defaults untouched.
    EXPECT_FALSE(settings.Transfer(false));
    EXPECT_EQ(settings, KeyboardSettings());
}

TEST_F(KeyboardSettingsTest, WritesAndReadsEveryField) {
    // Each number differs from its default, so a field left out of the transfer cannot pass
    // unseen.
    KeyboardSettings written;
    wcscpy(written.primaryLang, u"German");
    wcscpy(written.secondaryLangs, u"English,French");
    written.setAsDefaultIM = 0;
    written.flags = 0x55;
    written.tapNtfMode = 2;
    written.previewMode = 0;
    written.gestureMode = 2;
    written.skinHash = 0xDEADBEEF;
    ASSERT_TRUE(written.Transfer(true));
    KeyboardSettings read;
    ASSERT_TRUE(read.Transfer(false));
    EXPECT_EQ(read, written);
    DWORD value = 0;
    // Read directly as well: a value name that is wrong in both directions would still survive the
    // round trip.
    RegKey key(kKeyboardSettingsKey, HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(nullptr, 0));
    ASSERT_TRUE(key.GetDword(u"SkinHash", &value));
    EXPECT_EQ(value, 0xDEADBEEFu);
}

TEST_F(KeyboardSettingsTest, MissingValuesLeaveFieldsAndLongTextsAreCut) {
    SetString(u"PrimaryLang", std::u16string(60, u'x'));
    SetDword(u"PreviewMode", 2);
    SetDword(u"GestureMode", 7);
    RegKey key(kKeyboardSettingsKey, HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(nullptr, 1));
    const BYTE shortValue[2] = {1, 0};
    ASSERT_EQ(RegSetValueExW(key.GetKey(), u"TapNtfMode", 0, REG_BINARY, shortValue, 2), ERROR_SUCCESS);
    key.Close();

    KeyboardSettings settings;
    wcscpy(settings.secondaryLangs, u"Kept");
    settings.skinHash = 9;
    ASSERT_TRUE(settings.Transfer(false));
    // Of 60 characters 47 stay, which leaves room for the closing zero.
    EXPECT_EQ(std::u16string(settings.primaryLang), std::u16string(47, u'x'));
    EXPECT_EQ(std::u16string(settings.secondaryLangs), u"Kept");
    EXPECT_EQ(settings.skinHash, 9u);
    EXPECT_EQ(settings.tapNtfMode, 1u);   // a value of the wrong size is not read
    EXPECT_EQ(settings.previewMode, 2u);
    // Transfer does not check this range: 7 arrives as it is stored.
    EXPECT_EQ(settings.gestureMode, 7u);
}

TEST_F(KeyboardSettingsTest, ReadTextsAreZeroFilledSoRecordsCompareByText) {
    SetString(u"PrimaryLang", u"Dansk");
    KeyboardSettings dirty;
    // Old bytes after a shorter text must not make equal settings look different.
    for (WCHAR& c : dirty.primaryLang) c = u'Q';
    wcscpy(dirty.secondaryLangs, u"Long,Old,Names");
    // Ends the text after "Lo" with "g,Old,Names" still behind it. No value is stored for this
    // field, so the read has to clear the tail of a text it otherwise keeps.
    dirty.secondaryLangs[2] = 0;
    ASSERT_TRUE(dirty.Transfer(false));
    KeyboardSettings clean;
    wcscpy(clean.primaryLang, u"Dansk");
    wcscpy(clean.secondaryLangs, u"Lo");
    EXPECT_EQ(dirty, clean);
    clean.skinHash = 1;
    EXPECT_NE(dirty, clean);
}

class KeyboardInstallDirTest : public DeviceTest {
protected:
    std::u16string Recorded() {
        WCHAR value[MAX_PATH] = {};
        if (!RegReadString(HKEY_LOCAL_MACHINE, kKeyboardInstallKey, kKeyboardInstallDirValue, value, MAX_PATH))
            return u"<missing>";
        return value;
    }
};

TEST_F(KeyboardInstallDirTest, RecordedFolderThatExists) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Typello", nullptr));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKeyboardInstallKey, kKeyboardInstallDirValue, u"\\Typello"));
    WCHAR dir[MAX_PATH];
    EXPECT_TRUE(GetKeyboardInstallDir(dir));
    EXPECT_EQ(std::u16string(dir), u"\\Typello");
}

TEST_F(KeyboardInstallDirTest, FallsBackToProgramFilesAndRecordsItOnlyWhenThere) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKeyboardInstallKey, kKeyboardInstallDirValue, u"\\Gone"));
    WCHAR dir[MAX_PATH];
    // The recorded folder is gone and the default one is missing too: the answer is false, but the
    // path is filled in and the record stays.
    EXPECT_FALSE(GetKeyboardInstallDir(dir));
    EXPECT_EQ(std::u16string(dir), u"\\Program Files\\Zuvex Typello");
    EXPECT_EQ(Recorded(), u"\\Gone");

    CreateDirectoryW(u"\\Program Files", nullptr);
    ASSERT_TRUE(CreateDirectoryW(u"\\Program Files\\Zuvex Typello", nullptr));
    EXPECT_TRUE(GetKeyboardInstallDir(dir));
    EXPECT_EQ(std::u16string(dir), u"\\Program Files\\Zuvex Typello");
    // Now that the default folder exists, it replaces the stale path in the registry.
    EXPECT_EQ(Recorded(), u"\\Program Files\\Zuvex Typello");
}

}  // namespace
