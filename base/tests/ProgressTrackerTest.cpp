/*
 * Drives the progress tracker against a recording dialog and compares the exact sequence of
 * updates, texts and closes it receives. The overall bar counts 100 steps for each unit of each
 * item, and positions inside an item are scaled into that range. Further tests cover cancelling,
 * running without a window, and the texts built for image and system errors. The clock is manual,
 * so waiting time can be checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ImageError.h"
#include "base/ProgressTracker.h"
#include "base/ResourceStrings.h"
#include "base/testing/ShellServicesDouble.h"
#include "platform/clock.h"

namespace {

using Call = RecordingProgressDialog::Call;

class ProgressTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseManualClock();
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
    }
    // The clock is global to the process, so it has to be put back for the tests that follow.
    void TearDown() override { platform::UseRealClock(); }

    // The updates of one control, as (a, b) pairs.
    std::vector<std::pair<DWORD, DWORD>> Updates(UINT control) const {
        std::vector<std::pair<DWORD, DWORD>> out;
        for (const Call& c : shell.calls)
            if (c.kind == Call::kUpdate && c.control == control) out.emplace_back(c.a, c.b);
        return out;
    }
    std::u16string LastText(UINT control) const {
        // The last matching call wins. The marker distinguishes a control that was never given a
        // text from one that was given an empty one.
        std::u16string text = u"<none>";
        for (const Call& c : shell.calls)
            if (c.kind == Call::kSetText && c.control == control) text = c.text;
        return text;
    }
    int Count(Call::Kind kind) const {
        int n = 0;
        for (const Call& c : shell.calls) n += c.kind == kind;
        return n;
    }

    TestShellServices shell;
    // Declared after shell, so it is destroyed first and the services are uninstalled while the
    // double still exists.
    ScopedShellServices installed{&shell};
};

using Pairs = std::vector<std::pair<DWORD, DWORD>>;

TEST_F(ProgressTrackerTest, TwoBarsFollowItemsAndPositions) {
    ProgressTracker tracker;
    // Three items of two units make a range of 3 x 2 x 100 = 600.
    ASSERT_TRUE(tracker.Start(1, 3, 2, 0));
    ASSERT_EQ(shell.openedTwoBars, std::vector<BOOL>{TRUE});
    EXPECT_EQ(LastText(kProgressTitle), u"Copying");

    EXPECT_TRUE(tracker.BeginItem(u"\\a.jpg", 2, 0, FALSE));
    EXPECT_TRUE(tracker.EndItem());
    EXPECT_TRUE(tracker.BeginItem(u"\\b.jpg", 2, 0, TRUE));
    EXPECT_EQ(LastText(kProgressItemText), u"\\b.jpg");
    EXPECT_EQ(LastText(kProgressItemCaption), u"Current file");
    // Item 1 at half of its position: (50 + 200) of 600.
    EXPECT_TRUE(tracker.SetItemProgress(500, 1000, TRUE));
    EXPECT_TRUE(tracker.SetItemProgress(800, 1000, TRUE));
    EXPECT_TRUE(tracker.EndItem());

    // Start and each BeginItem report once, then each position does. The second item starts at 1 x
    // 2 x 100 = 200, and 800 of 1000 adds 80 to give 280. EndItem sends nothing to this bar.
    EXPECT_EQ(Updates(kProgressOverallBar),
              (Pairs{{0, 600}, {0, 600}, {200, 600}, {250, 600}, {280, 600}}));
    // EndItem fills the item bar to 100 of 100 whatever the last position was, and BeginItem
    // empties it again.
    EXPECT_EQ(Updates(kProgressItemBar),
              (Pairs{{0, 100}, {100, 100}, {0, 100}, {500, 1000}, {800, 1000}, {100, 100}}));
    // Bytes are reported as steps since the previous position: 500 - 0, then 800 - 500.
    EXPECT_EQ(Updates(kProgressAddBytes), (Pairs{{500, 0}, {300, 0}}));
    EXPECT_EQ(Updates(kProgressResetSpeed).size(), 4u);
    tracker.End(FALSE);
    EXPECT_EQ(Count(Call::kClose), 1);
    EXPECT_EQ(tracker.GetWindow(), nullptr);
}

TEST_F(ProgressTrackerTest, OneBarForASingleUnitOrWhenAsked) {
    {
        ProgressTracker tracker;
        ASSERT_TRUE(tracker.Start(1, 1, 1, 0));
        EXPECT_TRUE(tracker.BeginItem(u"x", 0, 0, FALSE));
        EXPECT_TRUE(tracker.SetItemProgress(30, 60, TRUE));
        EXPECT_TRUE(tracker.EndItem());
    }
    {
        ProgressTracker tracker;
        ASSERT_TRUE(tracker.Start(1, 5, 5, PROGRESS_ONE_BAR));
    }
    EXPECT_EQ(shell.openedTwoBars, (std::vector<BOOL>{FALSE, FALSE}));
    // With a single unit the one bar shows the item's own position, 30 of 60, unscaled. The last
    // pair comes from the second tracker: 5 x 5 x 100 = 2500.
    EXPECT_EQ(Updates(kProgressOverallBar), (Pairs{{0, 100}, {0, 100}, {30, 60}, {0, 2500}}));
    EXPECT_TRUE(Updates(kProgressItemBar).empty());
    // No byte counts are sent in the one-bar form, although SetItemProgress was called with TRUE.
    EXPECT_TRUE(Updates(kProgressAddBytes).empty());
    EXPECT_EQ(Count(Call::kClose), 2);   // the destructor closes a forgotten window
}

TEST_F(ProgressTrackerTest, LargeFilesDoNotOverflowTheBars) {
    // 3 GB into a 4 GB file: position x 100 is far beyond 32 bits.
    ProgressTracker tracker;
    ASSERT_TRUE(tracker.Start(1, 2, 1, 0));
    tracker.BeginItem(nullptr, 0, 0, FALSE);
    tracker.EndItem();
    tracker.BeginItem(nullptr, 0, 0, FALSE);
    EXPECT_TRUE(tracker.SetItemProgress(3000000000u, 4000000000u, FALSE));
    // The second item starts at 100, and 3000000000 x 100 / 4000000000 adds 75, giving 175 of 2 x
    // 1 x 100.
    EXPECT_EQ(Updates(kProgressOverallBar).back(), std::make_pair(DWORD{175}, DWORD{200}));
}

TEST_F(ProgressTrackerTest, CancelAndNoWindow) {
    shell.cancelAfterPumps = 2;
    ProgressTracker tracker;
    ASSERT_TRUE(tracker.Start(1, 4, 1, PROGRESS_PUMP_ONCE));       // pump 1
    EXPECT_TRUE(tracker.BeginItem(u"a", 0, 0, FALSE));              // no pump, no question
    // The cancel is noticed during the pump, and it sticks: EndItem and Continue also answer FALSE
    // afterwards.
    EXPECT_FALSE(tracker.SetItemProgress(1, 2, FALSE));             // pump 2: cancelled
    EXPECT_FALSE(tracker.EndItem());
    EXPECT_FALSE(tracker.Continue(0));
    // Total 0 changes nothing and goes on.
    const size_t before = shell.calls.size();
    // The answer is TRUE even though this run has been cancelled, and the unchanged call count
    // shows that the dialog was not reached.
    EXPECT_TRUE(tracker.SetItemProgress(1, 0, FALSE));
    EXPECT_EQ(shell.calls.size(), before);
    tracker.Close();

    shell.refuseWindow = true;
    ProgressTracker none;
    // A refused window makes Start fail but still marks a modal run as active. The later calls
    // then answer TRUE so that the work can go on without a display, and Close is what ends the
    // modal state.
    EXPECT_FALSE(none.Start(1, 4, 1, PROGRESS_MODAL));
    EXPECT_TRUE(IsModalProgressRunning());
    EXPECT_TRUE(none.BeginItem(u"a", 0, 0, TRUE));
    EXPECT_TRUE(none.SetItemProgress(1, 2, TRUE));
    EXPECT_TRUE(none.EndItem());
    EXPECT_TRUE(none.Continue(0));
    const uint64_t start = platform::NowMs();
    none.Close();
    EXPECT_FALSE(IsModalProgressRunning());
    EXPECT_EQ(platform::NowMs() - start, 100u);   // the modal run's flush waits 100 ms
}

TEST_F(ProgressTrackerTest, ImageErrorTexts) {
    WCHAR buf[255];
    // The return value is the first character of the text. For code 0 it is 1 instead, with an
    // empty buffer, as checked further down.
    EXPECT_EQ(FormatImageError(0x20000009, buf, 255, u"\\My Documents\\a.jpg"), u'I');
    EXPECT_EQ(std::u16string(buf),
              u"Image file is corrupted or contain newer and not supported image version.\n"
              u"File: \\My Documents\\a.jpg");
    const std::u16string internal =
        u"An internal error occurred. Possible causes are that image data file is corrupted or you are out of memory.";
    // These codes share one general text, and a null path adds no file line.
    for (DWORD code : {0x20000002u, 0x20000010u, 0x20000015u, 0x20000017u, 0x2000FFFFu}) {
        FormatImageError(code, buf, 255, nullptr);
        EXPECT_EQ(std::u16string(buf), internal) << std::hex << code;
    }
    // An empty path is treated like a null one: no file line follows the text.
    FormatImageError(0x20000016, buf, 255, u"");
    EXPECT_EQ(std::u16string(buf),
              u"The system cannot write to the specified storage.\nThe storage is probably full or write protected.");
    // System errors come from the shell's error texts.
    FormatImageError(2, buf, 255, u"x.jpg");
    // This wording comes from the installed double; the default services give the system's own
    // text for the same code.
    EXPECT_EQ(std::u16string(buf), u"Error 2\nFile: x.jpg");
    EXPECT_EQ(FormatImageError(0, buf, 255, u"x.jpg"), 1);
    EXPECT_EQ(buf[0], 0);
    // A small buffer holds what fits, terminated.
    WCHAR small[12];
    FormatImageError(0x2000000F, small, 12, u"name.jpg");
    // Eleven characters and the terminator fill the twelve places exactly.
    EXPECT_EQ(std::u16string(small), u"Loading abo");
}

TEST_F(ProgressTrackerTest, DefaultServicesUseTheSystemTexts) {
    // Null selects the default services, which open no progress window and answer no prompt.
    SetShellServices(nullptr);
    WCHAR buf[255];
    FormatImageError(2, buf, 255, nullptr);
    EXPECT_EQ(std::u16string(buf), u"The system cannot find the file specified.");
    EXPECT_EQ(OpenProgressDialog(nullptr, 0, TRUE), nullptr);
    PromptRequest request{sizeof(PromptRequest), PROMPT_OVERWRITE_ONE, 7, u"\\a.jpg", {}};
    EXPECT_EQ(sizeof(PromptRequest), 32u);
    EXPECT_FALSE(GetPromptDialog()->Ask(&request, nullptr));
    EXPECT_EQ(request.answer, 0u);
    // Puts the fixture's double back, so that its scope object ends with the same services it
    // installed.
    SetShellServices(&shell);
}

}  // namespace
