// Thumbnails decoded by several threads: the pool, one entry's job against the
// one-thread load, and the loader's batches over a real page (their order,
// cancelling them mid-decode and freeing the page, a scroll meanwhile).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/BitmapDescriptor.h"
#include "base/FileUtils.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "library/testing/BrowserServicesDouble.h"
#include "library/DecodePool.h"
#include "library/FolderItem.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/LoaderThread.h"
#include "library/ThumbnailJob.h"
#include "library/testing/LibraryDevice.h"
#include "library/testing/LoaderGrid.h"
#include "platform/clock.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/Eventually.h"

namespace {

using platform::testing::Eventually;

TEST(DecodePool, EveryJobRunsOnceAndRunWaitsForTheSlowest)
{
    for (int helpers : {0, 1, 3}) {
        DecodePool pool(helpers);
        EXPECT_EQ(pool.GetHelperCount(), helpers);
        struct Batch {
            std::atomic<int> runs[12];
            std::atomic<int> inside{0};
            std::atomic<int> mostInside{0};
            std::mutex lock;
            std::set<std::thread::id> threads;
        } batch;
        for (auto& r : batch.runs) r = 0;
        pool.Run(12, [](void* context, int job) {
            Batch* b = static_cast<Batch*>(context);
            const int now = ++b->inside;
            for (int seen = b->mostInside; now > seen && !b->mostInside.compare_exchange_weak(seen, now);) {}
            {
                std::lock_guard<std::mutex> guard(b->lock);
                b->threads.insert(std::this_thread::get_id());
            }
            // The last jobs are the slow ones: Run must still wait for them.
            std::this_thread::sleep_for(std::chrono::milliseconds(job >= 9 ? 30 : 2));
            ++b->runs[job];
            --b->inside;
        }, &batch);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(batch.runs[i], 1) << "job " << i << " with " << helpers << " helpers";
        EXPECT_EQ(batch.inside, 0);
        EXPECT_LE(batch.mostInside, helpers + 1);
        if (helpers == 0) {
            EXPECT_EQ(batch.threads.size(), 1u);
        }
        if (helpers == 3) {
            EXPECT_GT(batch.mostInside, 1);   // the slow jobs overlap
        }
    }
}

class ThumbnailBatch : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        browser.settings.Caching = 0;
        browser.settings.Flags = 0;
        std::filesystem::create_directories(L("P"));
        SetImageAbortFlag(0);
    }
    void TearDown() override
    {
        loader.Cancel(TRUE, TRUE);
        SetImageAbortFlag(0);
        collection.Clear();
        LibraryDeviceTest::TearDown();
    }
    void AddFolder(ItemCollection& c)
    {
        WIN32_FIND_DATAW data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        FolderItem* folder = static_cast<FolderItem*>(CreateItemForFile(u"\\P", &data, nullptr, &c));
        c.AddFolder(folder);
        folders[&c] = folder;
    }
    ImageItem* AddFile(ItemCollection& c, const std::u16string& name)
    {
        if (!folders.count(&c)) AddFolder(c);
        WIN32_FIND_DATAW data{};
        GetFileFindData((u"\\P\\" + name).c_str(), &data);
        return c.AddItem(CreateItemForFile(name.c_str(), &data, folders[&c], &c));
    }
    // A page of count JPEGs of w x h in "\P".
    void MakePage(int count, int w, int h)
    {
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            const std::u16string name = u"p" + std::u16string(n.begin(), n.end()) + u".jpg";
            MakeJpeg((u"\\P\\" + name).c_str(), w, h);
            AddFile(collection, name);
        }
    }
    static ImageLoadOptions Cell()
    {
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.flags = 0x20000800 | 0x8000 | 8 | 0x2040;
        options.width = -60;
        options.height = -47;
        options.background = 0xFFFFFF;
        return options;
    }

    // The list: 3 entries a row, rows 2-4 shown (entries 6-14), no entries until the test says.
    struct Grid : LoaderGrid {
        Grid() { count = 0; }
    };

    // The owner as the browser is one: decodes into the collection, one entry
    // at a time (code 1) or in the loader's batches (codes 11 and 12).
    struct Owner {
        ItemCollection* collection = nullptr;
        std::mutex lock;
        std::vector<int> begun, ended, order;   // order: entries as their thumbnails arrived
        std::vector<int> codes;
        int running = 0;                        // jobs begun to run, not yet ended
        int mostRunning = 0;
        std::atomic<int> begins{0};
        std::function<void(int)> onBegin;   // on the loader thread, after an entry's job was prepared

        static INT_PTR Callback(UINT code, void* argument, void* context, INT_PTR value)
        {
            Owner* self = static_cast<Owner*>(context);
            auto* request = static_cast<LoaderThumbnailRequest*>(argument);
            switch (code) {
            case LoaderThread::kBeginThumbnail: {
                ImageLoadOptions options = Cell();
                if (self->passProgress && request->options.progress) {
                    // As the browser does: the loader's progress routine stays
                    // with the request. The test's stand-in lets 301 ms pass
                    // before each call, so that every call may be reported.
                    self->loaderProgress = request->options.progress;
                    self->loaderContext = request->options.progressContext;
                    options.progress = &Owner::Tick;
                    options.progressContext = self;
                }
                const bool runs = request->job->Prepare(self->collection, request->index, options);
                std::lock_guard<std::mutex> guard(self->lock);
                self->codes.push_back(static_cast<int>(code));
                self->begun.push_back(request->index);
                if (runs) {
                    ++self->running;
                    if (self->running > self->mostRunning) self->mostRunning = self->running;
                } else {
                    self->order.push_back(request->index);
                }
                ++self->begins;
                if (self->onBegin) self->onBegin(request->index);
                return runs ? 2 : 1;
            }
            case LoaderThread::kEndThumbnail: {
                request->job->Finish(self->collection);
                const bool made = self->collection->GetItem(request->index)->HasThumbnailPixels();
                std::lock_guard<std::mutex> guard(self->lock);
                self->codes.push_back(static_cast<int>(code));
                --self->running;
                self->ended.push_back(request->index);
                if (made) self->order.push_back(request->index);
                return 0;
            }
            case LoaderThread::kDecodeThumbnail: {
                ImageLoadOptions options = Cell();
                self->collection->LoadThumbnail(request->index, &options);
                std::lock_guard<std::mutex> guard(self->lock);
                self->codes.push_back(static_cast<int>(code));
                self->order.push_back(request->index);
                return 0;
            }
            case LoaderThread::kMayLoad: return 1;
            case LoaderThread::kNeedsThumbnail: {
                DWORD out = 0;
                self->collection->GetItemProperty(static_cast<int>(value), ItemCollection::kPropertyNeedsThumbnail, &out);
                return out;
            }
            case LoaderThread::kBatchReady: {
                std::lock_guard<std::mutex> guard(self->lock);
                self->codes.push_back(static_cast<int>(code));
                return 1;
            }
            case LoaderThread::kProgress: {
                const int current = self->loader ? static_cast<int>(self->loader->GetInfo(3)) : -1;
                std::lock_guard<std::mutex> guard(self->lock);
                self->progress.push_back({current, static_cast<int>(value)});
                return 1;
            }
            default: return 0;
            }
        }
        static BOOL Tick(UINT stage, const LONG* values, void* reserved, void* context)
        {
            Owner* self = static_cast<Owner*>(context);
            platform::AdvanceClock(301);
            return self->loaderProgress(stage, values, reserved, self->loaderContext);
        }
        bool passProgress = false;
        LoaderThread* loader = nullptr;
        ImageProgressCallback loaderProgress = nullptr;
        void* loaderContext = nullptr;
        std::vector<std::pair<int, int>> progress;   // (the loader's current entry, percent) of code 10
        std::vector<int> Order()
        {
            std::lock_guard<std::mutex> guard(lock);
            return order;
        }
    };

    void StartLoader(int decoders)
    {
        grid.count = collection.GetCount();
        owner.collection = &collection;
        owner.loader = &loader;
        ASSERT_TRUE(loader.SetInfo(8, decoders, nullptr));
        loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
        loader.SetInfo(2, reinterpret_cast<INT_PTR>(&Owner::Callback), &owner);
    }
    bool WalkEnded() { return Eventually([&] { return loader.GetInfo(5) == 0; }, std::chrono::seconds(60)); }
    int WithThumbnail()
    {
        int n = 0;
        for (int i = 0; i < collection.GetCount(); ++i) n += collection.GetItem(i)->HasThumbnailPixels();
        return n;
    }

    BrowserServicesDouble browser;
    std::map<ItemCollection*, FolderItem*> folders;
    ItemCollection collection{0x10000, &browser};
    Grid grid;
    Owner owner;
    LoaderThread loader;
};

// A job gives the entry what the one-thread load gives it: the same status,
// thumbnail, facts and state, for a picture, a small one, a broken file and
// a file that went away.
TEST_F(ThumbnailBatch, AJobEndsAsTheOneThreadLoad)
{
    MakeJpeg(u"\\P\\big.jpg", 640, 480);
    MakeJpeg(u"\\P\\small.jpg", 30, 20);
    MakeJpeg(u"\\P\\tall.jpg", 90, 400);
    Put("P/broken.jpg", "not a jpeg at all");
    MakeJpeg(u"\\P\\gone.jpg", 100, 100);
    const char16_t* names[] = {u"big.jpg", u"small.jpg", u"tall.jpg", u"broken.jpg", u"gone.jpg"};
    ItemCollection serial(0x10000, &browser);
    for (const char16_t* name : names) {
        AddFile(serial, name);
        AddFile(collection, name);
    }
    DeleteFileW(u"\\P\\gone.jpg");
    ThumbnailJob job;
    for (int i = 0; i < 5; ++i) {
        ImageLoadOptions a = Cell(), b = Cell();
        const DWORD expected = serial.LoadThumbnail(i, &a);
        const bool runs = job.Prepare(&collection, i, b);
        if (runs) job.Run();
        const DWORD status = job.Finish(&collection);
        ImageItem* x = serial.GetItem(i);
        ImageItem* y = collection.GetItem(i);
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(status, expected);
        EXPECT_EQ(y->m_state, x->m_state);
        EXPECT_EQ(y->m_record.facts.width, x->m_record.facts.width);
        EXPECT_EQ(y->m_record.facts.height, x->m_record.facts.height);
        SIZE sx, sy;
        x->GetThumbnailSize(&sx);
        y->GetThumbnailSize(&sy);
        EXPECT_EQ(sy.cx, sx.cx);
        EXPECT_EQ(sy.cy, sx.cy);
        EXPECT_FALSE(job.IsPending());
    }
    // An aborted decode leaves the entry as it was, to be tried again.
    collection.ReleaseThumbnails();
    ImageLoadOptions options = Cell();
    ASSERT_TRUE(job.Prepare(&collection, 0, options));
    SetImageAbortFlag(1);
    job.Run();
    SetImageAbortFlag(0);
    EXPECT_EQ(job.Finish(&collection), IMG_E_ABORTED);
    EXPECT_EQ(collection.GetItem(0)->m_state, 0u);
    EXPECT_FALSE(collection.GetItem(0)->HasThumbnailPixels());
    serial.Clear();
}

// The batches keep the walk's order (the view's entries, then below, then
// above), take the view's entries in one batch on several threads, show
// them before any entry off the view is decoded, and fill every entry.
TEST_F(ThumbnailBatch, BatchesKeepTheWalksOrderAndShowTheViewFirst)
{
    MakePage(30, 320, 240);
    StartLoader(4);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(Eventually([&] { return owner.Order().size() >= 30; }, std::chrono::seconds(60)));
    ASSERT_TRUE(WalkEnded());
    std::vector<int> expected;
    for (int i = 6; i < 30; ++i) expected.push_back(i);
    for (int i = 5; i >= 0; --i) expected.push_back(i);
    EXPECT_EQ(owner.Order(), expected);
    EXPECT_EQ(WithThumbnail(), 30);
    std::lock_guard<std::mutex> guard(owner.lock);
    EXPECT_EQ(owner.begun, expected);
    EXPECT_EQ(owner.ended, expected);
    // The view's 9 entries were one batch: all begun before the first ended.
    int begunFirst = 0;
    for (int code : owner.codes) {
        if (code == static_cast<int>(LoaderThread::kEndThumbnail)) break;
        begunFirst += code == static_cast<int>(LoaderThread::kBeginThumbnail);
    }
    EXPECT_EQ(begunFirst, 9);
    EXPECT_LE(owner.mostRunning, LoaderThread::kMaxBatch);
    // The view's thumbnails are reported before the first entry below it begins.
    int viewEnds = 0;
    bool reported = false;
    for (size_t i = 0; i < owner.codes.size(); ++i) {
        if (owner.codes[i] == static_cast<int>(LoaderThread::kEndThumbnail)) ++viewEnds;
        if (viewEnds == 9 && owner.codes[i] == static_cast<int>(LoaderThread::kBatchReady)) reported = true;
        if (viewEnds == 9 && owner.codes[i] == static_cast<int>(LoaderThread::kBeginThumbnail)) break;
    }
    EXPECT_TRUE(reported);
    for (int i = 0; i < 30; ++i) {
        SIZE size;
        collection.GetItem(i)->GetThumbnailSize(&size);
        EXPECT_GE(size.cx, 60) << i;   // 320 x 240 fitted to the 60 x 47 cell
        EXPECT_LE(size.cx, 63) << i;
        EXPECT_EQ(collection.GetItem(i)->m_record.facts.width, 320) << i;
        EXPECT_EQ(collection.GetItem(i)->m_state, 0u) << i;
    }
}

// One decoder: no batches, the owner is asked one entry at a time.
TEST_F(ThumbnailBatch, OneDecoderDecodesOneEntryAtATime)
{
    MakePage(12, 160, 120);
    StartLoader(1);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(Eventually([&] { return owner.Order().size() >= 12; }, std::chrono::seconds(60)));
    ASSERT_TRUE(WalkEnded());
    EXPECT_EQ(WithThumbnail(), 12);
    std::lock_guard<std::mutex> guard(owner.lock);
    EXPECT_TRUE(owner.begun.empty());
}

// Cancelling while the decoders work (the page is about to go) returns only
// when every decoder has ended and every job was finished; the page's items
// are then freed at once, as a page change does (a late write would be a use
// after free). Entries an abort stopped are not marked as failed and a new
// walk over a new page fills it. Cancels at several moments of the batch.
// A batch shows the progress of its first entry's decode as one decode at a
// time does: code 10 with a percentage while that entry is the loader's
// current one, though another thread decodes it.
TEST_F(ThumbnailBatch, TheFirstEntryOfABatchReportsItsProgress)
{
    MakePage(15, 1600, 1200);
    platform::UseManualClock(100000);
    {
        platform::testing::ClockPusher pusher;
        owner.passProgress = true;
        StartLoader(4);
        ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
        ASSERT_TRUE(Eventually([&] { return WithThumbnail() == 15; }, std::chrono::seconds(120)));
        ASSERT_TRUE(WalkEnded());
        loader.Cancel(TRUE, TRUE);
    }
    platform::UseRealClock();
    std::lock_guard<std::mutex> guard(owner.lock);
    EXPECT_GT(owner.mostRunning, 1) << "the entries were decoded in batches";
    ASSERT_FALSE(owner.progress.empty());
    std::set<int> begun(owner.begun.begin(), owner.begun.end());
    for (const auto& [current, percent] : owner.progress) {
        EXPECT_TRUE(begun.count(current)) << current;
        EXPECT_GT(percent, 0);
        EXPECT_LE(percent, 100);
    }
}

TEST_F(ThumbnailBatch, CancelWaitsForEveryDecoderBeforeThePageIsFreed)
{
    MakePage(24, 1600, 1200);
    StartLoader(4);
    for (int delayMs : {0, 1, 3, 8, 20}) {
        SCOPED_TRACE(testing::Message() << "cancel after " << delayMs << " ms");
        owner.begins = 0;
        {
            std::lock_guard<std::mutex> guard(owner.lock);
            owner.running = 0;
        }
        grid.count = collection.GetCount();
        loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
        ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
        ASSERT_TRUE(Eventually([&] { return owner.begins >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        loader.Cancel(TRUE, FALSE);
        EXPECT_EQ(loader.GetInfo(5), 0);
        {
            std::lock_guard<std::mutex> guard(owner.lock);
            EXPECT_EQ(owner.running, 0);   // every job that ran was finished
        }
        SetImageAbortFlag(0);
        for (int i = 0; i < collection.GetCount(); ++i) EXPECT_EQ(collection.GetItem(i)->m_state, 0u) << i;
        // The page goes; the next one is built from the same files.
        grid.count = 0;
        loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
        collection.Clear();
        folders.erase(&collection);
        for (int i = 0; i < 24; ++i) {
            const std::string n = std::to_string(i);
            AddFile(collection, u"p" + std::u16string(n.begin(), n.end()) + u".jpg");
        }
    }
    grid.count = collection.GetCount();
    loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(Eventually([&] { return WithThumbnail() == 24; }, std::chrono::seconds(120)));
    ASSERT_TRUE(WalkEnded());
}

// A scroll while the view's batch decodes stops the batch and the walk
// starts again at the new view, whose entries come first; nothing is lost.
TEST_F(ThumbnailBatch, AScrollDuringABatchStartsTheWalkAtTheNewView)
{
    MakePage(30, 1600, 1200);
    StartLoader(4);
    // Once the view's batch is prepared, rows 7-9 (entries 21-29) come into view.
    owner.onBegin = [&](int index) {
        if (index != 14) return;
        grid.firstRow = 7;
        grid.lastRow = 9;
        loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
    };
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(Eventually([&] { return WithThumbnail() == 30; }, std::chrono::seconds(120)));
    ASSERT_TRUE(WalkEnded());
    for (int i = 0; i < 30; ++i) EXPECT_EQ(collection.GetItem(i)->m_state, 0u) << i;
    // The new view's entries came first, then the walk down and up from it.
    std::vector<int> expected;
    for (int i = 21; i < 30; ++i) expected.push_back(i);
    for (int i = 20; i >= 0; --i) expected.push_back(i);
    EXPECT_EQ(owner.Order(), expected);
}

// The loader gives a page the same thumbnails whether it asks for one entry at
// a time (one decoder) or has several decoders take them in batches: pictures
// of many shapes, each thumbnail the same size, depth and pixels.
TEST_F(ThumbnailBatch, TheOneThreadAndTheBatchLoaderMakeTheSamePixels)
{
    const SIZE shapes[] = {{640, 480}, {30, 20}, {90, 400}, {200, 200}, {480, 640},
                           {1000, 100}, {61, 48}, {320, 240}, {17, 300}, {1, 1}};
    std::vector<std::u16string> names;
    for (const SIZE& shape : shapes) {
        const std::string n = std::to_string(names.size());
        names.push_back(u"s" + std::u16string(n.begin(), n.end()) + u".jpg");
        MakeJpeg((u"\\P\\" + names.back()).c_str(), shape.cx, shape.cy);
    }
    // The batch loader on the fixture's page.
    for (const std::u16string& name : names) ASSERT_NE(AddFile(collection, name), nullptr);
    StartLoader(4);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(Eventually([&] { return owner.Order().size() >= names.size(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(WalkEnded());
    // The one-thread loader on a page of its own.
    ItemCollection serial(0x10000, &browser);
    for (const std::u16string& name : names) ASSERT_NE(AddFile(serial, name), nullptr);
    Grid serialGrid;
    serialGrid.count = serial.GetCount();
    Owner serialOwner;
    LoaderThread serialLoader;
    serialOwner.collection = &serial;
    serialOwner.loader = &serialLoader;
    ASSERT_TRUE(serialLoader.SetInfo(8, 1, nullptr));
    serialLoader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&serialGrid)), nullptr);
    serialLoader.SetInfo(2, reinterpret_cast<INT_PTR>(&Owner::Callback), &serialOwner);
    ASSERT_TRUE(serialLoader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(Eventually([&] { return serialOwner.Order().size() >= names.size(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(Eventually([&] { return serialLoader.GetInfo(5) == 0; }, std::chrono::seconds(60)));
    serialLoader.Cancel(TRUE, TRUE);
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_FALSE(owner.begun.empty());   // the page went through batches
    }
    {
        std::lock_guard<std::mutex> guard(serialOwner.lock);
        EXPECT_TRUE(serialOwner.begun.empty());   // and this one entry by entry
    }

    for (int i = 0; i < serial.GetCount(); ++i) {
        ImageItem* one = serial.GetItem(i);
        ImageItem* batched = collection.GetItem(i);
        SCOPED_TRACE(testing::Message() << "entry " << i);
        ASSERT_EQ(std::u16string(one->m_name), std::u16string(batched->m_name));
        ASSERT_TRUE(one->HasThumbnailPixels());
        ASSERT_TRUE(batched->HasThumbnailPixels());
        ImageSurface* a = one->LockThumbnail();
        ImageSurface* b = batched->LockThumbnail();
        const int height = a->GetHeight() < 0 ? -a->GetHeight() : a->GetHeight();
        EXPECT_EQ(b->GetWidth(), a->GetWidth());
        EXPECT_EQ(b->GetHeight(), a->GetHeight());
        EXPECT_EQ(b->GetBitsPerPixel(), a->GetBitsPerPixel());
        int differingRows = 0;
        if (b->GetWidth() == a->GetWidth() && b->GetHeight() == a->GetHeight() &&
            b->GetBitsPerPixel() == a->GetBitsPerPixel()) {
            const BitmapDescriptor* x = a->GetBitmap();
            const BitmapDescriptor* y = b->GetBitmap();
            const size_t rowBytes = static_cast<size_t>(a->GetWidth()) * x->bytesPerPixel;
            for (int row = 0; row < height; ++row) {
                const BYTE* p = x->pixels + x->topRowOffset + static_cast<ptrdiff_t>(row) * x->stride;
                const BYTE* q = y->pixels + y->topRowOffset + static_cast<ptrdiff_t>(row) * y->stride;
                differingRows += std::memcmp(p, q, rowBytes) != 0;
            }
        }
        EXPECT_EQ(differingRows, 0);
        batched->UnlockSurface(b);
        one->UnlockSurface(a);
    }
}

}  // namespace
