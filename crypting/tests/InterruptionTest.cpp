// Interrupting an encryption or a decryption at any point: a forked child
// runs the engine and is killed after a random delay, over and over. The
// source is never damaged or missing, and a ".zxf" (or a restored file)
// under its final name is always complete.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "crypting/DecryptStream.h"
#include "crypting/testing/CryptFixture.h"

namespace {

const std::u16string kDir = u"\\My Documents";

class InterruptionTest : public CryptTest {
protected:
    // Runs the engine in a forked child and kills it after the delay (when
    // it still runs; a negative delay lets it end). True when it was killed
    // before it ended.
    bool RunAndKill(bool encrypt, bool deleteSource, std::chrono::microseconds delay) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            CryptContext context = {};
            CryptOptions options = m_options;
            options.deleteSource = deleteSource;
            const int result = encrypt ? EncryptFile(&context, (kDir + u"\\a.bin").c_str(), &options, nullptr, TRUE)
                                       : DecryptFile(&context, (kDir + u"\\a_bin.zxf").c_str(), &options, nullptr, TRUE);
            ::_exit(result == kCryptOk ? 0 : 1);
        }
        EXPECT_GT(pid, 0);
        if (delay.count() >= 0) {
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        return WIFSIGNALED(status);
    }
    void Clear() { ClearFolder(kDir); }
};

TEST_F(InterruptionTest, KilledAtRandomPointsTheSourceSurvivesAndNoPartialResultAppears) {
    const std::vector<BYTE> plain = Pattern(400 * 1024, 7);
    Put(kDir + u"\\a.bin", plain);
    ASSERT_EQ(EncryptFile(&m_context, (kDir + u"\\a.bin").c_str(), &m_options, nullptr, TRUE), kCryptOk);
    const std::vector<BYTE> encrypted = Get(kDir + u"\\a_bin.zxf");
    ASSERT_TRUE(DecryptsTo(kDir + u"\\a_bin.zxf", plain));

    // How long an undisturbed run takes, the fork included.
    auto timeOf = [&](bool encrypt) {
        Clear();
        if (encrypt) {
            Put(kDir + u"\\a.bin", plain);
        } else {
            Put(kDir + u"\\a_bin.zxf", encrypted);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(RunAndKill(encrypt, false, std::chrono::microseconds(-1)));
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    const auto encryptTime = timeOf(true);
    const auto decryptTime = timeOf(false);
    ASSERT_TRUE(DecryptsTo(kDir + u"\\a_bin.zxf", plain));

    double encryptSpan = encryptTime.count() * 1.1, decryptSpan = decryptTime.count() * 1.1;
    std::mt19937 random(12345);
    int killed = 0;
    for (int round = 0; round < 400 && killed < 110; ++round) {
        const bool encrypt = round % 2 == 0;
        const bool deleteSource = round % 4 >= 2;
        // Delays spread over a run, the span following the runs actually seen.
        double& span = encrypt ? encryptSpan : decryptSpan;
        std::uniform_int_distribution<long> pick(0, static_cast<long>(span));
        const std::chrono::microseconds delay(pick(random));
        Clear();
        if (encrypt) {
            Put(kDir + u"\\a.bin", plain);
        } else {
            Put(kDir + u"\\a_bin.zxf", encrypted);
        }
        if (RunAndKill(encrypt, deleteSource, delay)) {
            ++killed;
            span *= 1.02;
        } else {
            span *= 0.9;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << (encrypt ? " encrypt" : " decrypt")
                                        << (deleteSource ? " delete" : "") << " after " << delay.count() << " us");
        const bool zxf = Exists(kDir + u"\\a_bin.zxf");
        const bool source = Exists(kDir + u"\\a.bin");
        if (encrypt) {
            // The result is complete whenever it is there under its name.
            const bool complete = zxf && Get(kDir + u"\\a_bin.zxf").size() == encrypted.size() &&
                                  DecryptsTo(kDir + u"\\a_bin.zxf", plain);
            EXPECT_TRUE(!zxf || complete);
            // The source is untouched, unless it was being deleted after success.
            if (!(deleteSource && complete)) {
                ASSERT_TRUE(source);
                EXPECT_EQ(Get(kDir + u"\\a.bin"), plain);
            }
        } else {
            const bool restored = source && Get(kDir + u"\\a.bin") == plain;
            EXPECT_TRUE(!source || restored);
            if (!(deleteSource && restored)) {
                ASSERT_TRUE(zxf);
                EXPECT_EQ(Get(kDir + u"\\a_bin.zxf"), encrypted);
            }
        }
        if (HasFailure()) break;
    }
    EXPECT_GE(killed, 100);

}

}  // namespace
