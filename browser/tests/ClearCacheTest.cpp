// The cache and notes clean-up and the clear-cache dialog: what each kind
// removes and counts, the progress callback and its stop, the walk over the
// user's pictures and cards (never the system's folders), links and paths
// too long for the buffer, and the dialog's kinds, progress, Abort, Cancel
// and the reload of the thumbnails without touching notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/ClearCache.h"
#include "browser/ClearCacheDialog.h"
#include "browser/CommandEntries.h"
#include "browser/testing/DialogPageDevice.h"
#include "gui/TextElement.h"
#include "imaging/BrowserPaths.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace fs = std::filesystem;

namespace {

// Record shared by a test and its callback: the folders in the order they were reported. Visits
// count from 0, so the default stopAt of -1 matches no visit and the walk runs to its end.
struct Visits {
    std::vector<std::u16string> folders;
    int stopAt = -1;   // the visit that answers "stop"
};

// The context is the Visits object handed to ClearCacheFiles as its last argument. The folder is
// stored before the test for the stop, so size() - 1 is the number of the visit in hand: with
// stopAt 1 the first call answers 0 and the second answers 1.
int Visit(const WCHAR* folder, void* context) {
    auto* visits = static_cast<Visits*>(context);
    visits->folders.push_back(folder);
    return static_cast<int>(visits->folders.size()) - 1 == visits->stopAt ? 1 : 0;
}

// Tests put files on disk below root and hand the code under test the matching device paths, so
// "Pics/Sub" here is \Pics\Sub there.
class ClearCache : public DialogPageDevice {
protected:
    void SetUp() override {
        DialogPageDevice::SetUp();
        // The chosen kinds outlive a dialog, and one test below leaves a third kind switched on.
        // They are set here and again in TearDown so that no test depends on which one ran before.
        ClearCacheFlags() = CLEAR_FOLDER_CACHE | CLEAR_IMAGE_CACHE;
        WCHAR cache[MAX_PATH] = {};
        ASSERT_NE(GetImageCacheFolder(cache), nullptr);
        // The helpers use std::ofstream and std::filesystem, which need the host's path instead of
        // the device path.
        ASSERT_TRUE(platform::DevicePathToLinux(cache, &imgCache));
        for (const char* f : {"Pics/Sub", "Windows", "Other", "My Documents/My Pictures/Trip"}) MakeFolder(f);
    }
    void TearDown() override {
        ClearCacheFlags() = CLEAR_FOLDER_CACHE | CLEAR_IMAGE_CACHE;
        DialogPageDevice::TearDown();
    }
    // Missing parent folders are made on the way, so a test may name a folder that SetUp did not
    // create, such as "Storage Card/DCIM". An existing file is overwritten.
    void Put(const std::string& relative, const std::string& content = "x") {
        fs::create_directories(fs::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::binary) << content;
    }
    // One file for each cache kind: ZAlbum.za_ goes with CLEAR_IMAGE_CACHE, Folder.pn_ with
    // CLEAR_FOLDER_CACHE. A count expected with both kinds is therefore twice the number of
    // folders cleaned.
    void PutCaches(const std::string& folder) {
        Put(folder + "/ZAlbum.za_");
        Put(folder + "/Folder.pn_");
    }
    void PutPageCaches() {
        std::ofstream(imgCache + "/Pictures.pn_") << "page";
        std::ofstream(imgCache + "/Albums.pn_") << "page";
        std::ofstream(imgCache + "/notes.txt") << "kept";
    }
    // notes.txt must survive, so a clean-up that empties the whole cache folder fails here as
    // well.
    bool PageCachesGone() const {
        return !fs::exists(imgCache + "/Pictures.pn_") && !fs::exists(imgCache + "/Albums.pn_") &&
               fs::exists(imgCache + "/notes.txt");
    }
    // A JPEG whose EXIF comment holds these notes (and a position).
    void JpegWithNotes(const WCHAR* path, const WCHAR* title, bool position) {
        // A null title writes the position alone. A failing ASSERT leaves only this helper; the
        // calling test goes on.
        MakeJpeg(path, 16, 16, 0x808080);
        ImageMetadata* metadata = ReadImageMetadata(path);
        ASSERT_NE(metadata, nullptr);
        ImageNotes notes;
        if (title) notes.SetString(title, ImageNotes::kTitle);
        const double where[2] = {47.5, 8.25};
        if (position) notes.SetPosition(where);
        ASSERT_TRUE(notes.WriteToExif(metadata));
        ASSERT_TRUE(WriteImageMetadata(metadata, path));
        metadata->Release();
    }
    // The result belongs to the fixture and lasts until the next call, which replaces it. A
    // picture whose metadata cannot be read gives empty notes, not null.
    ImageNotes* ExifNotes(const WCHAR* path) {
        notes.reset(new ImageNotes);
        ImageMetadata* metadata = ReadImageMetadata(path);
        if (metadata) {
            notes->ReadFromExif(metadata);
            metadata->Release();
        }
        return notes.get();
    }

    std::string imgCache;
    std::unique_ptr<ImageNotes> notes;
};

}  // namespace

TEST_F(ClearCache, TheTwoCacheKindsGoFromEveryFolderOfTheTreeAndAreCounted) {
    PutCaches("Pics");
    PutCaches("Pics/Sub");
    PutPageCaches();
    Put("Pics/IMG_1.jpg");
    Put("Pics/IMG_1.znt", "notes");
    Put("Pics/IMG_1.wav", "voice");
    // Two folders with two cache files each make 4. The two page caches are deleted too but do not
    // enter the count.
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", CLEAR_FOLDER_CACHE | CLEAR_IMAGE_CACHE, nullptr, nullptr), 4);
    for (const char* f : {"Pics/ZAlbum.za_", "Pics/Folder.pn_", "Pics/Sub/ZAlbum.za_", "Pics/Sub/Folder.pn_"})
        EXPECT_FALSE(Exists(f)) << f;
    EXPECT_TRUE(PageCachesGone());
    // The default choice keeps every note.
    EXPECT_EQ(Get("Pics/IMG_1.znt"), "notes");
    EXPECT_EQ(Get("Pics/IMG_1.wav"), "voice");
    // One kind at a time: only its files.
    PutCaches("Pics");
    // Only \Pics was filled again and only one kind is asked for, hence 1.
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", CLEAR_IMAGE_CACHE, nullptr, nullptr), 1);
    EXPECT_TRUE(Exists("Pics/Folder.pn_"));
    EXPECT_FALSE(Exists("Pics/ZAlbum.za_"));
}

TEST_F(ClearCache, NotesVoiceNotesAndExifCommentsGoOnlyWhenChosenAndAreNotCounted) {
    Put("Pics/IMG_1.jpg");
    Put("Pics/IMG_1.wav", "voice");
    Put("Pics/song.wav", "music");
    // The upper-case extension checks that notes files are found whatever the case of their names.
    Put("Pics/Sub/IMG_2.ZNT", "notes");
    Put("Pics/Sub/IMG_2.jpg");
    JpegWithNotes(u"\\Pics\\titled.jpg", u"Harbour", true);
    JpegWithNotes(u"\\Pics\\placed.jpg", nullptr, true);
    const std::string placed = Get("Pics/placed.jpg");
    // Removing the title rewrites this picture, yet its file time must come out as it was.
    const auto titledTime = fs::last_write_time(root + "/Pics/titled.jpg");
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", CLEAR_VOICE_NOTES, nullptr, nullptr), 0);
    EXPECT_FALSE(Exists("Pics/IMG_1.wav"));
    EXPECT_EQ(Get("Pics/song.wav"), "music");   // no picture of that name
    EXPECT_TRUE(Exists("Pics/Sub/IMG_2.ZNT"));
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", CLEAR_NOTES_FILES, nullptr, nullptr), 0);
    EXPECT_FALSE(Exists("Pics/Sub/IMG_2.ZNT"));
    // The notes kinds are separate: deleting the notes files must leave the title inside the
    // picture alone.
    EXPECT_EQ(std::u16string(ExifNotes(u"\\Pics\\titled.jpg")->GetTitle()), u"Harbour");
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", CLEAR_EXIF_NOTES, nullptr, nullptr), 0);
    EXPECT_EQ(ExifNotes(u"\\Pics\\titled.jpg")->GetTitle(), nullptr);
    EXPECT_EQ(fs::last_write_time(root + "/Pics/titled.jpg"), titledTime);
    EXPECT_EQ(Get("Pics/placed.jpg"), placed);   // a position only: not rewritten
    EXPECT_FALSE(Exists("Pics/titled.jpg.$$$"));
    EXPECT_EQ(g_ownChangePending, 0);
}

TEST_F(ClearCache, TheCallbackSeesEachFolderFirstAndStopsTheWalk) {
    PutCaches("Pics");
    PutCaches("Pics/Sub");
    PutPageCaches();
    Visits all;
    // The value 3 covers both cache kinds: two files in each of two folders.
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", 3, &Visit, &all), 4);
    // Folders arrive with a trailing backslash, the parent before its subfolder.
    EXPECT_EQ(all.folders, (std::vector<std::u16string>{u"\\Pics\\", u"\\Pics\\Sub\\"}));
    // Stopped at the first folder: -1, and only the page caches went.
    PutCaches("Pics");
    PutCaches("Pics/Sub");
    PutPageCaches();
    Visits first{{}, 0};
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", 3, &Visit, &first), -1);
    EXPECT_TRUE(Exists("Pics/ZAlbum.za_"));
    EXPECT_TRUE(Exists("Pics/Sub/Folder.pn_"));
    EXPECT_TRUE(PageCachesGone());
    // Stopped below: the stop passes up, what went before stays gone.
    Visits second{{}, 1};
    // Nothing is put back first, because the earlier stop left both folders' caches in place.
    // \Pics is visit 0 and is cleaned; \Pics\Sub is visit 1 and stops the walk before its own
    // files go. The answer is -1, not the number already deleted.
    EXPECT_EQ(ClearCacheFiles(u"\\Pics", 3, &Visit, &second), -1);
    EXPECT_FALSE(Exists("Pics/ZAlbum.za_"));
    EXPECT_TRUE(Exists("Pics/Sub/ZAlbum.za_"));
}

TEST_F(ClearCache, TheWholeDeviceIsTheUsersPicturesAndCardsNeverTheSystem) {
    platform::SetStorageCards({u"Storage Card"});
    for (const char* f : {"My Documents/My Pictures/Trip", "Storage Card/DCIM", "Windows", "Other", "Program Files/Any"})
        PutCaches(f);
    Visits visits;
    // A null folder means the whole device. Five folders hold two caches each, but only Trip and
    // DCIM lie in places the walk enters: 2 x 2 = 4.
    EXPECT_EQ(ClearCacheFiles(nullptr, 3, &Visit, &visits), 4);
    EXPECT_FALSE(Exists("My Documents/My Pictures/Trip/ZAlbum.za_"));
    EXPECT_FALSE(Exists("Storage Card/DCIM/Folder.pn_"));
    for (const char* f : {"Windows/ZAlbum.za_", "Other/ZAlbum.za_", "Program Files/Any/Folder.pn_"})
        EXPECT_TRUE(Exists(f)) << f;
    // rfind with position 0 tests for a prefix: each reported folder must lie below one of these
    // two.
    for (const std::u16string& folder : visits.folders)
        EXPECT_TRUE(folder.rfind(u"\\My Documents\\", 0) == 0 || folder.rfind(u"\\Storage Card\\", 0) == 0)
            << platform::ToUtf8(folder);
    // A walk from the root itself still passes the system's folders by.
    EXPECT_EQ(ClearCacheFiles(u"\\", 2, nullptr, nullptr), 1);   // "Other"
    EXPECT_TRUE(Exists("Windows/ZAlbum.za_"));
}

TEST_F(ClearCache, LinksAreNotFollowedAndPathsBeyondTheBufferAreSkipped) {
    PutCaches("Other");
    fs::create_symlink(root + "/Other", root + "/Pics/link");
    // A chain of folders deeper than the 260-character buffer.
    std::string deep = "Pics";
    // Each level adds a separator and 50 letters, so the device path grows from 5 characters to 5
    // + 6 x 51 = 311. The fifth level already has 260 before any file name.
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(50, static_cast<char>('a' + i));
        PutCaches(deep);
    }
    const int result = ClearCacheFiles(u"\\Pics", 3, nullptr, nullptr);
    EXPECT_TRUE(Exists("Other/ZAlbum.za_"));
    EXPECT_TRUE(Exists(deep + "/ZAlbum.za_"));   // its path does not fit
    EXPECT_FALSE(Exists("Pics/" + std::string(50, 'a') + "/ZAlbum.za_"));
    // The first level's two files must go and the deepest must stay, out of 6 x 2 = 12. The range
    // leaves open at which level the paths stop fitting.
    EXPECT_GE(result, 2);
    EXPECT_LT(result, 12);
}

TEST_F(ClearCache, TheDialogRemembersTheKindsAndNamesWhatItCleans) {
    ShowFolder(u"\\Pics");
    // The second pass opens a new dialog, which must show the kind ticked in the first although
    // that one was closed with Cancel. Its null folder is shown as "My Device".
    for (int pass = 0; pass < 2; ++pass) {
        ClearCacheDlg dialog(browser, pass == 0 ? u"\\Pics" : nullptr);
        dialog.Open(host, ClearCacheDlg::BindingTable(), 1);
        ListPage* page = dialog.GetCurrentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->GetItemCount(), 5);
        std::vector<bool> checked;
        for (int i = 0; i < 5; ++i) checked.push_back((page->GetItem(i)->flags & ITEM_CHECKED) != 0);
        if (pass == 0) {
            EXPECT_EQ(checked, (std::vector<bool>{true, true, false, false, false}));
            EXPECT_EQ(std::u16string(dialog.GetPathLabel()->GetText()), u"\\Pics");
            // The user adds the notes files.
            ListNotification tap{};
            tap.code = LIST_ACTIVATE;
            tap.item = 2;
            dialog.OnNotify(6, reinterpret_cast<LPARAM>(&tap), LISTDIALOG_LIST_ID);
            // The two default kinds make 3 and the added one brings 4. The tap stores the choice
            // at once, before any button is pressed.
            EXPECT_EQ(ClearCacheFlags(), 7u);
        } else {
            EXPECT_EQ(checked, (std::vector<bool>{true, true, true, false, false}));
            EXPECT_EQ(std::u16string(dialog.GetPathLabel()->GetText()), u"My Device");
        }
        EXPECT_EQ(std::u16string(dialog.GetTitleLabel()->GetText()), u"Delete Cache Files");
        EXPECT_FALSE(dialog.FindById(CLEARCACHE_ABORT)->GetStyle() & ELEMENT_VISIBLE);
        EXPECT_FALSE(dialog.FindById(CLEARCACHE_PROGRESS)->GetStyle() & ELEMENT_VISIBLE);
        dialog.OnCommand(IDCANCEL, 0);
    }
}

TEST_F(ClearCache, OkCleansWithProgressKeepsNotesAndReloadsTheThumbnails) {
    MakeJpeg(u"\\Pics\\red.jpg", 32, 24, 0xE02020);
    MakeJpeg(u"\\Pics\\blue.jpg", 24, 32, 0x2020E0);
    Put("Pics/red.wav", "voice");
    ShowFolder(u"\\Pics");
    ImageItem* red = Items()->GetItem(Row(u"red.jpg"));
    ASSERT_NE(red, nullptr);
    red->GetNotes()->SetString(u"Kept", ImageNotes::kTitle);
    ASSERT_TRUE(red->SaveNotes(red->GetNotes()));
    PutCaches("Pics");
    PutCaches("Pics/Sub");
    // SaveNotes need not have made a .znt file here; an empty name skips the file check below, and
    // the title is checked either way.
    const std::string notesFile = Exists("Pics/red.znt") ? "Pics/red.znt" : "";
    // Cancel changes nothing.
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    // The dialog takes the button command from the message queue, so the command has to be posted
    // before this call, which returns only when the dialog ends.
    EXPECT_FALSE(RunClearCacheDlg(browser, u"\\Pics"));
    EXPECT_TRUE(Exists("Pics/ZAlbum.za_"));
    // OK cleans: the caches go, the notes and the voice note stay, the thumbnails come back.
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(RunClearCacheDlg(browser, u"\\Pics"));
    EXPECT_FALSE(Exists("Pics/ZAlbum.za_"));
    EXPECT_FALSE(Exists("Pics/Sub/Folder.pn_"));
    EXPECT_EQ(Get("Pics/red.wav"), "voice");
    if (!notesFile.empty()) {
        EXPECT_TRUE(Exists(notesFile));
    }
    // This item was fetched before the dialog ran, so the reload has to keep the item itself along
    // with its notes.
    EXPECT_EQ(std::u16string(red->GetNotes()->GetTitle()), u"Kept");
    EXPECT_TRUE(AllThumbnailsLoaded());
    // Abort during the walk: the dialog still ends with OK and the thumbnails reload.
    PutCaches("Pics");
    PutCaches("Pics/Sub");
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    // Queued behind OK, Abort is met only once the cleaning has begun, which works because the
    // walk takes messages as it goes. Posted first, it would arrive with no walk to stop.
    PostMessageW(window, WM_COMMAND, CLEARCACHE_ABORT, 0);
    EXPECT_TRUE(RunClearCacheDlg(browser, u"\\Pics"));
    EXPECT_TRUE(Exists("Pics/ZAlbum.za_"));   // stopped at the first folder
    EXPECT_TRUE(AllThumbnailsLoaded());
}
