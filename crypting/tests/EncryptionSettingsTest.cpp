// The encryption settings: registry values, the automatic first choice of
// provider and cipher, and the machine without a provider.

#include "crypting/testing/CryptFixture.h"

namespace {

// Checks which provider and cipher EncryptionSettings picks on Load and what Save puts in the
// registry. The helpers read the key under HKEY_LOCAL_MACHINE with their own calls, so a mistake
// shared by Load and Save would still show. Tests hide providers through the platform layer and
// load again, which must replace the earlier choice.
class EncryptionSettingsTest : public CryptTest {
protected:
    // 0xFFFF means the key could not be opened. A missing value gives 0, as the result of the
    // query is not checked.
    DWORD Word(const WCHAR* name) {
        HKEY key = nullptr;
        DWORD value = 0, type = 0, bytes = sizeof value;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ShellSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xFFFF;
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
        RegCloseKey(key);
        return value;
    }
    std::u16string Text(const WCHAR* name) {
        HKEY key = nullptr;
        WCHAR value[300] = {};
        // Two bytes are held back from the query, so the last unit stays zero and the text is
        // terminated even if the stored one is not.
        DWORD type = 0, bytes = sizeof value - 2;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ShellSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"-";
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
        RegCloseKey(key);
        return value;
    }
    bool KeyExists() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ShellSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
};

TEST_F(EncryptionSettingsTest, FirstStartTakesTheEnhancedProviderAndItsFirstBlockCipherWithoutSaving) {
    EncryptionSettings s;
    s.Load();
    EXPECT_EQ(std::u16string(s.m_provider), MS_ENHANCED_PROV_W);
    EXPECT_EQ(std::u16string(s.m_algorithm), u"RC2");
    EXPECT_EQ(s.m_algorithmId, CALG_RC2);
    EXPECT_EQ(s.m_bits, 128u);
    EXPECT_TRUE(s.HasCipher());
    // Load must not create the key: an automatic choice stays in memory until Save is called.
    EXPECT_FALSE(KeyExists());

    // Without the Enhanced provider the first full-RSA provider is taken.
    platform::SetCryptProviderMissing(MS_ENHANCED_PROV_W, true);
    s.Load();
    EXPECT_EQ(std::u16string(s.m_provider), MS_DEF_PROV_W);
    EXPECT_EQ(s.m_algorithmId, CALG_RC2);
    EXPECT_EQ(s.m_bits, 40u);
}

TEST_F(EncryptionSettingsTest, NoProviderLeavesTheRecordEmptyAndEncryptionSaysSo) {
    platform::SetCryptProviderMissing(MS_ENHANCED_PROV_W, true);
    platform::SetCryptProviderMissing(MS_DEF_PROV_W, true);
    // Must come after both providers are hidden, so that the record finds nothing to choose.
    EncryptionSettings* s = CreateProcessEncryptionSettings();
    EXPECT_EQ(s->m_provider[0], 0);
    EXPECT_EQ(s->m_algorithm[0], 0);
    EXPECT_FALSE(s->HasCipher());
    Put(u"\\My Documents\\a.txt", Pattern(100));
    EXPECT_EQ(EncryptFile(&m_context, u"\\My Documents\\a.txt", &m_options, nullptr, FALSE), kCryptNoProvider);
    EXPECT_FALSE(Exists(u"\\My Documents\\a_txt.zxf"));
}

TEST_F(EncryptionSettingsTest, SavesAndLoadsTheFiveValues) {
    EncryptionSettings s;
    s.Load();
    wcscpy(s.m_provider, MS_ENHANCED_PROV_W);
    wcscpy(s.m_algorithm, u"3DES");
    s.m_algorithmId = CALG_3DES;
    s.m_bits = 168;
    wcscpy(s.m_keyPath, u"\\Keys\\mine");
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(Text(u"Provider"), MS_ENHANCED_PROV_W);
    EXPECT_EQ(Text(u"Algorithm"), u"3DES");
    EXPECT_EQ(Word(u"AlgorithmID"), CALG_3DES);
    EXPECT_EQ(Word(u"Bits"), 168u);
    EXPECT_EQ(Text(u"KeyPath"), u"\\Keys\\mine");

    EncryptionSettings again;
    again.Load();
    EXPECT_EQ(std::u16string(again.m_algorithm), u"3DES");
    EXPECT_EQ(again.m_algorithmId, CALG_3DES);
    EXPECT_EQ(again.m_bits, 168u);
    EXPECT_EQ(std::u16string(again.m_keyPath), u"\\Keys\\mine");

    // A stored provider without an algorithm gets that provider's first cipher.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ShellSettingsKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // AlgorithmID and Bits still hold 3DES and 168. Load has to drop them together with the
    // missing name, which the 40 bits at the end show.
    RegDeleteValueW(key, u"Algorithm");
    // The size counts bytes with the terminator, as REG_SZ data should.
    RegSetValueExW(key, u"Provider", 0, REG_SZ, reinterpret_cast<const BYTE*>(MS_DEF_PROV_W), sizeof(MS_DEF_PROV_W));
    RegCloseKey(key);
    again.Load();
    EXPECT_EQ(std::u16string(again.m_provider), MS_DEF_PROV_W);
    EXPECT_EQ(std::u16string(again.m_algorithm), u"RC2");
    EXPECT_EQ(again.m_bits, 40u);
}

TEST_F(EncryptionSettingsTest, QualifyingCiphersAreBlockCiphersOfTheEncryptionClass) {
    // The id alone decides, whether or not a provider offers the cipher: RC5 qualifies here.
    for (ALG_ID id : {CALG_RC2, CALG_DES, CALG_3DES, CALG_3DES_112, CALG_RC5}) {
        EXPECT_TRUE(EncryptionSettings::IsQualifyingCipher(id)) << id;
    }
    // RC4 is in the encryption class but is a stream cipher; MD5 and SHA1 are hashes, and RSA_KEYX
    // belongs to key exchange.
    for (ALG_ID id : {CALG_RC4, CALG_MD5, CALG_SHA1, CALG_RSA_KEYX}) {
        EXPECT_FALSE(EncryptionSettings::IsQualifyingCipher(id)) << id;
    }
}

}  // namespace
