// Fitting thumbnails into cells, decoding entries, remaking thumbnails, and
// the small walks behind previews.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/FileUtils.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImagingContext.h"
#include "library/testing/BrowserServicesDouble.h"
#include "library/FolderItem.h"
#include "library/FolderScanner.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/ThumbnailFit.h"
#include "library/testing/LibraryDevice.h"
#include "platform/clock.h"

namespace {

// Each row is worked by hand. For 100 x 80 in 60 x 47 the ratios are 60/100 = 0.6 and 47/80 =
// 0.5875: covering takes the larger and gives 60 x 48, fitting inside takes the smaller and gives
// 58.75 x 47, expected as 58 x 47. The fractions are cut off, not rounded, as 160 x 120 shows too:
// 62.67 becomes 62.
TEST(ThumbnailFit, FitInsideOrCover)
{
    struct Case { SIZE bounds; SIZE size; bool inside; SIZE expect; };
    const Case cases[] = {
        {{60, 47}, {2000, 100}, false, {60, 3}},     // a panorama is always fitted inside
        {{60, 47}, {100, 80}, false, {60, 48}},      // covers the cell
        {{60, 47}, {100, 80}, true, {58, 47}},
        {{60, 47}, {160, 120}, false, {62, 47}},
        {{60, 47}, {47, 60}, true, {36, 47}},
    };
    for (const Case& c : cases) {
        SIZE out;
        FitSize(&out, c.bounds, c.size, c.inside);
        // The picture size is printed on failure because the rows share one loop and the line
        // number alone would not tell which one failed.
        EXPECT_EQ(out.cx, c.expect.cx) << c.size.cx << "x" << c.size.cy;
        EXPECT_EQ(out.cy, c.expect.cy) << c.size.cx << "x" << c.size.cy;
    }
}

class ThumbnailDecode : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the folder is then created on the device it prepares.
        // MakeJpeg in AddPicture needs that folder to exist.
        LibraryDeviceTest::SetUp();
        browser.settings.Caching = 0;
        std::filesystem::create_directories(L("P"));
    }
    // Writes a real JPEG, then builds its item from the file's own find data, so the file has to
    // exist before GetFileFindData is called. Items are addressed by index in the tests, so the
    // order of the AddPicture calls matters: the first picture is 0, the next is 1.
    ImageItem* AddPicture(ItemCollection& c, const char16_t* name, int w, int h)
    {
        std::u16string path = std::u16string(u"\\P\\") + name;
        MakeJpeg(path.c_str(), w, h);
        // The folder item is made with the first picture and reused for the later ones. Its find
        // data is filled by hand because the directory attribute is all that is set for it.
        if (!folder) {
            WIN32_FIND_DATAW data{};
            data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
            folder = static_cast<FolderItem*>(CreateItemForFile(u"\\P", &data, nullptr, &c));
            c.AddFolder(folder);
        }
        WIN32_FIND_DATAW data{};
        GetFileFindData(path.c_str(), &data);
        FileItem* item = CreateItemForFile(name, &data, folder, &c);
        c.AddItem(item);
        return item;
    }
    // The cell goes in as negative width and height. The result may exceed it on one side when it
    // is covered: a 60 x 47 cell gives a 70 x 47 thumbnail in the first test below.
    static ImageLoadOptions Cell(int w, int h)
    {
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.width = -w;
        options.height = -h;
        return options;
    }
    BrowserServicesDouble browser;
    FolderItem* folder = nullptr;
};

// The 30 x 20 picture is smaller than the 60 x 47 cell. With enlargement the covering ratio is
// 47/20 = 2.35, larger than 60/30 = 2, so the width becomes 70.5, cut to 70. Without it the
// picture keeps its size. In both passes the record must hold the size of the picture, not that of
// the thumbnail.
TEST_F(ThumbnailDecode, SmallPicturesAreEnlargedOnlyWhenAsked)
{
    for (bool enlarge : {false, true}) {
        browser.settings.Flags = enlarge ? kThumbnailsEnlarge : 0;
        ItemCollection c(0x10000, &browser);
        // The folder item of the previous pass was made for that pass's collection. Clearing the
        // pointer makes AddPicture create one for the new collection.
        folder = nullptr;
        ImageItem* item = AddPicture(c, u"small.jpg", 30, 20);
        ImageLoadOptions options = Cell(60, 47);
        ASSERT_EQ(c.LoadThumbnail(0, &options), 0u);
        SIZE size;
        item->GetThumbnailSize(&size);
        EXPECT_EQ(size.cx, enlarge ? 70 : 30);
        EXPECT_EQ(size.cy, enlarge ? 47 : 20);
        EXPECT_EQ(item->m_record.facts.width, 30);
        EXPECT_EQ(item->m_record.facts.height, 20);
    }
}

// A failed decode is remembered in the item's state, so the item no longer asks for a thumbnail.
// An aborted one must leave no trace, or a picture whose load was merely interrupted would stay
// without its thumbnail.
TEST_F(ThumbnailDecode, FailedDecodeSetsTheStateButAnAbortDoesNot)
{
    ItemCollection c(0x10000, &browser);
    ImageItem* item = AddPicture(c, u"a.jpg", 200, 150);
    Put("P/broken.jpg", "not a jpeg at all");
    WIN32_FIND_DATAW data{};
    GetFileFindData(u"\\P\\broken.jpg", &data);
    ImageItem* broken = c.AddItem(CreateItemForFile(u"broken.jpg", &data, folder, &c));

    ImageLoadOptions options = Cell(60, 47);
    EXPECT_NE(c.LoadThumbnail(1, &options), 0u);
    EXPECT_NE(broken->m_state, 0u);
    // Starts with a value that is neither answer, so a property call that reports success without
    // writing is noticed.
    DWORD needs = 9;
    ASSERT_TRUE(c.GetItemProperty(1, ItemCollection::kPropertyNeedsThumbnail, &needs));
    EXPECT_EQ(needs, 0u);   // not tried again

    // The flag is set outside the collection and has to be cleared again before anything else is
    // decoded, which is why it is reset ahead of the checks.
    SetImageAbortFlag(1);
    DWORD status = c.LoadThumbnail(0, &options);
    SetImageAbortFlag(0);
    // The load may finish in spite of the flag, so the abort checks apply just when the status
    // says that it was aborted. The load after them must succeed either way.
    if (status == IMG_E_ABORTED) {
        EXPECT_EQ(item->m_state, 0u);
        ASSERT_TRUE(c.GetItemProperty(0, ItemCollection::kPropertyNeedsThumbnail, &needs));
        EXPECT_EQ(needs, 1u);
    }
    EXPECT_EQ(c.LoadThumbnail(0, &options), 0u);
    EXPECT_TRUE(item->HasThumbnailPixels());
}

// Follows one picture through its surfaces: a full load, a thumbnail made from the loaded pixels,
// contention for the surface lock, and the release of the pixels. Each step relies on the state
// left by the one before.
TEST_F(ThumbnailDecode, FullPictureLoadsOnceAndRebuildsTheThumbnail)
{
    browser.settings.Flags = 0;
    ItemCollection c(0x10000, &browser);
    ImageItem* item = AddPicture(c, u"a.jpg", 120, 90);
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.flags = 1;   // full quality
    ASSERT_EQ(c.LoadImage(0, &options), 0u);
    SIZE size;
    item->GetImageSize(&size);
    EXPECT_EQ(size.cx, 120);
    EXPECT_TRUE(item->m_flags & ImageItem::kFlagImageComplete);
    // With the complete picture in memory, the same options must not ask for another load.
    EXPECT_FALSE(c.NeedsImageLoad(item, &options));

    // Covering 60 x 47 from 120 x 90 uses the larger of 0.5 and 47/90 = 0.522, which gives 62.67 x
    // 47, cut to 62. The last argument comes back as the thumbnail's load time.
    EXPECT_TRUE(item->RebuildThumbnail(SIZE{60, 47}, nullptr, nullptr, 5));
    item->GetThumbnailSize(&size);
    EXPECT_EQ(size.cx, 62);
    EXPECT_EQ(item->m_thumbnailLoadTime, 5u);
    // From a picture smaller than the cell, without enlargement: no thumbnail, both locks free.
    EXPECT_FALSE(item->RebuildThumbnail(SIZE{600, 470}, nullptr, nullptr, 0));
    EXPECT_FALSE(item->HasThumbnailPixels());
    EXPECT_EQ(item->m_imageLock.ownerThreadId, 0);
    EXPECT_EQ(item->m_thumbnailLock.ownerThreadId, 0);

    // A surface held by another thread is busy: its lock gives up.
    ItemSurfaceLock held;
    // The lock is tied to a thread, as its ownerThreadId shows, so contention has to be tried from
    // a second thread. The join comes before Release, which keeps the surface held during all the
    // checks in that thread.
    ASSERT_TRUE(held.Acquire(item, 0));
    std::thread([&] {
        ItemSurfaceLock other;
        EXPECT_EQ(other.LockImage(item), nullptr);
        EXPECT_EQ(other.item, nullptr);
        EXPECT_EQ(c.FreeImage(0, nullptr), IMG_E_LOCKED);
    }).join();
    held.Release();
    EXPECT_EQ(item->m_imageLock.ownerThreadId, 0);

    DWORD bytes = 0;
    EXPECT_EQ(c.FreeImage(0, &bytes), 0u);
    // 120 x 90 is 10800 pixels, so the freed count must exceed one byte per pixel. The exact
    // number is left open because it depends on the surface's format.
    EXPECT_GT(bytes, 120u * 90u);
    EXPECT_FALSE(item->m_flags & ImageItem::kFlagImageComplete);
}

// The times arrive as 4, 2, 3, 1. The 3 has to go between the two already held and push 2 to the
// last slot; the 1 finds three newer files and is turned away, so the count of insertions stays at
// 3.
TEST_F(ThumbnailDecode, NewestFilesKeepsTheThreeNewest)
{
    NewestFiles newest;
    for (DWORD time : {4u, 2u, 3u, 1u}) {
        // The zeroed structure supplies the terminator of the copied name and a high time word of
        // 0, so the low word alone decides the order.
        WIN32_FIND_DATAW data{};
        std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'0' + time)) + u".jpg";
        for (size_t i = 0; i < name.size(); ++i) data.cFileName[i] = name[i];
        data.ftLastWriteTime.dwLowDateTime = time;
        newest.Insert(u"\\P", &data);
    }
    EXPECT_EQ(std::u16string(newest.slots[0]), u"\\P\\f4.jpg");
    EXPECT_EQ(std::u16string(newest.slots[1]), u"\\P\\f3.jpg");
    EXPECT_EQ(std::u16string(newest.slots[2]), u"\\P\\f2.jpg");
    EXPECT_EQ(newest.insertions, 3);   // the oldest file was never inserted
}

// A JPEG of one colour (B, G, R) carrying a thumbnail of another colour in its
// EXIF block, as camera pictures do.
void MakeCameraJpeg(const WCHAR* path, int w, int h, const BYTE picture[3], int thumbW, int thumbH, const BYTE thumb[3])
{
    // The lambda returns nothing, which ASSERT_TRUE requires of the function it is used in.
    auto fill = [](ImageSurface& s, int sw, int sh, const BYTE bgr[3]) {
        ASSERT_TRUE(s.Create(sw, sh, 24, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = s.GetBitmap();
        // Rows are reached through topRowOffset and the stride, so row padding and the position of
        // the top row in memory need no special case.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                for (int c = 0; c < 3; ++c) b->pixels[b->topRowOffset + y * b->stride + 3 * x + c] = bgr[c];
    };
    ImageSurface main, small;
    fill(main, w, h, picture);
    fill(small, thumbW, thumbH, thumb);
    // The picture is first saved without a thumbnail to a helper file. Its metadata is read back,
    // given the small surface, and written with the picture data to the final path. The output
    // stream is released before the helper is read, and the helper is deleted at the end.
    std::u16string plain = std::u16string(path) + u".plain.jpg";
    Stream* out = nullptr;
    ASSERT_EQ(OpenStream(&out, plain.c_str(), FALSE, 0), 0);
    ASSERT_EQ(main.Save(out, u"x.jpg", nullptr, 90), 0u);
    ReleaseStream(out);
    ImageMetadata* metadata = ReadImageMetadata(plain.c_str());
    ASSERT_NE(metadata, nullptr);
    ASSERT_TRUE(metadata->SetThumbnail(small.GetBitmap(), 6));
    Stream* in = nullptr;
    ASSERT_EQ(OpenStream(&in, plain.c_str(), TRUE, 0), 0);
    ASSERT_EQ(OpenStream(&out, path, FALSE, 0), 0);
    EXPECT_TRUE(metadata->WriteImage(in, out));
    ReleaseStream(in);
    ReleaseStream(out);
    metadata->Release();
    DeleteFileW(plain.c_str());
}

// The blue and red levels at the middle of a 16- or 24-bit surface.
void MiddleBlueRed(ImageSurface* s, int* blue, int* red)
{
    BitmapDescriptor* b = s->GetBitmap();
    const BYTE* p = b->pixels + b->topRowOffset + (s->GetHeight() / 2) * b->stride;
    if (b->header->biBitCount == 16) {
        // Blue is in the low five bits and red in the high five. Shifted to eight bits a full
        // level reads 31 << 3 = 248, not 255, so callers compare with a threshold such as 200.
        WORD v = reinterpret_cast<const WORD*>(p)[s->GetWidth() / 2];
        *blue = (v & 0x1F) << 3;
        *red = (v >> 11) << 3;
    } else {
        p += 3 * (s->GetWidth() / 2);
        *blue = p[0];
        *red = p[2];
    }
}

// Thumbnail requests of the loader reach the plug-in's EXIF thumbnail, with or
// without the setting that turns them into reduce loads; a thumbnail that would
// have to be enlarged to cover its cell is not used.
TEST_F(ThumbnailDecode, CameraThumbnailsComeFromTheExifThumbnailWhenItCoversTheCell)
{
    // Picture and embedded thumbnail have opposite colours in B, G, R order, so the middle pixel
    // of the result tells which of the two it was made from.
    const BYTE red[3] = {0, 0, 255}, blue[3] = {255, 0, 0};
    std::filesystem::create_directories(L("C"));
    MakeCameraJpeg(u"\\C\\43.jpg", 1280, 960, red, 160, 120, blue);
    MakeCameraJpeg(u"\\C\\32.jpg", 1200, 800, red, 160, 107, blue);
    // For the 1200 x 800 picture the ratios to the cell are 160/1200 = 0.133 and 120/800 = 0.15.
    // Covering takes 0.15 and needs 180 x 120, more than the embedded 160 x 107 offers. The 1280 x
    // 960 picture gives 0.125 both ways, which its 160 x 120 thumbnail meets exactly.
    const struct Case {
        const char16_t* name;
        DWORD flags;
        bool fromExif;
        LONG w, h;
    } cases[] = {
        {u"43.jpg", 0, true, 160, 120},
        {u"43.jpg", kThumbnailsUseReduceFlag, true, 160, 120},
        {u"32.jpg", 0, false, 180, 120},                    // covering the cell needs 180 x 120
        {u"32.jpg", kThumbnailsFitInside, false, 159, 106},  // fitted inside, from the decode as well
    };
    for (const Case& c : cases) {
        browser.settings.Flags = c.flags;
        ItemCollection collection(0x10000, &browser);
        WIN32_FIND_DATAW data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        FolderItem* parent = static_cast<FolderItem*>(CreateItemForFile(u"\\C", &data, nullptr, &collection));
        collection.AddFolder(parent);
        std::u16string path = std::u16string(u"\\C\\") + c.name;
        // Overwrites the find data that described the folder, so the folder item has to be created
        // before this.
        GetFileFindData(path.c_str(), &data);
        ImageItem* item = collection.AddItem(CreateItemForFile(c.name, &data, parent, &collection));
        ImageLoadOptions options = Cell(160, 120);
        ASSERT_EQ(collection.LoadThumbnail(0, &options), 0u);
        ImageSurface* thumbnail = item->LockThumbnail();
        ASSERT_NE(thumbnail, nullptr);
        ASSERT_TRUE(thumbnail->HasBitmap());
        int b = 0, r = 0;
        MiddleBlueRed(thumbnail, &b, &r);
        EXPECT_EQ(b > 200, c.fromExif) << c.flags;
        EXPECT_EQ(r > 200, !c.fromExif) << c.flags;
        EXPECT_EQ(thumbnail->GetWidth(), c.w) << c.flags;
        EXPECT_EQ(thumbnail->GetHeight(), c.h) << c.flags;
        item->UnlockSurface(thumbnail);
        // The picture's own size, either way.
        EXPECT_EQ(item->m_record.facts.width, c.name[0] == u'4' ? 1280 : 1200);
    }
}

// Walks a tree and moves the clock 30 ms per entry.
class TimedTreeScanner : public NewestFilesScanner {
public:
    using NewestFilesScanner::NewestFilesScanner;
    // The clock moves before the base class sees the entry, so the time it reads already includes
    // this entry's 30 ms.
    BOOL Accept(const WCHAR* folder, const WIN32_FIND_DATAW* data) override
    {
        platform::AdvanceClock(30);
        return NewestFilesScanner::Accept(folder, data);
    }
};

// At 30 ms per entry 400 ms are over after 14 entries, so here the entry count decides: 21 entries
// take 630 ms. Two reports use up 42 of the 52 entries, and the remaining 10 are too few for a
// third.
TEST_F(ThumbnailDecode, ProgressComesAtMostEvery400MsAfterTwentyEntries)
{
    for (int i = 0; i < 25; ++i) Put("T/A/p" + std::to_string(i) + ".jpg", "x");
    for (int i = 0; i < 25; ++i) Put("T/B/p" + std::to_string(i) + ".jpg", "x");
    Put("T/.hidden.jpg", "x");
    SetFileAttributesW(u"\\T\\.hidden.jpg", FILE_ATTRIBUTE_HIDDEN);
    // The manual clock has to be in place before the scan, because both the scanner's Accept and
    // the logged tick counts depend on it.
    platform::UseManualClock(1000);
    NewestFiles newest;
    NewestFilesScanner::Counts counts{0, 0};
    TimedTreeScanner scanner(&newest, &counts);
    scanner.SetLimits(4, nullptr);
    struct Log { std::vector<std::pair<int, DWORD>> calls; } log;
    // The callback captures nothing and gets the log through the context pointer. It answers 0,
    // and the scan goes on to count every picture.
    scanner.SetProgress(
        [](int code, FolderScanner*, void*, void* context) {
            static_cast<Log*>(context)->calls.push_back({code, GetTickCount()});
            return 0;
        },
        &log);
    scanner.AddFolder(u"\\T");
    scanner.Run();
    // The real clock is restored before the checks, since a failing ASSERT leaves the test at once
    // and would otherwise hand the manual clock to later tests.
    platform::UseRealClock();
    EXPECT_EQ(counts.folders, 2);
    EXPECT_EQ(counts.pictures, 50);
    ASSERT_GE(log.calls.size(), 3u);
    EXPECT_EQ(log.calls.front().first, 1);
    EXPECT_EQ(log.calls.back().first, 3);
    DWORD last = log.calls.front().second;
    int reports = 0;
    // The first and last calls carry the codes 1 and 3 and are left out here. Each report between
    // them is measured against the call before it, the opening one included.
    for (size_t i = 1; i + 1 < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].first, 2);
        EXPECT_GT(log.calls[i].second - last, 400u);
        last = log.calls[i].second;
        ++reports;
    }
    EXPECT_EQ(reports, 2);   // 52 entries: after the 21st, and after the 21st since then
}

}  // namespace
