// What the browser loads when and what it frees: the loader's callback codes,
// the memory cap (visible rows keep their thumbnails, the rest make room),
// the picture source's keys and the list's index source.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "browser/testing/BrowserPageDevice.h"
#include "platform/testing/Eventually.h"
#include "platform/wstring.h"

namespace {

class BrowserLoading : public BrowserPageDevice {
protected:
    void SetUp() override {
        BrowserPageDevice::SetUp();
        MakeFolder("Many/A folder");
        for (int i = 0; i < kPictures; ++i) {
            WCHAR path[MAX_PATH];
            swprintf(path, MAX_PATH, u"\\Many\\p%02d.jpg", i);
            MakeJpeg(path, 80, 60, 0x102030u * static_cast<uint32_t>(i + 1));
        }
        MakeBrowser();
        browser->GetSettings().browser.ListBrowseMode = ThumbListView::kModeIcons;
        browser->Navigate(kPageFolder, u"\\Many", FALSE, nullptr);
        browser->SortItems(ItemCollection::kSortByName, 1);
    }
    static constexpr int kPictures = 40;

    int WithThumbnail(int first, int last) {
        int n = 0;
        for (int i = first; i <= last; ++i) n += Items()->GetItem(i)->HasThumbnailPixels() ? 1 : 0;
        return n;
    }
};

TEST_F(BrowserLoading, MemoryCapFreesOnlyRowsOutsideTheView) {
    ASSERT_TRUE(AllThumbnailsLoaded());
    int first = 0, last = -1;
    browser->GetVisibleRange(&first, &last);
    ASSERT_GE(first, 0);
    ASSERT_LT(last, Items()->GetCount() - 1);   // some rows lie below the view
    const int count = Items()->GetCount();
    ASSERT_EQ(WithThumbnail(1, count - 1), count - 1);   // the pictures (the empty folder has none)
    const int visible = WithThumbnail(first, last);
    // Thumbnails that were quick to make and slow ones (over 300 ms, which go
    // first) lie mixed below the view: the quick ones before a slow one go too.
    for (int i = last + 1; i < count - 1; ++i) Items()->GetItem(i)->m_thumbnailLoadTime = i % 3 ? 20 : 400 + i;
    // A lock held elsewhere (a decode writing that entry) keeps its thumbnail.
    ImageItem* busy = Items()->GetItem(count - 1);
    ASSERT_TRUE(busy->m_thumbnailLock.Lock());
    const SIZE_T freed = browser->FreeThumbnails(64u << 20);
    busy->m_thumbnailLock.Unlock();
    EXPECT_GT(freed, 0u);
    EXPECT_EQ(WithThumbnail(first, last), visible);
    EXPECT_EQ(WithThumbnail(last + 1, count - 2), 0);
    EXPECT_TRUE(busy->HasThumbnailPixels());

    // Over the cap the loader stops outside the view and goes on inside it.
    browser->GetSettings().browser.freeMemory = 1000;   // a cap of a few bytes
    browser->GetLoader()->SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(List())), nullptr);
    EXPECT_EQ(browser->OnLoaderCallback(LoaderThread::kMayLoad, reinterpret_cast<void*>(INT_PTR{last + 1}), 0), 0);
    EXPECT_EQ(browser->OnLoaderCallback(LoaderThread::kMayLoad, reinterpret_cast<void*>(INT_PTR{first}), 0), 1);
    EXPECT_EQ(WithThumbnail(first, last), visible);
}

// Leaving a page while the loader's decoders work on its thumbnails: the
// page's items are freed only after every decoder has ended (a late write
// would be a use after free), and the next page loads in full. The change
// comes at several moments of the first batch.
TEST_F(BrowserLoading, APageChangeWhileTheDecodersWorkWaitsForThem) {
    ASSERT_TRUE(AllThumbnailsLoaded());
    MakeFolder("Big");
    for (int i = 0; i < 12; ++i) {
        WCHAR path[MAX_PATH];
        swprintf(path, MAX_PATH, u"\\Big\\b%02d.jpg", i);
        MakeJpeg(path, 2400, 1800, 0x302010u * static_cast<uint32_t>(i + 1));
    }
    for (int delayMs : {0, 2, 10, 40}) {
        SCOPED_TRACE(testing::Message() << "page left after " << delayMs << " ms");
        browser->Navigate(kPageFolder, u"\\Big", FALSE, nullptr);
        ASSERT_EQ(Items()->GetCount(), 12);
        platform::testing::Eventually([&] { return browser->GetLoader()->GetInfo(5) == 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        browser->Navigate(kPageFolder, u"\\Many", FALSE, nullptr);
        ASSERT_TRUE(AllThumbnailsLoaded());
        const int count = Items()->GetCount();
        EXPECT_EQ(WithThumbnail(1, count - 1), count - 1);
        for (int i = 1; i < count; ++i) EXPECT_EQ(Items()->GetItem(i)->m_state, 0u) << i;   // after the empty folder
    }
}

TEST_F(BrowserLoading, LoaderCallbacksStayInsideThePage) {
    // An idle loader: nothing else marks the thumbnails meanwhile.
    ASSERT_TRUE(AllThumbnailsLoaded());
    const int count = Items()->GetCount();
    EXPECT_EQ(browser->OnLoaderCallback(LoaderThread::kNeedsThumbnail, nullptr, count), 0);
    EXPECT_EQ(browser->OnLoaderCallback(LoaderThread::kNeedsSecondPass, nullptr, -1), 0);
    LoaderThumbnailRequest request{};
    request.index = count;
    EXPECT_EQ(browser->LoadThumbnailEntry(&request, nullptr), 0u);
    // The queued picture is handed over once.
    browser->SetQueuedIndex(5);
    EXPECT_EQ(browser->OnLoaderCallback(LoaderThread::kPictureJob, nullptr, 0), 5);
    EXPECT_EQ(browser->OnLoaderCallback(LoaderThread::kPictureJob, nullptr, 0), -1);
    // A reloaded thumbnail is new until it is painted.
    EXPECT_EQ(browser->ReloadThumbnail(1, nullptr), 0u);
    ImageSurface* thumbnail = Items()->LockThumbnail(1);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetFlags() & MainBrowserWnd::kThumbMarks, MainBrowserWnd::kThumbNew);
    Items()->GetItem(1)->UnlockSurface(thumbnail);
    EXPECT_TRUE(browser->PaintNewThumbnails(0));
    thumbnail = Items()->LockThumbnail(1);
    EXPECT_EQ(thumbnail->GetFlags() & MainBrowserWnd::kThumbMarks, MainBrowserWnd::kThumbPainted);
    Items()->GetItem(1)->UnlockSurface(thumbnail);
}

TEST_F(BrowserLoading, ANewThumbnailInAPartlyShownRowIsDrawnWhenItsCellIsRepainted) {
    ASSERT_TRUE(AllThumbnailsLoaded());
    int first = 0, last = -1;
    browser->GetVisibleRange(&first, &last);
    RECT cell;
    ASSERT_TRUE(List()->GetItemRect(last, &cell, ListControl::kWhole));
    ASSERT_GT(cell.bottom, List()->GetListViewRect().bottom);   // the view cuts the last row
    // As the loader's row progress repaints the entry it has just loaded.
    ASSERT_EQ(browser->ReloadThumbnail(last, nullptr), 0u);
    List()->InvalidateItem(last, 0);
    List()->UpdateHost();
    ImageSurface* thumbnail = Items()->LockThumbnail(last);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetFlags() & MainBrowserWnd::kThumbMarks, MainBrowserWnd::kThumbPainted);
    Items()->GetItem(last)->UnlockSurface(thumbnail);
}

// Scroll frames of a page whose thumbnails are all painted move the pixels
// and draw what scrolled in and the rows the view cuts: afterwards the screen
// is what a full repaint of the page at that position shows (a cut row's
// cell frame is drawn where the row shows, so moved pixels of it are wrong).
TEST_F(BrowserLoading, ScrolledFramesOfAPaintedPageShowWhatAFullRepaintShows) {
    ASSERT_TRUE(AllThumbnailsLoaded());
    browser->InvalidateTree();
    UpdateWindow(window);
    Pump();
    auto screen = [] {
        std::vector<COLORREF> pixels;
        HDC dc = GetDC(nullptr);
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x) pixels.push_back(GetPixel(dc, x, y));
        ReleaseDC(nullptr, dc);
        return pixels;
    };
    ViewScroller& scroller = List()->GetScroller();
    ASSERT_GT(scroller.GetRangeEnd().y, 121);
    for (int y : {7, 19, 40, 33, 80, 121}) ASSERT_TRUE(scroller.SetPosition(POINT{0, y}, KineticScroller::kChangeMove));
    Pump();
    const std::vector<COLORREF> framed = screen();
    browser->InvalidateTree();
    UpdateWindow(window);
    Pump();
    const std::vector<COLORREF> repainted = screen();
    int differing = 0;
    RECT box{240, 320, 0, 0};
    for (size_t i = 0; i < framed.size(); ++i)
        if (framed[i] != repainted[i]) {
            ++differing;
            const LONG x = static_cast<LONG>(i % 240), y = static_cast<LONG>(i / 240);
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        }
    SCOPED_TRACE(::testing::Message() << "differing pixels within " << box.left << "," << box.top << " - " << box.right
                                      << "," << box.bottom);
    EXPECT_EQ(differing, 0);
}

TEST_F(BrowserLoading, PictureKeysSkipFoldersAndEndAtTheEdges) {
    ASSERT_TRUE(AllThumbnailsLoaded());
    const int count = Items()->GetCount();
    ASSERT_EQ(Items()->GetItem(0)->m_kind, static_cast<DWORD>(kItemFolder));
    browser->SetCurrentIndex(1);   // the first picture, after the folder
    EXPECT_EQ(browser->ResolvePictureKey(-1), -1);
    EXPECT_FALSE(browser->IsPicture(-1));
    EXPECT_EQ(browser->ResolvePictureKey(1), 2);
    browser->SetCurrentIndex(count - 1);
    EXPECT_EQ(browser->ResolvePictureKey(1), -1);
    EXPECT_EQ(browser->GetPicture(1, 1.0), nullptr);
    EXPECT_FALSE(browser->IsPicture(1));
    browser->ReleasePicture(1, nullptr);
    PictureInfo info;
    EXPECT_FALSE(browser->GetPictureInfo(1, &info));
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.zoom, 1.0);
    // The current picture: its thumbnail (or a fitted copy) stands in while it loads.
    EXPECT_TRUE(browser->GetPictureInfo(0, &info));
    EXPECT_EQ(info.width, 80);
    EXPECT_EQ(info.height, 60);
    PictureRecord* record = browser->GetPicture(0, 1.0);
    ASSERT_NE(record, nullptr);
    EXPECT_GT(record->bitmap.header ? record->bitmap.header->biWidth : 0, 0);
    browser->ReleasePicture(0, record);
    browser->GetLoader()->Cancel(TRUE, FALSE);
}

TEST_F(BrowserLoading, IndexSourceAnswersForLongPages) {
    EXPECT_EQ(browser->GetItemCount(), Items()->GetCount());   // more than a screen
    EXPECT_EQ(browser->GetIndexKind(), ListIndexSource::kNames);
    const int row = Row(u"p07.jpg");
    ASSERT_GE(row, 0);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(browser->GetKey(row, ListIndexSource::kNames))), u"p07.jpg");
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(browser->GetKey(row, ListIndexSource::kExtensions))), u"jpg");
    EXPECT_NE(browser->GetKey(row, ListIndexSource::kDates), nullptr);
    EXPECT_TRUE(browser->IsContainer(Row(u"A folder"), 0));
    EXPECT_FALSE(browser->IsContainer(row, 0));
    // A short page has no index.
    browser->Navigate(kPageFolder, u"\\Many\\A folder", FALSE, nullptr);
    EXPECT_EQ(browser->GetItemCount(), 0);
}

}  // namespace
