// Fitting thumbnails into cells, decoding entries, remaking thumbnails, and
// the small walks behind previews.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/FileUtils.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImagingContext.h"
#include "imaging/testing/BrowserServicesDouble.h"
#include "library/FolderItem.h"
#include "library/FolderScanner.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/ThumbnailFit.h"
#include "library/testing/LibraryDevice.h"
#include "platform/clock.h"

namespace {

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
        EXPECT_EQ(out.cx, c.expect.cx) << c.size.cx << "x" << c.size.cy;
        EXPECT_EQ(out.cy, c.expect.cy) << c.size.cx << "x" << c.size.cy;
    }
}

class ThumbnailDecode : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        browser.settings.Caching = 0;
        std::filesystem::create_directories(L("P"));
    }
    ImageItem* AddPicture(ItemCollection& c, const char16_t* name, int w, int h)
    {
        std::u16string path = std::u16string(u"\\P\\") + name;
        MakeJpeg(path.c_str(), w, h);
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

TEST_F(ThumbnailDecode, SmallPicturesAreEnlargedOnlyWhenAsked)
{
    for (bool enlarge : {false, true}) {
        browser.settings.Flags = enlarge ? kThumbnailsEnlarge : 0;
        ItemCollection c;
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

TEST_F(ThumbnailDecode, FailedDecodeSetsTheStateButAnAbortDoesNot)
{
    ItemCollection c;
    ImageItem* item = AddPicture(c, u"a.jpg", 200, 150);
    Put("P/broken.jpg", "not a jpeg at all");
    WIN32_FIND_DATAW data{};
    GetFileFindData(u"\\P\\broken.jpg", &data);
    ImageItem* broken = c.AddItem(CreateItemForFile(u"broken.jpg", &data, folder, &c));

    ImageLoadOptions options = Cell(60, 47);
    EXPECT_NE(c.LoadThumbnail(1, &options), 0u);
    EXPECT_NE(broken->m_state, 0u);
    DWORD needs = 9;
    ASSERT_TRUE(c.GetItemProperty(1, ItemCollection::kPropertyNeedsThumbnail, &needs));
    EXPECT_EQ(needs, 0u);   // not tried again

    SetImageAbortFlag(1);
    DWORD status = c.LoadThumbnail(0, &options);
    SetImageAbortFlag(0);
    if (status == IMG_E_ABORTED) {
        EXPECT_EQ(item->m_state, 0u);
        ASSERT_TRUE(c.GetItemProperty(0, ItemCollection::kPropertyNeedsThumbnail, &needs));
        EXPECT_EQ(needs, 1u);
    }
    EXPECT_EQ(c.LoadThumbnail(0, &options), 0u);
    EXPECT_TRUE(item->HasThumbnailPixels());
}

TEST_F(ThumbnailDecode, FullPictureLoadsOnceAndRebuildsTheThumbnail)
{
    browser.settings.Flags = 0;
    ItemCollection c;
    ImageItem* item = AddPicture(c, u"a.jpg", 120, 90);
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.flags = 1;   // full quality
    ASSERT_EQ(c.LoadImage(0, &options), 0u);
    SIZE size;
    item->GetImageSize(&size);
    EXPECT_EQ(size.cx, 120);
    EXPECT_TRUE(item->m_flags & ImageItem::kFlagImageComplete);
    EXPECT_FALSE(c.NeedsImageLoad(item, &options));

    EXPECT_TRUE(item->RebuildThumbnail(SIZE{60, 47}, nullptr, nullptr, 5));
    item->GetThumbnailSize(&size);
    EXPECT_EQ(size.cx, 62);
    EXPECT_EQ(item->m_thumbnailLoadTime, 5u);
    // From a picture smaller than the cell, without enlargement: no thumbnail, both locks free.
    EXPECT_FALSE(item->RebuildThumbnail(SIZE{600, 470}, nullptr, nullptr, 0));
    EXPECT_FALSE(item->HasThumbnailPixels());
    EXPECT_EQ(item->m_imageLock.ownerThreadId, 0);
    EXPECT_EQ(item->m_thumbnailLock.ownerThreadId, 0);

    DWORD bytes = 0;
    EXPECT_EQ(c.FreeImage(0, &bytes), 0u);
    EXPECT_GT(bytes, 120u * 90u);
    EXPECT_FALSE(item->m_flags & ImageItem::kFlagImageComplete);
}

TEST_F(ThumbnailDecode, NewestFilesKeepsTheThreeNewest)
{
    NewestFiles newest;
    for (DWORD time : {4u, 2u, 3u, 1u}) {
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

// Walks a tree and moves the clock 30 ms per entry.
class TimedTreeScanner : public NewestFilesScanner {
public:
    using NewestFilesScanner::NewestFilesScanner;
    BOOL Accept(const WCHAR* folder, const WIN32_FIND_DATAW* data) override
    {
        platform::AdvanceClock(30);
        return NewestFilesScanner::Accept(folder, data);
    }
};

TEST_F(ThumbnailDecode, ProgressComesAtMostEvery400MsAfterTwentyEntries)
{
    for (int i = 0; i < 25; ++i) Put("T/A/p" + std::to_string(i) + ".jpg", "x");
    for (int i = 0; i < 25; ++i) Put("T/B/p" + std::to_string(i) + ".jpg", "x");
    Put("T/.hidden.jpg", "x");
    SetFileAttributesW(u"\\T\\.hidden.jpg", FILE_ATTRIBUTE_HIDDEN);
    platform::UseManualClock(1000);
    NewestFiles newest;
    NewestFilesScanner::Counts counts{0, 0};
    TimedTreeScanner scanner(&newest, &counts);
    scanner.SetLimits(4, nullptr);
    struct Log { std::vector<std::pair<int, DWORD>> calls; } log;
    scanner.SetProgress(
        [](int code, FolderScanner*, void*, void* context) {
            static_cast<Log*>(context)->calls.push_back({code, GetTickCount()});
            return 0;
        },
        &log);
    scanner.AddFolder(u"\\T");
    scanner.Run();
    platform::UseRealClock();
    EXPECT_EQ(counts.folders, 2);
    EXPECT_EQ(counts.pictures, 50);
    ASSERT_GE(log.calls.size(), 3u);
    EXPECT_EQ(log.calls.front().first, 1);
    EXPECT_EQ(log.calls.back().first, 3);
    DWORD last = log.calls.front().second;
    int reports = 0;
    for (size_t i = 1; i + 1 < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].first, 2);
        EXPECT_GT(log.calls[i].second - last, 400u);
        last = log.calls[i].second;
        ++reports;
    }
    EXPECT_EQ(reports, 2);   // 52 entries: after the 21st, and after the 21st since then
}

}  // namespace
