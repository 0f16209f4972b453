/*
 * Exercises the cached folder preview, a single file with a fixed header followed by a large and a
 * small PNG. The first tests call the reading, writing and header functions directly on a
 * hand-made record, and check the bytes on disk as well as what is read back. The last one goes
 * through a FolderItem and follows the cache from its first composition over reuse and re-stamping
 * to a rebuild. File age decides much of this, so write times are set explicitly, and the state
 * field of the record carries the verdict from one step to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/BitmapDescriptor.h"
#include "base/LittleEndian.h"
#include "base/NameHash.h"
#include "base/Stream.h"
#include "imaging/ImagingStatus.h"
#include "library/testing/BrowserServicesDouble.h"
#include "imaging/ImageSurface.h"
#include "library/FolderPreview.h"
#include "library/FolderPreviewCache.h"
#include "library/FolderItem.h"
#include "library/FolderPreviewComposer.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

// Supplies plain grey pictures in place of decoded files. The grey level is 40 * index + 30, so
// pictures 0 and 1 have levels 30 and 70 and can be told apart. The fill covers 50 * 3 = 150 bytes
// of a row and leaves any padding alone.
class ColourSource : public PreviewPictureSource {
public:
    int loads = 0;
    ImageSurface* GetImageFrame(RECT*) override { return nullptr; }
    DWORD LoadPicture(ImageSurface* surface, int index) override
    {
        ++loads;
        if (!surface->Create(50, 40, 24, nullptr, 0, nullptr, FALSE)) return 0x20000004;
        BitmapDescriptor* b = surface->GetBitmap();
        for (int y = 0; y < 40; ++y) std::memset(b->pixels + b->topRowOffset + y * b->stride, 40 * index + 30, 150);
        return 0;
    }
};

// Reads four bytes at a byte offset, low byte first. The caller must make sure that the string
// reaches at least to at + 4.
DWORD Le32(const std::string& s, size_t at) { return ReadLe32(reinterpret_cast<const BYTE*>(s.data() + at)); }

class PreviewCacheTest : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the folder created next lies on the test device it
        // prepares.
        LibraryDeviceTest::SetUp();
        std::filesystem::create_directories(L("Pics"));
        record.name = u"\\Pics";
        record.entryCount = 2;
        record.entries[0] = {u"b.jpg", FILETIME{2000, 30000000}};
        record.entries[1] = {u"a.jpg", FILETIME{1000, 30000000}};
        // Deliberately different from the two entries above: the counts describe the whole folder,
        // the entries just the pictures shown.
        record.pictureCount = 7;
        record.folderCount = 2;
    }
    void TearDown() override
    {
        out.Release(TRUE);
        LibraryDeviceTest::TearDown();
    }
    // Sets the times of an existing file to a moment ageSeconds before now. A failed assertion
    // leaves this helper but not the test that called it.
    void SetWriteTime(const WCHAR* path, INT64 ageSeconds)
    {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        // The two halves are joined so that the subtraction can borrow across them. File times
        // count units of 100 ns, so 60 seconds are 600,000,000 units.
        UINT64 t = ((static_cast<UINT64>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
                   static_cast<UINT64>(ageSeconds) * 10000000ull;
        FILETIME when{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(h, &when, &when, &when));
        CloseHandle(h);
    }
    FolderPreview record;
    ColourSource source;
    ImageSurface out;
    // Preview sizes grow with the border width of the screen, so expected widths are written as
    // multiples of it.
    const int b = GetSystemMetrics(SM_CXBORDER);
};

TEST_F(PreviewCacheTest, CachePaths)
{
    WCHAR buffer[MAX_PATH];
    FolderPreview r;
    r.name = u"\\My Documents\\Trip";
    EXPECT_EQ(std::u16string(FolderPreview::GetCachePath(buffer, &r)), u"\\My Documents\\Trip\\Folder.pn_");
    // The separator is added when the folder name lacks one, so both spellings give a single
    // backslash.
    r.name = u"\\My Documents\\";
    EXPECT_EQ(std::u16string(FolderPreview::GetCachePath(buffer, &r)), u"\\My Documents\\Folder.pn_");
    // A bare file name replaces the default one inside the folder, while a full path, as in the
    // next case, is used without the folder.
    r.cacheFile = u"Other.pn_";
    EXPECT_EQ(std::u16string(FolderPreview::GetCachePath(buffer, &r)), u"\\My Documents\\Other.pn_");
    r.cacheFile = u"\\Program Files\\ImgCache\\1.pn_";
    EXPECT_EQ(FolderPreview::GetCachePath(buffer, &r), r.cacheFile);
}

TEST_F(PreviewCacheTest, WrittenFileReadsBackWithBothPreviews)
{
    // One call writes both sizes to the file and leaves the large preview in the surface, which is
    // why it is 80 units wide.
    ASSERT_EQ(FolderPreview::WriteCache(nullptr, &record, &source, &out, TRUE), 0u);
    EXPECT_EQ(out.GetWidth(), 80 * b);
    EXPECT_EQ(record.state, 0u);
    EXPECT_TRUE(GetFileAttributesW(u"\\Pics\\Folder.pn_") & FILE_ATTRIBUTE_HIDDEN);

    std::string file = Get("Pics/Folder.pn_");
    ASSERT_GT(file.size(), 1000u);
    EXPECT_EQ(file.substr(0, 4), "ZF02");
    // The header is 68 bytes long. From byte 8 come three entries of 12 bytes, a name hash and a
    // file time each, then the picture count at 44 and the folder count at 48. The offsets of the
    // large and the small PNG are at 60 and 64.
    EXPECT_EQ(Le32(file, 4), 68u);
    EXPECT_EQ(Le32(file, 8), HashNameNoCase(u"b.jpg"));
    EXPECT_EQ(Le32(file, 12), 2000u);
    EXPECT_EQ(Le32(file, 44), 7u);
    EXPECT_EQ(Le32(file, 48), 2u);
    EXPECT_EQ(Le32(file, 60), 68u);
    DWORD small = Le32(file, 64);
    EXPECT_EQ(file.substr(68, 4), "\x89PNG");
    EXPECT_EQ(file.substr(small, 4), "\x89PNG");
    // A PNG ends with the type "IEND" and a four-byte checksum, so the name starts 8 bytes before
    // the end.
    EXPECT_EQ(file.find("IEND"), small - 8);   // the large PNG ends where the small one starts

    for (BOOL large : {TRUE, FALSE}) {
        FolderPreview back;
        // The name is enough to find the file; entries, counts and state are filled in from it.
        back.name = u"\\Pics";
        ImageSurface surface;
        ASSERT_TRUE(FolderPreview::ReadCache(&back, &surface, nullptr, large));
        EXPECT_EQ(back.entryCount, 2);
        EXPECT_EQ(back.entries[1].time.dwLowDateTime, 1000u);
        EXPECT_EQ(back.pictureCount, 7);
        EXPECT_EQ(back.folderCount, 2);
        EXPECT_EQ(back.state, 0u);
        EXPECT_EQ(surface.GetWidth(), (large ? 80 : 60) * b);
        EXPECT_EQ(surface.GetBitsPerPixel(), 32);
        EXPECT_TRUE(surface.GetFlags() & kComposedPreview);
    }

    // No pictures left: the file goes.
    record.entryCount = 0;
    // Having no pictures is not an error: the call returns 0 and removes the file.
    EXPECT_EQ(FolderPreview::WriteCache(nullptr, &record, &source, &out, TRUE), 0u);
    EXPECT_FALSE(Exists("Pics/Folder.pn_"));
}

TEST_F(PreviewCacheTest, RewrittenHeaderKeepsThePreviewUsable)
{
    ASSERT_EQ(FolderPreview::WriteCache(nullptr, &record, &source, &out, TRUE), 0u);
    std::string before = Get("Pics/Folder.pn_");
    record.pictureCount = 9;
    Stream* stream = nullptr;
    ASSERT_EQ(OpenStream(&stream, u"\\Pics\\Folder.pn_", FALSE, 0), 0);
    ASSERT_TRUE(FolderPreview::RewriteHeader(stream, &record));
    // Released before the file is read back, so that the new header is on disk and the file is
    // closed.
    ReleaseStream(stream);
    std::string after = Get("Pics/Folder.pn_");
    EXPECT_EQ(Le32(after, 44), 9u);
    // Bytes 0 to 51 may change with the record. From 52 on, which takes in both offsets, the old
    // content must survive.
    EXPECT_EQ(after.substr(52), before.substr(52));   // offsets and previews unchanged
    FolderPreview back;
    back.name = u"\\Pics";
    ImageSurface surface;
    EXPECT_TRUE(FolderPreview::ReadCache(&back, &surface, nullptr, TRUE));
    EXPECT_EQ(back.state, 0u);
    EXPECT_EQ(back.pictureCount, 9);

    // Offsets that do not point into the file are not kept.
    std::string broken = after;
    // Turns the large offset from 68 into 0xFFFF = 65535, which is past the end of the file.
    broken[60] = '\xFF';
    broken[61] = '\xFF';
    Put("Pics/Folder.pn_", broken);
    ASSERT_EQ(OpenStream(&stream, u"\\Pics\\Folder.pn_", FALSE, 0), 0);
    ASSERT_TRUE(FolderPreview::RewriteHeader(stream, &record));
    ReleaseStream(stream);
    // The bad offset is replaced by 0. The next read then fails and sets the state that asks for a
    // new composition.
    EXPECT_EQ(Le32(Get("Pics/Folder.pn_"), 60), 0u);
    surface.Release(TRUE);
    EXPECT_FALSE(FolderPreview::ReadCache(&back, &surface, nullptr, TRUE));
    EXPECT_EQ(back.state & FolderPreview::kStateCompose, FolderPreview::kStateCompose);
}

TEST_F(PreviewCacheTest, DamagedShortAndStaleFiles)
{
    ASSERT_EQ(FolderPreview::WriteCache(nullptr, &record, &source, &out, TRUE), 0u);
    std::string good = Get("Pics/Folder.pn_");
    // The first three fail on the header: one byte short of 68, another signature, and a header
    // size of 0x45 = 69. They leave the record alone. With a good header but a cut or garbled PNG,
    // the entries are kept and the state asks for composing. The last case is a bare header whose
    // first entry has no time; it counts as a folder without pictures, so the read succeeds
    // without a PNG.
    struct Case {
        std::string content;
        BOOL result;
        int entries;     // -1: record untouched
        DWORD state;
    } cases[] = {
        {good.substr(0, 67), FALSE, -1, 0x77},
        {"ZF03" + good.substr(4), FALSE, -1, 0x77},
        {good.substr(0, 4) + std::string("\x45\0\0\0", 4) + good.substr(8), FALSE, -1, 0x77},
        // Entry 1 without a time ends the list, entry 2 is not read.
        {good.substr(0, 24) + std::string(8, '\0') + good.substr(32, 4) + std::string("\1\0\0\0\1\0\0\0", 8) +
             good.substr(44),
         TRUE, 1, 0},
        {good.substr(0, 1000), FALSE, 2, FolderPreview::kStateCompose},
        {good.substr(0, 68) + std::string(2000, 'x'), FALSE, 2, FolderPreview::kStateCompose},
        {good.substr(0, 12) + std::string(8, '\0') + good.substr(20, 48), TRUE, 0, 0},
    };
    for (const Case& c : cases) {
        Put("Pics/Folder.pn_", c.content);
        FolderPreview back;
        back.name = u"\\Pics";
        // Marker values that a successful header read overwrites, so a record that still holds
        // them was not touched.
        back.state = 0x77;
        back.entryCount = -1;
        ImageSurface surface;
        EXPECT_EQ(FolderPreview::ReadCache(&back, &surface, nullptr, TRUE), c.result) << c.content.size();
        EXPECT_EQ(back.entryCount, c.entries) << c.content.size();
        EXPECT_EQ(back.state, c.state) << c.content.size();
    }
    Put("Pics/Folder.pn_", good);
    // The limit is one hour. An older file still delivers its picture, and the stale bit merely
    // tells the caller to look at the folder again.
    for (int minutes : {59, 61}) {
        SetWriteTime(u"\\Pics\\Folder.pn_", minutes * 60);
        FolderPreview back;
        back.name = u"\\Pics";
        ImageSurface surface;
        EXPECT_TRUE(FolderPreview::ReadCache(&back, &surface, nullptr, TRUE));
        EXPECT_EQ((back.state & FolderPreview::kStateStale) != 0, minutes > 60);
    }
    FolderPreview missing;
    missing.name = u"\\Nowhere";
    ImageSurface surface;
    EXPECT_FALSE(FolderPreview::ReadCache(&missing, &surface, nullptr, TRUE));
}

// A folder's preview picture: composed from its three newest pictures and
// cached in "Folder.pn_", trusted while fresh, re-stamped when an old cache
// still names the same newest pictures, rebuilt when they changed.
TEST_F(PreviewCacheTest, FolderPreviewIsComposedCachedTrustedRestampedAndRebuilt)
{
    FolderPreviewMap map;
    // The map is local to this test but registered globally, so it has to be withdrawn at the end.
    SetFolderPreviewMap(&map);
    BrowserServicesDouble browser;
    browser.iconView = false;
    std::filesystem::create_directories(L("Pics/Sub"));
    for (int i = 0; i < 4; ++i) {
        std::u16string path = u"\\Pics\\p" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".jpg";
        MakeJpeg(path.c_str(), 64, 48);
        // Ages run from 1000 seconds for p0 down to 700 for p3. The three newest are therefore p3,
        // p2 and p1, and p0 is counted but not shown.
        SetWriteTime(path.c_str(), 1000 - i * 100);   // p3 is the newest
    }
    ImageLoadOptions cell;
    ImageLoadOptions::Init(&cell);
    cell.width = -160;
    cell.height = -120;
    auto open = [&](ItemCollection& c) {
        WIN32_FIND_DATAW data{};
        // The directory attribute is what makes the factory build a folder item, and the cast
        // below depends on it.
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        auto* folder = static_cast<FolderItem*>(CreateItemForFile(u"\\Pics", &data, nullptr, &c));
        EXPECT_NE(folder, nullptr);
        return folder;
    };

    ItemCollection c(0x10000, &browser);
    FolderItem* folder = open(c);
    ASSERT_NE(folder->m_preview, nullptr);
    ImageSurface first;
    ASSERT_EQ(folder->LoadImage(&first, &cell), 0u);
    EXPECT_EQ(first.GetWidth(), 60 * b);   // the small preview outside icon views
    EXPECT_EQ(first.GetHeight(), 47 * b);
    ASSERT_TRUE(Exists("Pics/Folder.pn_"));
    // Refers to the folder's own record, so the checks after later loads see the updated values.
    const FolderPreview& r = *folder->m_preview;
    EXPECT_EQ(r.pictureCount, 4);
    EXPECT_EQ(r.folderCount, 1);
    EXPECT_EQ(r.entryCount, 3);
    EXPECT_EQ(std::u16string(r.entries[0].name), u"\\Pics\\p3.jpg");
    const std::string cached = Get("Pics/Folder.pn_");

    // A fresh cache is trusted: a new picture is not seen yet.
    MakeJpeg(u"\\Pics\\p4.jpg", 64, 48);
    // At 2000 seconds it stays out of the newest three, which the stale step below needs in order
    // to keep the cached pictures.
    SetWriteTime(u"\\Pics\\p4.jpg", 2000);   // older than the others
    folder->m_preview->state = 0;
    ImageSurface again;
    ASSERT_EQ(folder->LoadImage(&again, &cell), 0u);
    EXPECT_TRUE(again.HasBitmap());
    // Still 4 with five pictures in the folder: it was not scanned again.
    EXPECT_EQ(r.pictureCount, 4);

    // Stale, the same three newest pictures: the file is kept (counts updated) and stamped anew.
    SetWriteTime(u"\\Pics\\Folder.pn_", 7200);
    folder->m_preview->state = FolderPreview::kStateStale;
    ImageSurface stale;
    ASSERT_EQ(folder->LoadImage(&stale, &cell), 0u);
    // The count has moved to 5, so this time the folder was scanned, although the pictures in the
    // cache were kept.
    EXPECT_EQ(r.pictureCount, 5);
    std::string kept = Get("Pics/Folder.pn_");
    EXPECT_EQ(kept.size(), cached.size());
    EXPECT_EQ(kept.substr(kPreviewHeaderBytes), cached.substr(kPreviewHeaderBytes));   // the pictures stay
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    ASSERT_TRUE(GetFileAttributesExW(u"\\Pics\\Folder.pn_", GetFileExInfoStandard, &facts));
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // One step of the high word is 2^32 * 100 ns, about 429 seconds, so sixteen steps last about
    // 6872. A time 7200 seconds back therefore always falls into an earlier group and would fail
    // here.
    EXPECT_EQ(facts.ftLastWriteTime.dwHighDateTime >> 4, now.dwHighDateTime >> 4);   // about now, not two hours ago

    // Stale, and a newer picture came: the preview is composed again.
    MakeJpeg(u"\\Pics\\p5.jpg", 64, 48);
    folder->m_preview->state = FolderPreview::kStateStale;
    ImageSurface rebuilt;
    ASSERT_EQ(folder->LoadImage(&rebuilt, &cell), 0u);
    EXPECT_EQ(std::u16string(r.entries[0].name), u"\\Pics\\p5.jpg");
    EXPECT_EQ(r.pictureCount, 6);
    EXPECT_TRUE(rebuilt.HasBitmap());

    // A folder without pictures has nothing to show and writes no cache file.
    std::filesystem::create_directories(L("Empty"));
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    auto* empty = static_cast<FolderItem*>(CreateItemForFile(u"\\Empty", &data, nullptr, &c));
    ImageSurface none;
    // The result is a state of its own, so a folder without pictures can be told from a load that
    // succeeded with 0.
    EXPECT_EQ(empty->LoadImage(&none, &cell), ImageItem::kStateNothingToShow);
    EXPECT_FALSE(Exists("Empty/Folder.pn_"));
    EXPECT_FALSE(none.HasBitmap());
    SetFolderPreviewMap(nullptr);
}

}  // namespace
