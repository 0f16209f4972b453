// The token store's readers over values as they stand in the registry: empty
// texts, texts without their terminator, and values of another type.

#include "NetPostFixture.h"
#include "netpost/TokenStore.h"
#include "platform/registry.h"

namespace {

// Writes registry values byte for byte, so that each case controls the type and length the readers
// meet.
class TokenStore : public NetPostTest {
protected:
    // The size counts bytes, not characters, and is stored as given: u"abcdef" with its terminator
    // is 7 units, so 14. A failed ASSERT ends this helper only, not the test that called it.
    static void Store(const WCHAR* path, const WCHAR* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

TEST_F(TokenStore, StoredTextsReadAsTheyStandCutToTheBuffer) {
    const WCHAR unterminated[] = {u'a', u'b', u'c'};
    const struct {
        const void* data;
        DWORD size;
        DWORD type;
        int read;
        const char16_t* text;
    } cases[] = {
        {nullptr, 0, REG_SZ, 1, u""},                       // no bytes at all
        {u"", 2, REG_SZ, 1, u""},
        {unterminated, sizeof unterminated, REG_SZ, 1, u"abc"},
        {u"abcdef", 14, REG_SZ, 1, u"abcd"},                 // cut to capacity - 1
        {"\x01\x02\x03", 3, REG_BINARY, 0, u""},
    };
    for (const auto& c : cases) {
        Store(u"Software\\Zuvex\\NetPost\\Svc", u"ann", c.type, c.data, c.size);
        // The x filling makes a reader that leaves the buffer alone visible: even the refused
        // binary value has to come back as an empty text.
        WCHAR buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
        EXPECT_EQ(ReadPlainValue(u"Svc", u"ann", buffer, 5), c.read) << c.size;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.size;

        Store(u"Software\\Zuvex\\NetPost Settings", u"Host", c.type, c.data, c.size);
        ReadNetPostSetting(u"Host", u"dflt", buffer, 5);
        // The two readers differ on a value of no bytes: ReadPlainValue reports an empty text, the
        // setting falls back to u"dflt". Two bytes, a lone terminator, count as a stored empty
        // text and win over the default.
        EXPECT_EQ(std::u16string(buffer), c.read && c.size >= 2 ? c.text : u"dflt") << c.size;
    }
}

}  // namespace
