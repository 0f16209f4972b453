// The photo browser's main flows as a person takes them: the real program,
// taps, drags and keys through the window system, the outcome read from the
// screen and the files. Each runs at 480x640 and at 240x320.
#include <gtest/gtest.h>

#include "browser/MainBrowserWnd.h"
#include "browser/SlideShow.h"
#include "browser/testing/UserFlow.h"
#include "platform/registry.h"
#include "platform/termination.h"

#include <signal.h>

namespace {

constexpr uint32_t kRed = 0xD02020, kGreen = 0x20C020, kBlue = 0x2020D0;

void SetDword(const WCHAR* key, const WCHAR* name, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
}

class SlideShowFlow : public UserFlow {};

// The viewer's Play starts a (paused) show; the slideshow pane's Play plays
// it, a tap on the picture pauses it, Play goes on.
TEST_P(SlideShowFlow, PlayPlaysThePausedShowAndATapPausesIt) {
    MakePictures({{u"\\My Documents\\Show\\1.jpg", 320, 240, kRed},
                  {u"\\My Documents\\Show\\2.jpg", 320, 240, kGreen},
                  {u"\\My Documents\\Show\\3.jpg", 320, 240, kBlue}});
    // The person's slideshow settings: quick slides, no effect.
    SetDword(u"Software\\ZUVEX\\Zuvex Marovel\\SlideShow", u"SlideDelay", 1);
    SetDword(u"Software\\ZUVEX\\Zuvex Marovel\\SlideShow", u"Effect", 0);
    SetDword(u"Software\\ZUVEX\\Zuvex Marovel\\SlideShow", u"SlideRepeat", 1);
    Start(u"\\My Documents\\Show\\1.jpg");
    ASSERT_TRUE(WaitColourAt(Middle(), kRed));

    if (!Find("Play").shown) Tap(Middle());   // the picture alone: a tap shows the tools
    ASSERT_TRUE(WaitAndTap("Play"));
    ASSERT_TRUE(WaitShown("SlidePlay").shown) << "no slideshow pane after Play";
    int state = -2;
    OnGui([&] { SlideShow* show = GetMainBrowserWnd()->GetSlideShow(); state = show ? show->GetState() : -1; });
    EXPECT_EQ(state, 2) << "the show starts paused";

    ASSERT_TRUE(TapElement("SlidePlay"));
    ASSERT_TRUE(WaitColourAt(Middle(), kGreen)) << "Play did not play the show";

    // A tap on the picture pauses; the pane's Play shows again.
    Tap(Middle());
    ASSERT_TRUE(WaitShown("SlidePlay").shown);
    OnGui([&] { SlideShow* show = GetMainBrowserWnd()->GetSlideShow(); state = show ? show->GetState() : -1; });
    EXPECT_EQ(state, 2);
    const uint32_t paused = Screen().ColorAt(Width() / 2, Height() / 2);
    ASSERT_TRUE(TapElement("SlidePlay"));
    OnGui([&] { SlideShow* show = GetMainBrowserWnd()->GetSlideShow(); state = show ? show->GetState() : -1; });
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(platform::testing::Eventually([&] {
        const uint32_t now = Screen().ColorAt(Width() / 2, Height() / 2);
        return !Near(now, ((paused & 0xFF) << 16) | (paused & 0xFF00) | ((paused >> 16) & 0xFF), 8);
    }, std::chrono::seconds(30))) << "Play after a pause did not go on";
}

INSTANTIATE_TEST_SUITE_P(Screens, SlideShowFlow, USER_FLOW_SCREENS);

}  // namespace

namespace {

class FontStyleFlow : public UserFlow {};

// From the drawing's Text dialog, "Font & Style" opens its page; a choice
// page under it goes back by its Back, the page itself closes by its Close,
// and the Text dialog by Cancel: no page is a trap.
TEST_P(FontStyleFlow, TheFontPageAndItsChoicePagesLeadBack) {
    MakePictures({{u"\\My Documents\\Draw\\a.jpg", 320, 240, kGreen}});
    Start(u"\\My Documents\\Draw\\a.jpg");
    ASSERT_TRUE(WaitColourAt(Middle(), kGreen));
    if (!Find("Edit").shown) Tap(Middle());   // the tools pane
    ASSERT_TRUE(WaitAndTap("Edit"));
    ASSERT_TRUE(WaitAndTap("Drawing"));
    ASSERT_TRUE(WaitAndTap("Text"));
    ASSERT_TRUE(WaitPage("DrawTextDlg"));
    ASSERT_TRUE(WaitAndTap("Style"));
    ASSERT_TRUE(WaitPage("OptionsDlg")) << "no Font & Style page";
    EXPECT_TRUE(WaitText(u"Font & Style"));
    // A choice page (the sizes) and back.
    ASSERT_TRUE(TapListRow(2));
    ASSERT_TRUE(WaitShown("Page.Back").shown) << "a choice page without Back";
    ASSERT_TRUE(TapElement("Page.Back"));
    ASSERT_TRUE(WaitShown("Root.Back").shown) << "the Font & Style page has no way back";
    EXPECT_TRUE(ShowsText(u"Close"));
    SaveFrame("-page");
    ASSERT_TRUE(TapElement("Root.Back"));
    ASSERT_TRUE(WaitPage("DrawTextDlg")) << "Close did not leave the Font & Style page";
    ASSERT_TRUE(WaitAndTap("Cancel"));
    ASSERT_TRUE(WaitPage("ImageViewer"));
}

INSTANTIATE_TEST_SUITE_P(Screens, FontStyleFlow, USER_FLOW_SCREENS);

}  // namespace
