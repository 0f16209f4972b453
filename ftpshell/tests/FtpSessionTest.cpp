// Saved sessions: their registry form, the stored password, the session list
// and the remote paths a session builds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftpshell/explorer/DownloadOptions.h"
#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "ftpshell/explorer/PasswordCrypto.h"
#include "ftpshell/testing/TestDevice.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// Gives the tests an open key under which each session has a subkey of its own name.
// FtpSession::Store works in both directions on it: with 1 as second argument it writes the
// session, with 0 it loads it, and it returns 1 on success. The helpers write and read single
// values directly, so a test can prepare registry contents that Store itself would not produce.
class FtpSessionStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    // Runs even when SetUp has failed, hence the check on the key. The session list is shared by
    // the whole process, so it is emptied for the next test.
    void TearDown() override {
        if (m_key) RegCloseKey(m_key);
        FreeAllSessions();
    }

    // Creates the subkey or opens the one already there, with the values it holds. The caller
    // closes it.
    HKEY SessionKey(const WCHAR* name) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(m_key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        return key;
    }
    static void SetDword(HKEY key, const WCHAR* name, DWORD value) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
    static void SetText(HKEY key, const WCHAR* name, const std::u16string& text) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    // Stores exactly the bytes given and adds no terminator, which the tests of cut and odd-length
    // passwords depend on.
    static void SetBinary(HKEY key, const WCHAR* name, const std::vector<BYTE>& data) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    // A missing value and one longer than 512 bytes both come back empty, as the query fails in
    // either case; callers check for that before they use the bytes.
    static std::vector<BYTE> GetBinary(HKEY key, const WCHAR* name) {
        BYTE data[512];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return {};
        return std::vector<BYTE>(data, data + size);
    }

    // The module's pass-phrase setting.
    static bool RegWriteValue(const std::u16string& phrase) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\FTP", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const LONG r = RegSetValueExW(key, u"PassPhrase", 0, REG_SZ, reinterpret_cast<const BYTE*>(phrase.c_str()),
                                      static_cast<DWORD>((phrase.size() + 1) * 2));
        RegCloseKey(key);
        return r == ERROR_SUCCESS;
    }

    ftptesting::TestDevice m_device;
    // Closed in TearDown, so before m_device is destroyed.
    HKEY m_key = nullptr;
};

TEST_F(FtpSessionStore, SavedSessionLoadsBackWithEveryFieldAndNoPlainPassword) {
    FtpSession saved(u"Work");
    wcscpy(saved.host, u"ftp.example.net");
    wcscpy(saved.user, u"jane");
    wcscpy(saved.password, u"s3cret-Passw\u00f6rd");
    wcscpy(saved.remoteFolder, u"/pub/incoming");
    // Security, passive and port differ from the defaults that MissingValuesKeepTheDefaults lists,
    // so a load that skipped one of them would fail below.
    saved.codePage = kSessionCodePageUtf8;
    saved.security = kSessionSecurityRequired;
    // Set together with a user and a password, which must both survive all the same.
    saved.anonymous = 1;
    saved.passive = 0;
    saved.port = 2121;
    ASSERT_EQ(saved.Store(m_key, 1, nullptr), 1);

    HKEY key = SessionKey(u"Work");
    const std::vector<BYTE> stored = GetBinary(key, u"Password");
    RegCloseKey(key);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.size() % 8, 0u);     // whole cipher blocks
    const std::u16string plain = u"s3cret-Passw\u00f6rd";
    // The password as it lies in memory, two bytes to a character, so that it can be searched for
    // in the raw registry bytes.
    const std::string plainBytes(reinterpret_cast<const char*>(plain.c_str()), plain.size() * 2);
    // Six bytes are the first three characters, "s3c"; looking for the start alone also catches a
    // password that is only partly encrypted.
    EXPECT_EQ(std::string(stored.begin(), stored.end()).find(plainBytes.substr(0, 6)), std::string::npos);

    // A fresh object, so what it holds afterwards can come from the registry alone.
    FtpSession loaded(u"Work");
    ASSERT_EQ(loaded.Store(m_key, 0, nullptr), 1);
    EXPECT_EQ(std::u16string(loaded.host), u"ftp.example.net");
    EXPECT_EQ(std::u16string(loaded.user), u"jane");
    EXPECT_EQ(std::u16string(loaded.password), plain);
    EXPECT_EQ(std::u16string(loaded.remoteFolder), u"/pub/incoming");
    EXPECT_EQ(loaded.codePage, kSessionCodePageUtf8);
    EXPECT_EQ(loaded.security, kSessionSecurityRequired);
    EXPECT_EQ(loaded.anonymous, 1u);
    EXPECT_EQ(loaded.passive, 0u);
    EXPECT_EQ(loaded.port, 2121u);

    // The same key made once serves several passwords.
    char phrase[128];
    GetFtpPassPhrase(phrase, sizeof phrase);
    // Built from the phrase that Store uses when it is given no crypto object, so both ways must
    // read the same stored bytes.
    PasswordCrypto crypto(phrase);
    ASSERT_TRUE(crypto.IsReady());
    FtpSession again(u"Work");
    ASSERT_EQ(again.Store(m_key, 0, &crypto), 1);
    EXPECT_EQ(std::u16string(again.password), plain);
}

TEST_F(FtpSessionStore, MissingValuesKeepTheDefaults) {
    HKEY key = SessionKey(u"Bare");
    SetText(key, u"HostName", u"10.0.0.1");
    RegCloseKey(key);
    FtpSession session(u"Bare");
    // Values that are missing do not make the load fail; a missing session key does, as the end of
    // this test shows.
    ASSERT_EQ(session.Store(m_key, 0, nullptr), 1);
    EXPECT_EQ(std::u16string(session.host), u"10.0.0.1");
    EXPECT_EQ(session.security, kSessionSecurityIfOffered);
    EXPECT_EQ(session.port, 21u);
    EXPECT_EQ(session.codePage, kSessionCodePageAuto);
    EXPECT_EQ(session.passive, 1u);
    EXPECT_EQ(session.password[0], 0);

    FtpSession absent(u"Nowhere");
    EXPECT_EQ(absent.Store(m_key, 0, nullptr), 0);
}

TEST_F(FtpSessionStore, LongAndMistypedValuesAreCutToTheirFields) {
    HKEY key = SessionKey(u"Long");
    // Each text is far longer than its field. What remains is 126, 62 and 258 characters, and the
    // load still succeeds.
    SetText(key, u"HostName", std::u16string(400, u'h'));
    SetText(key, u"UserName", std::u16string(100, u'u'));
    SetText(key, u"RemoteDir", std::u16string(1000, u'd'));
    SetText(key, u"Port", u"not a number");       // of the wrong type: ignored
    // Zero is a valid setting: it must be read as no security and not be mistaken for a missing
    // value, which would give kSessionSecurityIfOffered.
    SetDword(key, u"SSL", 0);
    RegCloseKey(key);
    FtpSession session(u"Long");
    ASSERT_EQ(session.Store(m_key, 0, nullptr), 1);
    EXPECT_EQ(std::u16string(session.host), std::u16string(126, u'h'));
    EXPECT_EQ(std::u16string(session.user), std::u16string(62, u'u'));
    EXPECT_EQ(std::u16string(session.remoteFolder), std::u16string(258, u'd'));
    EXPECT_EQ(session.port, 21u);
    EXPECT_EQ(session.security, kSessionSecurityNone);
}

TEST_F(FtpSessionStore, PasswordsThatDoNotDecryptAreTakenAsPlainTextCutToTheField) {
    // Encrypted under another pass phrase.
    PasswordCrypto other("ANOTHERPHRASE0123456789");
    ASSERT_TRUE(other.IsReady());
    BYTE encrypted[kStoredPasswordBytes];
    const int length = EncryptPassword(&other, u"hidden", encrypted, sizeof encrypted);
    ASSERT_GT(length, 0);
    WCHAR field[kPasswordChars];
    // Without a crypto object the module's own phrase is used, which does not fit these bytes. The
    // failure is reported as -1 and leaves an empty string in the field.
    EXPECT_EQ(DecryptPassword(nullptr, encrypted, static_cast<DWORD>(length), field), -1);
    EXPECT_EQ(field[0], 0);

    struct Case {
        std::vector<BYTE> stored;
        std::u16string password;
    };
    const std::u16string plain(90, u'p');       // beyond the field, without a terminator
    // 160 bytes are 80 characters with no terminator among them, so the reader has to stop at the
    // field's end by itself and keeps 63.
    std::vector<BYTE> long160(reinterpret_cast<const BYTE*>(plain.data()),
                              reinterpret_cast<const BYTE*>(plain.data()) + 160);
    // The bytes are little-endian UTF-16. In the second case a, b, a zero character and c give
    // "ab", since the text ends at the zero. In the last one three bytes hold a single whole
    // character.
    const std::vector<Case> cases = {
        {std::vector<BYTE>(encrypted, encrypted + length), {}},    // filled below
        {{'a', 0, 'b', 0, 0, 0, 'c', 0}, u"ab"},
        {long160, std::u16string(63, u'p')},
        {{'x', 0, 'y'}, u"x"},                                      // an odd byte is dropped
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The same subkey serves each case in turn; the new value replaces the previous one.
        HKEY key = SessionKey(u"Plain");
        SetBinary(key, u"Password", cases[i].stored);
        RegCloseKey(key);
        FtpSession session(u"Plain");
        // Succeeds although the password does not decrypt, so the text itself has to be compared.
        ASSERT_EQ(session.Store(m_key, 0, nullptr), 1);
        std::u16string expected = cases[i].password;
        // What the foreign cipher bytes look like as text cannot be written down beforehand. The
        // expectation is worked out by the same rule: whole characters up to the first zero, 63 at
        // most.
        if (i == 0) {
            const WCHAR* text = reinterpret_cast<const WCHAR*>(encrypted);
            expected.clear();
            for (int n = 0; n < length / 2 && n < 63 && text[n]; ++n) expected += text[n];
        }
        EXPECT_EQ(std::u16string(session.password), expected) << "case " << i;
        // Leaves room for the terminator within the field.
        EXPECT_LT(std::u16string(session.password).size(), static_cast<size_t>(kPasswordChars));
    }
}

TEST_F(FtpSessionStore, LongestPasswordOfTheFieldRoundTrips) {
    FtpSession saved(u"Max");
    // The same 63 characters to which a longer plain-text password is cut. They are ASCII, so they
    // stay well below the login's limit of 100 bytes.
    const std::u16string longest(63, u'Z');
    wcscpy(saved.password, longest.c_str());
    ASSERT_EQ(saved.Store(m_key, 1, nullptr), 1);
    FtpSession loaded(u"Max");
    ASSERT_EQ(loaded.Store(m_key, 0, nullptr), 1);
    EXPECT_EQ(std::u16string(loaded.password), longest);
}

TEST_F(FtpSessionStore, PassPhraseComesFromItsSettingWithTheBuiltInDefault) {
    FtpSession saved(u"Phrase");
    wcscpy(saved.password, u"pw");
    // Encrypted under the default, as this test has not written a phrase yet.
    ASSERT_EQ(saved.Store(m_key, 1, nullptr), 1);

    char phrase[128];
    GetFtpPassPhrase(phrase, sizeof phrase);
    EXPECT_EQ(std::string(phrase), "WX4TQKC8ZLM2YHU7EJV5AGP9SNT3CW6OXKDR1QZUB8LMY5HTEA0VJGW");
    // Another phrase in the setting: the stored password no longer decrypts.
    ASSERT_TRUE(RegWriteValue(u"OTHERPHRASE"));
    // Asked again in the same process and answered with the new phrase, so a change of the setting
    // takes effect at once.
    GetFtpPassPhrase(phrase, sizeof phrase);
    EXPECT_EQ(std::string(phrase), "OTHERPHRASE");
    FtpSession loaded(u"Phrase");
    // A wrong phrase does not fail the load; it shows in the password's text alone.
    ASSERT_EQ(loaded.Store(m_key, 0, nullptr), 1);
    EXPECT_NE(std::u16string(loaded.password), u"pw");
    // Back to the default: it reads again.
    ASSERT_TRUE(RegWriteValue(u""));
    FtpSession again(u"Phrase");
    // Works because the load under the other phrase left the stored bytes as they were.
    ASSERT_EQ(again.Store(m_key, 0, nullptr), 1);
    EXPECT_EQ(std::u16string(again.password), u"pw");
}

TEST_F(FtpSessionStore, PasswordTheLoginCannotCarryIsRefusedAndNothingIsWritten) {
    FtpSession session(u"Wide");
    // 40 characters of three bytes each do not fit the login's 100 bytes.
    wcscpy(session.password, std::u16string(40, u'\u20ac').c_str());
    EXPECT_FALSE(session.CanSendPassword());
    // The length is checked before the session's key is created, as the failing open below proves.
    EXPECT_EQ(session.Store(m_key, 1, nullptr), 0);
    HKEY key = nullptr;
    // Opens the key directly, since SessionKey would create it and hide the result.
    EXPECT_NE(RegOpenKeyExW(m_key, u"Wide", 0, KEY_READ, &key), ERROR_SUCCESS);
    // 33 characters make 99 bytes and just fit; 34 would make 102.
    wcscpy(session.password, std::u16string(33, u'\u20ac').c_str());
    EXPECT_TRUE(session.CanSendPassword());
    EXPECT_EQ(session.Store(m_key, 1, nullptr), 1);
}

// Does not use the fixture, so it needs a device of its own and has to empty the shared list
// itself at the end.
TEST(FtpSessionList, NamesAreFoundWithoutCaseAndCutToTheField) {
    ftptesting::TestDevice device;
    BOOL created = 0;
    FtpSession* work = GetOrCreateSession(u"Work", &created);
    ASSERT_TRUE(work);
    EXPECT_EQ(created, 1);
    // The same pointer, not an equal copy: names that differ in case share one session, and
    // created is set back to 0.
    EXPECT_EQ(GetOrCreateSession(u"WORK", &created), work);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(FindSession(u"work"), work);

    const std::u16string longName(40, u'n');
    FtpSession* cut = GetOrCreateSession(longName.c_str(), &created);
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::u16string(cut->Name()), std::u16string(31, u'n'));
    // Names are cut before they are compared. The 35 characters shrink to the same 31 as the 40
    // before, so two long names with the same first 31 characters mean one session.
    EXPECT_EQ(GetOrCreateSession(std::u16string(35, u'n').c_str(), &created), cut);
    EXPECT_EQ(SessionCount(), 2);

    // The pointer is not used after this; the lookup goes by name.
    RemoveSession(work);
    EXPECT_EQ(FindSession(u"Work"), nullptr);
    EXPECT_EQ(SessionCount(), 1);
    FreeAllSessions();
    EXPECT_EQ(SessionCount(), 0);
}

TEST(FtpSessionPaths, RemotePathsUseSlashesFromTheSessionsStart) {
    FtpSession session(u"S");
    struct Case {
        std::u16string in, out;
    };
    // Backslashes turn into slashes, and a leading slash is added where there is none but not
    // doubled: "\abs\x" becomes "/abs/x".
    for (const Case& c : std::vector<Case>{{u"", u"/"},
                                           {u"dir", u"/dir"},
                                           {u"dir\\sub\\file.txt", u"/dir/sub/file.txt"},
                                           {u"\\abs\\x", u"/abs/x"}}) {
        const WCHAR* remote = session.ToRemotePath(c.in.c_str());
        ASSERT_TRUE(remote) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(std::u16string(remote), c.out);
    }
    // A path that does not fit gives null, not a shortened path, which would name some other file.
    // Callers have to check for it.
    EXPECT_EQ(session.ToRemotePath(std::u16string(300, u'a').c_str()), nullptr);
}

}  // namespace

namespace {

TEST(FtpDownloadOptions, ReadOnceWithDefaultsAndSaved) {
    ftptesting::TestDevice device;
    // Drops the options held in memory, so the next GetDownloadOptions reads the registry.
    ResetDownloadOptions();
    EXPECT_EQ(GetDownloadOptions()->incompleteAction, kIncompleteLeave);
    EXPECT_EQ(GetDownloadOptions()->transferType, kTransferBinary);
    // The pointer leads to the shared options, so these changes are seen by later calls at once
    // but reach the registry only through SaveDownloadOptions.
    GetDownloadOptions()->incompleteAction = kIncompleteResume;
    GetDownloadOptions()->transferType = kTransferAscii;
    SaveDownloadOptions();
    // Without this the checks below would see the values still in memory and prove nothing about
    // saving.
    ResetDownloadOptions();
    EXPECT_EQ(GetDownloadOptions()->incompleteAction, kIncompleteResume);
    EXPECT_EQ(GetDownloadOptions()->transferType, kTransferAscii);
    // A value out of its range keeps the default.
    HKEY key = nullptr;
    // Opened and not created: the key must already be there from the save above.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\FTP", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const DWORD wild = 9;
    // Replaces the saved type behind the module's back; the new value takes effect at the next
    // reset.
    RegSetValueExW(key, u"TransferType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&wild), sizeof wild);
    RegCloseKey(key);
    ResetDownloadOptions();
    EXPECT_EQ(GetDownloadOptions()->transferType, kTransferBinary);
    // Leaves no options in memory that a later test in this process could pick up.
    ResetDownloadOptions();
}

}  // namespace
