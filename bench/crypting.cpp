// 500 MB through EncryptFile and DecryptFile (the module's 32 KB blocks, the
// settings' provider and cipher), against `openssl enc` with the same cipher,
// key length, key and IV on the same file, in the same run. The plain file is
// made once, outside the source tree ($SUITE_BENCH_DIR, default
// /var/tmp/suite-bench-crypting), and kept for later runs. Run from a release
// build:
//   build/release/bench/bench_crypting
// The ratio to report is openssl's time over the engine's, per direction.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypting/EncryptedFile.h"
#include "crypting/EncryptionSettings.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

// Decimal megabytes, 500,000,000 bytes. Environment compares a kept plain file with this size, so
// changing it makes the file anew on the next run.
constexpr uint64_t kFileBytes = 500ull * 1000 * 1000;
const char16_t kPassword[] = u"Secret1";

// One cipher under the names both sides use. The engine takes id, bits and name through Choose;
// the command takes openssl and keyBytes. A row is a fair pair only while all five describe the
// same cipher.
struct Cipher {
    ALG_ID id;
    DWORD bits;
    const char* name;            // the settings' name
    const char* openssl;         // the command's cipher
    // Stated separately because it is not always bits / 8: DES counts 56 key bits but takes 8
    // bytes, parity bits included.
    size_t keyBytes;
};
// The benchmarks' argument is an index into this table, so a new row also needs a wider DenseRange
// at each registration.
const Cipher kCiphers[] = {
    {CALG_RC2, 128, "RC2", "rc2-cbc", 16},
    {CALG_DES, 56, "DES", "des-cbc", 8},
};

struct Environment {
    Environment() {
        const char* dir = std::getenv("SUITE_BENCH_DIR");
        // A variable that is set but empty counts as unset.
        base = dir && *dir ? dir : "/var/tmp/suite-bench-crypting";
        std::filesystem::create_directories(base + "/device/enc");
        std::filesystem::create_directories(base + "/device/dec");
        plain = base + "/device/enc/big.bin";
        // The size is checked as well as the name, so a file cut short by an interrupted run is
        // written again.
        if (!std::filesystem::exists(plain) || std::filesystem::file_size(plain) != kFileBytes) {
            std::vector<char> block(1 << 20);
            // i * 31 + 7 alone repeats every 256 bytes; i >> 12 adds one per 4 KB, so byte 0 is 7
            // and byte 4096 is 8.
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7 + (i >> 12));
            std::ofstream out(plain, std::ios::binary | std::ios::trunc);
            for (uint64_t written = 0; written < kFileBytes; written += block.size()) {
                // The last block is cut to fit: 476 full blocks of 1 MB leave 877,824 bytes.
                out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), kFileBytes - written)));
            }
        }
        platform::SetDeviceRoot(base + "/device");
        CreateProcessEncryptionSettings();
        // The key the provider derives: the first bytes of the password's MD5.
        unsigned char md5[16];
        unsigned int length = 0;
        // The terminator is left out of the hash: 16 bytes less 2 leaves the 14 bytes of seven
        // UTF-16 characters.
        EVP_Digest(kPassword, sizeof kPassword - 2, md5, &length, EVP_md5(), nullptr);
        for (unsigned char c : md5) {
            char hex[3];
            // Two digits even for small bytes, so that 2 * keyBytes digits of keyHex are exactly
            // keyBytes bytes of key.
            std::snprintf(hex, sizeof hex, "%02x", c);
            keyHex += hex;
        }
    }
    std::string base;
    std::string plain;
    std::string keyHex;
};

// Built on the first call and then shared. The benchmarks call it before their timed loops, so
// making the plain file is not measured.
Environment& Env() {
    static Environment env;
    return env;
}

// Writes to the process-wide settings, which keep the choice until the next call. Env() has to run
// first, since it creates them.
void Choose(const Cipher& c) {
    EncryptionSettings* s = ProcessEncryptionSettings();
    wcscpy(s->m_provider, MS_ENHANCED_PROV_W);
    // The <= copies the terminating zero too.
    for (size_t i = 0; i <= std::strlen(c.name); ++i) s->m_algorithm[i] = static_cast<WCHAR>(c.name[i]);
    s->m_algorithmId = c.id;
    s->m_bits = c.bits;
}

CryptOptions Options() {
    CryptOptions options = {};
    std::memcpy(options.password, kPassword, sizeof kPassword);
    return options;
}

std::string OpensslCommand(const Cipher& c, bool decrypt, const std::string& in, const std::string& out) {
    // The key is given raw: 32 hex digits for RC2, 16 for DES. The IV's 16 digits fill the 8-byte
    // block of either cipher. OpenSSL 3 keeps both ciphers in its legacy provider, and naming one
    // provider stops the default from loading by itself, so both are named.
    return std::string("openssl enc ") + (decrypt ? "-d " : "") + "-" + c.openssl + " -K " +
           Env().keyHex.substr(0, 2 * c.keyBytes) + " -iv 0000000000000000 -nosalt -provider legacy" +
           " -provider default -in '" + in + "' -out '" + out + "'";
}

void BM_EngineEncrypt(benchmark::State& state) {
    const Cipher& c = kCiphers[state.range(0)];
    Env();
    Choose(c);
    const CryptOptions options = Options();
    for (auto _ : state) {
        CryptContext context = {};
        if (EncryptFile(&context, u"\\enc\\big.bin", &options, nullptr, TRUE) != 0) {
            return state.SkipWithError("EncryptFile failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.SetLabel(c.openssl);
}

void BM_OpensslEncrypt(benchmark::State& state) {
    const Cipher& c = kCiphers[state.range(0)];
    const std::string command = OpensslCommand(c, false, Env().plain, Env().base + "/openssl.enc");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("openssl enc failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.SetLabel(c.openssl);
}

void BM_EngineDecrypt(benchmark::State& state) {
    const Cipher& c = kCiphers[state.range(0)];
    Env();
    Choose(c);
    const CryptOptions options = Options();
    CryptContext context = {};
    // Makes the input for the decryption outside the timed loop, with the cipher just chosen.
    if (EncryptFile(&context, u"\\enc\\big.bin", &options, nullptr, TRUE) != 0) {
        return state.SkipWithError("EncryptFile failed");
    }
    // Decrypting from a folder of its own keeps the work away from /enc, where the plain file of
    // all the benchmarks lies.
    std::filesystem::copy_file(Env().base + "/device/enc/big_bin.zxf", Env().base + "/device/dec/big_bin.zxf",
                               std::filesystem::copy_options::overwrite_existing);
    for (auto _ : state) {
        if (DecryptFile(&context, u"\\dec\\big_bin.zxf", &options, nullptr, TRUE) != 0) {
            return state.SkipWithError("DecryptFile failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.SetLabel(c.openssl);
}

void BM_OpensslDecrypt(benchmark::State& state) {
    const Cipher& c = kCiphers[state.range(0)];
    const std::string made = Env().base + "/openssl.enc";
    // Encrypted anew because openssl.enc holds whatever cipher was run last: after the encryption
    // benchmarks that is DES, which the RC2 row could not decrypt.
    if (std::system(OpensslCommand(c, false, Env().plain, made).c_str()) != 0) {
        return state.SkipWithError("openssl enc failed");
    }
    const std::string command = OpensslCommand(c, true, made, Env().base + "/openssl.dec");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("openssl enc -d failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.SetLabel(c.openssl);
}

// Each cipher: the engine, then the command, encrypting and then decrypting
// (the decryption reads the engine's own encrypted file).
BENCHMARK(BM_EngineEncrypt)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Real time is needed here: openssl works in a child process, whose processor time is not counted
// in this one's.
BENCHMARK(BM_OpensslEncrypt)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineDecrypt)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpensslDecrypt)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
