// The Save Album and Save Picture As dialogs: default album names by the
// local date, the start path split into folder, name and format, the rows
// each variant shows, typed names, target paths, quality and naming bound
// to the options, the slideshow page, and OK over an existing file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/AppFrame.h"
#include "browser/EditTextDlg.h"
#include "browser/FileListControl.h"
#include "browser/SaveDlg.h"
#include "browser/SoundPicker.h"
#include "browser/testing/ScriptedSteps.h"
#include "gui/EditElement.h"
#include "browser/testing/BrowserDevice.h"
#include "gui/Framework.h"
#include "gui/testing/ModalScript.h"
#include "gui/HostWindow.h"
#include "imaging/BrowserPaths.h"
#include "library/BrowserServices.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageLoadInterface.h"
#include "platform/clock.h"
#include "platform/testing/ClockPusher.h"
#include "platform/wstring.h"

namespace {

// Runs the save dialogs inside a real AppFrame on a test device, with message boxes replaced by a
// recorder. Most tests build a settings page directly, call Fill to create its rows, and then read
// rows, target path and bound options back. A choice is simulated by writing through a row's value
// pointer. The tests that need a modal loop install a script before the blocking call, and the
// script answers by posting a command to the frame. The recorded messages and the prepared answer
// are globals shared with the handler, so SetUp resets both.
std::vector<std::u16string> g_messages;
// The answer given to the next prompts. A test that wants a refusal must change it before the
// action that asks, since the handler returns at once.
int g_answer = IDYES;

// A null text is stored as an empty string, so the message still counts. Tests mostly check how
// many messages came, which is why caption and style are dropped.
int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
    g_messages.push_back(text ? text : u"");
    return g_answer;
}

// The frame is a raw pointer owned by the fixture, while the host window is only borrowed from the
// framework. If an assertion in SetUp fails, the test body is skipped but TearDown still runs, so
// it must cope with a partly built fixture.
class SaveDlgTest : public BrowserDevice {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        // The clock is switched to manual before the pusher and the frame exist, so both start
        // under it.
        platform::UseManualClock(100000);
        pusher = std::make_unique<platform::testing::ClockPusher>();
        g_messages.clear();
        g_answer = IDYES;
        // Installed before the frame is created, so a message raised during creation is recorded
        // too.
        SetShowMessageHandler(&RecordMessage);
        // The program's own texts, as a program in English has them.
        LoadLanguageModule(GetModuleHandleW(nullptr), nullptr, LANGUAGE_MODULE_NONE);
        frame = new AppFrame;
        ASSERT_TRUE(frame->CreateFrame(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(frame->GetBrowser().AttachLayout(frame));
        host = Framework().GetCurrentHostWindow();
        // The dot in "My.Pics" is deliberate: a folder name with a dot must not be mistaken for a
        // name with an extension.
        for (const char* f : {"My Documents/My Pictures", "Storage Card/My.Pics", "My Documents/My Albums"})
            std::filesystem::create_directories(L(f));
    }
    void TearDown() override {
        // The frame goes first, while the clock pusher, language and message handler it was
        // created with are still in place.
        delete frame;
        frame = nullptr;
        pusher.reset();
        ResetLanguageForTests();
        SetShowMessageHandler(nullptr);
        // Commands are posted in these tests, so the queue is emptied to keep a leftover one from
        // reaching the next test.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        BrowserDevice::TearDown();
    }
    // Builds the expected name from the local date, not UTC, since the two differ for part of the
    // day. 7 March 2024 gives "Album 20240307"; month and day are padded with zeros.
    static std::u16string Today() {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        WCHAR name[64];
        swprintf(name, 64, u"Album %4d%02d%02d", now.wYear, now.wMonth, now.wDay);
        return name;
    }
    // Gives the index of the first row with this id, or -1. Rows come from Fill, so a page must be
    // filled before it is searched.
    static int Find(ListPage* page, UINT id) {
        for (int i = 0; i < page->GetItemCount(); ++i)
            if (page->GetItem(i)->primaryId == id) return i;
        return -1;
    }
    // A missing item or text gives an empty string, so a wrong row shows up as a failed comparison
    // instead of a null read.
    static std::u16string Primary(ListPage* page, int row) {
        ListItem* item = page->GetItem(row);
        return item && item->primaryText ? item->primaryText : u"";
    }
    // Looks a format up by its extension, written without a dot and compared without regard to
    // case, so the tests don't depend on the order of the format list. The result is -1 if there
    // is none.
    static int FormatIndex(SaveSettingsPage* page, const char16_t* extension) {
        for (int i = 0; i < page->GetFormatCount(); ++i)
            if (_wcsicmp(page->GetFormat(i)->defaultExtension, extension) == 0) return i;
        return -1;
    }
    // The buffer starts zeroed, so the result is an empty string if nothing is written to it.
    static std::u16string Target(SaveSettingsPage* page) {
        WCHAR out[MAX_PATH] = {};
        page->GetTargetPath(out);
        return out;
    }

    std::unique_ptr<platform::testing::ClockPusher> pusher;
    AppFrame* frame = nullptr;
    HostWindow* host = nullptr;
};

TEST_F(SaveDlgTest, DefaultAlbumNamesCarryTodaysDateAndANumberWhenTaken) {
    WCHAR name[MAX_PATH];
    // Without a folder there is nothing to check for a clash, so the plain name is expected, here
    // and again at the end when two albums of that name exist.
    MakeDefaultAlbumName(name, nullptr);
    EXPECT_EQ(std::u16string(name), Today());
    const WCHAR* folder = u"\\My Documents\\My Albums";
    MakeDefaultAlbumName(name, folder);
    EXPECT_EQ(std::u16string(name), Today());
    const std::string base = "My Documents/My Albums/";
    const std::u16string wide = Today();
    // Narrowing character by character loses nothing, because the name holds only ASCII letters,
    // digits and a space.
    const std::string today(wide.begin(), wide.end());
    Put(base + today + ".zab", "album");
    MakeDefaultAlbumName(name, folder);
    EXPECT_EQ(std::u16string(name), Today() + u"(2)");
    // With both the plain name and "(2)" taken, the count has to go on to "(3)" rather than stop
    // at the first suffix.
    Put(base + today + "(2).zab", "album");
    MakeDefaultAlbumName(name, folder);
    EXPECT_EQ(std::u16string(name), Today() + u"(3)");
    MakeDefaultAlbumName(name, nullptr);
    EXPECT_EQ(std::u16string(name), Today());
    // The album page starts with that name in the folder it was given.
    AlbumSettings album;
    SaveSettingsPage page(&album, folder);
    EXPECT_EQ(std::u16string(page.GetName()), Today() + u"(3)");
    EXPECT_EQ(std::u16string(page.GetFolder()), folder);
    EXPECT_EQ(Target(&page), std::u16string(folder) + u"\\" + Today() + u"(3).zab");
}

TEST_F(SaveDlgTest, OnePictureIsSplitIntoFolderNameAndFormat) {
    ImageExportOptions options;
    options.jpegQuality = 80;
    WCHAR format[16] = {};
    SaveSettingsPage page(&options, u"\\My Documents\\My Pictures\\photo.png", nullptr, format, 1);
    // Both formats must exist before indexes are compared: two results of -1 would otherwise count
    // as a match.
    ASSERT_GE(FormatIndex(&page, u"png"), 0);
    ASSERT_GE(FormatIndex(&page, u"jpg"), 0);
    EXPECT_EQ(std::u16string(page.GetFolder()), u"\\My Documents\\My Pictures");
    EXPECT_EQ(std::u16string(page.GetName()), u"photo");
    EXPECT_EQ(page.GetFormatIndex(), FormatIndex(&page, u"png"));
    page.Fill();
    // Name, output format and folder; no quality row for PNG; no source to delete.
    ASSERT_EQ(page.GetItemCount(), 3);
    EXPECT_EQ(page.GetItem(0)->primaryId, static_cast<UINT>(SAVE_FILE_NAME));
    EXPECT_EQ(Primary(&page, 0), u"Name \"photo\"");
    EXPECT_EQ(Primary(&page, 1), u"Output format: PNG");
    EXPECT_EQ(page.GetItem(2)->primaryId, static_cast<UINT>(SAVE_TO_FOLDER));
    EXPECT_EQ(Find(&page, 1585), -1);

    // JPEG: the quality row shows "Normal" for 80, and the target gets ".jpg".
    page.SetFormatIndex(FormatIndex(&page, u"jpg"));
    page.Fill();
    const int quality = Find(&page, 1585);
    ASSERT_NE(quality, -1);
    EXPECT_EQ(page.GetItem(quality)->secondaryId, 1587u);
    EXPECT_NE(Find(&page, 1520), -1);
    EXPECT_EQ(Target(&page), u"\\My Documents\\My Pictures\\photo.jpg");
    EXPECT_EQ(std::u16string(format), u"jpg");
    // "Low" chosen on the quality page reaches the options when the page is shown again.
    ListPage* choices = static_cast<ListPage*>(page.GetItem(quality)->value);
    // The row's value is a nested page that needs its own Fill before it has items. Writing 2
    // through an item's value picks the third choice, and the outer page's next Fill turns that
    // into a quality of 60 in place of 80.
    choices->Fill();
    ASSERT_EQ(choices->GetItemCount(), 3);
    *static_cast<int*>(choices->GetItem(2)->value) = 2;
    page.Fill();
    EXPECT_EQ(options.jpegQuality, 60);

    // Typed names: an extension is replaced; names that would leave the folder are refused.
    EXPECT_TRUE(page.SetName(u"  holiday.old "));
    // The outer spaces are trimmed and ".old" gives way to ".jpg" in the target only; the page
    // itself keeps "holiday.old" as its name.
    EXPECT_EQ(Target(&page), u"\\My Documents\\My Pictures\\holiday.jpg");
    // Covers the parent folder, both kinds of separator, a colon and a name of blanks. Messages
    // are cleared in each round, so each bad name must bring exactly one.
    for (const char16_t* bad : {u"..", u"a\\b", u"../up", u"x:y", u"   "}) {
        g_messages.clear();
        EXPECT_FALSE(page.SetName(bad));
        EXPECT_EQ(g_messages.size(), 1u);
    }
    // Five refusals later the last accepted name is still there.
    EXPECT_EQ(std::u16string(page.GetName()), u"holiday.old");
    // The extension must be looked for in the name alone. Searching the whole path for the last
    // dot would turn "\Storage Card\My.Pics\photo" into "\Storage Card\My.jpg".
    page.SetFolder(u"\\Storage Card\\My.Pics");
    EXPECT_TRUE(page.SetName(u"photo"));
    EXPECT_EQ(Target(&page), u"\\Storage Card\\My.Pics\\photo.jpg");
}

// Cutting "\photo.jpg" at its last backslash would leave an empty folder, so the root has to stay
// "\", and joining it to the name again must not double the backslash.
TEST_F(SaveDlgTest, APictureFromTheRootFolderKeepsItsFolder) {
    ImageExportOptions options;
    SaveSettingsPage page(&options, u"\\photo.jpg", nullptr, nullptr, 1);
    EXPECT_EQ(std::u16string(page.GetFolder()), u"\\");
    EXPECT_EQ(std::u16string(page.GetName()), u"photo");
    EXPECT_EQ(Target(&page), u"\\photo.jpg");
    page.Fill();
    EXPECT_NE(Find(&page, SAVE_TO_FOLDER), -1);
}

TEST_F(SaveDlgTest, SeveralPicturesGoToAFolderUnderTheChosenNaming) {
    ImageExportOptions options;
    options.flags = ImageExportOptions::kDerivedNames;
    // With a count of 4 the path is taken whole as a folder: it isn't split, there is no name row,
    // and the target is the folder itself.
    SaveSettingsPage page(&options, u"\\My Documents\\My Pictures", nullptr, nullptr, 4);
    EXPECT_EQ(page.GetNaming(), 0);
    page.Fill();
    EXPECT_EQ(Find(&page, SAVE_FILE_NAME), -1);
    EXPECT_EQ(page.GetItem(0)->primaryId, 1536u);   // the naming row shows "Rename modified images"
    EXPECT_NE(Find(&page, 1539), -1);                // "Delete Original"
    // The mask 0x180 isolates the naming bits from the other flags. Comparing for equality also
    // proves that the bit of the naming not chosen is clear.
    EXPECT_EQ(options.flags & 0x180, ImageExportOptions::kDerivedNames);
    EXPECT_EQ(Target(&page), u"\\My Documents\\My Pictures");
    // "Replace original files" chosen: the options get the replace bit instead.
    auto* naming = static_cast<ListPage*>(page.GetItem(0)->value);
    naming->Fill();
    ASSERT_EQ(naming->GetItemCount(), 2);
    *static_cast<int*>(naming->GetItem(1)->value) = 1;
    page.Fill();
    EXPECT_EQ(options.flags & 0x180, ImageExportOptions::kOverwrite);
    EXPECT_EQ(page.GetItem(0)->primaryId, 1538u);
}

TEST_F(SaveDlgTest, TheSlideShowPageShowsAndKeepsTheAlbumsChoices) {
    AlbumSettings album;
    album.slideShow.SlideDelay = 2;
    album.slideShow.Effect = 5;
    album.audio.SetMusicPath(u"\\Music\\song.mp3");
    // The low two bits hold the audio mode; the other flags are kept while mode 1 is set.
    album.audio.flags = (album.audio.flags & ~3u) | 1;
    {
        // The inner scope matters: no Fill follows the last choice, so it is the page's
        // destruction that must write it to the album.
        SlideShowSettingsPage page(&album);
        page.Fill();
        ASSERT_EQ(page.GetItemCount(), 4);
        EXPECT_EQ(page.GetItem(0)->secondaryId, 0u);       // a delay of 2 has no name
        EXPECT_EQ(page.GetItem(1)->secondaryId, 1235u);    // "Push"
        EXPECT_EQ(page.GetItem(2)->secondaryId, 1474u);    // "Play Music"
        ASSERT_NE(page.GetItem(3)->secondaryText, nullptr);
        EXPECT_EQ(std::u16string(page.GetItem(3)->secondaryText), u"song.mp3");
        auto* speeds = static_cast<ListPage*>(page.GetItem(0)->value);
        speeds->Fill();
        EXPECT_EQ(speeds->GetItemCount(), 3);   // Quick, Medium, Slow
        // "Silent Show" chosen: the music path stays, mode 0 is stored with the page.
        auto* audio = static_cast<ListPage*>(page.GetItem(2)->value);
        audio->Fill();
        *static_cast<int*>(audio->GetItem(0)->value) = 0;
    }
    EXPECT_EQ(album.audio.flags & 3u, 0u);
    ASSERT_NE(album.audio.musicPath, nullptr);
    EXPECT_EQ(std::u16string(album.audio.musicPath), u"\\Music\\song.mp3");
}

TEST_F(SaveDlgTest, OkOverAnExistingFileAsksAndNoKeepsTheDialog) {
    Put("My Documents/My Pictures/photo.jpg", "jpeg");
    ImageExportOptions options;
    WCHAR path[MAX_PATH] = u"\\My Documents\\My Pictures\\photo.jpg";
    WCHAR format[16] = {};
    SaveDlg dialog(&options, path, format, nullptr, 0, 1);
    ASSERT_NE(dialog.GetLayoutNode(), nullptr);
    ASSERT_TRUE(dialog.Open(host, ListDialog::BindingTable(), 1));
    ASSERT_EQ(dialog.GetCurrentPage(), dialog.GetPage());
    g_answer = IDNO;
    // The command is called directly, without a modal loop, so the host's end code tells whether
    // the dialog would close: 0 after No, IDOK after Yes.
    dialog.OnCommand(IDOK, 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(host->GetModalEndCode(), 0u);
    g_answer = IDYES;
    dialog.OnCommand(IDOK, 0);
    EXPECT_EQ(host->GetModalEndCode(), static_cast<UINT>(IDOK));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\My Pictures\\photo.jpg");
    EXPECT_EQ(std::u16string(format), u"jpg");
    // The end code is cleared so that it doesn't linger on the host, and the focus moves back to
    // the browser because the dialog is a local about to be destroyed.
    host->SetModalEndCode(0);
    host->GetFocusManager().SetActiveElement(&frame->GetBrowser(), 1, 0);
}

TEST_F(SaveDlgTest, ModalRunsHandBackTheTargetOnOkAndNothingOnCancel) {
    ImageExportOptions options;
    WCHAR path[MAX_PATH] = u"\\My Documents\\My Pictures\\photo.png";
    WCHAR format[16] = {};
    {
        // The run below blocks, so the script must exist first. It posts OK instead of sending it,
        // which lets the callback return before the command is handled.
        ModalScript script(frame->GetHandle(), L("save.png"), [&](int, const platform::testing::PngImage&) {
            PostMessageW(frame->GetHandle(), WM_COMMAND, IDOK, 0);
        });
        EXPECT_TRUE(RunSavePictureAsDlg(nullptr, &options, path, format, 0, 1));
    }
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\My Pictures\\photo.png");
    EXPECT_EQ(std::u16string(format), u"png");
    EXPECT_TRUE(g_messages.empty());   // no such file yet: nothing to ask

    AlbumSettings album;
    WCHAR albumPath[MAX_PATH] = u"\\My Documents\\My Albums";
    {
        ModalScript script(frame->GetHandle(), L("save.png"), [&](int, const platform::testing::PngImage&) {
            PostMessageW(frame->GetHandle(), WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_FALSE(ShowSaveAlbumDlg(frame->GetHandle(), &album, albumPath));
    }
    EXPECT_EQ(std::u16string(albumPath), u"\\My Documents\\My Albums");
    {
        ModalScript script(frame->GetHandle(), L("save.png"), [&](int, const platform::testing::PngImage&) {
            PostMessageW(frame->GetHandle(), WM_COMMAND, IDOK, 0);
        });
        // The cancelled run left the folder in the buffer, so the same buffer serves as the start
        // path here and comes back holding the full album path.
        EXPECT_TRUE(ShowSaveAlbumDlg(frame->GetHandle(), &album, albumPath));
    }
    EXPECT_EQ(std::u16string(albumPath), u"\\My Documents\\My Albums\\" + Today() + u".zab");
}

TEST_F(SaveDlgTest, TheNameRowsPromptForANameAndTakeOnlyAPlainOne) {
    ImageExportOptions options;
    SaveSettingsPage page(&options, u"\\My Documents\\My Pictures\\photo.png", nullptr, nullptr, 1);
    page.Fill();
    // Plays one round of the name prompt: notes the text it opened with if asked to, replaces it
    // and posts OK. The script is set up before the command, which doesn't return until the prompt
    // has closed.
    auto type = [&](const WCHAR* text, std::u16string* shown) {
        ScriptedSteps script(1, [&](int) {
            auto* prompt = dynamic_cast<EditTextDlg*>(host->GetActiveElement());
            ASSERT_NE(prompt, nullptr);
            if (shown) *shown = prompt->GetTypedText();
            prompt->GetEdit()->SetText(text, 0);
            PostMessageW(frame->GetHandle(), WM_COMMAND, IDOK, 0);
        });
        page.OnCommand(SAVE_FILE_NAME, 0);
    };
    std::u16string shown;
    type(u" holiday ", &shown);
    EXPECT_EQ(shown, u"photo");
    EXPECT_EQ(std::u16string(page.GetName()), u"holiday");
    // No Fill is called after the prompt, so the command itself must have refreshed the row.
    EXPECT_EQ(Primary(&page, Find(&page, SAVE_FILE_NAME)), u"Name \"holiday\"");
    EXPECT_TRUE(g_messages.empty());
    type(u"..\\up", nullptr);
    EXPECT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(std::u16string(page.GetName()), u"holiday");
    EXPECT_EQ(Target(&page), u"\\My Documents\\My Pictures\\holiday.png");
}

TEST_F(SaveDlgTest, BrowseMusicTakesTheFileChosenInTheSoundPicker) {
    std::filesystem::create_directories(L("Music"));
    Put("Music/song.mp3", "one");
    // The upper-case extension checks that the picker lists music files whatever their case.
    Put("Music/Other.MP3", "two");
    AlbumSettings album;
    album.audio.SetMusicPath(u"\\Music\\song.mp3");
    // Starts in mode 0, so the flag check at the end shows that picking a file also switches music
    // on.
    album.audio.flags &= ~3u;
    SlideShowSettingsPage page(&album);
    page.Fill();
    std::u16string selected;
    {
        ScriptedSteps script(1, [&](int) {
            auto* picker = dynamic_cast<FileBrowser*>(host->GetActiveElement());
            ASSERT_NE(picker, nullptr);
            FileListControl* list = picker->GetList();
            // The stored file is shown selected in its folder; another one is taken.
            if (FileEntry* e = list->GetEntry(list->GetSelectedIndex())) selected = e->name;
            // The entry is found by name because its position depends on the list's order.
            list->SelectRange(list->GetPool().FindEntry(nullptr, u"Other.MP3"), -1, 1);
            PostMessageW(frame->GetHandle(), WM_COMMAND, IDOK, 0);
        });
        EXPECT_TRUE(page.OnCommand(SAVE_BROWSE_MUSIC, 0));
    }
    EXPECT_EQ(selected, u"song.mp3");
    ASSERT_NE(album.audio.musicPath, nullptr);
    EXPECT_EQ(std::u16string(album.audio.musicPath), u"\\Music\\Other.MP3");
    EXPECT_EQ(album.audio.flags & SlideShowAudio::kPlayMusicFile, SlideShowAudio::kPlayMusicFile);
    ASSERT_NE(page.GetItem(3)->secondaryText, nullptr);
    EXPECT_EQ(std::u16string(page.GetItem(3)->secondaryText), u"Other.MP3");
}

}  // namespace
