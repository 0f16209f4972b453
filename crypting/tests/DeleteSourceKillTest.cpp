// Encryption with "delete the source" set, in a process that is killed at
// random moments (while it encrypts, moves the result into place, overwrites
// and deletes the source). After every kill the source is whole under its
// name or the ".zxf" is complete under its own, never neither; nothing
// half-written or half-overwritten stands under either name, and anything
// else in the folder is a temporary of the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "crypting/DecryptStream.h"
#include "crypting/testing/CryptFixture.h"
#include "platform/testing/KillRuns.h"

namespace {

using platform::testing::KillRuns;

const std::u16string kDir = u"\\My Documents";

class DeleteSourceKillTest : public CryptTest {
protected:
    void Clear() { ClearFolder(kDir); }
};

TEST_F(DeleteSourceKillTest, AKilledEncryptionKeepsTheSourceOrACompleteResult) {
    const std::vector<BYTE> plain = Pattern(256 * 1024, 3);
    const std::u16string source = kDir + u"\\a.bin", result = kDir + u"\\a_bin.zxf";
    KillRuns kills;
    kills.AimFromReady(true);
    kills.Loop(
        200, [&] { Clear(); Put(source, plain); },
        [&] {
            CryptContext context = {};
            CryptOptions options = m_options;
            options.deleteSource = 1;
            KillRuns::Ready();
            return EncryptFile(&context, source.c_str(), &options, nullptr, TRUE) == kCryptOk ? 0 : 1;
        },
        [&](const KillRuns::Run& run) {
            const bool sourceThere = Exists(source);
            const bool resultThere = Exists(result);
            if (sourceThere) {
                EXPECT_TRUE(Get(source) == plain) << "the source under its name is not whole";
            }
            const bool complete = resultThere && DecryptsTo(result, plain);
            if (resultThere) {
                EXPECT_TRUE(complete) << "the result under its name is not complete";
            }
            EXPECT_TRUE(sourceThere || complete) << "neither the source nor the result is there";
            int temporaries = 0;
            for (const std::u16string& name : Names(kDir)) {
                if (name == u"a.bin" || name == u"a_bin.zxf") continue;
                const bool temporary = name.rfind(u"ZTMP", 0) == 0 && name.size() > 8 &&
                                       name.compare(name.size() - 4, 4, u".$$$") == 0;
                EXPECT_TRUE(temporary) << "a file the engine left: " << platform::ToUtf8(name.c_str());
                ++temporaries;
            }
            if (!run.killed) {
                EXPECT_TRUE(complete && !sourceThere && temporaries == 0);
                kills.Saw("finished");
                return;
            }
            std::string state = sourceThere && complete ? "source and result" : sourceThere ? "source" : "result";
            if (temporaries) state += ", temporary left";
            kills.Saw(state);
        });
    std::cout << "encryption deleting the source: " << kills.Report() << std::endl;
}

}  // namespace
