// Files of every cipher and version exchanged with a second maker and reader
// of ".zxf" files (tests/data/zxf_reference.py: the layout, the key
// derivation and RC2/RC4 written separately, DES and triple DES through the
// openssl command line): its files decrypt here, and the engine's files
// decrypt there.

#include <spawn.h>
#include <sys/wait.h>

#include "crypting/testing/CryptFixture.h"

extern char** environ;

namespace {

const std::u16string kDir = u"\\My Documents";

struct Cipher {
    const char* provider;   // as the reference names it
    const WCHAR* providerName;
    ALG_ID id;
    DWORD bits;
};

const Cipher kCiphers[] = {
    {"base", MS_DEF_PROV_W, CALG_RC2, 40},           {"base", MS_DEF_PROV_W, CALG_RC4, 40},
    {"base", MS_DEF_PROV_W, CALG_DES, 56},           {"enhanced", MS_ENHANCED_PROV_W, CALG_RC2, 128},
    {"enhanced", MS_ENHANCED_PROV_W, CALG_RC4, 128}, {"enhanced", MS_ENHANCED_PROV_W, CALG_DES, 56},
    {"enhanced", MS_ENHANCED_PROV_W, CALG_3DES_112, 112}, {"enhanced", MS_ENHANCED_PROV_W, CALG_3DES, 168},
};

class ReferenceFilesTest : public CryptTest {
protected:
    // Runs the reference with these arguments; its exit status.
    static int Reference(std::vector<std::string> args) {
        args.insert(args.begin(), {"python3", std::string(SUITE_TEST_DATA) + "/zxf_reference.py"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Hex(ALG_ID id) {
        char text[16];
        snprintf(text, sizeof text, "0x%x", id);
        return text;
    }
};

TEST_F(ReferenceFilesTest, TheReferenceItselfMeetsThePublishedVectors) {
    ASSERT_EQ(Reference({"selftest"}), 0) << "python3 and openssl are needed (tools/setup installs them)";
}

TEST_F(ReferenceFilesTest, ItsFilesOfEveryVersionAndCipherDecryptHere) {
    // A whole block and a part: the chaining across blocks and the padding.
    const std::vector<BYTE> plain = Pattern(32768 + 5, 3);
    Put(kDir + u"\\plain.bin", plain);
    struct Case {
        int version;
        Cipher cipher;
        DWORD effective;    // RC2 effective bits written (version 3) or used; 0: the provider's default
    };
    std::vector<Case> cases = {{1, kCiphers[0], 0}};   // 1.01 is always the Base provider's RC2
    for (int version : {2, 3}) {
        for (const Cipher& c : kCiphers) cases.push_back({version, c, 0});
    }
    // An Enhanced RC2 key run with 40 effective bits, said so in the header.
    cases.push_back({3, kCiphers[3], 40});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " " << c.cipher.provider << " " << std::hex
                                        << c.cipher.id << std::dec << " effective " << c.effective);
        ASSERT_EQ(Reference({"encrypt", std::to_string(c.version), c.cipher.provider, Hex(c.cipher.id), "Secret1",
                             "jpg", std::to_string(c.effective), Linux(kDir + u"\\plain.bin"),
                             Linux(kDir + u"\\ref_jpg.zxf")}),
                  0);
        ASSERT_EQ(DecryptFile(&m_context, (kDir + u"\\ref_jpg.zxf").c_str(), &m_options, nullptr, TRUE), kCryptOk);
        EXPECT_EQ(Get(kDir + u"\\ref.jpg"), plain);
        DeleteFileW((kDir + u"\\ref.jpg").c_str());
        // A wrong password is found at the last block (a stream cipher has
        // no padding there to check).
        if (c.cipher.id == CALG_RC4) continue;
        SetPassword(u"Wrong99");
        EXPECT_EQ(DecryptFile(&m_context, (kDir + u"\\ref_jpg.zxf").c_str(), &m_options, nullptr, TRUE),
                  kCryptWrongPassword);
        SetPassword(u"Secret1");
    }
}

TEST_F(ReferenceFilesTest, FilesWrittenHereDecryptThereForEveryCipher) {
    for (size_t size : {size_t(0), size_t(32768 + 5)}) {
        const std::vector<BYTE> plain = Pattern(size, 5);
        for (const Cipher& c : kCiphers) {
            SCOPED_TRACE(testing::Message() << c.provider << " " << std::hex << c.id << std::dec << " " << size);
            UseCipher(c.providerName, c.id, c.bits);
            Put(kDir + u"\\mine.png", plain);
            ASSERT_EQ(EncryptFile(&m_context, (kDir + u"\\mine.png").c_str(), &m_options, nullptr, TRUE), kCryptOk);
            ASSERT_EQ(Reference({"decrypt", "Secret1", Linux(kDir + u"\\mine_png.zxf"), Linux(kDir + u"\\out.bin")}),
                      0);
            EXPECT_EQ(Get(kDir + u"\\out.bin"), plain);
        }
    }
}

}  // namespace
