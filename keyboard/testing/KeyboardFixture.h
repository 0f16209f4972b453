#pragma once
// A device with the keyboard installed in "\Kbd" (recorded in the registry),
// and writers for language files in either of their encodings.

#include <string>

#include "base/RegKey.h"
#include "base/tests/DeviceFixture.h"
#include "keyboard/KeyboardRegistry.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/wstring.h"

class KeyboardTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"\\Kbd", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"\\Kbd\\Languages", nullptr));
        ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKeyboardInstallKey, kKeyboardInstallDirValue, u"\\Kbd"));
    }
    void TearDown() override {
        platform::SetDeviceCodePage(0);
        DeviceTest::TearDown();
    }

    static std::u16string LanguagePath(const std::u16string& name) { return u"\\Kbd\\Languages\\" + name + u".csv"; }
    // UTF-16 little-endian after the FF FE mark.
    void WriteWideLanguage(const std::u16string& name, const std::u16string& text) const {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        WriteHostFile(LanguagePath(name).c_str(), bytes);
    }
    // 8-bit text in the device's code page, as given.
    void WriteByteLanguage(const std::u16string& name, const std::string& bytes) const {
        WriteHostFile(LanguagePath(name).c_str(), bytes);
    }
};
