/*
 * Checks which language module gets loaded and where texts are then looked up. A test first
 * prepares the device, with a LangID value in the registry and module files beside the program,
 * then calls LoadLanguageModule and judges the result by language id, module handle and texts. The
 * loaded language is state shared by the whole process, so ResetLanguageForTests must come before
 * a load that is to start afresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ResourceStrings.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace {

class LanguageModuleTest : public ManualClockDeviceTest {
protected:
    // The base fixture starts first and ends last, so the device is there for all the steps
    // between. CreateDirectoryW makes one level only, hence a call for each folder.
    void SetUp() override {
        ManualClockDeviceTest::SetUp();
        ResetLanguageForTests();
        CreateDirectoryW(u"\\Program Files", nullptr);
        CreateDirectoryW(u"\\Program Files\\Marovel", nullptr);
        platform::SetProgramPath(u"\\Program Files\\Marovel\\marovel.exe");
        m_program = GetModuleHandleW(nullptr);
    }
    void TearDown() override {
        ResetLanguageForTests();
        platform::SetProgramPath(nullptr);
        ManualClockDeviceTest::TearDown();
    }

    // The size picks the registry type: 4 bytes become a REG_DWORD, any other size a REG_BINARY. A
    // failed ASSERT leaves only this helper, and the calling test runs on.
    void SetLangId(const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\Zuvex Marovel", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"LangID", 0, size == 4 ? REG_DWORD : REG_BINARY,
                                 static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetLangId(DWORD value) { SetLangId(&value, 4); }
    // The German module as the resource compiler wrote it, beside the program.
    void InstallGerman(const WCHAR* name = u"marovel.0407.mui") {
        std::u16string device = u"\\Program Files\\Marovel\\";
        device += name;
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/base/modules/marovel.0407.mui",
                                   Host(device.c_str()));
    }
    // The text differs from the program's own "Copying", which shows where a lookup found it.
    void InstallEnglish() {
        ASSERT_TRUE(platform::WriteLanguageModuleFile(Host(u"\\Program Files\\Marovel\\marovel.0409.mui"), 0x0409,
                                                      {{1, u"Copying (module)"}}));
    }
    std::u16string Text(UINT id) {
        WCHAR buf[256];
        return LoadResString(id, buf, 256, nullptr);
    }

    HMODULE m_program = nullptr;
};

TEST_F(LanguageModuleTest, NoLangIdMeansEnglishFromTheProgram) {
    InstallGerman();
    LoadLanguageModule(m_program, u"Zuvex Marovel", nullptr);
    // 1033 is 0x0409, English. The German module lies ready but is not used, as no LangID asks for
    // it.
    EXPECT_EQ(GetLanguageId(), 1033);
    EXPECT_EQ(GetLanguageModule(), m_program);
    EXPECT_EQ(GetAppInstance(), m_program);
    EXPECT_EQ(Text(1), u"Copying");
    EXPECT_EQ(std::u16string(GetResString(2, nullptr)), u"Current file");
}

TEST_F(LanguageModuleTest, GermanModuleBesideTheProgram) {
    SetLangId(0x0407);
    InstallGerman();
    LoadLanguageModule(m_program, u"Zuvex Marovel", nullptr);
    EXPECT_EQ(GetLanguageId(), 0x0407);
    EXPECT_NE(GetLanguageModule(), m_program);
    EXPECT_EQ(Text(1), u"Kopieren");
    // One lookup only: a text the module lacks is empty, not English.
    EXPECT_EQ(Text(2), u"");
    // The program's own texts stay reachable through its instance.
    WCHAR buf[64];
    EXPECT_EQ(std::u16string(LoadResString(2, buf, 64, m_program)), u"Current file");
    FreeLanguageModule();
    // Once freed there is no module to search, and lookups give an empty text instead of turning
    // to the program.
    EXPECT_EQ(GetLanguageModule(), nullptr);
    EXPECT_EQ(Text(1), u"");
}

// German is asked for but not installed. The English module beside the program comes next, then
// the program itself, and in both cases the language id becomes 1033 although LangID still says
// 0x0407.
TEST_F(LanguageModuleTest, FallbacksToEnglish) {
    SetLangId(0x0407);
    InstallEnglish();
    LoadLanguageModule(m_program, u"Zuvex Marovel", nullptr);
    EXPECT_EQ(GetLanguageId(), 1033);
    EXPECT_EQ(Text(1), u"Copying (module)");

    ResetLanguageForTests();
    std::filesystem::remove(Host(u"\\Program Files\\Marovel\\marovel.0409.mui"));
    LoadLanguageModule(m_program, u"Zuvex Marovel", nullptr);
    EXPECT_EQ(GetLanguageId(), 1033);
    EXPECT_EQ(GetLanguageModule(), m_program);
    EXPECT_EQ(Text(1), u"Copying");
}

TEST_F(LanguageModuleTest, ATwoByteLangIdIsIgnored) {
    const WORD german = 0x0407;
    // The German module is installed below, so only the form of this value can lead to English.
    SetLangId(&german, 2);
    InstallGerman();
    LoadLanguageModule(m_program, u"Zuvex Marovel", nullptr);
    EXPECT_EQ(GetLanguageId(), 1033);
    EXPECT_EQ(Text(1), u"Copying");
}

TEST_F(LanguageModuleTest, MarkersAndModuleNames) {
    InstallEnglish();
    // Without a product name no LangID is given, so the id is English; the marker has the texts
    // come from the module file.
    LoadLanguageModule(m_program, nullptr, LANGUAGE_MODULE_ALWAYS);
    EXPECT_EQ(GetLanguageId(), 1033);
    EXPECT_EQ(Text(1), u"Copying (module)");

    ResetLanguageForTests();
    SetLangId(0x0407);
    InstallGerman();
    // This marker parts the two results: the id follows LangID, but the texts stay those of the
    // program.
    LoadLanguageModule(m_program, u"Zuvex Marovel", LANGUAGE_MODULE_NONE);
    EXPECT_EQ(GetLanguageId(), 0x0407);
    EXPECT_EQ(Text(1), u"Copying");

    // A file name beside the program, and an absolute path.
    ResetLanguageForTests();
    InstallGerman(u"shell.0407.mui");
    // The name's extension gives way to the language: shell.dll stands for shell.0407.mui.
    LoadLanguageModule(m_program, u"Zuvex Marovel", u"shell.dll");
    EXPECT_EQ(Text(1), u"Kopieren");
    ResetLanguageForTests();
    CreateDirectoryW(u"\\Lang", nullptr);
    std::filesystem::copy_file(Host(u"\\Program Files\\Marovel\\marovel.0407.mui"), Host(u"\\Lang\\x.0407.mui"));
    LoadLanguageModule(m_program, u"Zuvex Marovel", u"\\Lang\\x");
    EXPECT_EQ(GetLanguageId(), 0x0407);
    EXPECT_EQ(Text(1), u"Kopieren");

    // A second call keeps the first language as its default.
    LoadLanguageModule(m_program, nullptr, nullptr);
    EXPECT_EQ(GetLanguageId(), 0x0407);
}

TEST_F(LanguageModuleTest, LongAndUnknownStrings) {
    const std::u16string longText(300, u'w');
    ASSERT_TRUE(platform::WriteLanguageModuleFile(Host(u"\\Program Files\\Marovel\\marovel.0409.mui"), 0x0409,
                                                  {{7, longText}}));
    LoadLanguageModule(m_program, nullptr, LANGUAGE_MODULE_ALWAYS);
    WCHAR buf[256];
    // Filled with a mark so that the zero checked at buf[255] must have been written by the call.
    for (WCHAR& c : buf) c = u'?';
    LoadResString(7, buf, 256, nullptr);
    // Of the 300 characters 255 fit, as the last of the 256 places goes to the terminator.
    EXPECT_EQ(std::u16string(buf), longText.substr(0, 255));
    EXPECT_EQ(buf[255], 0);
    EXPECT_EQ(Text(12345), u"");
    EXPECT_EQ(std::u16string(GetResString(7, nullptr)).size(), 254u);   // the shared buffer holds 255
}

}  // namespace
