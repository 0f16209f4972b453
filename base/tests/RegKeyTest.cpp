/*
 * Covers the registry key wrapper and the one-shot read and write functions. A wrapper is given a
 * root and a base path first, and touches the registry only through Open, which joins the subkey
 * to the base and may create the key. The tests check path building, type and size checks in the
 * getters, and which calls create missing keys. Values written by one call are read back by
 * another, often in different letter case, as registry names ignore it.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/RegKey.h"
#include "platform/registry.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

// Each test works on the registry of a fresh device.
class RegKeyTest : public DeviceTest {
protected:
    void SetUp() override {
        // The device has to be in place before the registry is reloaded. TearDown goes the other
        // way round and reloads before the device is taken down.
        DeviceTest::SetUp();
        platform::ReloadRegistry();
    }
    void TearDown() override {
        platform::ReloadRegistry();
        DeviceTest::TearDown();
    }
    static bool KeyExists(HKEY root, const char16_t* path) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
};

TEST_F(RegKeyTest, OpenBuildsThePathFromBaseAndSubkey) {
    // Gives the cases below the one value they look for; the key has to exist because they open
    // without creating.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\Browser", u"Skin", u"Default.zpk"));
    struct Case {
        const char16_t* base;
        const char16_t* sub;
        const char16_t* expect;   // the value "Skin" read there, null = the open fails
    };
    const Case cases[] = {
        {u"Software\\Zuvex\\\\", u"Browser", u"Default.zpk"},   // two trailing backslashes dropped
        {u"Software\\Zuvex\\Browser", u"", u"Default.zpk"},     // empty subkey: the base path itself
        {u"Software\\Zuvex\\Browser", nullptr, u"Default.zpk"},
        {u"", u"Software\\ZUVEX\\browser", u"Default.zpk"},     // no base: the subkey alone
        {nullptr, u"Software\\Zuvex\\Browser", u"Default.zpk"},
        {u"Software\\Zuvex", u"Missing", nullptr},
    };
    for (const Case& c : cases) {
        RegKey key(c.base, HKEY_LOCAL_MACHINE);
        SCOPED_TRACE(platform::ToUtf8(c.base ? c.base : u"(null)") + " + " + platform::ToUtf8(c.sub ? c.sub : u"(null)"));
        // The 0 means open only, so the missing subkey makes Open fail and leaves no key behind in
        // the object.
        ASSERT_EQ(key.Open(c.sub, 0), c.expect ? 1 : 0);
        if (!c.expect) {
            EXPECT_EQ(key.GetKey(), nullptr);
            continue;
        }
        WCHAR text[32];
        ASSERT_TRUE(key.GetString(u"Skin", text, 32));
        EXPECT_EQ(std::u16string(text), c.expect);
        EXPECT_EQ(key.GetLastType(), static_cast<DWORD>(REG_SZ));
        EXPECT_TRUE(key.Close());
        EXPECT_EQ(key.GetKey(), nullptr);
        EXPECT_TRUE(key.Close());   // nothing open: still 1
    }
    // The whole path must fit 260 characters.
    RegKey longKey(std::u16string(200, u'k').c_str(), HKEY_CURRENT_USER);
    // 200 characters, a joining backslash and 58 more make 259, which leaves one place for the
    // terminator. One character more is refused.
    EXPECT_TRUE(longKey.Open(std::u16string(58, u's').c_str(), 1));      // 259 characters
    EXPECT_FALSE(longKey.Open(std::u16string(59, u's').c_str(), 1));     // 260
}

TEST_F(RegKeyTest, CreateKeepsTheDisposition) {
    RegKey key(u"Software\\Zuvex\\", HKEY_CURRENT_USER);
    ASSERT_TRUE(key.Open(u"Settings", 1));
    // After a creating Open, GetLastType holds the disposition rather than a value type, until a
    // later call replaces it.
    EXPECT_EQ(key.GetLastType(), static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // Names match regardless of case, so this finds the key made above instead of creating a
    // second one.
    ASSERT_TRUE(key.Open(u"settings", 1));   // closes the first handle and opens again
    EXPECT_EQ(key.GetLastType(), static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

TEST_F(RegKeyTest, TypedGettersAndSetters) {
    RegKey key(u"Software\\Zuvex\\Test", HKEY_CURRENT_USER);
    ASSERT_TRUE(key.Open(nullptr, 1));
    EXPECT_TRUE(key.SetDword(u"Count", 7));
    const BYTE two[] = {1, 2};
    const DWORD twoSize = 2;
    // The size is passed by pointer, also when writing.
    EXPECT_TRUE(key.SetBinary(u"Short", two, &twoSize));
    EXPECT_TRUE(key.SetString(u"Name", u"0123456789"));
    EXPECT_FALSE(key.SetString(u"Null", nullptr));

    DWORD value = 99;
    EXPECT_TRUE(key.GetDword(u"count", &value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(key.GetLastType(), static_cast<DWORD>(REG_DWORD));
    value = 99;
    // A DWORD read needs exactly matching data, and a failed read leaves the caller's variable
    // alone, so a default set beforehand survives.
    EXPECT_FALSE(key.GetDword(u"Short", &value));   // 2 bytes are not a DWORD
    EXPECT_EQ(value, 99u);
    EXPECT_FALSE(key.GetDword(u"Missing", &value));
    // Ten characters and the terminator, two bytes each, make the 22.
    EXPECT_FALSE(key.GetDword(u"Name", &value));     // 22 bytes
    EXPECT_EQ(value, 99u);

    WCHAR text[16];
    EXPECT_FALSE(key.GetString(u"Name", text, 5));   // no room: fails
    // The stored text takes 11 characters with its terminator, but GetString wants one more than
    // that: 11 is refused and 12 is accepted.
    EXPECT_FALSE(key.GetString(u"Name", text, 11));  // the terminator needs room too
    ASSERT_TRUE(key.GetString(u"Name", text, 12));
    EXPECT_EQ(std::u16string(text), u"0123456789");
    EXPECT_TRUE(key.GetString(u"Name", nullptr, 0)); // existence only
    EXPECT_FALSE(key.GetString(u"Missing", nullptr, 0));

    BYTE raw[4];
    // Holds the room available before the call and the number of bytes stored after it.
    DWORD size = sizeof raw;
    ASSERT_TRUE(key.QueryValue(u"Short", raw, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(key.GetLastType(), static_cast<DWORD>(REG_BINARY));

    // One table serves loading and saving.
    DWORD setting = 5;
    // The last argument picks the direction: 1 writes the variable to the registry, 0 reads it
    // back. A settings list can therefore be walked by the same code both ways.
    EXPECT_TRUE(RegKey::LoadSaveDword(&key, u"Setting", &setting, 1));
    setting = 0;
    EXPECT_TRUE(RegKey::LoadSaveDword(&key, u"Setting", &setting, 0));
    EXPECT_EQ(setting, 5u);

    EXPECT_TRUE(key.DeleteValue(u"SETTING"));
    EXPECT_FALSE(key.DeleteValue(u"Setting"));
    setting = 3;
    // A load that finds nothing reports failure but keeps the 3, so callers can fill in defaults
    // before loading.
    EXPECT_FALSE(RegKey::LoadSaveDword(&key, u"Setting", &setting, 0));
    EXPECT_EQ(setting, 3u);
}

TEST_F(RegKeyTest, OneShotReadsAndWrites) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\New"));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\New", u"Text", u"abc"));   // creates the key
    WCHAR text[8] = u"keep";
    EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, u"software\\new", u"text", text, 8));
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_FALSE(RegReadString(HKEY_LOCAL_MACHINE, u"Software\\Other", u"Text", text, 8));

    const DWORD n = 12;
    // Writing a raw value needs the key: a missing one is not created.
    EXPECT_FALSE(RegSetValueAt(HKEY_LOCAL_MACHINE, u"Software\\Missing", u"N", reinterpret_cast<const BYTE*>(&n), 4,
                               REG_DWORD));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Missing"));
    // The same write succeeds here because RegWriteString has already created the key.
    EXPECT_TRUE(RegSetValueAt(HKEY_LOCAL_MACHINE, u"Software\\New", u"N", reinterpret_cast<const BYTE*>(&n), 4,
                              REG_DWORD));
    DWORD got = 0, size = 4;
    EXPECT_TRUE(RegQueryValueAt(HKEY_LOCAL_MACHINE, u"Software\\New", u"N", reinterpret_cast<BYTE*>(&got), &size));
    EXPECT_EQ(got, 12u);

    // Without a subkey the given key is used directly.
    RegKey key(u"Software\\New", HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(nullptr, 0));
    got = 0;
    // The query overwrites the size with what it found, so it is set again before each use.
    size = 4;
    EXPECT_TRUE(RegQueryValueAt(key.GetKey(), nullptr, u"N", reinterpret_cast<BYTE*>(&got), &size));
    EXPECT_EQ(got, 12u);
    const DWORD m = 13;
    EXPECT_TRUE(RegSetValueAt(key.GetKey(), nullptr, u"M", reinterpret_cast<const BYTE*>(&m), 4, REG_DWORD));
    // A subkey is looked up below the given key, and since this one does not exist the read fails.
    EXPECT_FALSE(RegQueryValueAt(key.GetKey(), u"Below", u"N", reinterpret_cast<BYTE*>(&got), &size));
}

}  // namespace
