// The notes dialog over a picture of the browser: what it shows, what Save
// stores, the GPS text, the voice note's record, delete, cancel and save
// paths with the recorder control on a test input, the several-pictures
// form, a refused save, and backups left behind by a program that died.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "browser/CommandEntries.h"
#include "browser/NotesDialog.h"
#include "browser/testing/DialogPageDevice.h"
#include "gui/EditElement.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumWriter.h"
#include "library/GpsReceiver.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/ImageNotes.h"
#include "platform/audio.h"
#include "platform/edit.h"
#include "platform/files.h"
#include "platform/gps.h"
#include "platform/keys.h"
#include "platform/testing/NmeaSentence.h"
#include "platform/voicectl.h"
#include "platform/wstring.h"

namespace {

class NotesDialog : public DialogPageDevice {
protected:
    void SetUp() override {
        DialogPageDevice::SetUp();
        MakeFolder("Pics");
        MakeJpeg(u"\\Pics\\red.jpg", 64, 48, 0xE02020);
        MakeJpeg(u"\\Pics\\blue.jpg", 48, 64, 0x2020E0);
        ShowFolder(u"\\Pics");
        for (int i = 0; i < 200; ++i) samples.push_back(static_cast<int16_t>(i * 131));
        platform::SetVoiceInputForTests(&samples);
        item = Items()->GetItem(Row(u"red.jpg"));
        ASSERT_NE(item, nullptr);
    }
    void TearDown() override {
        delete dialog;
        dialog = nullptr;
        stored.reset();
        platform::SetVoiceInputForTests(nullptr);
        PlaySoundW(nullptr, nullptr, 0);
        DialogPageDevice::TearDown();
    }
    // The dialog built on the host without its modal loop; commands go through the host window.
    NotesDlg* Open(ImageItem* picture, ImageNotes* notes = nullptr) {
        delete dialog;
        host->SetModalEndCode(0);
        dialog = new NotesDlg(picture, notes);
        EXPECT_NE(dialog->GetLayoutNode(), nullptr);
        dialog->Open(host, NotesDlg::BindingTable(), 1);
        return dialog;
    }
    void Command(UINT id, WORD code = 0) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, code), 0); }
    UINT EndCode() const { return host->GetModalEndCode(); }
    bool Shown(UINT id) {
        Element* e = dialog->FindById(id);
        return e && (e->GetStyle() & ELEMENT_VISIBLE);
    }
    // Records a new voice note with the dialog and stops it with a tap on the recorder.
    void Record() {
        Command(NOTES_RECORD);
        ASSERT_NE(dialog->GetRecorder(), nullptr);
        SendMessageW(dialog->GetRecorder(), WM_LBUTTONUP, 0, 0);
        Pump();
    }
    std::string Voice() const { return Exists("Pics/red.wav") ? Get("Pics/red.wav") : "<none>"; }
    bool Backups() const { return Exists("Pics/red.wav.$$o") || Exists("Pics/red.wav.$$t"); }
    std::string Recorded() const {
        const std::vector<BYTE> wav = platform::MakeVoiceWav(samples.data(), samples.size());
        return std::string(wav.begin(), wav.end());
    }
    // The notes as stored on the device, read into a fresh record.
    ImageNotes* Stored() {
        stored.reset(new ImageNotes);
        item->ReadNotes(stored.get());
        return stored.get();
    }

    std::vector<int16_t> samples;
    ImageItem* item = nullptr;
    NotesDlg* dialog = nullptr;
    std::unique_ptr<ImageNotes> stored;
};

}  // namespace

TEST_F(NotesDialog, ShowsTheStoredNotesAndSaveStoresTheEditedOnes) {
    ImageNotes* notes = item->GetNotes();
    ASSERT_NE(notes, nullptr);
    notes->SetString(u"Harbour", ImageNotes::kTitle);
    const double where[2] = {47.5, 8.25};
    notes->SetPosition(where);
    ASSERT_TRUE(item->SaveNotes(notes));
    Open(item);
    EXPECT_EQ(std::u16string(dialog->GetTitleEdit()->GetText()), u"Harbour");
    EXPECT_EQ(std::u16string(dialog->GetCommentEdit()->GetText()), u"");
    WCHAR formatted[64];
    EXPECT_EQ(std::u16string(dialog->GetGpsEdit()->GetText()), FormatGpsPosition(where, formatted));
    // No voice note: it can be recorded, not played or deleted.
    EXPECT_TRUE(Shown(NOTES_RECORD));
    EXPECT_FALSE(Shown(NOTES_PLAY));
    EXPECT_FALSE(Shown(NOTES_DELETE));
    dialog->GetTitleEdit()->SetText(u"Harbour at dawn", 0);
    dialog->GetCommentEdit()->SetText(u"Fog over the water", 0);
    Command(NOTES_SAVE);
    EXPECT_EQ(EndCode(), static_cast<UINT>(IDOK));
    EXPECT_TRUE(dialog->WasSaved());
    ImageNotes* back = Stored();
    EXPECT_EQ(std::u16string(back->GetTitle()), u"Harbour at dawn");
    EXPECT_EQ(std::u16string(back->GetText()), u"Fog over the water");
    EXPECT_EQ(back->GetLatitude(), 47.5);   // the untouched GPS text keeps the position
    EXPECT_TRUE(messages().empty());
}

TEST_F(NotesDialog, TheGpsTextCountsOnlyWhenEditedAndABadOneKeepsTheDialogOpen) {
    struct Case {
        const char* name;
        const char16_t* text;
        bool edited;
        bool ends;
        double latitude;
    };
    const Case cases[] = {
        {"cleared", u"", true, true, 0.0},
        {"typed", u"N 10,30,0 E 20,0,0", true, true, 10.5},
        {"untouched garbage", u"somewhere", false, true, 47.5},
        {"edited garbage", u"somewhere", true, false, 47.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages().clear();
        ImageNotes* notes = item->GetNotes();
        const double where[2] = {47.5, 8.25};
        notes->SetPosition(where);
        ASSERT_TRUE(item->SaveNotes(notes));
        Open(item);
        dialog->GetGpsEdit()->SetText(c.text, 0);
        if (c.edited) Command(NOTES_GPS_EDIT, EN_CHANGE);
        Command(NOTES_SAVE);
        EXPECT_EQ(EndCode(), c.ends ? static_cast<UINT>(IDOK) : 0u);
        EXPECT_EQ(messages().size(), c.ends ? 0u : 1u);
        if (!c.ends) {
            EXPECT_NE(messages()[0].find(u"Incorrect GPS position format"), std::u16string::npos);
            Command(IDCANCEL);
        }
        EXPECT_DOUBLE_EQ(item->GetNotes()->GetLatitude(), c.latitude);
        // Read back from the picture's EXIF: a cleared position leaves no GPS
        // tags there (they would be read as the old place).
        EXPECT_DOUBLE_EQ(Stored()->GetLatitude(), c.latitude);
        EXPECT_DOUBLE_EQ(Stored()->GetLongitude(), c.latitude == 0.0 ? 0.0 : c.latitude == 47.5 ? 8.25 : 20.0);
    }
}

TEST_F(NotesDialog, AFixFromTheGpsButtonIsStoredBySaveAndUndoneByCancel) {
    ImageNotes* notes = item->GetNotes();
    const double where[2] = {47.5, 8.25};
    notes->SetPosition(where);
    ASSERT_TRUE(item->SaveNotes(notes));
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        while (!done) {
            platform::InjectGpsSentence(
                platform::testing::NmeaSentence("GPGGA,1,1030.000,N,02000.000,E,1,04,,,M,,M,,").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (UINT end : {static_cast<UINT>(IDCANCEL), NOTES_SAVE}) {
        SCOPED_TRACE(end);
        Open(item);
        Command(NOTES_GPS);
        WCHAR formatted[64];
        const double fix[2] = {10.5, 20.0};
        EXPECT_EQ(std::u16string(dialog->GetGpsEdit()->GetText()), FormatGpsPosition(fix, formatted));
        Command(end);
        EXPECT_NE(EndCode(), 0u);
        const double latitude = end == NOTES_SAVE ? 10.5 : 47.5;
        EXPECT_DOUBLE_EQ(item->GetNotes()->GetLatitude(), latitude);
        EXPECT_DOUBLE_EQ(Stored()->GetLatitude(), latitude);
    }
    done = true;
    receiver.join();
    browser->GetGpsReceiver()->Close();
    // Only the question before the receiver was first opened.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find(u"GPS position detection may take a longer time."), std::u16string::npos);
}

TEST_F(NotesDialog, DeletingTheVoiceNoteIsUndoneByCancelAndKeptBySave) {
    for (UINT end : {static_cast<UINT>(IDCANCEL), NOTES_SAVE}) {
        WriteBytes("Pics/red.wav", "the voice note");
        Open(item);
        EXPECT_TRUE(Shown(NOTES_PLAY));
        EXPECT_TRUE(Shown(NOTES_DELETE));
        Command(NOTES_DELETE);
        EXPECT_EQ(Voice(), "<none>");
        EXPECT_FALSE(Shown(NOTES_PLAY));
        Command(end);
        EXPECT_NE(EndCode(), 0u);
        EXPECT_EQ(Voice(), end == NOTES_SAVE ? "<none>" : "the voice note") << end;
        EXPECT_FALSE(Backups());
    }
}

TEST_F(NotesDialog, RecordingsComeBackOrStayAsCancelAndSaveSay) {
    // Recording over a voice note, then Cancel: the one from before the dialog is back.
    WriteBytes("Pics/red.wav", "before");
    Open(item);
    Record();
    EXPECT_EQ(Voice(), Recorded());
    EXPECT_TRUE(Shown(NOTES_PLAY));
    Command(IDCANCEL);
    EXPECT_EQ(Voice(), "before");
    EXPECT_FALSE(Backups());

    // Recording twice and cancelling the second: the first new recording stays, and Save keeps it.
    Open(item);
    Record();
    Command(NOTES_RECORD);
    ASSERT_NE(dialog->GetRecorder(), nullptr);
    EXPECT_EQ(Get("Pics/red.wav.$$t"), Recorded());
    SendMessageW(dialog->GetRecorder(), WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
    EXPECT_EQ(Voice(), Recorded());
    Command(NOTES_SAVE);
    EXPECT_EQ(EndCode(), static_cast<UINT>(IDOK));
    EXPECT_EQ(Voice(), Recorded());
    EXPECT_FALSE(Backups());

    // A recording where there was none, then Cancel: there is none again.
    DeleteFileW(u"\\Pics\\red.wav");
    Open(item);
    Record();
    EXPECT_EQ(Voice(), Recorded());
    Command(IDCANCEL);
    EXPECT_EQ(Voice(), "<none>");
    EXPECT_FALSE(Backups());
}

TEST_F(NotesDialog, PlayPlaysTheVoiceNoteThroughTheRecorder) {
    WriteBytes("Pics/red.wav", Recorded());
    platform::ClearAudioRequests();
    Open(item);
    Command(NOTES_PLAY);
    ASSERT_NE(dialog->GetRecorder(), nullptr);
    const auto requests = platform::AudioRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].what, "sound");
    EXPECT_EQ(requests[0].path, u"\\Pics\\red.wav");
    Command(IDCANCEL);
    EXPECT_EQ(dialog->GetRecorder(), nullptr);
    EXPECT_EQ(Voice(), Recorded());
}

TEST_F(NotesDialog, TheSeveralPicturesFormHasNoVoiceButtonsAndStoresNothing) {
    WriteBytes("Pics/red.wav", "voice");
    ImageNotes given;
    Open(nullptr, &given);
    EXPECT_FALSE(Shown(NOTES_RECORD));
    EXPECT_FALSE(Shown(NOTES_PLAY));
    EXPECT_FALSE(Shown(NOTES_DELETE));
    dialog->GetTitleEdit()->SetText(u"Trip", 0);
    Command(NOTES_SAVE);
    EXPECT_EQ(EndCode(), static_cast<UINT>(IDOK));
    EXPECT_EQ(std::u16string(given.GetTitle()), u"Trip");
    EXPECT_FALSE(Exists("Pics/red.znt"));
    EXPECT_FALSE(Exists("Pics/blue.znt"));
    EXPECT_EQ(Voice(), "voice");
}

TEST_F(NotesDialog, ARefusedSaveIsReportedAndLosesNothing) {
    WriteBytes("Pics/red.wav", "before");
    Open(item);
    Command(NOTES_DELETE);
    dialog->GetTitleEdit()->SetText(u"Not stored", 0);
    // Neither the picture nor a side file can be written.
    platform::InjectFileFault(platform::kFileOpenWrite | platform::kFileMove, u"\\Pics", ERROR_DISK_FULL);
    Command(NOTES_SAVE);
    EXPECT_EQ(EndCode(), 0u);   // still open
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find(u"could not be saved"), std::u16string::npos);
    EXPECT_FALSE(dialog->WasSaved());
    EXPECT_EQ(item->GetNotes()->GetTitle(), nullptr);   // the record is as before
    EXPECT_FALSE(item->GetNotes()->IsDirty());
    EXPECT_TRUE(Backups());
    // Cancel still brings the voice note back.
    platform::ClearFileFaults();
    Command(IDCANCEL);
    EXPECT_EQ(Voice(), "before");
    EXPECT_FALSE(Backups());
    // Through the program's entry the refused save answers false.
    platform::InjectFileFault(platform::kFileOpenWrite | platform::kFileMove, u"\\Pics", ERROR_DISK_FULL);
    delete dialog;
    dialog = nullptr;
    messages().clear();
    // Save, then Cancel after the refusal: both queued for the modal loop.
    PostMessageW(window, WM_COMMAND, NOTES_SAVE, 0);
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    item->GetNotes()->SetString(u"Title", ImageNotes::kTitle);
    EXPECT_FALSE(EditItemNotes(browser, item));
    EXPECT_EQ(messages().size(), 1u);
    platform::ClearFileFaults();
}

TEST_F(NotesDialog, BackupsLeftByAProgramThatDiedAreRestoredWhenTheNoteIsOpened) {
    WriteBytes("Pics/red.wav", "half a new recording");
    WriteBytes("Pics/red.wav.$$o", "from before");
    WriteBytes("Pics/red.wav.$$t", "an earlier new one");
    Open(item);
    EXPECT_EQ(Voice(), "from before");
    EXPECT_FALSE(Backups());
    EXPECT_TRUE(Shown(NOTES_PLAY));
    Command(IDCANCEL);
    EXPECT_EQ(Voice(), "from before");
}

TEST_F(NotesDialog, TheProgramsEntryRunsTheDialogModally) {
    WriteBytes("Pics/red.wav", "voice");
    PostMessageW(window, WM_COMMAND, NOTES_DELETE, 0);
    PostMessageW(window, WM_COMMAND, NOTES_SAVE, 0);
    EXPECT_TRUE(EditItemNotes(browser, item));
    EXPECT_EQ(Voice(), "<none>");
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(EditItemNotes(browser, item));
}

// A picture of an album on the browser's page, with a voice note stored in the album.
class NotesDialogInAlbum : public NotesDialog {
protected:
    void SetUp() override {
        NotesDialog::SetUp();
        WriteBytes("Pics/red.wav", Recorded());
        MakeFolder("Albums");
        MakeAlbum(u"\\Albums\\Trip.zab", u"\\Pics\\red.jpg");
        DeleteFileW(u"\\Pics\\red.wav");
        ASSERT_EQ(browser->Navigate(kPageAlbum, u"\\Albums\\Trip.zab", TRUE, nullptr), 1);
        ASSERT_TRUE(AllThumbnailsLoaded());
        WatchFolderChanges(nullptr, 0, nullptr, 0);
        Pump();
        ASSERT_EQ(Items()->GetCount(), 1);
        entry = Items()->GetItem(0);
        ASSERT_TRUE(IsAlbumEntry(entry));
        album = Get("Albums/Trip.zab");
    }
    ImageItem* entry = nullptr;
    std::string album;
};

TEST_F(NotesDialogInAlbum, TheVoiceNoteIsTakenOutForTheDialogAndCancelLeavesTheAlbum) {
    Open(entry);
    EXPECT_TRUE(Shown(NOTES_PLAY));
    EXPECT_EQ(Get("Albums/red.wav"), Recorded());
    delete dialog;
    dialog = nullptr;
    // Cancel: the album stays, the copy taken out for the dialog goes.
    PostMessageW(window, WM_COMMAND, NOTES_DELETE, 0);
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(EditItemNotes(browser, entry));
    EXPECT_EQ(Get("Albums/Trip.zab"), album);
    EXPECT_FALSE(Exists("Albums/red.wav"));
    EXPECT_FALSE(Exists("Albums/red.wav.$$o"));
}

TEST_F(NotesDialogInAlbum, SaveWritesTheAlbumAgainWithoutADeletedVoiceNote) {
    PostMessageW(window, WM_COMMAND, NOTES_DELETE, 0);
    PostMessageW(window, WM_COMMAND, NOTES_SAVE, 0);
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);   // ends the dialog should Save be refused
    EXPECT_TRUE(EditItemNotes(browser, entry));
    EXPECT_TRUE(messages().empty());
    EXPECT_NE(Get("Albums/Trip.zab"), album);
    EXPECT_FALSE(Exists("Albums/red.wav"));
    Open(entry);
    EXPECT_FALSE(Shown(NOTES_PLAY));
}
