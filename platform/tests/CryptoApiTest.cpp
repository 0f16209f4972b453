// The cryptographic service: its providers and their algorithm lists, MD5,
// key derivation from a password hash with each provider's default lengths
// and salt, the RC2 effective key length, CBC chaining and PKCS #5 padding.
// Expected bytes come from the published test vectors (RFC 1321, RFC 2268)
// and, for whole derivations, from a separate tool run over the documented
// rule (key = first bytes of the hash when it is long enough, so two-key
// 3DES takes the MD5 as it is; three-key 3DES from the 0x36/0x5C expansion).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cryptoapi.h"

namespace {

// Reads two digits to a byte and stops where a pair is incomplete, so "abc" would give the single
// byte 0xAB. Text that isn't hexadecimal makes std::stoi throw.
std::vector<BYTE> Hex(const char* text) {
    std::vector<BYTE> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<BYTE>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

// Owns the handles that its helpers create. A test that makes a key or hash directly adds it to
// the matching list, and then needs no cleanup of its own even when an ASSERT ends it early.
class CryptoApi : public ::testing::Test {
protected:
    void TearDown() override {
        // Keys and hashes belong to a provider context, so the contexts are released last. The
        // reset afterwards undoes a provider marked as missing, which would otherwise reach into
        // the next test.
        for (HCRYPTKEY k : m_keys) CryptDestroyKey(k);
        for (HCRYPTHASH h : m_hashes) CryptDestroyHash(h);
        for (HCRYPTPROV p : m_providers) CryptReleaseContext(p, 0);
        platform::ResetCryptProviders();
    }
    HCRYPTPROV Acquire(const WCHAR* name) {
        HCRYPTPROV p = 0;
        EXPECT_TRUE(CryptAcquireContextW(&p, nullptr, name, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
        if (p) m_providers.push_back(p);
        return p;
    }
    // Hashes the password as UTF-16 without a terminator, so "Secret1" gives 14 bytes; adding the
    // terminator would change every derived key. The upper 16 bits of flags ask for a key length
    // in bits, and 0 takes the provider's default.
    HCRYPTKEY Derive(HCRYPTPROV p, ALG_ID alg, const std::u16string& password, DWORD flags = 0) {
        HCRYPTHASH h = 0;
        EXPECT_TRUE(CryptCreateHash(p, CALG_MD5, 0, 0, &h));
        m_hashes.push_back(h);
        EXPECT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>(password.data()),
                                  static_cast<DWORD>(password.size() * 2), 0));
        HCRYPTKEY k = 0;
        EXPECT_TRUE(CryptDeriveKey(p, alg, h, flags, &k)) << std::hex << GetLastError();
        if (k) m_keys.push_back(k);
        return k;
    }
    // Builds a plain-text key blob: type, version and two reserved bytes, the algorithm id, the
    // key length in bytes, then the key. Both numbers are written low byte first. A 16-byte key
    // makes a blob of 12 + 16 = 28 bytes.
    HCRYPTKEY Import(HCRYPTPROV p, ALG_ID alg, const std::vector<BYTE>& key) {
        std::vector<BYTE> blob = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, 0};
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(alg >> (8 * i)));
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(key.size() >> (8 * i)));
        blob.insert(blob.end(), key.begin(), key.end());
        HCRYPTKEY k = 0;
        EXPECT_TRUE(CryptImportKey(p, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &k)) << std::hex
                                                                                               << GetLastError();
        if (k) m_keys.push_back(k);
        return k;
    }
    // The copy gets 16 spare bytes, since padding can make the result longer than the input.
    // length goes in as the size of the plain text and comes back as that of the cipher text: 24
    // bytes become 32 with an 8-byte block cipher and stay 24 with RC4. With final set to FALSE
    // the data must be whole blocks, and the key keeps its chaining state for the next call.
    static std::vector<BYTE> Encrypt(HCRYPTKEY k, std::vector<BYTE> data, BOOL final = TRUE) {
        DWORD length = static_cast<DWORD>(data.size());
        data.resize(data.size() + 16);
        EXPECT_TRUE(CryptEncrypt(k, 0, final, 0, data.data(), &length, static_cast<DWORD>(data.size())));
        data.resize(length);
        return data;
    }
    // For parameters that are one DWORD. The salt is longer, so its test reads it with a buffer of
    // its own.
    static DWORD Param(HCRYPTKEY k, DWORD param) {
        DWORD value = 0, length = sizeof value;
        EXPECT_TRUE(CryptGetKeyParam(k, param, reinterpret_cast<BYTE*>(&value), &length, 0));
        return value;
    }

    std::vector<HCRYPTPROV> m_providers;
    std::vector<HCRYPTHASH> m_hashes;
    std::vector<HCRYPTKEY> m_keys;
};

// The 24 characters without the terminator. They fill three 8-byte blocks exactly, which makes the
// final call add a whole block of padding.
const std::vector<BYTE> kPlain = [] {
    const char text[] = "Hello, world! 0123456789";
    return std::vector<BYTE>(text, text + 24);
}();

TEST_F(CryptoApi, ListsBothProvidersAndTheirCiphersWithDefaultLengths) {
    std::vector<std::u16string> names;
    WCHAR name[128];
    DWORD type = 0, bytes = sizeof name;
    // The call overwrites bytes with the size of the name it returned, so the full buffer size is
    // set again each time round. Otherwise a longer name after a shorter one would not fit.
    for (DWORD i = 0; CryptEnumProvidersW(i, nullptr, 0, &type, name, &(bytes = sizeof name)); ++i) {
        EXPECT_EQ(type, DWORD(PROV_RSA_FULL));
        EXPECT_EQ(bytes, (std::char_traits<char16_t>::length(name) + 1) * 2);
        names.push_back(name);
    }
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(names, (std::vector<std::u16string>{MS_DEF_PROV_W, MS_ENHANCED_PROV_W}));

    // Ten bytes can't hold the name. The call fails but still reports the size needed, in bytes
    // and with the terminator.
    bytes = 10;
    EXPECT_FALSE(CryptEnumProvidersW(0, nullptr, 0, &type, name, &bytes));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(bytes, DWORD(sizeof(MS_DEF_PROV_W)));

    struct Expected {
        const WCHAR* provider;
        std::vector<std::pair<ALG_ID, DWORD>> ciphers;
    };
    // Debian's libcrypto has no RC5, so the Enhanced provider does not list it.
    for (const Expected& e : {Expected{MS_DEF_PROV_W, {{CALG_RC2, 40}, {CALG_RC4, 40}, {CALG_DES, 56}}},
                              Expected{MS_ENHANCED_PROV_W,
                                       {{CALG_RC2, 128}, {CALG_RC4, 128}, {CALG_DES, 56}, {CALG_3DES_112, 112},
                                        {CALG_3DES, 168}}}}) {
        HCRYPTPROV p = Acquire(e.provider);
        std::vector<std::pair<ALG_ID, DWORD>> ciphers;
        BYTE buffer[1024];
        DWORD length = sizeof buffer;
        // The provider remembers the place in its list: CRYPT_FIRST starts over and CRYPT_NEXT
        // goes on from there. The length is set anew for each call, as in the loop above.
        for (DWORD flag = CRYPT_FIRST; CryptGetProvParam(p, PP_ENUMALGS, buffer, &(length = sizeof buffer), flag);
             flag = CRYPT_NEXT) {
            PROV_ENUMALGS entry;
            // Copied out because a plain byte buffer need not be aligned for the structure.
            std::memcpy(&entry, buffer, sizeof entry);
            EXPECT_EQ(entry.dwNameLen, std::strlen(entry.szName) + 1);
            // Only the ciphers are compared, so hashes and other kinds in the list don't matter
            // here. The comparison includes the order in which the provider names them.
            if (GET_ALG_CLASS(entry.aiAlgid) == ALG_CLASS_DATA_ENCRYPT) ciphers.push_back({entry.aiAlgid, entry.dwBitLen});
            if (entry.aiAlgid == CALG_RC2) {
                EXPECT_STREQ(entry.szName, "RC2");
            }
            if (entry.aiAlgid == CALG_3DES_112) {
                EXPECT_STREQ(entry.szName, "3DES TWO KEY");
            }
        }
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
        EXPECT_EQ(ciphers, e.ciphers);
    }
}

TEST_F(CryptoApi, AcquiresOnlyInstalledProvidersAsVerificationContexts) {
    HCRYPTPROV p = 0;
    // Three refusals, each with its own error: a name that isn't installed, a stored key container
    // asked for without CRYPT_VERIFYCONTEXT, and a provider type that doesn't fit the name.
    EXPECT_FALSE(CryptAcquireContextW(&p, nullptr, u"No Such Provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), NTE_KEYSET_NOT_DEF);
    EXPECT_FALSE(CryptAcquireContextW(&p, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    EXPECT_FALSE(CryptAcquireContextW(&p, nullptr, MS_ENHANCED_PROV_W, 24, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), NTE_PROV_TYPE_NO_MATCH);

    // A provider marked as missing can't be acquired and also drops out of the listing, which then
    // ends after index 0.
    platform::SetCryptProviderMissing(MS_ENHANCED_PROV_W, true);
    EXPECT_FALSE(CryptAcquireContextW(&p, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    WCHAR name[128];
    DWORD type = 0, bytes = sizeof name;
    EXPECT_TRUE(CryptEnumProvidersW(0, nullptr, 0, &type, name, &bytes));
    EXPECT_FALSE(CryptEnumProvidersW(1, nullptr, 0, &type, name, &(bytes = sizeof name)));
    platform::ResetCryptProviders();
    EXPECT_NE(Acquire(MS_ENHANCED_PROV_W), 0u);

    // A verification context holds no key pair.
    HCRYPTKEY k = 0;
    // The context is the Enhanced one acquired just above, as Acquire puts it at the end of the
    // list.
    EXPECT_FALSE(CryptGetUserKey(m_providers.back(), AT_KEYEXCHANGE, &k));
    EXPECT_EQ(GetLastError(), NTE_NO_KEY);
    EXPECT_FALSE(CryptReleaseContext(0x12345, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_UID);
}

TEST_F(CryptoApi, HashesWithMd5) {
    HCRYPTPROV p = Acquire(MS_DEF_PROV_W);
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(p, CALG_MD5, 0, 0, &h));
    m_hashes.push_back(h);
    // Fed in two pieces, the hash must equal that of "abc" in one. This shows that state is
    // carried between calls.
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>("ab"), 2, 0));
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>("c"), 1, 0));
    BYTE value[16];
    DWORD length = sizeof value;
    // Reading the value finishes the hash, which is why the call after it is refused.
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(std::vector<BYTE>(value, value + 16), Hex("900150983cd24fb0d6963f7d28e17f72"));
    // A finished hash takes no more data.
    EXPECT_FALSE(CryptHashData(h, value, 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    HCRYPTHASH other = 0;
    // RC2 is a cipher, so no hash can be made from it.
    EXPECT_FALSE(CryptCreateHash(p, CALG_RC2, 0, 0, &other));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
}

TEST_F(CryptoApi, Rc2MatchesThePublishedVectorsWithTheirEffectiveLengths) {
    HCRYPTPROV p = Acquire(MS_ENHANCED_PROV_W);
    struct Vector {
        const char* key;
        DWORD effective;
        const char* plain;
        const char* cipher;
    };
    // RFC 2268, section 5.
    for (const Vector& v : {Vector{"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
                            Vector{"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
                            Vector{"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
                            Vector{"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
                            Vector{"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"}}) {
        HCRYPTKEY k = Import(p, CALG_RC2, Hex(v.key));
        // The effective length is set apart from the number of key bytes. The last two vectors
        // share one 16-byte key and differ only in 64 against 128 bits, so a cipher that ignored
        // this setting would fail one of them.
        ASSERT_TRUE(CryptSetKeyParam(k, KP_EFFECTIVE_KEYLEN, reinterpret_cast<const BYTE*>(&v.effective), 0));
        EXPECT_EQ(Param(k, KP_EFFECTIVE_KEYLEN), v.effective);
        // One block without the final flag: CBC from a zero IV is the bare cipher.
        EXPECT_EQ(Encrypt(k, Hex(v.plain), FALSE), Hex(v.cipher)) << v.key << "/" << v.effective;
    }
}

TEST_F(CryptoApi, DerivesPasswordKeysAsEachProviderDoes) {
    // MD5 of the UTF-16LE password "Secret1" is 439b594891c229b6354c04c5812ad5c2.
    struct Case {
        // bits is the length the key reports, without the parity bits of the DES family: 56 for 8
        // bytes of key, 112 for 16 and 168 for 24. cipher is kPlain encrypted with the final flag,
        // 32 bytes for the block ciphers and 24 for RC4.
        const WCHAR* provider;
        ALG_ID alg;
        DWORD bits;
        const char* cipher;
    };
    // DES appears under both providers with the same cipher text, because its key length doesn't
    // depend on the provider. RC4 gives different text, as its default length does.
    for (const Case& c :
         {Case{MS_ENHANCED_PROV_W, CALG_RC2, 128, "bc5b6b753c795c41b8818c0668a25c9354efe35e754df7c79e5c171b22859820"},
          Case{MS_ENHANCED_PROV_W, CALG_DES, 56, "e7b1013e7d7dd3fdd77fe51eee8082169f281720f8d805086440460faabdc0c6"},
          Case{MS_DEF_PROV_W, CALG_DES, 56, "e7b1013e7d7dd3fdd77fe51eee8082169f281720f8d805086440460faabdc0c6"},
          Case{MS_ENHANCED_PROV_W, CALG_3DES_112, 112,
               "9825ba9a13e500470a3587acfbb5e214423b65cc6ecb1b7e31e36cd73575e252"},
          Case{MS_ENHANCED_PROV_W, CALG_3DES, 168, "5d0a03a9c2e168b92630ef3e7b2bf9594d7f7a3e1360413de97512708a0eea88"},
          Case{MS_ENHANCED_PROV_W, CALG_RC4, 128, "1505bbd936fd2101b22421147e4dd4a07328e79d2ae311f0"},
          // Base: 40 bits of key and 88 bits of zero salt.
          Case{MS_DEF_PROV_W, CALG_RC4, 40, "a3904cc1086296670669fcd95609d2bbb1f8acaa6557711d"}}) {
        HCRYPTPROV p = Acquire(c.provider);
        HCRYPTKEY k = Derive(p, c.alg, u"Secret1");
        EXPECT_EQ(Param(k, KP_KEYLEN), c.bits);
        EXPECT_EQ(Encrypt(k, kPlain), Hex(c.cipher)) << std::hex << c.alg;
    }
}

TEST_F(CryptoApi, BaseRc2KeysAreFortyBitsWithZeroSaltAndFortyEffectiveBits) {
    HCRYPTPROV base = Acquire(MS_DEF_PROV_W);
    HCRYPTKEY derived = Derive(base, CALG_RC2, u"Secret1");
    EXPECT_EQ(Param(derived, KP_KEYLEN), 40u);
    EXPECT_EQ(Param(derived, KP_EFFECTIVE_KEYLEN), 40u);
    BYTE salt[16];
    DWORD length = sizeof salt;
    ASSERT_TRUE(CryptGetKeyParam(derived, KP_SALT, salt, &length, 0));
    // Eleven zero bytes are the 88 bits that fill a 40-bit key up to 16 bytes.
    EXPECT_EQ(std::vector<BYTE>(salt, salt + length), std::vector<BYTE>(11, 0));
    // The same 16 key bytes, imported, give the same cipher text.
    HCRYPTKEY same = Import(base, CALG_RC2, Hex("439b594891" "0000000000000000000000"));
    const DWORD effective = 40;
    ASSERT_TRUE(CryptSetKeyParam(same, KP_EFFECTIVE_KEYLEN, reinterpret_cast<const BYTE*>(&effective), 0));
    EXPECT_EQ(Encrypt(derived, kPlain), Encrypt(same, kPlain));

    // The Enhanced provider's RC2 key runs with its full length unless told.
    HCRYPTKEY enhanced = Derive(Acquire(MS_ENHANCED_PROV_W), CALG_RC2, u"Secret1");
    EXPECT_EQ(Param(enhanced, KP_EFFECTIVE_KEYLEN), 128u);
    const std::vector<BYTE> full = Encrypt(enhanced, kPlain);
    ASSERT_TRUE(CryptSetKeyParam(enhanced, KP_EFFECTIVE_KEYLEN, reinterpret_cast<const BYTE*>(&effective), 0));
    // The key bytes are the same as for full. Encrypt ended with the final flag, so chaining
    // starts from the IV again and the difference comes from the effective length alone.
    EXPECT_NE(Encrypt(enhanced, kPlain), full);
    // An effective length of zero is refused.
    DWORD bad = 0;
    EXPECT_FALSE(CryptSetKeyParam(enhanced, KP_EFFECTIVE_KEYLEN, reinterpret_cast<const BYTE*>(&bad), 0));
}

TEST_F(CryptoApi, ChainsAcrossCallsAndChecksPaddingOnTheFinalOne) {
    HCRYPTPROV p = Acquire(MS_ENHANCED_PROV_W);
    HCRYPTKEY k = Derive(p, CALG_RC2, u"Secret1");
    std::vector<BYTE> plain(40);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<BYTE>(i * 7);
    const std::vector<BYTE> whole = Encrypt(k, plain);
    // 40 bytes are five whole blocks, and PKCS #5 then adds a sixth made only of padding.
    ASSERT_EQ(whole.size(), 48u);
    // In two calls: the same bytes; a non-final call takes only whole blocks.
    std::vector<BYTE> first = Encrypt(k, std::vector<BYTE>(plain.begin(), plain.begin() + 16), FALSE);
    // The first call gave 16 bytes and left its last cipher block for chaining; these 24 bytes
    // become 32, so the two make 48. Since the same key had already encrypted the whole text,
    // equality also shows that a final call takes it back to its IV.
    std::vector<BYTE> second = Encrypt(k, std::vector<BYTE>(plain.begin() + 16, plain.end()));
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, whole);
    BYTE odd[16] = {};
    // Five bytes are not a whole block, and only a final call may pad them.
    DWORD length = 5;
    EXPECT_FALSE(CryptEncrypt(k, 0, FALSE, 0, odd, &length, sizeof odd));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    // Too little room: the needed length.
    length = 8;
    // Eight bytes of text need 16 with their padding, but the buffer is declared as 8. Nothing but
    // the needed length comes back.
    EXPECT_FALSE(CryptEncrypt(k, 0, TRUE, 0, odd, &length, 8));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(length, 16u);

    // Decrypting in two calls gives the plain text back.
    std::vector<BYTE> data = whole;
    DWORD part = 16;
    ASSERT_TRUE(CryptDecrypt(k, 0, FALSE, 0, data.data(), &part));
    DWORD rest = 32;
    // Takes the remaining 32 bytes and removes the 8 of padding, so rest comes back as 24 and 16 +
    // 24 gives the 40 of the plain text.
    ASSERT_TRUE(CryptDecrypt(k, 0, TRUE, 0, data.data() + 16, &rest));
    EXPECT_EQ(part + rest, 40u);
    EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + 40), plain);

    // Another password's key fails on the padding of the final block.
    HCRYPTKEY wrong = Derive(p, CALG_RC2, u"Secret2");
    int refused = 0;
    // Byte 40 opens the last block, bytes 40 to 47. It is changed with the values 1 to 8, never
    // with 0, so each round really damages the block, and the padding check has to notice all
    // eight.
    for (BYTE flip = 0; flip < 8; ++flip) {
        data = whole;
        data[40] ^= static_cast<BYTE>(1 + flip);   // a damaged last block
        DWORD all = 48;
        if (!CryptDecrypt(k, 0, TRUE, 0, data.data(), &all)) ++refused;
    }
    EXPECT_EQ(refused, 8);
    data = whole;
    DWORD all = 48;
    EXPECT_FALSE(CryptDecrypt(wrong, 0, TRUE, 0, data.data(), &all));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    // Twelve bytes are not a multiple of the 8-byte block, so even the right key refuses them.
    all = 12;
    EXPECT_FALSE(CryptDecrypt(k, 0, TRUE, 0, data.data(), &all));
}

TEST_F(CryptoApi, ADuplicatedKeyWithTheChainingBlockAsIvDecryptsTheLastBlockAlone) {
    HCRYPTPROV p = Acquire(MS_ENHANCED_PROV_W);
    for (ALG_ID alg : {CALG_RC2, CALG_3DES}) {
        HCRYPTKEY k = Derive(p, alg, u"Secret1");
        // 45 bytes are padded with 3 to 48, which leaves the last block with five bytes of text.
        std::vector<BYTE> plain(45);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<BYTE>(i + 1);
        const std::vector<BYTE> cipher = Encrypt(k, plain);
        ASSERT_EQ(cipher.size(), 48u);
        EXPECT_EQ(Param(k, KP_BLOCKLEN), 64u);
        HCRYPTKEY copy = 0;
        // The copy has an IV and chaining state of its own. Setting its IV must not reach the
        // original, which decrypts the whole text below.
        ASSERT_TRUE(CryptDuplicateKey(k, nullptr, 0, &copy));
        m_keys.push_back(copy);
        // In CBC a block needs only the cipher block before it. For bytes 40 to 47 that is bytes
        // 32 to 39, so with these as the IV the last block can be read alone and its padding still
        // checked.
        ASSERT_TRUE(CryptSetKeyParam(copy, KP_IV, cipher.data() + 32, 0));
        std::vector<BYTE> last(cipher.begin() + 40, cipher.end());
        DWORD length = 8;
        ASSERT_TRUE(CryptDecrypt(copy, 0, TRUE, 0, last.data(), &length));
        EXPECT_EQ(length, 5u);
        EXPECT_EQ(std::vector<BYTE>(last.begin(), last.begin() + 5), std::vector<BYTE>(plain.begin() + 40, plain.end()));
        // The original key still decrypts the whole text from its own IV.
        std::vector<BYTE> all = cipher;
        DWORD total = 48;
        ASSERT_TRUE(CryptDecrypt(k, 0, TRUE, 0, all.data(), &total));
        EXPECT_EQ(std::vector<BYTE>(all.begin(), all.begin() + 45), plain);
    }
    // The block length is given in bits, 64 for the ciphers above. RC4 is a stream cipher and has
    // none, so it reports 0.
    HCRYPTKEY rc4 = Derive(p, CALG_RC4, u"Secret1");
    EXPECT_EQ(Param(rc4, KP_BLOCKLEN), 0u);
}

TEST_F(CryptoApi, RefusesWhatTheProviderDoesNotOffer) {
    HCRYPTPROV base = Acquire(MS_DEF_PROV_W);
    HCRYPTPROV enhanced = Acquire(MS_ENHANCED_PROV_W);
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(enhanced, CALG_MD5, 0, 0, &h));
    m_hashes.push_back(h);
    HCRYPTKEY k = 0;
    // The same hash serves all the attempts here. A refused derivation must leave it usable,
    // because the one with 40 bits further down has to succeed with it.
    EXPECT_FALSE(CryptDeriveKey(enhanced, CALG_RC5, h, 0, &k));   // not in this libcrypto
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    EXPECT_FALSE(CryptDeriveKey(base, CALG_3DES, h, 0, &k));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    // Asks for a 128-bit key through the upper half of the flags, more than the Base provider
    // gives for RC2. The algorithm itself is known there, so the error is about the flags.
    EXPECT_FALSE(CryptDeriveKey(base, CALG_RC2, h, 128u << 16, &k));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
    ASSERT_TRUE(CryptDeriveKey(enhanced, CALG_RC2, h, 40u << 16, &k));
    m_keys.push_back(k);
    EXPECT_EQ(Param(k, KP_KEYLEN), 40u);
    // Simple blobs need a key-exchange key, which no verification context has.
    const BYTE blob[12 + 64] = {SIMPLEBLOB, CUR_BLOB_VERSION, 0, 0, 0x02, 0x66, 0, 0, 0x00, 0xA4, 0, 0};
    HCRYPTKEY imported = 0;
    EXPECT_FALSE(CryptImportKey(enhanced, blob, sizeof blob, 0, 0, &imported));
    EXPECT_EQ(GetLastError(), NTE_NO_KEY);
    // Five bytes are shorter than the blob's header. The size is judged before the missing key,
    // hence a different error for the same blob.
    EXPECT_FALSE(CryptImportKey(enhanced, blob, 5, 0, 0, &imported));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    DWORD length = 0;
    // A handle that no call returned is refused as a bad key, before the null data pointer
    // matters.
    EXPECT_FALSE(CryptEncrypt(0xdead, 0, TRUE, 0, nullptr, &length, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
}

}  // namespace
