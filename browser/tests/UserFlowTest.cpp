// The photo browser's main flows as a person takes them: the real program,
// taps, drags and keys through the window system, the outcome read from the
// screen and the files. Each runs at 480x640 and at 240x320.
#include <gtest/gtest.h>

#include "browser/MainBrowserWnd.h"
#include "browser/ImageViewer.h"
#include "browser/SlideShow.h"
#include "browser/testing/UserFlow.h"
#include "library/ImageItem.h"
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
    // Its rows are as tall for the finger on every screen: 30 pixels of the
    // small screen, twice that on the large one.
    const ShownElement row = FindListRow(0);
    ASSERT_TRUE(row.shown);
    EXPECT_EQ(row.rect.bottom - row.rect.top, 30 * Width() / 240) << "the settings rows do not scale with the screen";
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
namespace {

class QuitFlow : public UserFlow {};

// The window's close and SIGTERM end the program from inside a modal dialog
// as its own Close does, and what it saves on exit is saved.
TEST_P(QuitFlow, CloseAndTerminationEndTheProgramFromAModalDialog) {
    MakePictures({{u"\\My Documents\\Trip\\a.jpg", 64, 48, kRed}});
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "close");
        std::filesystem::remove(L(".registry"));
        Start(u"\\My Documents\\Trip");
        const std::string page = ActivePage();
        ASSERT_TRUE(WaitAndTap("Icon"));   // the About box
        ASSERT_TRUE(platform::testing::Eventually([&] { return ActivePage() != page; })) << "no About box";
        EXPECT_TRUE(ShowsText(u"Version 7.11")) << "the About box shows no version";
        SaveFrame(signal ? "-signal" : "-close");
        if (signal) {
            ASSERT_TRUE(platform::CloseWindowsOnTermination());
            ::raise(SIGTERM);
        } else {
            platform::CloseProgramWindows();   // what the window's close button does
        }
        const bool ended = platform::testing::Eventually([&] { return Ended(); }, std::chrono::seconds(20));
        if (signal) platform::StopClosingWindowsOnTermination();
        EXPECT_TRUE(ended) << "the program went on after the close request";
        if (!ended) {
            Key(VK_ESCAPE);
            platform::CloseProgramWindows();
        }
        EXPECT_EQ(WaitForEnd(), 0);
        EXPECT_NE(Get(".registry").find("Zuvex Marovel\\Browser]"), std::string::npos)
            << "the settings were not saved on exit";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, QuitFlow, USER_FLOW_SCREENS);

}  // namespace


namespace {

class MarkFlow : public UserFlow {};

// "Actions" shows the actions bar with its captions and a check box on each
// row; taps mark the rows they hit, and "Action" then offers its menu for the
// marked pictures instead of "There is no selection".
TEST_P(MarkFlow, TapsMarkRowsAndActionActsOnTheMarks) {
    MakePictures({{u"\\My Documents\\Marks\\a.jpg", 64, 48, kRed},
                  {u"\\My Documents\\Marks\\b.jpg", 64, 48, kGreen},
                  {u"\\My Documents\\Marks\\c.jpg", 64, 48, kBlue}});
    Start(u"\\My Documents\\Marks");
    ASSERT_TRUE(TapTab(1112));   // "Actions"
    ASSERT_TRUE(WaitShown("ActionsBar").shown) << "no actions bar";
    EXPECT_TRUE(ShowsText(u"Action"));
    EXPECT_TRUE(ShowsText(u"Back"));
    ASSERT_TRUE(TapListRow(0));
    ASSERT_TRUE(TapListRow(2));
    // The marked rows' check boxes look alike, and unlike the unmarked row's.
    const ShownElement rows[3] = {FindListRow(0), FindListRow(1), FindListRow(2)};
    const platform::testing::PngImage screen = Screen();
    auto box = [&](const ShownElement& row) {
        // The right end of the row, where the check box is.
        std::vector<uint32_t> pixels;
        const int size = (rows[0].rect.bottom - rows[0].rect.top) / 2;
        for (int y = (row.rect.top + row.rect.bottom) / 2 - size / 2; y < (row.rect.top + row.rect.bottom) / 2 + size / 2; ++y)
            for (int x = row.rect.right - 3 * size; x < row.rect.right; ++x) pixels.push_back(screen.ColorAt(x, y));
        return pixels;
    };
    ASSERT_TRUE(rows[0].shown && rows[1].shown && rows[2].shown);
    EXPECT_NE(box(rows[0]), box(rows[1])) << "no check mark shows for a marked row";
    SaveFrame("-marked");
    ASSERT_TRUE(WaitAndTap("OK"));   // "Action"
    ASSERT_TRUE(platform::testing::Eventually([&] { return ActivePage() != "MainWnd" && ActivePage() != "mainwnd"; }));
    EXPECT_FALSE(ShowsText(u"There is no selection")) << "the marks were not taken";
    SaveFrame("-action");
    Key(VK_ESCAPE);
}

INSTANTIATE_TEST_SUITE_P(Screens, MarkFlow, USER_FLOW_SCREENS);

}  // namespace


namespace {

class FailedSaveFlow : public UserFlow {};

// A "Save Picture As" into a folder that cannot be written says so and keeps
// the colour edits: the screen still shows them, the viewer still counts the
// picture as modified, and the file is as it was. The edit bar answers taps
// after the failed save and after a cancelled one.
TEST_P(FailedSaveFlow, AFailedSaveAsKeepsTheEdits) {
    MakePictures({{u"\\My Documents\\Edit\\a.jpg", 320, 240, kRed}});
    const std::string original = Get("My Documents/Edit/a.jpg");
    Start(u"\\My Documents\\Edit\\a.jpg");
    ASSERT_TRUE(WaitColourAt(Middle(), kRed));
    if (!Find("Edit").shown) Tap(Middle());   // the tools pane
    ASSERT_TRUE(WaitAndTap("Edit"));
    ASSERT_TRUE(WaitAndTap("Contrast"));
    ASSERT_TRUE(WaitAndTap("Negative"));
    ASSERT_TRUE(WaitColourAt(Middle(), 0x2FDFDF)) << "the negative does not show";
    ASSERT_TRUE(WaitAndTap("CloseGamma"));
    ASSERT_TRUE(WaitAndTap("EMenu"));
    ASSERT_TRUE(TapMenuItem(u"Save Picture As"));
    ASSERT_TRUE(WaitPage("UploadDlg")) << "no Save Picture As dialog";

    // Every write below the picture's folder is refused: the save fails.
    platform::InjectFileFault(platform::kFileOpenWrite | platform::kFileWrite | platform::kFileMove,
                              u"\\My Documents\\Edit", ERROR_ACCESS_DENIED);
    ASSERT_TRUE(WaitAndTap("OK"));
    // The picture's own name: the dialog asks before it is overwritten.
    ASSERT_TRUE(WaitPage("MessageBox"));
    ASSERT_TRUE(ShowsText(u"already exists"));
    ASSERT_TRUE(TapElement("Yes"));
    ASSERT_TRUE(platform::testing::Eventually([&] { return ActivePage() == "MessageBox" && !ShowsText(u"already exists"); }))
        << "the failed save says nothing";
    SaveFrame("-error");
    ASSERT_TRUE(TapElement("Yes") || TapElement("Cancel"));   // its one button, "OK"
    ASSERT_TRUE(WaitPage("ImageViewer"));
    platform::ClearFileFaults();

    bool modified = false;
    OnGui([&] {
        ImageViewer* viewer = GetMainBrowserWnd()->GetImageViewer();
        modified = viewer && viewer->IsModified();
    });
    EXPECT_TRUE(modified) << "the edit state is gone after the failed save";
    EXPECT_TRUE(WaitColourAt(Middle(), 0x2FDFDF)) << "the negative is gone from the screen";
    EXPECT_EQ(Get("My Documents/Edit/a.jpg"), original) << "the failed save changed the file";

    // The toolbar still answers, after the failed save and after a cancelled one.
    for (const char* after : {"failed", "cancelled"}) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(WaitAndTap("EMenu"));
        ASSERT_TRUE(WaitAndTapFound([&] { return FindMenuItem(u"Save Picture As"); }, "the edit menu"));
        ASSERT_TRUE(WaitPage("UploadDlg"));
        ASSERT_TRUE(WaitAndTap("Cancel"));
        ASSERT_TRUE(WaitPage("ImageViewer"));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, FailedSaveFlow, USER_FLOW_SCREENS);

}  // namespace

namespace {

class TextFlow : public UserFlow {};

// A text written with the drawing's Text tool is on the picture, and "Save"
// writes it into the file. The picture does not fill the screen: at 480x640 a
// landscape picture lies below the spot where a new text starts.
TEST_P(TextFlow, ATextLiesOnThePictureAndIsSavedWithIt) {
    MakePictures({{u"\\My Documents\\Text\\a.jpg", 320, 240, kGreen}});
    const std::string original = Get("My Documents/Text/a.jpg");
    Start(u"\\My Documents\\Text\\a.jpg");
    ASSERT_TRUE(WaitColourAt(Middle(), kGreen));
    if (!Find("Edit").shown) Tap(Middle());   // the tools pane
    ASSERT_TRUE(WaitAndTap("Edit"));
    ASSERT_TRUE(WaitAndTap("Drawing"));
    ASSERT_TRUE(WaitAndTap("Text"));
    ASSERT_TRUE(WaitPage("DrawTextDlg"));
    Type(u"HHHH");
    ASSERT_TRUE(WaitAndTap("OK"));
    ASSERT_TRUE(WaitPage("ImageViewer"));
    SaveFrame("-text");
    ASSERT_TRUE(WaitAndTap("CloseDrw"));
    ASSERT_TRUE(WaitAndTap("EMenu"));
    ASSERT_TRUE(TapMenuItem(u"Save"));
    ASSERT_TRUE(platform::testing::Eventually([&] {
        bool modified = true;
        OnGui([&] {
            ImageViewer* viewer = GetMainBrowserWnd()->GetImageViewer();
            modified = viewer && viewer->IsModified();
        });
        return !modified;
    })) << "the picture was not saved";
    EXPECT_EQ(Quit(), 0);

    // The text's light pixels are in the saved picture (the picture itself
    // is green all over).
    EXPECT_NE(Get("My Documents/Text/a.jpg"), original) << "the picture was not written";
    const PictureFile saved = ReadPicture(u"\\My Documents\\Text\\a.jpg");
    ASSERT_EQ(saved.width, 320);
    int light = 0;
    for (uint32_t c : saved.pixels)
        if ((c >> 16) > 0xB0 && ((c >> 8) & 0xFF) > 0xB0 && (c & 0xFF) > 0xB0) ++light;
    EXPECT_GT(light, 20) << "the saved picture does not hold the text";
}

INSTANTIATE_TEST_SUITE_P(Screens, TextFlow, USER_FLOW_SCREENS);

}  // namespace

namespace {

class OpenPaneFlow : public UserFlow {};

// The pane a picture opens with answers its buttons: its "Menu" offers the
// item menu (it did nothing until a tap on the picture changed panes).
TEST_P(OpenPaneFlow, TheOpeningPanesMenuOffersTheItemMenu) {
    MakePictures({{u"\\My Documents\\Open\\a.jpg", 320, 240, kRed}});
    Start(u"\\My Documents\\Open");
    ASSERT_TRUE(TapListRow(0));
    ASSERT_TRUE(WaitShown("Pane.OnOpen").shown) << "the picture opened without its opening pane";
    ASSERT_TRUE(TapElement("Menu"));
    EXPECT_TRUE(WaitPage("BrowserMenu")) << "the opening pane's Menu did nothing";
    SaveFrame("-menu");
    Key(VK_ESCAPE);
}

INSTANTIATE_TEST_SUITE_P(Screens, OpenPaneFlow, USER_FLOW_SCREENS);

}  // namespace

namespace {

class PropertiesFlow : public UserFlow {};

// The viewer's Menu, "Properties": the facts of the picture, each value on
// its own line under its label, in rows that scale with the screen (the
// values were drawn over their labels at 480x640).
TEST_P(PropertiesFlow, ThePropertiesRowsHoldLabelAndValueAtEverySize) {
    MakePictures({{u"\\My Documents\\P\\a.jpg", 320, 240, kRed}});
    Start(u"\\My Documents\\P");
    ASSERT_TRUE(TapListRow(0));
    ASSERT_TRUE(WaitShown("Pane.OnOpen").shown);
    ASSERT_TRUE(TapElement("Menu"));
    ASSERT_TRUE(WaitPage("BrowserMenu"));
    ASSERT_TRUE(TapMenuItem(u"Properties"));
    ASSERT_TRUE(WaitPage("PropertiesDlg"));
    ShownElement row;
    ASSERT_TRUE(platform::testing::Eventually([&] { return (row = FindListRow(0)).shown; }));
    EXPECT_EQ(row.rect.bottom - row.rect.top, 40 * Width() / 240);
    SaveFrame("-properties");
    Key(VK_ESCAPE);
}

INSTANTIATE_TEST_SUITE_P(Screens, PropertiesFlow, USER_FLOW_SCREENS);

}  // namespace

namespace {

class AlbumFlow : public UserFlow {};

// Two marked pictures, "Create Album", the save dialog's OK, and Yes to
// "Do you want to open created album?": the browser shows the new album with
// the two pictures (it once stayed on the folder's page).
TEST_P(AlbumFlow, YesOpensTheCreatedAlbum) {
    MakePictures({{u"\\My Documents\\Alb\\a.jpg", 64, 48, kRed},
                  {u"\\My Documents\\Alb\\b.jpg", 64, 48, kGreen},
                  {u"\\My Documents\\Alb\\c.jpg", 64, 48, kBlue}});
    Start(u"\\My Documents\\Alb");
    ASSERT_TRUE(TapTab(1112));   // "Actions"
    ASSERT_TRUE(WaitShown("ActionsBar").shown);
    ASSERT_TRUE(TapListRow(0));
    ASSERT_TRUE(TapListRow(2));
    ASSERT_TRUE(WaitAndTap("OK"));   // "Action"
    ASSERT_TRUE(TapMenuItem(u"Create Album"));
    ASSERT_TRUE(WaitPage("UploadDlg")) << "no Save Album dialog";
    ASSERT_TRUE(WaitAndTap("OK"));
    ASSERT_TRUE(platform::testing::Eventually([&] { return ActivePage() == "MessageBox" && ShowsText(u"open created album"); },
                                              std::chrono::seconds(60)))
        << "no question after the album was made (page " << ActivePage() << ")";
    ASSERT_TRUE(TapElement("Yes"));
    int kind = -1, rows = -1;
    ASSERT_TRUE(platform::testing::Eventually([&] {
        OnGui([&] {
            MainBrowserWnd* b = GetMainBrowserWnd();
            kind = b->GetPageKind();
            rows = b->GetListControl() ? b->GetListControl()->GetItemCount() : -1;
        });
        return kind == kPageAlbum && rows == 2;
    }, std::chrono::seconds(60))) << "Yes left the browser on page kind " << kind << " with " << rows << " rows";
    SaveFrame("-album");
}

INSTANTIATE_TEST_SUITE_P(Screens, AlbumFlow, USER_FLOW_SCREENS);

}  // namespace

namespace {

class UnreadableTextFlow : public UserFlow {};

// A picture that another program holds open cannot be read when it is
// opened; a text written on it then is kept in the picture's own frame: once
// the file can be read again, "Save" writes the text onto the picture, whole
// and of its size (it was laid out in the one-pixel stand-in frame of the
// missing picture and the saved file did not hold it).
TEST_P(UnreadableTextFlow, ATextWrittenWhileThePictureCannotBeReadIsSavedOnIt) {
    MakePictures({{u"\\My Documents\\Held\\a.jpg", 320, 240, kGreen}});
    Start(u"\\My Documents\\Held");
    ASSERT_TRUE(platform::testing::Eventually([&] {
        const ShownElement row = FindListRow(0);
        if (!row.shown) return false;
        const platform::testing::PngImage s = Screen();
        for (int x = row.rect.left; x < row.rect.right; x += 2)
            if (Near(s.ColorAt(x, (row.rect.top + row.rect.bottom) / 2), kGreen)) return true;
        return false;
    })) << "no thumbnail";
    platform::InjectFileFault(platform::kFileOpenRead, u"\\My Documents\\Held\\a.jpg", ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(TapListRow(0));
    ASSERT_TRUE(WaitShown("Pane.OnOpen").shown);
    if (!Find("Edit").shown) Tap(Middle());
    ASSERT_TRUE(WaitAndTap("Edit"));
    ASSERT_TRUE(WaitAndTap("Drawing"));
    ASSERT_TRUE(WaitAndTap("Text"));
    ASSERT_TRUE(WaitPage("DrawTextDlg"));
    Type(u"HHHH");
    ASSERT_TRUE(WaitAndTap("OK"));
    ASSERT_TRUE(WaitPage("ImageViewer"));
    SaveFrame("-text");
    ASSERT_TRUE(WaitAndTap("CloseDrw"));
    platform::ClearFileFaults();
    ASSERT_TRUE(WaitAndTap("EMenu"));
    ASSERT_TRUE(TapMenuItem(u"Save"));
    ASSERT_TRUE(platform::testing::Eventually([&] {
        bool modified = true;
        OnGui([&] {
            ImageViewer* viewer = GetMainBrowserWnd()->GetImageViewer();
            modified = viewer && viewer->IsModified();
        });
        return !modified;
    })) << "the picture was not saved";
    EXPECT_EQ(Quit(), 0);

    const PictureFile saved = ReadPicture(u"\\My Documents\\Held\\a.jpg");
    ASSERT_EQ(saved.width, 320);
    int light = 0;
    for (uint32_t c : saved.pixels)
        if ((c >> 16) > 0xB0 && ((c >> 8) & 0xFF) > 0xB0 && (c & 0xFF) > 0xB0) ++light;
    EXPECT_GT(light, 20) << "the saved picture does not hold the text";
    EXPECT_LT(light, saved.width * saved.height / 8) << "the text came out blown up across the picture";
}

INSTANTIATE_TEST_SUITE_P(Screens, UnreadableTextFlow, USER_FLOW_SCREENS);

}  // namespace
