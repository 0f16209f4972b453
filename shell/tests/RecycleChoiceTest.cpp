// An owner that hides the recycle-bin check box (options word [4]) still has
// its deletions go to the bin while the bin is enabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/ShellServicesDouble.h"
#include "shell/RecycleBin.h"
#include "shell/tests/FileOpFixture.h"

namespace {

class RecycleChoice : public FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        SetBin(0);
        SetShellServices(&services);
        giveOptions = true;
    }
    void TearDown() override {
        SetShellServices(nullptr);
        FileOpTest::TearDown();
    }
    static void SetBin(DWORD disabled) {
        DWORD percent = 10;
        ReadRecycleSettings(&disabled, &percent, TRUE);
    }
    TestShellServices services;
};

TEST_F(RecycleChoice, AHiddenCheckBoxStillDeletesIntoAnEnabledBin) {
    Put("R/b.jpg", "b");
    const char* const recycledAs[] = {"~Recycled/a.jpg", "~Recycled/a (2).jpg"};
    for (DWORD remembered : {0, 1}) {
        Put("R/a.jpg", "a" + std::to_string(remembered));
        SetRememberedRecycleChoice(static_cast<BYTE>(remembered));
        options = FileOpOptions{{1, 1, 1, 1, 1}};
        services.prompt.answers = {{TRUE, 0}};
        EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\R\\a.jpg")}, nullptr), 0u);
        EXPECT_FALSE(Exists("R/a.jpg"));
        EXPECT_EQ(Get(recycledAs[remembered]), "a" + std::to_string(remembered)) << remembered;
        ASSERT_FALSE(services.prompt.askedFlags.empty());
        EXPECT_TRUE(services.prompt.askedFlags.back() & FILEOP_ASK_NO_RECYCLE_CHOICE);
    }
    // With the bin switched off the file is deleted outright.
    SetBin(1);
    services.prompt.answers = {{TRUE, 0}};
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\R\\b.jpg")}, nullptr), 0u);
    EXPECT_FALSE(Exists("~Recycled/b.jpg"));
    EXPECT_FALSE(Exists("R/b.jpg"));
}

}  // namespace
