// Item properties by number and the reset masks that put items back to
// their first state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/ColorSettings.h"
#include "imaging/ImagingStatus.h"
#include "imaging/ImageSurface.h"
#include "imaging/testing/BrowserServicesDouble.h"
#include "library/FolderItem.h"
#include "library/ImageNotes.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"

namespace {

WIN32_FIND_DATAW FindData(const char16_t* name, bool directory)
{
    WIN32_FIND_DATAW data{};
    std::u16string n(name);
    for (size_t i = 0; i < n.size() && i < MAX_PATH - 1; ++i) data.cFileName[i] = n[i];
    data.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return data;
}

class ItemProperties : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        Put("Photos/.keep", "");
        WIN32_FIND_DATAW folderData = FindData(u"\\Photos", true);
        m_folder = static_cast<FolderItem*>(CreateItemForFile(u"\\Photos", &folderData, nullptr, &m_items));
        m_items.AddFolder(m_folder);
        WIN32_FIND_DATAW data = FindData(u"beach.day.jpg", false);
        m_picture = CreateItemForFile(u"beach.day.jpg", &data, m_folder, &m_items);
        m_items.AddItem(m_picture);
    }
    void TearDown() override
    {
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
    const Case cases[] = {
        {IMG_E_CANNOTCREATE, 0, IMG_E_CANNOTCREATE, true},   // 0 changes nothing
        {0, IMG_E_ABORTED, 0, false},                         // aborted: only the complete flag goes
        {0, IMG_E_CANNOTCREATE, IMG_E_CANNOTCREATE, false},   // a failure is kept
    };
    for (const Case& c : cases) {
        m_picture->m_state = c.before;
        m_picture->m_flags |= ImageItem::kFlagImageComplete;
        EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyState, c.value, 0));
        DWORD state = 1;
        EXPECT_TRUE(m_picture->GetProperty(ImageItem::kPropertyState, &state, 0));
        EXPECT_EQ(state, c.after) << c.value;
        EXPECT_EQ((m_picture->m_flags & ImageItem::kFlagImageComplete) != 0, c.completeAfter) << c.value;
    }
    m_picture->ResetState(ImageItem::kResetState);
    EXPECT_EQ(m_picture->m_state, 0u);
}

TEST_F(ItemProperties, NeedsDecodeTitleFrameCountAndUnknownIds)
{
    DWORD needs = 7;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyNeedsDecode, &needs, 0));
    EXPECT_EQ(needs, 1u);   // no pixels yet
    m_picture->m_state = IMG_E_CANNOTCREATE;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyNeedsDecode, &needs, 0));
    EXPECT_EQ(needs, 0u);   // a failed picture is not decoded again
    needs = 7;
    ASSERT_TRUE(m_folder->GetProperty(ImageItem::kPropertyNeedsDecode, &needs, 0));
    EXPECT_EQ(needs, 0u);

    WCHAR title[MAX_PATH] = {};
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyTitle, title, 0));
    EXPECT_EQ(std::u16string(title), u"beach.day");
    ASSERT_TRUE(m_folder->GetProperty(ImageItem::kPropertyTitle, title, 0));
    EXPECT_EQ(std::u16string(title), u"Photos");

    EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyFrameCount, 4, 0));
    DWORD frames = 0;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyFrameCount, &frames, 0));
    EXPECT_EQ(frames, 4u);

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
    EXPECT_TRUE(m_picture->SetProperty(ImageItem::kPropertyColors, reinterpret_cast<UINT_PTR>(&warm), 0));
    EXPECT_FALSE(m_picture->SetProperty(ImageItem::kPropertyColors, reinterpret_cast<UINT_PTR>(&warm), 0));
    ColorSettings read;
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyColors, &read, 0));
    EXPECT_EQ(read.gammaRed, 40);
    EXPECT_EQ(read.contrast, -12);
    EXPECT_NE(DWORD{read.invert}, 0u);

    m_picture->ResetState(ImageItem::kResetColors);
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyColors, &read, 0));
    EXPECT_EQ(read.gammaRed, 0);
    EXPECT_EQ(read.contrast, 0);
    EXPECT_EQ(DWORD{read.invert}, 0u);
}

TEST_F(ItemProperties, DimensionsAreReadFromTheHeaderWhenUnknown)
{
    MakeJpeg(u"\\Photos\\beach.day.jpg", 40, 30);
    LONG size[2] = {};
    ASSERT_TRUE(m_picture->GetProperty(ImageItem::kPropertyDimensions, size, 0));
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 30);
    m_picture->ResetState(ImageItem::kResetDimensions);
    EXPECT_EQ(m_picture->m_record.facts.width, 0);
    EXPECT_EQ(m_picture->m_record.facts.bitsPerPixel, 0);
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
    const Case cases[] = {
        {ImageItem::kResetZoom, -100.0f, 65535, 2},
        {ImageItem::kResetViewPosition, 3.0f, 65535, 2},
        {ImageItem::kResetRotation, 3.0f, 10, kRotationAutomatic},
        {0, 3.0f, 10, 2},
    };
    for (const Case& c : cases) {
        m_picture->m_zoom = 3.0f;
        m_picture->m_viewX = 10;
        m_picture->m_viewY = 10;
        m_picture->m_record.facts.rotation = 2;
        m_picture->ResetState(c.mask);
        EXPECT_EQ(m_picture->m_zoom, c.zoom) << c.mask;
        EXPECT_EQ(m_picture->m_viewX, c.viewX) << c.mask;
        EXPECT_EQ(m_picture->m_viewY, c.viewX) << c.mask;
        EXPECT_EQ(m_picture->m_record.facts.rotation, c.rotation) << c.mask;
    }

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
    m_picture->m_cacheLink = ImageItem::kCacheNone;
}

TEST_F(ItemProperties, InvalidateWithoutTheNotesBitKeepsTheSideFiles)
{
    Put("Photos/beach.day.jpg", "x");
    Put("Photos/beach.day.znt", "notes");
    Put("Photos/beach.day.wav", "voice");
    Put("Photos/beach.znt", "another picture's notes");
    m_picture->m_record.facts.width = 640;
    m_picture->Invalidate(~ImageItem::kResetNotes);
    EXPECT_EQ(m_picture->m_record.facts.width, 0);
    EXPECT_TRUE(Exists("Photos/beach.day.znt"));
    EXPECT_TRUE(Exists("Photos/beach.day.wav"));
    EXPECT_NE(m_picture->m_cacheLink, ImageItem::kCacheNotLooked);   // the parent was asked again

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
        ItemProperties::SetUp();
        MakeJpeg(u"\\Photos\\beach.day.jpg", 32, 24);
        m_original = Get("Photos/beach.day.jpg");
    }
    ImageNotes* Notes(const WCHAR* title, const WCHAR* text)
    {
        ImageNotes* notes = ImageNotes::Create();
        notes->SetString(title, ImageNotes::kTitle);
        notes->SetString(text, ImageNotes::kText);
        return notes;
    }
    std::u16string ReadBack(bool fromExif)
    {
        m_picture->Unload();
        ImageMetadata* metadata = fromExif ? ReadImageMetadata(u"\\Photos\\beach.day.jpg") : nullptr;
        BOOL found = m_picture->LoadNotes(metadata);
        if (metadata) metadata->Release();
        if (!found || !m_picture->m_notes->GetText()) return u"";
        return m_picture->m_notes->GetText();
    }
    BrowserServicesDouble m_browser;
    std::string m_original;
};

TEST_F(ItemNotesStorage, SideFileWhenExifIsOffAndNothingToDoWhenClean)
{
    m_browser.settings.Flags &= ~0x800000u;
    m_picture->m_notes = Notes(u"Beach", u"low tide");
    ASSERT_TRUE(m_picture->SaveNotes(nullptr));
    EXPECT_TRUE(Exists("Photos/beach.day.znt"));
    EXPECT_EQ(Get("Photos/beach.day.jpg"), m_original);
    EXPECT_EQ(ReadBack(false), u"low tide");
    EXPECT_EQ(std::u16string(m_picture->m_notes->GetTitle()), u"Beach");

    // Clean notes are not written again.
    std::filesystem::remove(L("Photos/beach.day.znt"));
    EXPECT_TRUE(m_picture->SaveNotes(nullptr));
    EXPECT_FALSE(Exists("Photos/beach.day.znt"));
}

TEST_F(ItemNotesStorage, ExifRewriteKeepsTimeClearsReadOnlyAndDropsTheSideFile)
{
    m_browser.settings.Flags |= 0x800000u;
    Put("Photos/beach.day.znt", "stale");
    FILETIME old{};
    HANDLE file = CreateFileW(u"\\Photos\\beach.day.jpg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    GetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesW(u"\\Photos\\beach.day.jpg", FILE_ATTRIBUTE_READONLY));

    m_picture->m_notes = Notes(u"Beach", u"in the comment");
    ImageNotes* other = Notes(u"Beach", u"given text");
    ASSERT_TRUE(m_picture->SaveNotes(other));   // copied into the item's own notes
    ImageNotes::Destroy(other);
    EXPECT_FALSE(Exists("Photos/beach.day.znt"));
    EXPECT_FALSE(Exists("Photos/beach.day.jpg.$$$"));
    EXPECT_EQ(g_ownChangePending, 0);
    DWORD attributes = GetFileAttributesW(u"\\Photos\\beach.day.jpg");
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    FILETIME now{};
    file = CreateFileW(u"\\Photos\\beach.day.jpg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    GetFileTime(file, nullptr, nullptr, &now);
    CloseHandle(file);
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
    const Case cases[] = {
        {platform::kFileWrite, u"\\Photos\\beach.day.jpg.$$$"},   // the copy cannot be written
        {platform::kFileMove | platform::kFileCopy, u"\\Photos\\beach.day.jpg.$$$"},   // nor take the name
    };
    for (const Case& c : cases) {
        std::filesystem::remove(L("Photos/beach.day.znt"));
        ASSERT_TRUE(SetFileAttributesW(u"\\Photos\\beach.day.jpg", FILE_ATTRIBUTE_READONLY));
        platform::InjectFileFault(c.operations, c.path, ERROR_DISK_FULL);
        ImageNotes::Destroy(m_picture->m_notes);
        m_picture->m_notes = Notes(u"Beach", u"kept anyway");
        EXPECT_TRUE(m_picture->SaveNotes(nullptr)) << c.operations;
        platform::ClearFileFaults();
        EXPECT_TRUE(Get("Photos/beach.day.jpg") == m_original) << c.operations;
        EXPECT_FALSE(Exists("Photos/beach.day.jpg.$$$")) << c.operations;
        EXPECT_NE(GetFileAttributesW(u"\\Photos\\beach.day.jpg") & FILE_ATTRIBUTE_READONLY, 0u) << c.operations;
        EXPECT_TRUE(Exists("Photos/beach.day.znt")) << c.operations;
        EXPECT_EQ(ReadBack(false), u"kept anyway") << c.operations;
    }
}

}  // namespace
