// Item properties by number and the reset masks that put items back to
// their first state.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "imaging/ColorSettings.h"
#include "imaging/ImagingStatus.h"
#include "imaging/ImageSurface.h"
#include "library/testing/BrowserServicesDouble.h"
#include "base/Allocator.h"
#include "base/FileUtils.h"
#include "base/ResourceStrings.h"
#include "base/SizeAndDate.h"
#include "library/AlbumItem.h"
#include "library/FolderItem.h"
#include "library/FolderPreview.h"
#include "library/ImageNotes.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"
#include "platform/registry.h"

namespace {

// Fills just the name and one attribute; size and times stay zero. An item made from this data
// therefore starts without real file facts, and a test that needs them sets them or creates the
// file.
WIN32_FIND_DATAW FindData(const char16_t* name, bool directory)
{
    WIN32_FIND_DATAW data{};
    std::u16string n(name);
    // Stopping at MAX_PATH - 1 leaves the last element at the zero set by the braces above, so
    // even a name that is too long stays terminated.
    for (size_t i = 0; i < n.size() && i < MAX_PATH - 1; ++i) data.cFileName[i] = n[i];
    data.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return data;
}

// Holds one folder and one picture inside it. The picture is an item only: no beach.day.jpg exists
// on the device until a test puts one there, so a test that reads a header or rewrites bytes must
// create the file first.
class ItemProperties : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        Put("Photos/.keep", "");
        WIN32_FIND_DATAW folderData = FindData(u"\\Photos", true);
        // The folder comes first because the picture needs it as its parent. The folder is given a
        // full path and the picture a bare name, so the picture's own path is put together through
        // the parent, as in \Photos\beach.day.wav for its voice note.
        m_folder = static_cast<FolderItem*>(CreateItemForFile(u"\\Photos", &folderData, nullptr, &m_items));
        m_items.AddFolder(m_folder);
        // The two dots matter: titles and side files may lose just the last extension, giving
        // beach.day and beach.day.znt, not beach.
        WIN32_FIND_DATAW data = FindData(u"beach.day.jpg", false);
        m_picture = CreateItemForFile(u"beach.day.jpg", &data, m_folder, &m_items);
        m_items.AddItem(m_picture);
    }
    void TearDown() override
    {
        // Emptied while the base fixture still stands, the reverse of the order in SetUp. Tests
        // that lend a stack object to an item take the pointer back before this point.
        m_items.Clear();
        LibraryDeviceTest::TearDown();
    }
    ItemCollection m_items;
    FolderItem* m_folder = nullptr;
    ImageItem* m_picture = nullptr;
};

TEST_F(ItemProperties, StateSetKeepsFailuresUntilTheStateReset)
{
    struct Case {
        DWORD before;
        DWORD value;
        DWORD after;
        bool completeAfter;
    };
    // In the second row the state stays 0 and the complete flag is cleared, so an aborted picture
    // does not count as failed. In the third row the failure code itself is stored.
    const Case cases[] = {
        {IMG_E_CANNOTCREATE, 0, IMG_E_CANNOTCREATE, true},   // 0 changes nothing
        {0, IMG_E_ABORTED, 0, false},                         // aborted: only the complete flag goes
        {0, IMG_E_CANNOTCREATE, IMG_E_CANNOTCREATE, false},   // a failure is kept
    };
    for (const Case& c : cases) {
        // Written straight to the field, because the setter ignores 0 and so could not lift the
        // failure that an earlier row leaves behind.
        m_picture->m_state = c.before;
        m_picture->m_flags |= ImageItem::kFlagImageComplete;
        EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyState, c.value, 0));
        // Starts at 1 so that a getter that answers TRUE without writing fails the row that
        // expects 0.
        DWORD state = 1;
        EXPECT_TRUE(m_picture->GetProperty(ImageItem::kPropertyState, &state, 0));
        EXPECT_EQ(state, c.after) << c.value;
        EXPECT_EQ((m_picture->m_flags & ImageItem::kFlagImageComplete) != 0, c.completeAfter) << c.value;
    }
    // The last row left a failure in place. Setting the property to 0 would keep it, as the first
    // row shows, so the reset mask is the way to let the picture be tried again.
    m_picture->ResetState(ImageItem::kResetState);
    EXPECT_EQ(m_picture->m_state, 0u);
}

TEST_F(ItemProperties, NeedsDecodeTitleFrameCountAndUnknownIds)
{
    // 7 is neither of the two answers, so a call that leaves the variable alone is noticed.
    DWORD needs = 7;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyNeedsDecode, &needs, 0));
    EXPECT_EQ(needs, 1u);   // no pixels yet
    m_picture->m_state = IMG_E_CANNOTCREATE;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyNeedsDecode, &needs, 0));
    EXPECT_EQ(needs, 0u);   // a failed picture is not decoded again
    // A folder knows this property too and answers 0, as it has no pixels of its own to decode.
    needs = 7;
    ASSERT_TRUE(m_folder->GetProperty(ImageItem::kPropertyNeedsDecode, &needs, 0));
    EXPECT_EQ(needs, 0u);

    WCHAR title[MAX_PATH] = {};
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyTitle, title, 0));
    // Just the last extension is cut from a picture's title, while a folder's title is the last
    // part of its path.
    EXPECT_EQ(std::u16string(title), u"beach.day");
    ASSERT_TRUE(m_folder->GetProperty(ImageItem::kPropertyTitle, title, 0));
    EXPECT_EQ(std::u16string(title), u"Photos");

    EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyFrameCount, 4, 0));
    DWORD frames = 0;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyFrameCount, &frames, 0));
    EXPECT_EQ(frames, 4u);

    // For an unknown number the picture answers TRUE and the folder FALSE, and neither writes to
    // the buffer. A TRUE from a picture is thus no proof that the buffer was filled, so callers
    // should preset it.
    DWORD untouched = 0xABCD;
    EXPECT_TRUE(m_picture->GetProperty(77, &untouched, 0));
    EXPECT_FALSE(m_folder->GetProperty(77, &untouched, 0));
    EXPECT_EQ(untouched, 0xABCDu);
}

TEST_F(ItemProperties, ColoursAreStoredPackedAndAnEqualSetAnswersZero)
{
    ColorSettings warm;
    warm.gammaRed = 40;
    warm.contrast = -12;
    warm.invert = 1;
    // The address of the settings travels as the integer value. FALSE from the second call means
    // that nothing changed, not that the call failed.
    EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyColors, reinterpret_cast<UINT_PTR>(&warm), 0));
    EXPECT_FALSE(m_picture->SetProperty(ImageItem::kPropertyColors, reinterpret_cast<UINT_PTR>(&warm), 0));
    ColorSettings read;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyColors, &read, 0));
    EXPECT_EQ(read.gammaRed, 40);
    EXPECT_EQ(read.contrast, -12);
    // Tested against zero and not against 1, so the check does not depend on how the packed form
    // holds the flag.
    EXPECT_NE(DWORD{read.invert}, 0u);

    // After the reset the property can still be read and gives neutral values. This differs from
    // the drawing, whose getter answers FALSE once it is reset.
    m_picture->ResetState(ImageItem::kResetColors);
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyColors, &read, 0));
    EXPECT_EQ(read.gammaRed, 0);
    EXPECT_EQ(read.contrast, 0);
    EXPECT_EQ(DWORD{read.invert}, 0u);
}

TEST_F(ItemProperties, DimensionsAreReadFromTheHeaderWhenUnknown)
{
    // The find data carried no dimensions, so the first query has to open this file and finds 40
    // by 30 in it.
    MakeJpeg(u"\\Photos\\beach.day.jpg", 40, 30);
    LONG size[2] = {};
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyDimensions, size, 0));
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 30);
    m_picture->ResetState(ImageItem::kResetDimensions);
    EXPECT_EQ(m_picture->m_record.facts.width, 0);
    EXPECT_EQ(m_picture->m_record.facts.bitsPerPixel, 0);
    // With the record cleared and the file gone there is no source left, so the query must fail.
    // If the reset had kept the old 40 by 30, the call could still succeed here.
    std::filesystem::remove(L("Photos/beach.day.jpg"));
    EXPECT_FALSE(m_picture->GetProperty(ImageItem::kPropertyDimensions, size, 0));
}

TEST_F(ItemProperties, ResetMasksTouchOnlyTheirFields)
{
    struct Case {
        DWORD mask;
        float zoom;
        LONG viewX;
        SHORT rotation;
    };
    // The zoom row also expects the view position to go to 65535, while the view row leaves the
    // zoom at 3. The dependence runs one way only. -100, 65535 and kRotationAutomatic are the
    // values that mean nothing has been chosen, and mask 0 leaves all the fields as they were.
    const Case cases[] = {
        {ImageItem::kResetZoom, -100.0f, 65535, 2},
        {ImageItem::kResetViewPosition, 3.0f, 65535, 2},
        {ImageItem::kResetRotation, 3.0f, 10, kRotationAutomatic},
        {0, 3.0f, 10, 2},
    };
    for (const Case& c : cases) {
        // Set again in each round, because the reset of the round before has overwritten some of
        // these values.
        m_picture->m_zoom = 3.0f;
        m_picture->m_viewX = 10;
        m_picture->m_viewY = 10;
        m_picture->m_record.facts.rotation = 2;
        m_picture->ResetState(c.mask);
        EXPECT_EQ(m_picture->m_zoom, c.zoom) << c.mask;
        EXPECT_EQ(m_picture->m_viewX, c.viewX) << c.mask;
        // One expected value serves both axes, since the view position is reset as a pair.
        EXPECT_EQ(m_picture->m_viewY, c.viewX) << c.mask;
        EXPECT_EQ(m_picture->m_record.facts.rotation, c.rotation) << c.mask;
    }

    // The state reset covers more than the state: the thumbnail's load time, width and stored size
    // go with it, so no facts of an old thumbnail outlive the failure.
    m_picture->m_state = IMG_E_CANNOTCREATE;
    m_picture->m_thumbnailLoadTime = 55;
    m_picture->m_record.facts.thumbnailWidth = 90;
    m_picture->m_cacheLink = 0x1000;
    m_picture->m_record.thumbnailSize = 900;
    m_picture->ResetState(ImageItem::kResetState);
    EXPECT_EQ(m_picture->m_state, 0u);
    EXPECT_EQ(m_picture->m_thumbnailLoadTime, 0u);
    EXPECT_EQ(m_picture->m_record.facts.thumbnailWidth, 0);
    EXPECT_EQ(m_picture->m_record.thumbnailSize, 0u);
    // The link set above was made up and has no cache entry behind it, so it is taken out before
    // the item is torn down.
    m_picture->m_cacheLink = ImageItem::kCacheNone;
}

TEST_F(ItemProperties, InvalidateWithoutTheNotesBitKeepsTheSideFiles)
{
    Put("Photos/beach.day.jpg", "x");
    Put("Photos/beach.day.znt", "notes");
    Put("Photos/beach.day.wav", "voice");
    // This is the name that cutting at the first dot would give. It belongs to another picture and
    // has to survive the notes reset below.
    Put("Photos/beach.znt", "another picture's notes");
    m_picture->m_record.facts.width = 640;
    // The complement asks for each reset except the notes. That bit has to be left out on purpose
    // when a picture is merely refreshed, because the notes reset deletes files from the device
    // and not just data in memory.
    m_picture->Invalidate(~ImageItem::kResetNotes);
    EXPECT_EQ(m_picture->m_record.facts.width, 0);
    EXPECT_TRUE(Exists("Photos/beach.day.znt"));
    EXPECT_TRUE(Exists("Photos/beach.day.wav"));
    EXPECT_NE(m_picture->m_cacheLink, ImageItem::kCacheNotLooked);   // the parent was asked again

    // One mask removes both the written and the spoken note, and leaves the picture file itself
    // alone.
    m_picture->ResetState(ImageItem::kResetNotes);
    EXPECT_FALSE(Exists("Photos/beach.day.znt"));
    EXPECT_FALSE(Exists("Photos/beach.day.wav"));
    EXPECT_TRUE(Exists("Photos/beach.znt"));
    EXPECT_TRUE(Exists("Photos/beach.day.jpg"));
    m_picture->ResetState(ImageItem::kResetNotes);   // nothing left to delete
}

}  // namespace

namespace {

// Notes stored through the item: the EXIF comment of a JPEG when the browser
// keeps them there, else the ".znt" side file.
class ItemNotesStorage : public ItemProperties {
protected:
    void SetUp() override
    {
        // The base set-up must run first, since it makes the Photos directory that the JPEG is
        // written to.
        ItemProperties::SetUp();
        MakeJpeg(u"\\Photos\\beach.day.jpg", 32, 24);
        // The bytes as first written, kept so that a test can prove that the picture file was not
        // touched.
        m_original = Get("Photos/beach.day.jpg");
    }
    // The caller owns the result. It is either handed to m_picture->m_notes, where the item keeps
    // it, or given back with ImageNotes::Destroy. A null title leaves the notes without one.
    ImageNotes* Notes(const WCHAR* title, const WCHAR* text)
    {
        ImageNotes* notes = ImageNotes::Create();
        notes->SetString(title, ImageNotes::kTitle);
        notes->SetString(text, ImageNotes::kText);
        return notes;
    }
    // Unload comes first so that the answer is read from storage and not from notes still held in
    // memory. Without metadata the side file is the one source. Notes that are missing and notes
    // without text both come back as an empty string.
    std::u16string ReadBack(bool fromExif)
    {
        m_picture->Unload();
        ImageMetadata* metadata = fromExif ? ReadImageMetadata(u"\\Photos\\beach.day.jpg") : nullptr;
        BOOL found = m_picture->LoadNotes(metadata);
        if (metadata) metadata->Release();
        if (!found || !m_picture->m_notes->GetText()) return u"";
        return m_picture->m_notes->GetText();
    }
    // Bit 0x800000 of its settings.Flags picks the store for SaveNotes: set, the notes go into the
    // JPEG; clear, they go into the side file.
    BrowserServicesDouble m_browser;
    std::string m_original;
};

TEST_F(ItemNotesStorage, SideFileWhenExifIsOffAndNothingToDoWhenClean)
{
    m_browser.settings.Flags &= ~0x800000u;
    m_picture->m_notes = Notes(u"Beach", u"low tide");
    // A null argument stores the notes the item already holds; a pointer would first be copied
    // into them.
    ASSERT_TRUE(m_picture->SaveNotes(nullptr));
    EXPECT_TRUE(Exists("Photos/beach.day.znt"));
    EXPECT_EQ(Get("Photos/beach.day.jpg"), m_original);
    EXPECT_EQ(ReadBack(false), u"low tide");
    EXPECT_EQ(std::u16string(m_picture->m_notes->GetTitle()), u"Beach");

    // Clean notes are not written again.
    std::filesystem::remove(L("Photos/beach.day.znt"));
    // ReadBack has just loaded these notes and nothing has changed them since. TRUE therefore
    // means that there was nothing to store, which is why the removed file does not come back.
    EXPECT_TRUE(m_picture->SaveNotes(nullptr));
    EXPECT_FALSE(Exists("Photos/beach.day.znt"));
}

TEST_F(ItemNotesStorage, ExifRewriteKeepsTimeClearsReadOnlyAndDropsTheSideFile)
{
    m_browser.settings.Flags |= 0x800000u;
    // Loading prefers a side file to the comment, so an old one left behind would hide the text
    // about to be written into the JPEG.
    Put("Photos/beach.day.znt", "stale");
    FILETIME old{};
    // Opened with share mode 0, so the handle must be closed again before the save can open the
    // same file.
    HANDLE file = CreateFileW(u"\\Photos\\beach.day.jpg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    GetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
    // A read-only picture does not stop the rewrite. After a successful one the attribute stays
    // off, while the failure test below expects it to be put back.
    ASSERT_TRUE(SetFileAttributesW(u"\\Photos\\beach.day.jpg", FILE_ATTRIBUTE_READONLY));

    m_picture->m_notes = Notes(u"Beach", u"in the comment");
    ImageNotes* other = Notes(u"Beach", u"given text");
    ASSERT_TRUE(m_picture->SaveNotes(other));   // copied into the item's own notes
    // The save copied the text, so these notes still belong to the test. The first text, "in the
    // comment", is replaced by the given one, as the read at the end shows.
    ImageNotes::Destroy(other);
    EXPECT_FALSE(Exists("Photos/beach.day.znt"));
    // The new picture is first written under this name and then takes the place of the old one, so
    // after a success no such file may remain.
    EXPECT_FALSE(Exists("Photos/beach.day.jpg.$$$"));
    // The mark for the program's own file changes must be back at 0 once the save returns.
    EXPECT_EQ(g_ownChangePending, 0);
    DWORD attributes = GetFileAttributesW(u"\\Photos\\beach.day.jpg");
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    FILETIME now{};
    file = CreateFileW(u"\\Photos\\beach.day.jpg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    GetFileTime(file, nullptr, nullptr, &now);
    CloseHandle(file);
    // Storing a note must not make the picture look newer, so its last write time is the one read
    // before the save.
    EXPECT_EQ(CompareFileTime(&old, &now), 0);
    EXPECT_EQ(ReadBack(true), u"given text");
}

TEST_F(ItemNotesStorage, AFailedRewriteLeavesThePictureAndFallsBackToTheSideFile)
{
    m_browser.settings.Flags |= 0x800000u;
    struct Case {
        DWORD operations;
        const WCHAR* path;
    };
    // The second row blocks both moving and copying, which closes both ways for the finished copy
    // to take the picture's name.
    const Case cases[] = {
        {platform::kFileWrite, u"\\Photos\\beach.day.jpg.$$$"},   // the copy cannot be written
        {platform::kFileMove | platform::kFileCopy, u"\\Photos\\beach.day.jpg.$$$"},   // nor take the name
    };
    for (const Case& c : cases) {
        // Removed in each round, or the side file of the first row would satisfy the check for the
        // second.
        std::filesystem::remove(L("Photos/beach.day.znt"));
        ASSERT_TRUE(SetFileAttributesW(u"\\Photos\\beach.day.jpg", FILE_ATTRIBUTE_READONLY));
        // The fault is tied to the path of the temporary copy, so writing the side file still
        // works while the rewrite fails.
        platform::InjectFileFault(c.operations, c.path, ERROR_DISK_FULL);
        // ReadBack at the end of the round before left loaded notes in the item; they are freed
        // before the pointer is overwritten.
        ImageNotes::Destroy(m_picture->m_notes);
        m_picture->m_notes = Notes(u"Beach", u"kept anyway");
        // Still TRUE, because the side file has taken the notes. The caller is not told that the
        // picture itself could not be rewritten.
        EXPECT_TRUE(m_picture->SaveNotes(nullptr)) << c.operations;
        // Lifted before the checks, which read the same files.
        platform::ClearFileFaults();
        EXPECT_TRUE(Get("Photos/beach.day.jpg") == m_original) << c.operations;
        EXPECT_FALSE(Exists("Photos/beach.day.jpg.$$$")) << c.operations;
        EXPECT_NE(GetFileAttributesW(u"\\Photos\\beach.day.jpg") & FILE_ATTRIBUTE_READONLY, 0u) << c.operations;
        EXPECT_TRUE(Exists("Photos/beach.day.znt")) << c.operations;
        EXPECT_EQ(ReadBack(false), u"kept anyway") << c.operations;
    }
}

}  // namespace

namespace {

// The info lines under a thumbnail, for each kind of item.
TEST_F(ItemProperties, InfoTextsOfPicturesFoldersLocationsAndAlbums)
{
    // The expected words, such as Images and Folders, come from the loaded language.
    // ResetLanguageForTests at the end undoes this for the tests that follow.
    LoadLanguageModule(GetModuleHandleW(nullptr), u"Test", LANGUAGE_MODULE_NONE);
    m_picture->m_record.facts.width = 4000;
    m_picture->m_record.facts.height = 3000;
    // 1536 / 1024 = 1.5, shown as 1.50k in the picture's line; an album's 2048 bytes are shown as
    // 2k.
    m_picture->m_record.facts.fileSize = 1536;
    m_picture->m_record.facts.fileTime = FILETIME{0x2A3B4C00u, 0x01D9C000u};
    WCHAR date[32] = {};
    // The expected date is made by the formatter itself, so the test does not depend on a date
    // format. The check for an empty string keeps the comparison from passing on nothing.
    FormatFileDate(&m_picture->m_record.facts.fileTime, date, TRUE);
    ASSERT_NE(date[0], 0);
    WCHAR text[MAX_PATH];
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyInfoText, text, 0));
    EXPECT_EQ(std::u16string(text), u"4000x3000 |  " + std::u16string(date) + u"  |  1.50k");
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyShortInfo, text, 0));
    EXPECT_EQ(std::u16string(text), u"4000x3000");

    FolderPreview preview;
    preview.folderCount = 2;
    preview.pictureCount = 5;
    // The preview lives on the stack and is only lent to the folder, so the pointer has to be null
    // again before the test ends.
    m_folder->m_preview = &preview;
    ASSERT_TRUE(m_folder->GetProperty(ImageItem::kPropertyInfoText, text, 0));
    EXPECT_EQ(std::u16string(text), u"5 Images | 2 Folders");
    ASSERT_TRUE(m_folder->GetProperty(ImageItem::kPropertyShortInfo, text, 0));
    EXPECT_EQ(std::u16string(text), u"5 Img 2 Fld");
    m_folder->m_preview = nullptr;
    // Without a preview the counts are unknown. The call still succeeds and clears the text, so
    // the line of the earlier query does not stay in the buffer.
    ASSERT_TRUE(m_folder->GetProperty(ImageItem::kPropertyInfoText, text, 0));
    EXPECT_EQ(std::u16string(text), u"");

    // The start locations: titles and lines.
    ItemCollection locations;
    locations.AddLocationItems();
    ASSERT_EQ(locations.GetCount(), 5);
    // The order is that of AddLocationItems, since the rows are matched by index. A count of 1
    // takes the singular, 0 gives an empty line, My Albums counts albums, and Browse Device shows
    // a fixed hint.
    const struct {
        const char16_t* title;
        int pictures;
        const char16_t* info;
    } cases[] = {
        {u"My Documents", 3, u"3 Images"},
        {u"Camera Roll", 1, u"1 Image"},
        {u"Favorites", 0, u""},
        {u"My Albums", 4, u"4 Albums"},
        {u"Browse Device", 0, u"Tap to browse folders"},
    };
    FolderPreview records[5];
    for (int i = 0; i < 5; ++i) {
        auto* location = static_cast<FolderItem*>(locations.GetItem(i));
        records[i].pictureCount = cases[i].pictures;
        location->m_preview = &records[i];
        ASSERT_TRUE(location->GetProperty(ImageItem::kPropertyTitle, text, 0)) << i;
        EXPECT_EQ(std::u16string(text), cases[i].title);
        ASSERT_TRUE(location->GetProperty(ImageItem::kPropertyInfoText, text, 0)) << i;
        EXPECT_EQ(std::u16string(text), cases[i].info);
        // The records are declared after the collection and so are destroyed before it; a pointer
        // left here would dangle while the locations are still alive.
        location->m_preview = nullptr;
    }

    // An album: its picture count with a preview, date and size either way.
    Put("Photos/trip.zab", std::string(2048, 'z'));
    WIN32_FIND_DATAW data{};
    // Real find data is needed here, because the album's line shows the date and size of the file,
    // which the FindData helper leaves at zero.
    ASSERT_TRUE(GetFileFindData(u"\\Photos\\trip.zab", &data));
    auto* album = static_cast<AlbumItem*>(CreateItemForFile(u"trip.zab", &data, m_folder, &m_items));
    ASSERT_NE(album, nullptr);
    WCHAR albumDate[32] = {};
    FormatFileDate(&album->m_record.facts.fileTime, albumDate, TRUE);
    album->m_preview = nullptr;
    ASSERT_TRUE(album->GetProperty(ImageItem::kPropertyInfoText, text, 0));
    EXPECT_EQ(std::u16string(text), std::u16string(albumDate) + u", 2k");
    // Without a count the short form falls back to the date and size. With a preview it shows the
    // count alone, while the long form puts the count in front of both.
    ASSERT_TRUE(album->GetProperty(ImageItem::kPropertyShortInfo, text, 0));
    EXPECT_EQ(std::u16string(text), std::u16string(albumDate) + u", 2k");
    FolderPreview albumPreview;
    albumPreview.pictureCount = 12;
    album->m_preview = &albumPreview;
    ASSERT_TRUE(album->GetProperty(ImageItem::kPropertyInfoText, text, 0));
    EXPECT_EQ(std::u16string(text), u"12 Images | " + std::u16string(albumDate) + u", 2k");
    ASSERT_TRUE(album->GetProperty(ImageItem::kPropertyShortInfo, text, 0));
    EXPECT_EQ(std::u16string(text), u"12 Images");
    album->m_preview = nullptr;
    ResetLanguageForTests();
}

TEST_F(ItemProperties, DrawingBlockIsTakenOverReplacedAndResetByItsMask)
{
    ItemDrawing drawing{};
    EXPECT_FALSE(m_picture->GetProperty(ImageItem::kPropertyDrawing, &drawing, 0));
    EXPECT_FALSE(m_picture->SetDrawingBlock(nullptr, 0, TRUE));   // nothing to remove

    // Blocks come from the default allocator because the item takes over an accepted block and
    // frees it itself. They are four bytes without a terminator, so the length has to travel with
    // the pointer.
    auto block = [](const char* bytes) {
        BYTE* data = static_cast<BYTE*>(GetDefaultAllocator()->Alloc(4));
        std::memcpy(data, bytes, 4);
        return data;
    };
    // The offset must drop to 0 when a new block is set, as the data is then in memory and no
    // longer at its old place in the album.
    m_picture->m_record.drawingOffset = 777;   // where an album had it
    BYTE* first = block("abcd");
    ASSERT_TRUE(m_picture->SetProperty(ImageItem::kPropertyDrawing, reinterpret_cast<UINT_PTR>(first), 4));
    EXPECT_EQ(m_picture->m_pendingChanges & 0x100u, 0x100u);   // the album rewrite writes a new overlay
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyDrawing, &drawing, 0));
    EXPECT_EQ(drawing.offset, 0u);
    EXPECT_EQ(drawing.length, 4u);
    // The getter hands out the item's own block and not a copy, so the pointer is good only until
    // the drawing is replaced, reset or unloaded.
    EXPECT_EQ(drawing.data, first);

    BYTE* same = block("abcd");
    EXPECT_FALSE(m_picture->SetDrawingBlock(same, 4, TRUE));   // the same bytes: nothing changes
    // A refused block was not taken over, so the caller still has to free it. After a TRUE the
    // same call would free it twice.
    GetDefaultAllocator()->Free(same);
    BYTE* second = block("wxyz");
    EXPECT_TRUE(m_picture->SetDrawingBlock(second, 4, TRUE));   // the first block is given back
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyDrawing, &drawing, 0));
    EXPECT_EQ(drawing.data, second);

    // The reset gives the second block back as well, and drops the runtime data along with the
    // size.
    m_picture->ResetState(ImageItem::kResetDrawing);
    EXPECT_FALSE(m_picture->GetProperty(ImageItem::kPropertyDrawing, &drawing, 0));
    EXPECT_EQ(m_picture->m_record.drawingSize, 0u);
    EXPECT_EQ(m_picture->m_record.runtime, nullptr);

    // A block still held when the item is unloaded goes with it.
    ASSERT_TRUE(m_picture->SetDrawingBlock(block("1234"), 4, TRUE));
    m_picture->Unload();
    EXPECT_EQ(m_picture->m_record.runtime, nullptr);
}

// Property calls of a picture wait for its thumbnail lock and give up (0)
// when another thread keeps it; the holder's own nested calls go through.
TEST_F(ItemProperties, PropertyCallsOfAPictureHoldItsThumbnailLock)
{
    ImageSurface thumbnail;
    // Lent from the stack so that the picture has a thumbnail to lock; it is taken out again in
    // the last line.
    m_picture->m_thumbnail = &thumbnail;
    ItemSurfaceLock held;
    ASSERT_TRUE(held.Acquire(m_picture, 1));
    DWORD state = 9;
    EXPECT_TRUE(m_picture->GetProperty(ImageItem::kPropertyState, &state, 0));   // same thread
    // Joined at once, so the first thread holds the lock for the whole time that the second one
    // tries.
    std::thread([&] {
        DWORD other = 9;
        EXPECT_FALSE(m_picture->GetProperty(ImageItem::kPropertyState, &other, 0));
        // A call that gave up must leave the caller's buffer as it was.
        EXPECT_EQ(other, 9u);
        EXPECT_FALSE(m_picture->SetProperty(ImageItem::kPropertyState, IMG_E_CANNOTCREATE, 0));
        WCHAR path[MAX_PATH];
        EXPECT_FALSE(m_picture->GetProperty(ImageItem::kPropertyPath, path, 0));
        EXPECT_TRUE(m_folder->GetProperty(ImageItem::kPropertyPath, path, 0));   // folders take no lock
    }).join();
    EXPECT_EQ(m_picture->m_state, 0u);
    held.Release();
    // The same call from another thread works after the release, so the nested call made under the
    // lock left no extra hold on it. Owner 0 below confirms that the lock is free.
    std::thread([&] { EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyState, IMG_E_CANNOTCREATE, 0)); }).join();
    EXPECT_EQ(m_picture->m_state, IMG_E_CANNOTCREATE);
    EXPECT_EQ(m_picture->m_thumbnailLock.ownerThreadId, 0);
    m_picture->m_thumbnail = nullptr;
}

// Notes are made on first use: from the side file, else the JPEG's EXIF comment.
TEST_F(ItemNotesStorage, NotesComeOnFirstUseFromTheSideFileElseTheExifComment)
{
    // With the bit clear, a later set goes to the side file. The comment is still read, as the bit
    // decides where notes are written and not where they are looked for.
    m_browser.settings.Flags &= ~0x800000u;
    ImageNotes* inExif = Notes(u"T", u"from the comment");
    const double where[2] = {10.5, 20.25};
    inExif->SetPosition(where);
    ImageMetadata* metadata = ReadImageMetadata(u"\\Photos\\beach.day.jpg");
    ASSERT_NE(metadata, nullptr);
    ASSERT_TRUE(inExif->WriteToExif(metadata));
    // WriteToExif changes the metadata in memory only; this call brings it into the file.
    ASSERT_TRUE(WriteImageMetadata(metadata, u"\\Photos\\beach.day.jpg"));
    metadata->Release();
    ImageNotes::Destroy(inExif);

    ImageNotes* notes = nullptr;
    // The pointer belongs to the item. It must not be destroyed by the caller and is asked for
    // again after each Unload.
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyNotes, &notes, 0));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(std::u16string(notes->GetText()), u"from the comment");
    // Freshly loaded notes count as clean, so a save right after loading writes nothing.
    EXPECT_FALSE(notes->IsDirty());
    double position[2] = {};
    EXPECT_TRUE(m_picture->GetProperty(ImageItem::kPropertyPosition, position, 0));
    // Compared with a tolerance, since the stored form of a coordinate may round it.
    EXPECT_NEAR(position[0], 10.5, 1e-5);
    EXPECT_NEAR(position[1], 20.25, 1e-5);

    // A side file wins over the comment.
    ImageNotes* side = Notes(nullptr, u"from the side file");
    ASSERT_NE(side->SaveFile(u"\\Photos\\beach.day.znt"), 0u);
    ImageNotes::Destroy(side);
    m_picture->Unload();
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyNotes, &notes, 0));
    EXPECT_EQ(std::u16string(notes->GetText()), u"from the side file");
    // The side file has no position, and the one in the comment is not mixed in: the two sources
    // are alternatives, not layers.
    EXPECT_FALSE(m_picture->GetProperty(ImageItem::kPropertyPosition, position, 0));

    // Setting notes copies them in, stores them and marks the change for albums.
    ImageNotes* given = Notes(u"New", u"set through the property");
    EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyNotes, reinterpret_cast<UINT_PTR>(given), 0));
    ImageNotes::Destroy(given);
    EXPECT_EQ(m_picture->m_pendingChanges & 0x20u, 0x20u);
    EXPECT_EQ(ReadBack(false), u"set through the property");

    // Neither side file nor comment: empty notes.
    std::filesystem::remove(L("Photos/beach.day.znt"));
    // Replaces the picture with one that carries no comment. The Unload after it is needed, or the
    // notes in memory would answer.
    MakeJpeg(u"\\Photos\\beach.day.jpg", 8, 8);
    m_picture->Unload();
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyNotes, &notes, 0));
    EXPECT_TRUE(notes->IsEmpty());
}

TEST_F(ItemNotesStorage, UploadDescriptionHoldsTitleTextAndAMapLinkThatFits)
{
    m_picture->m_notes = Notes(u"Pier", u"at dusk");
    WCHAR text[200];
    // The return value is the first character of the text, so it also tells whether there is any
    // text at all.
    EXPECT_EQ(BuildUploadDescription(m_picture, text, 200, TRUE), u'P');
    EXPECT_EQ(std::u16string(text), u"Pier\r\nat dusk");   // no position: no link
    const double where[2] = {51.5, -0.125};
    m_picture->m_notes->SetPosition(where);
    BuildUploadDescription(m_picture, text, 200, TRUE);
    EXPECT_EQ(std::u16string(text), u"Pier\r\nat dusk\r\nhttp://www.zuvex.com/gps.asp?q=51.500000%20-0.125000");
    BuildUploadDescription(m_picture, text, 200, FALSE);
    EXPECT_EQ(std::u16string(text), u"Pier\r\nat dusk");
    // The text takes 13 characters, and the link line is longer than the room left in 30. Half a
    // link would be useless, so it is dropped whole and the text stays.
    BuildUploadDescription(m_picture, text, 30, TRUE);   // the link does not fit: left out whole
    EXPECT_EQ(std::u16string(text), u"Pier\r\nat dusk");

    // The map host is a setting.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ZUVEX\\Zuvex Marovel\\Browser", 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const WCHAR host[] = u"maps.example.org";
    // sizeof counts the terminating zero, which a REG_SZ value should include. The next build
    // already uses the new host.
    ASSERT_EQ(RegSetValueExW(key, u"MapHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host), ERROR_SUCCESS);
    RegCloseKey(key);
    // Without a title the description begins with the text itself and not with an empty line.
    m_picture->m_notes->SetString(nullptr, ImageNotes::kTitle);
    BuildUploadDescription(m_picture, text, 200, TRUE);
    EXPECT_EQ(std::u16string(text), u"at dusk\r\nhttp://maps.example.org/gps.asp?q=51.500000%20-0.125000");
    EXPECT_EQ(BuildUploadDescription(nullptr, text, 200, TRUE), 0);
}

TEST_F(ItemNotesStorage, VoiceNotePathTellsWhetherTheFileExists)
{
    WCHAR path[MAX_PATH];
    // The path is filled in even when the answer is FALSE, so a caller learns the name before the
    // file exists.
    EXPECT_FALSE(m_picture->GetVoiceNotePath(path));
    EXPECT_EQ(std::u16string(path), u"\\Photos\\beach.day.wav");
    Put("Photos/beach.day.wav", "RIFF");
    EXPECT_TRUE(m_picture->GetVoiceNotePath(path));
    EXPECT_EQ(std::u16string(path), u"\\Photos\\beach.day.wav");
}

}  // namespace
