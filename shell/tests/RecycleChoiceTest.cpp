// An owner that hides the recycle-bin check box (options word [4]) still has
// its deletions go to the bin while the bin is enabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/ShellServicesDouble.h"
#include "shell/tests/FileOpFixture.h"

namespace {

// State shared with the two plain functions below, which stand in for the real bin. SetUp resets
// it for each test.
std::vector<std::u16string> g_recycled;
DWORD g_binDisabled = 0;

void ReadBin(DWORD* disabled, DWORD* percentage) {
    *disabled = g_binDisabled;
    *percentage = 10;
}

// Notes the path and reports success but leaves the file where it is, so the same file can be
// deleted again in the next round.
DWORD Recycle(const WCHAR* path) {
    g_recycled.push_back(path);
    return 0;
}

class RecycleChoice : public FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        g_recycled.clear();
        g_binDisabled = 0;
        SetRecycleBinProcs(ReadBin, Recycle);
        SetShellServices(&services);
        giveOptions = true;
    }
    void TearDown() override {
        // The services are a member of the fixture, so the global pointer to them must be cleared
        // before the fixture goes.
        SetShellServices(nullptr);
        SetRecycleBinProcs(nullptr, nullptr);
        FileOpTest::TearDown();
    }
    TestShellServices services;
};

TEST_F(RecycleChoice, AHiddenCheckBoxStillDeletesIntoAnEnabledBin) {
    Put("R/a.jpg", "a");
    Put("R/b.jpg", "b");
    // Neither remembered choice may decide while the box is hidden.
    for (DWORD remembered : {0, 1}) {
        SetRememberedRecycleChoice(static_cast<BYTE>(remembered));
        g_recycled.clear();
        // The last word, [4], hides the check box.
        options = FileOpOptions{{1, 1, 1, 1, 1}};
        services.prompt.answers = {{TRUE, 0}};
        EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\R\\a.jpg")}, nullptr), 0u);
        EXPECT_EQ(g_recycled, std::vector<std::u16string>{u"\\R\\a.jpg"}) << remembered;
        ASSERT_FALSE(services.prompt.askedFlags.empty());
        EXPECT_TRUE(services.prompt.askedFlags.back() & FILEOP_ASK_NO_RECYCLE_CHOICE);
    }
    // With the bin switched off the file is deleted outright.
    g_binDisabled = 1;
    g_recycled.clear();
    services.prompt.answers = {{TRUE, 0}};
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\R\\b.jpg")}, nullptr), 0u);
    // An empty list together with the missing file shows that the engine deleted it itself.
    EXPECT_TRUE(g_recycled.empty());
    EXPECT_FALSE(Exists("R/b.jpg"));
}

}  // namespace
