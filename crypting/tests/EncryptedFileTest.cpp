// The ".zxf" engine: round trips for every cipher the settings can choose,
// the file layout, names, refusals, wrong passwords, old versions, progress,
// cancelling and the delete-source flag.

#include <filesystem>

#include "crypting/DecryptStream.h"
#include "crypting/testing/CryptFixture.h"

namespace {

// Drives EncryptFile and DecryptFile over small files in a folder and compares return codes, file
// bytes and directory contents. A typical test writes a source with Put, runs the engine, reads
// the result with Get and lets Others list what should not be there. Both directions share the
// fixture's context and options, so a change to m_options holds for the later calls of that test.
// OldFile makes files of earlier versions straight from CryptoAPI calls, so reading them does not
// depend on the engine's own writer. Where a result name is used again, the old file is deleted
// first, so that a stale copy cannot pass for a new one.
const std::u16string kDir = u"\\My Documents";

class EncryptedFileTest : public CryptTest {
protected:
    // By default no window is told of the progress and the file counts as one of several.
    // m_options goes in by address, so a flag set just before the call takes effect.
    int Encrypt(const std::u16string& path, HWND progress = nullptr, BOOL single = FALSE) {
        return EncryptFile(&m_context, path.c_str(), &m_options, progress, single);
    }
    int Decrypt(const std::u16string& path, HWND progress = nullptr, BOOL single = FALSE) {
        return DecryptFile(&m_context, path.c_str(), &m_options, progress, single);
    }
    // Files of the folder that are not the given ones (left-overs).
    std::vector<std::u16string> Others(std::vector<std::u16string> expected) {
        std::vector<std::u16string> others;
        for (const auto& name : Names(kDir)) {
            if (name == u"." || name == u"..") continue;
            bool known = false;
            // The comparison ignores case, so a file listed with other capitals still counts as
            // expected and not as a left-over.
            for (const auto& e : expected) known = known || _wcsicmp(e.c_str(), name.c_str()) == 0;
            if (!known) others.push_back(name);
        }
        return others;
    }
    // Lowest byte first, whatever the byte order of the host: CALG_RC2, 0x6602, becomes 02 66 00
    // 00.
    static void Put32(std::vector<BYTE>& out, DWORD v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    // The top byte is widened to DWORD before its shift, since as an int a byte of 0x80 or more
    // would run into the sign bit. Offsets are not checked, so the caller must know that o + 3
    // lies inside the vector.
    static DWORD At32(const std::vector<BYTE>& b, size_t o) {
        return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<DWORD>(b[o + 3]) << 24;
    }
    // An old-version file made from the published layout with the service.
    std::vector<BYTE> OldFile(int version, const WCHAR* provider, const std::vector<BYTE>& plain,
                              const std::u16string& password, DWORD effective, const std::u16string& extension) {
        HCRYPTPROV p = 0;
        // CRYPT_VERIFYCONTEXT asks for a context without a stored key container; the key comes
        // from the password alone.
        EXPECT_TRUE(CryptAcquireContextW(&p, nullptr, provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
        HCRYPTHASH h = 0;
        EXPECT_TRUE(CryptCreateHash(p, CALG_MD5, 0, 0, &h));
        std::vector<BYTE> bytes;
        // Splits the password into UTF-16 bytes, low byte first, so it gives two bytes per unit.
        for (char16_t c : password) bytes.push_back(static_cast<BYTE>(c)), bytes.push_back(static_cast<BYTE>(c >> 8));
        // Version 1 passes the count of characters as a count of bytes, so half of the UTF-16
        // bytes are hashed. Version 2 hashes them in full. A reader has to repeat this to derive
        // the same key.
        EXPECT_TRUE(CryptHashData(h, bytes.data(), static_cast<DWORD>(version == 1 ? password.size() : bytes.size()), 0));
        HCRYPTKEY k = 0;
        EXPECT_TRUE(CryptDeriveKey(p, CALG_RC2, h, 0, &k));
        // Zero leaves the key at the provider's default effective length; another value, such as
        // 40, is set before the first block is encrypted.
        if (effective) {
            EXPECT_TRUE(CryptSetKeyParam(k, KP_EFFECTIVE_KEYLEN, reinterpret_cast<const BYTE*>(&effective), 0));
        }
        std::vector<BYTE> file(16, 0);
        // The text takes 13 of the 16 bytes, and the three zeros behind it stay from the vector's
        // initial fill.
        std::memcpy(file.data(), version == 2 ? "ZuvexR64 2.00" : "ZuvexR64 1.01", 13);
        Put32(file, 1);
        Put32(file, 0);
        // Twelve units fill bytes 24 to 47. A shorter extension is padded with zeros, a longer one
        // is cut, and a full twelve units leave no terminator.
        for (size_t i = 0; i < 12; ++i) {
            const char16_t c = i < extension.size() ? extension[i] : 0;
            file.push_back(static_cast<BYTE>(c));
            file.push_back(static_cast<BYTE>(c >> 8));
        }
        const std::u16string name = provider;
        // Version 2 puts the cipher, the name length in units and two zero bytes at 48 to 55, so
        // its plain size stands at 56 and the name starts at 60. Version 1 has none of this: size
        // at 48, ciphertext from 52.
        if (version == 2) {
            Put32(file, CALG_RC2);
            file.push_back(static_cast<BYTE>(name.size()));
            file.push_back(static_cast<BYTE>(name.size() >> 8));
            file.push_back(0);
            file.push_back(0);
        }
        Put32(file, static_cast<DWORD>(plain.size()));
        if (version == 2) {
            for (char16_t c : name) file.push_back(static_cast<BYTE>(c)), file.push_back(static_cast<BYTE>(c >> 8));
        }
        // The second condition lets an empty input in once, so that a final call still happens;
        // the break at the end then stops it, as done would stay 0 for ever.
        for (size_t done = 0; done < plain.size() || done == 0;) {
            const size_t n = std::min<size_t>(32768, plain.size() - done);
            std::vector<BYTE> block(plain.begin() + done, plain.begin() + done + n);
            // CryptEncrypt works in place and the final block grows by its padding, so the buffer
            // needs room beyond the n plain bytes.
            block.resize(n + 16);
            DWORD length = static_cast<DWORD>(n);
            done += n;
            // The Final flag relies on done having been advanced already. For 40000 bytes the
            // first call handles 32768 without padding, and the second handles 7232 with Final set
            // and yields 7240. The same key handle carries the chaining from one call to the next.
            EXPECT_TRUE(CryptEncrypt(k, 0, done == plain.size(), 0, block.data(), &length, n + 16));
            file.insert(file.end(), block.begin(), block.begin() + length);
            if (plain.empty()) break;
        }
        // The key and the hash belong to the provider context, so they go before it is released.
        CryptDestroyKey(k);
        CryptDestroyHash(h);
        CryptReleaseContext(p, 0);
        return file;
    }
};

TEST_F(EncryptedFileTest, EveryChoosableCipherRoundTripsFilesAroundTheBlockSizes) {
    struct Cipher {
        const WCHAR* provider;
        ALG_ID id;
        DWORD bits;
    };
    // The sizes sit on both sides of the 8-byte cipher block and of the 32768-byte chunk; the last
    // one needs three full chunks and a short one.
    const std::vector<size_t> sizes = {0, 1, 7, 8, 9, 32767, 32768, 32769, 3 * 32768 + 5};
    for (const Cipher& c : {Cipher{MS_ENHANCED_PROV_W, CALG_RC2, 128}, Cipher{MS_ENHANCED_PROV_W, CALG_DES, 56},
                            Cipher{MS_ENHANCED_PROV_W, CALG_3DES_112, 112},
                            Cipher{MS_ENHANCED_PROV_W, CALG_3DES, 168}, Cipher{MS_DEF_PROV_W, CALG_RC2, 40},
                            Cipher{MS_DEF_PROV_W, CALG_DES, 56}}) {
        UseCipher(c.provider, c.id, c.bits);
        for (size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " " << size);
            const std::vector<BYTE> plain = Pattern(size, static_cast<unsigned>(size + c.id));
            Put(kDir + u"\\a.bin", plain);
            ASSERT_EQ(Encrypt(kDir + u"\\a.bin"), kCryptOk);
            const std::vector<BYTE> file = Get(kDir + u"\\a_bin.zxf");
            // Two bytes per unit, without a terminator. A size that is a multiple of 8 gains a
            // whole block of padding: 8 gives 16 and 32768 gives 32776, while 7 gives 8. An empty
            // source has no ciphertext at all.
            const size_t name = std::u16string(c.provider).size() * 2;
            // Header, size, provider name, and the ciphertext padded to whole blocks.
            ASSERT_EQ(file.size(), 64 + name + (size == 0 ? 0 : (size / 8 + 1) * 8));
            EXPECT_EQ(At32(file, 60), size);
            EXPECT_EQ(At32(file, 48), c.id);
            EXPECT_EQ(Get(kDir + u"\\a.bin"), plain);     // the source stays
            // With the source gone, the a.bin compared below can only come from the decryption.
            DeleteFileW((kDir + u"\\a.bin").c_str());
            ASSERT_EQ(Decrypt(kDir + u"\\a_bin.zxf"), kCryptOk);
            EXPECT_EQ(Get(kDir + u"\\a.bin"), plain);
            EXPECT_TRUE(Others({u"a.bin", u"a_bin.zxf"}).empty());
        }
    }
}

TEST_F(EncryptedFileTest, WritesVersionThreeHeaderFieldByField) {
    Put(kDir + u"\\photo.Jpeg", Pattern(10));
    ASSERT_EQ(Encrypt(kDir + u"\\photo.Jpeg"), kCryptOk);
    const std::vector<BYTE> f = Get(kDir + u"\\photo_Jpeg.zxf");
    // Ends the test here if the fixed part is short, as the fields below are read at offsets up to
    // 63 without a check.
    ASSERT_GE(f.size(), 64u);
    // The explicit length of 16 keeps the zeros after the version text in the comparison; without
    // it the string would end at the first zero.
    EXPECT_EQ(std::string(f.begin(), f.begin() + 16), std::string("ZuvexR64 3.00\0\0\0", 16));
    EXPECT_EQ(At32(f, 16), 1u);                      // password flag
    EXPECT_EQ(At32(f, 20), 0u);                      // no key blob
    // The extension keeps its capitals and has no dot; the initializer leaves the other 16 bytes
    // zero.
    const BYTE ext[24] = {'J', 0, 'p', 0, 'e', 0, 'g', 0};
    EXPECT_EQ(std::vector<BYTE>(f.begin() + 24, f.begin() + 48), std::vector<BYTE>(ext, ext + 24));
    EXPECT_EQ(At32(f, 48), CALG_RC2);
    EXPECT_EQ(f[52] | f[53] << 8, 46);               // provider name units
    EXPECT_EQ(f[54] | f[55] << 8, 0);
    EXPECT_EQ(At32(f, 56), 128u);                    // the RC2 key's effective length
    EXPECT_EQ(At32(f, 60), 10u);
    std::u16string name;
    for (size_t i = 0; i < 46; ++i) name.push_back(static_cast<char16_t>(f[64 + 2 * i] | f[65 + 2 * i] << 8));
    EXPECT_EQ(name, MS_ENHANCED_PROV_W);
    // The name takes 46 * 2 = 92 bytes, and 10 plain bytes pad to 16.
    EXPECT_EQ(f.size(), 64u + 92 + 16);
}

TEST_F(EncryptedFileTest, NamesTakeTheLastDotOfTheFileName) {
    struct Case {
        const char16_t* path;
        BOOL ok;
        const char16_t* encrypted;
    };
    // A dot in a folder name does not count: "\My.Folder\name" has no extension and just gains
    // ".zxf". A name that already ends in ".zxf", in capitals or not, is refused and the buffer
    // stays unchanged.
    for (const Case& c : {Case{u"\\a.jpg", TRUE, u"\\a_jpg.zxf"}, Case{u"\\a.b.jpg", TRUE, u"\\a.b_jpg.zxf"},
                          Case{u"\\My.Folder\\name", TRUE, u"\\My.Folder\\name.zxf"},
                          Case{u"plain", TRUE, u"plain.zxf"}, Case{u"\\x\\A.ZXF", FALSE, u"\\x\\A.ZXF"}}) {
        WCHAR buffer[MAX_PATH];
        wcscpy(buffer, c.path);
        EXPECT_EQ(MakeEncryptedName(buffer), c.ok) << std::string(c.path, c.path + wcslen(c.path));
        EXPECT_EQ(std::u16string(buffer), c.encrypted);
    }
    struct Restore {
        const char16_t* path;
        const char16_t* extension;
        const char16_t* restored;
    };
    // The "_jpg" tail is dropped when it matches the stored extension, without regard to case, so
    // "A_JPG" becomes "A.jpg" with the stored spelling. A name without the tail, such as "b", just
    // gets the extension, and an empty extension adds no dot.
    for (const Restore& r : {Restore{u"\\d\\a_jpg.zxf", u"jpg", u"\\d\\a.jpg"}, Restore{u"\\d\\b.zxf", u"jpg", u"\\d\\b.jpg"},
                             Restore{u"\\d\\A_JPG.zxf", u"jpg", u"\\d\\A.jpg"}, Restore{u"\\d\\a.zxf", u"", u"\\d\\a"},
                             Restore{u"\\d.x\\a_txt.zxf", u"txt", u"\\d.x\\a.txt"}}) {
        WCHAR buffer[MAX_PATH];
        wcscpy(buffer, r.path);
        ASSERT_TRUE(MakeRestoredName(buffer, r.extension));
        EXPECT_EQ(std::u16string(buffer), r.restored);
    }

    // A user-renamed file comes back with its stored extension, cut to 12 units.
    Put(kDir + u"\\long.abcdefghijklmnop", Pattern(50));
    // The encrypted name carries the extension's 16 letters, but the header has room for 12.
    ASSERT_EQ(Encrypt(kDir + u"\\long.abcdefghijklmnop"), kCryptOk);
    // The new name has no extension tail, so the restored one must come from the header.
    ASSERT_TRUE(MoveFileW((kDir + u"\\long_abcdefghijklmnop.zxf").c_str(), (kDir + u"\\b.zxf").c_str()));
    ASSERT_EQ(Decrypt(kDir + u"\\b.zxf"), kCryptOk);
    EXPECT_EQ(Get(kDir + u"\\b.abcdefghijkl"), Pattern(50));
}

TEST_F(EncryptedFileTest, RefusesWhatIsAlreadyOrNotEncrypted) {
    ProgressRecorder progress;
    // The full magic of a known version is already encrypted ...
    std::vector<BYTE> looks(100, 0);
    std::memcpy(looks.data(), "ZuvexR64 2.00", 13);
    Put(kDir + u"\\x.dat", looks);
    EXPECT_EQ(Encrypt(kDir + u"\\x.dat", progress.Window()), kCryptAlreadyEncrypted);
    // A refused file still reports one step of its full 100 bytes, so an overall bar that counts
    // this file's size does not fall behind.
    ASSERT_EQ(progress.m_records.size(), 1u);
    EXPECT_EQ(progress.m_records[0].message, UINT(kProgressOverallStep));
    EXPECT_EQ(progress.m_records[0].a, 100u);
    // ... five letters alone are not.
    std::vector<BYTE> text(100, 'a');
    std::memcpy(text.data(), "Zuvex Inc. annual report", 24);
    Put(kDir + u"\\report.txt", text);
    EXPECT_EQ(Encrypt(kDir + u"\\report.txt"), kCryptOk);

    Put(kDir + u"\\plain.zxf", Pattern(100));
    EXPECT_EQ(Decrypt(kDir + u"\\plain.zxf"), kCryptNotEncrypted);
    Put(kDir + u"\\tiny.zxf", {'Z', 'u'});
    EXPECT_EQ(Decrypt(kDir + u"\\tiny.zxf"), kCryptNotEncrypted);
    // No such file was made, so this is the result for a source that cannot be opened.
    ASSERT_EQ(Encrypt(kDir + u"\\x.dat.txt"), kCryptCannotOpen);
    // The content is a good encrypted file; the refusal comes from the name, which lacks the
    // ".zxf" ending.
    std::filesystem::copy_file(Linux(kDir + u"\\report_txt.zxf"), Linux(kDir + u"\\report.bin"));
    EXPECT_EQ(Decrypt(kDir + u"\\report.bin"), kCryptNotEncrypted);

    // A stored extension that names the encrypted file itself is refused.
    std::vector<BYTE> self = Get(kDir + u"\\report_txt.zxf");
    const char16_t zxf[] = u"zxf";
    // Four units are written, the terminator included, over the stored "txt".
    for (size_t i = 0; i < 4; ++i) self[24 + 2 * i] = static_cast<BYTE>(zxf[i]), self[25 + 2 * i] = 0;
    Put(kDir + u"\\self.zxf", self);
    // A copy keeps the delete flag away from the later calls, which use m_options.
    CryptOptions deleting = m_options;
    deleting.deleteSource = 1;
    // The restored name would be "self.zxf", the source itself. With deletion switched on, going
    // ahead could cost the only copy, so the next check compares its bytes.
    EXPECT_EQ(DecryptFile(&m_context, (kDir + u"\\self.zxf").c_str(), &deleting, nullptr, TRUE), kCryptCannotWrite);
    EXPECT_EQ(Get(kDir + u"\\self.zxf"), self);

    // A stored extension that would lead elsewhere is not accepted.
    std::vector<BYTE> hostile = Get(kDir + u"\\report_txt.zxf");
    const char16_t evil[] = u"\\..\\..\\x";
    // Eight units without a terminator; the zeros that padded "txt" in the following units end the
    // text.
    for (size_t i = 0; i < 8; ++i) hostile[24 + 2 * i] = static_cast<BYTE>(evil[i]), hostile[25 + 2 * i] = 0;
    Put(kDir + u"\\evil.zxf", hostile);
    EXPECT_EQ(Decrypt(kDir + u"\\evil.zxf"), kCryptNotEncrypted);
}

TEST_F(EncryptedFileTest, WrongPasswordGives1323AndLeavesNothingBehind) {
    // One short chunk, exactly one full chunk, and 65539 bytes, which take two full chunks and 3
    // bytes more.
    for (size_t size : {size_t(100), size_t(32768), size_t(65536 + 3)}) {
        SetPassword(u"Secret1");
        Put(kDir + u"\\w.bin", Pattern(size));
        ASSERT_EQ(Encrypt(kDir + u"\\w.bin"), kCryptOk);
        DeleteFileW((kDir + u"\\w.bin").c_str());
        // Differs from the encrypting password in the case of one letter.
        SetPassword(u"secret1");
        EXPECT_EQ(Decrypt(kDir + u"\\w_bin.zxf"), kCryptWrongPassword) << size;
        // Neither a restored file nor a temporary one may remain after the refusal.
        EXPECT_EQ(Others({u"w_bin.zxf"}), std::vector<std::u16string>());
    }
    // A damaged last block is found the same way.
    SetPassword(u"Secret1");
    // The failed decryption left the file of the last round, 65539 plain bytes, in place.
    std::vector<BYTE> file = Get(kDir + u"\\w_bin.zxf");
    // The third byte from the end lies in the last cipher block. One changed bit there garbles
    // that whole block when it is decrypted, its padding included, and the padding is what shows
    // the damage.
    file[file.size() - 3] ^= 0x40;
    Put(kDir + u"\\w_bin.zxf", file);
    EXPECT_EQ(Decrypt(kDir + u"\\w_bin.zxf"), kCryptWrongPassword);
    // A cut-off file does not decrypt to a short result.
    Put(kDir + u"\\w.bin", Pattern(70000));
    ASSERT_EQ(Encrypt(kDir + u"\\w.bin"), kCryptOk);
    file = Get(kDir + u"\\w_bin.zxf");
    // 70000 bytes gave 70008 of ciphertext, and 37240 remain. That is still a multiple of 8, so
    // block alignment alone does not reveal the loss, while the header still states 70000.
    file.resize(file.size() - 32768);
    Put(kDir + u"\\w_bin.zxf", file);
    EXPECT_NE(Decrypt(kDir + u"\\w_bin.zxf"), kCryptOk);
    // The plain file under the target name must survive the failed run.
    EXPECT_EQ(Get(kDir + u"\\w.bin"), Pattern(70000));
}

TEST_F(EncryptedFileTest, ReadsVersionTwoAndOneFiles) {
    // 40000 bytes take two chunks, so the chaining across a chunk border is tested too.
    const std::vector<BYTE> plain = Pattern(40000, 9);
    // 2.00 from the Enhanced provider, its key at the provider's default length.
    Put(kDir + u"\\two.zxf", OldFile(2, MS_ENHANCED_PROV_W, plain, u"Secret1", 0, u"png"));
    ASSERT_EQ(Decrypt(kDir + u"\\two.zxf"), kCryptOk);
    EXPECT_EQ(Get(kDir + u"\\two.png"), plain);
    // 2.00 made where the RC2 key ran with 40 effective bits: read on the second try.
    Put(kDir + u"\\forty.zxf", OldFile(2, MS_ENHANCED_PROV_W, plain, u"Secret1", 40, u"png"));
    ASSERT_EQ(Decrypt(kDir + u"\\forty.zxf"), kCryptOk);
    EXPECT_EQ(Get(kDir + u"\\forty.png"), plain);
    // The stream reads with the length the file gives (here the provider's
    // default) and tries no other: the 40-bit file is refused at opening,
    // the default one reads.
    DecryptStream* stream = nullptr;
    EXPECT_EQ(OpenDecryptStream(nullptr, (kDir + u"\\forty.zxf").c_str(), &m_options, nullptr, &stream),
              kCryptWrongPassword);
    EXPECT_EQ(stream, nullptr);
    Put(kDir + u"\\two.zxf", OldFile(2, MS_ENHANCED_PROV_W, plain, u"Secret1", 0, u"png"));
    ASSERT_EQ(OpenDecryptStream(nullptr, (kDir + u"\\two.zxf").c_str(), &m_options, nullptr, &stream), kCryptOk);
    std::vector<BYTE> streamed(plain.size());
    // One call has to deliver the full 40000 bytes, across the chunk border.
    EXPECT_EQ(stream->Read(streamed.data(), static_cast<DWORD>(streamed.size())), plain.size());
    EXPECT_EQ(streamed, plain);
    stream->Release();
    // 1.01: Base provider, RC2, the password's characters hashed as bytes.
    Put(kDir + u"\\one.zxf", OldFile(1, MS_DEF_PROV_W, plain, u"Secret1", 0, u"doc"));
    ASSERT_EQ(Decrypt(kDir + u"\\one.zxf"), kCryptOk);
    EXPECT_EQ(Get(kDir + u"\\one.doc"), plain);
    // Only the first half of the password's bytes counts in 1.01 files.
    SetPassword(u"Secr\u00e9t1");
    // Both passwords have 7 characters, so 7 of 14 bytes are hashed: S, 0, e, 0, c, 0, r. The
    // changed fifth character starts at the ninth byte and has no effect.
    EXPECT_EQ(Decrypt(kDir + u"\\one.zxf"), kCryptOk);
    SetPassword(u"Other99");
    Put(kDir + u"\\one.zxf", OldFile(1, MS_DEF_PROV_W, plain, u"Secret1", 0, u"doc"));
    EXPECT_EQ(Decrypt(kDir + u"\\one.zxf"), kCryptWrongPassword);
}

TEST_F(EncryptedFileTest, HeaderVersionTextAndStoredExtensionRules) {
    const std::vector<BYTE> plain = Pattern(1000, 4);
    // A version text that is not a known one reads as version 1.
    std::vector<BYTE> other = OldFile(1, MS_DEF_PROV_W, plain, u"Secret1", 0, u"doc");
    std::memcpy(other.data(), "ZuvexR64 1.00", 13);
    Put(kDir + u"\\other.zxf", other);
    ASSERT_EQ(Decrypt(kDir + u"\\other.zxf"), kCryptOk);
    EXPECT_EQ(Get(kDir + u"\\other.doc"), plain);
    DecryptStream* stream = nullptr;
    ASSERT_EQ(OpenDecryptStream(nullptr, (kDir + u"\\other.zxf").c_str(), &m_options, nullptr, &stream), kCryptOk);
    stream->Release();
    stream = nullptr;
    // The magic and blank with any version text is taken for encrypted ...
    std::vector<BYTE> looks(100, 0);
    std::memcpy(looks.data(), "ZuvexR64 9.99", 13);
    Put(kDir + u"\\looks.dat", looks);
    EXPECT_EQ(Encrypt(kDir + u"\\looks.dat"), kCryptAlreadyEncrypted);
    // ... "Zuvex" and something else is not (nor "ZuvexR64" without the blank).
    for (const char* start : {"Zuvex", "ZuvexR64_3.00", "ZuvexR643.00"}) {
        std::vector<BYTE> text(100, 'a');
        // Copies no terminator, so the short "Zuvex" is followed directly by the filler letters.
        std::memcpy(text.data(), start, std::strlen(start));
        Put(kDir + u"\\note.txt", text);
        EXPECT_EQ(Encrypt(kDir + u"\\note.txt"), kCryptOk) << start;
        DeleteFileW((kDir + u"\\note_txt.zxf").c_str());
    }

    // The magic without a whole header: 4 from the header read; fewer than
    // the 48 bytes that the check reads is no encrypted file to decrypting,
    // and a header failure to the stream.
    std::vector<BYTE> cut = other;
    std::memcpy(cut.data(), "ZuvexR64 3.00", 13);
    // 56 bytes pass the 48-byte check but fall short of the 64 that a version 3 header takes.
    cut.resize(56);
    Put(kDir + u"\\cut.zxf", cut);
    EXPECT_EQ(Decrypt(kDir + u"\\cut.zxf"), kCryptDecryptFailed);
    EXPECT_EQ(OpenDecryptStream(nullptr, (kDir + u"\\cut.zxf").c_str(), &m_options, nullptr, &stream),
              kCryptDecryptFailed);
    cut.resize(20);
    Put(kDir + u"\\cut.zxf", cut);
    EXPECT_EQ(Decrypt(kDir + u"\\cut.zxf"), kCryptNotEncrypted);
    EXPECT_EQ(OpenDecryptStream(nullptr, (kDir + u"\\cut.zxf").c_str(), &m_options, nullptr, &stream),
              kCryptDecryptFailed);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(Others({u"other.zxf", u"other.doc", u"looks.dat", u"note.txt", u"cut.zxf"}),
              std::vector<std::u16string>());

    // A stored extension of dots alone restores the base name.
    for (const std::u16string& dots : {std::u16string(u".."), std::u16string(u"."), std::u16string(u"....")}) {
        // The file name ends in an underscore with no extension after it, and the restored name
        // keeps that underscore.
        Put(kDir + u"\\dots_.zxf", OldFile(2, MS_DEF_PROV_W, plain, u"Secret1", 0, dots));
        ASSERT_EQ(Decrypt(kDir + u"\\dots_.zxf"), kCryptOk);
        EXPECT_EQ(Get(kDir + u"\\dots_"), plain);
        // Each round restores to the same name, so the result has to go before the next one.
        DeleteFileW((kDir + u"\\dots_").c_str());
    }
}

TEST_F(EncryptedFileTest, FilesNamingAnAbsentProviderOrCipherGiveFive) {
    Put(kDir + u"\\a.bin", Pattern(100));
    ASSERT_EQ(Encrypt(kDir + u"\\a.bin"), kCryptOk);
    std::vector<BYTE> file = Get(kDir + u"\\a_bin.zxf");
    std::vector<BYTE> rc5 = file;
    // Replaces the low byte of the cipher id, so 0x6602 becomes 0x660D; the rest of the header
    // stays valid.
    rc5[48] = 0x0D;   // CALG_RC5: this libcrypto has none
    Put(kDir + u"\\rc5.zxf", rc5);
    EXPECT_EQ(Decrypt(kDir + u"\\rc5.zxf"), kCryptNoProvider);
    platform::SetCryptProviderMissing(MS_ENHANCED_PROV_W, true);
    EXPECT_EQ(Decrypt(kDir + u"\\a_bin.zxf"), kCryptNoProvider);
    EXPECT_EQ(Others({u"a.bin", u"a_bin.zxf", u"rc5.zxf"}), std::vector<std::u16string>());
    // A stated provider name longer than the file is a header failure.
    file[52] = 0xFF;
    // The name length now reads 65535 units, or 131070 bytes, far more than the file holds.
    file[53] = 0xFF;
    Put(kDir + u"\\long.zxf", file);
    // The providers must be back before the call, or a missing one could be the reason for the
    // failure instead of the header.
    platform::ResetCryptProviders();
    EXPECT_EQ(Decrypt(kDir + u"\\long.zxf"), kCryptDecryptFailed);
}

TEST_F(EncryptedFileTest, ReportsProgressAndStopsWhenCancelled) {
    const std::vector<BYTE> plain = Pattern(3 * 32768 + 100);
    Put(kDir + u"\\p.bin", plain);
    {
        ProgressRecorder progress;
        ASSERT_EQ(Encrypt(kDir + u"\\p.bin", progress.Window()), kCryptOk);
        const auto& r = progress.m_records;
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r[0].message, UINT(kProgressItemBar));
        EXPECT_EQ(r[0].b, LPARAM(plain.size()));
        EXPECT_EQ(r[1].message, UINT(kProgressResetSpeed));
        DWORD total = 0, bytes = 0, item = 0;
        for (const auto& m : r) {
            if (m.message == kProgressOverallStep) total += static_cast<DWORD>(m.a);
            if (m.message == kProgressAddBytes) bytes += static_cast<DWORD>(m.a);
            if (m.message == kProgressItemStep) item += static_cast<DWORD>(m.a);
        }
        // Progress counts ciphertext, not plain bytes: the last 100 bytes pad to 104, which makes
        // 98408 in total.
        EXPECT_EQ(total, 3 * 32768 + 104u);
        EXPECT_EQ(bytes, total);
        EXPECT_EQ(item, total);
    }
    {
        // One item: no bar of its own.
        ProgressRecorder progress;
        ASSERT_EQ(Encrypt(kDir + u"\\p.bin", progress.Window(), TRUE), kCryptOk);
        for (const auto& m : progress.m_records) {
            EXPECT_NE(m.message, UINT(kProgressItemBar));
            EXPECT_NE(m.message, UINT(kProgressItemStep));
        }
    }
    ProgressRecorder cancelEncrypt;
    cancelEncrypt.CancelOn(kProgressOverallStep, 2);
    // The earlier result has to go, or the check for left-overs could not tell it from one written
    // by the cancelled run.
    DeleteFileW((kDir + u"\\p_bin.zxf").c_str());
    EXPECT_EQ(Encrypt(kDir + u"\\p.bin", cancelEncrypt.Window()), kCryptCancelled);
    EXPECT_EQ(Others({u"p.bin"}), std::vector<std::u16string>());

    ASSERT_EQ(Encrypt(kDir + u"\\p.bin"), kCryptOk);
    DeleteFileW((kDir + u"\\p.bin").c_str());
    ProgressRecorder cancelLast;
    // 98408 bytes make three full steps and one of 104. A cancel on the fourth must still win,
    // although the data has been read to its end.
    cancelLast.CancelOn(kProgressOverallStep, 4);     // the last block
    EXPECT_EQ(Decrypt(kDir + u"\\p_bin.zxf", cancelLast.Window()), kCryptCancelled);
    EXPECT_EQ(Others({u"p_bin.zxf"}), std::vector<std::u16string>());
}

TEST_F(EncryptedFileTest, DeletesTheSourceOnlyAfterTheResultIsInPlace) {
    m_options.deleteSource = 1;
    const std::vector<BYTE> plain = Pattern(200000);
    Put(kDir + u"\\d.bin", plain);
    ASSERT_EQ(Encrypt(kDir + u"\\d.bin"), kCryptOk);
    EXPECT_FALSE(Exists(kDir + u"\\d.bin"));
    ASSERT_EQ(Decrypt(kDir + u"\\d_bin.zxf"), kCryptOk);
    EXPECT_FALSE(Exists(kDir + u"\\d_bin.zxf"));
    EXPECT_EQ(Get(kDir + u"\\d.bin"), plain);

    // A source that can be neither deleted nor renamed: the result is there,
    // and 7 says so.
    platform::InjectFileFault(platform::kFileDelete | platform::kFileMove, (kDir + u"\\d.bin").c_str(),
                              ERROR_ACCESS_DENIED);
    // The encrypted file is already in place here, so the code reports the kept source and not a
    // lost result.
    EXPECT_EQ(Encrypt(kDir + u"\\d.bin"), kCryptSourceKept);
    platform::ClearFileFaults();
    EXPECT_TRUE(Exists(kDir + u"\\d_bin.zxf"));

    // A failed move (or write) leaves the source as it was.
    m_options.deleteSource = 1;
    Put(kDir + u"\\e.bin", plain);
    platform::InjectFileFault(platform::kFileMove, nullptr, ERROR_ACCESS_DENIED);
    EXPECT_EQ(Encrypt(kDir + u"\\e.bin"), kCryptCannotWrite);
    platform::ClearFileFaults();
    EXPECT_EQ(Get(kDir + u"\\e.bin"), plain);
    // The volume has too little room for the 200000-byte result, so the write fails before there
    // is anything to move into place.
    platform::SetVolumeSize(u"\\", 1ull << 30, 50000);
    EXPECT_EQ(Encrypt(kDir + u"\\e.bin"), kCryptEncryptFailed);
    platform::ClearVolumeSizes();
    EXPECT_EQ(Get(kDir + u"\\e.bin"), plain);
    // The kept source was wiped before its deletion was refused.
    EXPECT_EQ(Get(kDir + u"\\d.bin"), std::vector<BYTE>());
    // Neither failed run may leave a temporary file or an "e_bin.zxf"; d.bin is still listed, but
    // empty.
    EXPECT_EQ(Others({u"d.bin", u"d_bin.zxf", u"e.bin"}), std::vector<std::u16string>());
}

TEST_F(EncryptedFileTest, ASourceThatEndsBeforeItsSizeGivesNoFile) {
    Put(kDir + u"\\short.bin", Pattern(100000));
    ProgressRecorder progress;
    bool cut = false;
    progress.m_onMessage = [&](UINT message) {
        // The flag limits the cut to the first step, so the file shrinks from 100000 to 40000
        // bytes once, while the encryption is under way.
        if (message == kProgressOverallStep && !cut) {
            cut = true;
            std::filesystem::resize_file(Linux(kDir + u"\\short.bin"), 40000);
        }
    };
    // Deletion is switched on to show that a failed run does not go on to remove its source.
    m_options.deleteSource = 1;
    EXPECT_EQ(Encrypt(kDir + u"\\short.bin", progress.Window()), kCryptEncryptFailed);
    // Without this check the test could pass on a failure that had nothing to do with the cut.
    EXPECT_TRUE(cut);
    EXPECT_EQ(Get(kDir + u"\\short.bin").size(), 40000u);     // neither moved nor wiped
    EXPECT_EQ(Others({u"short.bin"}), std::vector<std::u16string>());
}

TEST_F(EncryptedFileTest, ABareNameKeepsItsTemporaryFileBesideIt) {
    // The source is placed in the root, where the bare name used below is looked up.
    Put(u"\\bare.txt", Pattern(5000));
    ASSERT_EQ(Encrypt(u"bare.txt"), kCryptOk);
    EXPECT_TRUE(Exists(u"\\bare_txt.zxf"));
    DeleteFileW(u"\\bare.txt");
    ASSERT_EQ(Decrypt(u"bare_txt.zxf"), kCryptOk);
    EXPECT_EQ(Get(u"\\bare.txt"), Pattern(5000));
    // Looks through the root for names containing "ZTMP", which would be temporary files left by
    // either run.
    for (const auto& name : Names(u"")) EXPECT_EQ(name.find(u"ZTMP"), std::u16string::npos);
}

TEST_F(EncryptedFileTest, RefusesSourcesOfFourGigabytesOrMore) {
    Put(kDir + u"\\huge.bin", {});
    // Exactly 4 GiB is one more than the header's 32-bit size field can hold. Resizing sets the
    // length without writing the data.
    std::filesystem::resize_file(Linux(kDir + u"\\huge.bin"), 4ull << 30);
    EXPECT_EQ(Encrypt(kDir + u"\\huge.bin"), kCryptEncryptFailed);
    EXPECT_EQ(Others({u"huge.bin"}), std::vector<std::u16string>());
}

}  // namespace
