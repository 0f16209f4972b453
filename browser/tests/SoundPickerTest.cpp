// The sound picker on the default skin, in the program's frame: its home
// view, "Music Files" over the personal folders and the cards, the chosen
// file's real name, the start at an existing file, the Back tab, and the
// play buttons previewing through the music player (dummy audio driver).
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/FileListControl.h"
#include "browser/MusicPlayer.h"
#include "browser/SoundPicker.h"
#include "browser/testing/SelectionDevice.h"
#include "gui/TextElement.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/testing/WavFile.h"

namespace {

using namespace selection_testing;

// Runs the real picker modally over a prepared folder tree and steers it from scripted steps. Each
// step reads the active picker through the helpers, then taps a row or posts a command that moves
// the picker on to the next view. What the steps see is mostly stored in locals and compared after
// RunFileBrowser returns, when the picker can no longer be asked. Row numbers hold for the view on
// show, so the steps look rows up by name again after a change of folder.
class SoundPicker : public SelectionDevice {
protected:
    void SetUp() override {
        platform::testing::UseDummyAudio();
        SelectionDevice::SetUp();
        // Emptied after the base set-up, so that the play button test finds only the requests its
        // own taps caused.
        platform::ClearAudioRequests();
        namespace fs = std::filesystem;
        fs::create_directories(L("My Documents/Music/Old"));
        fs::create_directories(L("Storage Card/My Documents"));
        Put("My Documents/Music/b.mp3", "not really music");
        // One level below Music: it appears under "Music Files" only if the search goes down into
        // subfolders.
        Put("My Documents/Music/Old/d.midi", "MThd");
        Put("My Documents/a.wav", platform::testing::MakeWav(30000));
        Put("My Documents/SONG.MP3", "loud");
        // Left out of "Music Files" but still listed when its folder is browsed; the tests expect
        // both.
        Put("My Documents/empty.mp3", "");
        Put("My Documents/notes.txt", "text");
        Put("My Documents/secret.mp3", "hidden");
        SetFileAttributesW(u"\\My Documents\\secret.mp3", FILE_ATTRIBUTE_HIDDEN);
        Put("Storage Card/My Documents/c.mid", "MThd");
        platform::SetStorageCards({u"Storage Card"});
        // A link out of the personal folder is never followed.
        fs::create_directories(L("Elsewhere"));
        Put("Elsewhere/linked.mp3", "linked");
        fs::create_directory_symlink(L("Elsewhere"), L("My Documents/Link"));
    }
    void TearDown() override {
        // The card list belongs to the platform layer, not to this fixture, so it is emptied here
        // before the next test runs.
        platform::SetStorageCards({});
        SelectionDevice::TearDown();
    }
    // Null while some other element is active. Names() copes with that; the other helpers
    // dereference the result and need the picker to be up.
    FileBrowser* Picker() { return dynamic_cast<FileBrowser*>(frame->GetActiveElement()); }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        FileListControl* list = Picker() ? Picker()->GetList() : nullptr;
        for (int i = 0; list && i < list->GetPool().GetCount(); ++i) names.push_back(list->GetEntry(i)->name);
        return names;
    }
    int RowOf(const WCHAR* name) {
        FileListControl* list = Picker()->GetList();
        return list->GetPool().FindEntry(nullptr, name);
    }
    // A tap on a row as the list reports it: at its left end, or on its play button.
    void TapRow(int row, bool onButton = false) {
        FileListControl* list = Picker()->GetList();
        RECT r{};
        // A failed ASSERT leaves only this helper, and the step that called it carries on.
        ASSERT_TRUE(list->GetItemRect(row, &r, ListControl::kWhole));
        POINT at{r.left + 4, (r.top + r.bottom) / 2};
        if (onButton) {
            RECT button{};
            ASSERT_TRUE(Picker()->GetButtonRect(row, &button));
            at = POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
        }
        // Selecting comes first and activating second, both with the same point, as for a real
        // tap. The point tells a tap on the play button from one on the rest of the row.
        list->SelectWithNotify(row, &at);
        list->Notify(LIST_ACTIVATE, &at, row, 0, 0, 0, 0);
    }
    // A missing label or one without text gives "?", so the comparison fails with a readable
    // value.
    std::u16string PathLabel() {
        auto* label = dynamic_cast<TextElement*>(Picker()->FindById(FILECHOOSER_PATH_ID));
        return label && label->GetText() ? label->GetText() : u"?";
    }
    int RowState(const WCHAR* name) { return Picker()->GetList()->GetEntry(RowOf(name))->rowState; }
};

TEST_F(SoundPicker, MusicFilesListsThePersonalFoldersAndCardsAndGivesTheRealName) {
    // With an empty path the picker opens at its home view instead of a folder.
    WCHAR path[MAX_PATH] = {};
    std::vector<std::u16string> home, music;
    std::u16string homeLabel;
    {
        ScriptedSteps script(3, [&](int step) {
            if (step == 0) {
                home = Names();
                homeLabel = PathLabel();
                TapRow(0);   // "Music Files"
            } else if (step == 1) {
                music = Names();
                TapRow(RowOf(u"SONG.MP3"));   // chosen, not yet taken
                // The tap was at the left end of the row, so it selects without previewing; -1
                // means that nothing plays.
                EXPECT_EQ(Picker()->GetPlayingIndex(), -1);
            } else {
                // Posted, not sent: the command is handled after this step has returned, not in
                // the middle of it.
                PostMessageW(frame->GetHandle(), WM_COMMAND, FILECHOOSER_OK_TAB, 0);
            }
        });
        EXPECT_TRUE(RunFileBrowser(frame->GetHandle(), path));
        EXPECT_EQ(script.Steps(), 3);
    }
    EXPECT_EQ(home, (std::vector<std::u16string>{u"Music Files", u"Browse Device"}));
    EXPECT_EQ(homeLabel, u"My Device");
    // Sorted by name; empty, hidden, linked and other files are left out.
    EXPECT_EQ(music, (std::vector<std::u16string>{u"a.wav", u"b.mp3", u"c.mid", u"d.midi", u"SONG.MP3"}));
    // The rows of this list come from four different folders, so the path has to be the entry's
    // own, not one built from a folder on show.
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\SONG.MP3");
}

TEST_F(SoundPicker, AnExistingStartFileIsSelectedInItsFolderAndBackDropsThePlayButtons) {
    WCHAR path[MAX_PATH] = u"\\My Documents\\Music\\b.mp3";
    std::u16string label, upLabel;
    // -2 marks a value that no step has written, so a step that never ran shows up in the checks
    // below.
    int selected = -2, upState = -2;
    std::vector<std::u16string> folder, up;
    {
        ScriptedSteps script(3, [&](int step) {
            if (step == 0) {
                folder = Names();
                label = PathLabel();
                // Compared while the folder is still on show; after Back the same numbers would
                // mean other rows.
                selected = Picker()->GetList()->GetSelectedIndex() == RowOf(u"b.mp3") ? 1 : 0;
                PostMessageW(frame->GetHandle(), WM_COMMAND, FILECHOOSER_BACK_TAB, 0);
            } else if (step == 1) {
                up = Names();
                upLabel = PathLabel();
                upState = RowState(u"a.wav");
            } else {
                // OK without a file selected cancels.
                PostMessageW(frame->GetHandle(), WM_COMMAND, IDOK, 0);
            }
        });
        EXPECT_FALSE(RunFileBrowser(frame->GetHandle(), path));
    }
    EXPECT_EQ(folder, (std::vector<std::u16string>{u"Old", u"b.mp3"}));
    EXPECT_EQ(label, u"\\My Documents\\Music");
    EXPECT_EQ(selected, 1);
    // Folders come before files, and the files are sorted without regard to case: by character
    // code 'S' (0x53) would precede 'a' (0x61). The text file, the hidden file and the link are
    // missing.
    EXPECT_EQ(up, (std::vector<std::u16string>{u"Music", u"a.wav", u"empty.mp3", u"SONG.MP3"}));
    EXPECT_EQ(upLabel, u"\\My Documents");
    EXPECT_EQ(upState, FILE_ROW_NO_BUTTON);
    // A cancelled picker leaves the caller's buffer as it was.
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\Music\\b.mp3");
}

TEST_F(SoundPicker, APlayButtonPreviewsAndAnotherTapOnlyStopsIt) {
    WCHAR path[MAX_PATH] = u"\\My Documents\\a.wav";
    int playingState = -2, afterStop = -2, songAfterTap = -2;
    {
        ScriptedSteps script(
            5,
            [&](int step) {
                FileBrowser* picker = Picker();
                // Returning true ends a step and false has it tried again, so without a picker the
                // script moves on rather than waiting for one.
                if (!picker) return true;
                switch (step) {
                case 0: TapRow(RowOf(u"a.wav"), true); return true;
                case 1:
                    if (picker->GetPlayingIndex() != RowOf(u"a.wav")) return false;   // until the player reports it
                    playingState = RowState(u"a.wav");
                    // While it plays, another row's button only stops it.
                    TapRow(RowOf(u"SONG.MP3"), true);
                    return true;
                case 2:
                    // Stopping is waited for like starting; the row states are read only once no
                    // row is reported as playing.
                    if (picker->GetPlayingIndex() != -1) return false;
                    afterStop = RowState(u"a.wav");
                    songAfterTap = RowState(u"SONG.MP3");
                    return true;
                case 3: PostMessageW(frame->GetHandle(), WM_COMMAND, IDCANCEL, 0); return true;
                default: return true;
                }
            },
            500);
        EXPECT_FALSE(RunFileBrowser(frame->GetHandle(), path));
    }
    EXPECT_EQ(playingState, FILE_ROW_PLAYING);
    EXPECT_EQ(afterStop, FILE_ROW_BUTTON);
    EXPECT_EQ(songAfterTap, FILE_ROW_SELECTED_BUTTON);   // selected, not started
    const std::vector<platform::AudioRequest> asked = platform::AudioRequests();
    // Must hold before front() is used, which is undefined on an empty vector.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().path, u"\\My Documents\\a.wav");
    for (const platform::AudioRequest& r : asked) EXPECT_NE(r.path, u"\\My Documents\\SONG.MP3");
}

TEST(FileFilter, AnExtensionMatchesOnlyAWholeElementOfTheList) {
    struct Case {
        const char16_t* name;
        bool matches;
    };
    // The near misses each break one rule: "mi" is only the start of "mid", "p3" only the end of
    // "mp3", "mp3" has no dot, and in "a.wav.txt" the last extension decides.
    const Case cases[] = {{u"a.mp3", true}, {u"A.MP3", true}, {u"a.mid", true}, {u"a.midi", true},
                          {u"a.mi", false}, {u"a.p3", false}, {u"a.mp", false},  {u"mp3", false},
                          {u"a.", false},   {u"a.wav.txt", false}};
    for (const Case& c : cases)
        EXPECT_EQ(FileListControl::MatchesFilter(c.name, u"mp3,wav,wma,mid,midi"), c.matches)
            << platform::ToUtf8(c.name);
    // No filter at all matches nothing, rather than everything.
    EXPECT_FALSE(FileListControl::MatchesFilter(u"a.mp3", nullptr));
}

}  // namespace
