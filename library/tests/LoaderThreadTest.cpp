// The thumbnail loader: visible rows first in the scrolling direction, the
// requests of single pictures, and what it reports through its owner callback.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "imaging/ImagingContext.h"
#include "library/LoaderThread.h"
#include "library/testing/LoaderGrid.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/clock.h"

namespace {

using platform::testing::Eventually;

using Grid = LoaderGrid;   // 30 entries

// The owner: decodes nothing, records what it was asked.
struct Owner {
    // Taken by Callback on the loader thread and by Order and Count on the test thread. It is not
    // recursive, so a test that holds it must not call either of them.
    std::mutex lock;
    // An index in this set is answered as not needed by kNeedsThumbnail, so a later walk passes
    // over what an earlier one decoded.
    std::set<int> loaded;
    std::vector<int> order;
    std::vector<int> codes;
    std::vector<int> pictures;
    std::set<int> needing;
    // Handed out once as the picture to preload, then reset to -1, which ends the preload.
    int nextPicture = -1;
    BOOL wantFull = 0;
    std::atomic<int> thumbnailsStarted{0};
    std::function<void(int)> onDecode;   // runs on the loader thread inside a decode

    // Static so that it fits a plain function pointer; the owner comes back as the context given
    // to SetInfo(2). The lock is held for the whole call, so a test sees a decode in Order after
    // onDecode has returned, not before.
    static INT_PTR Callback(UINT code, void* argument, void* context, INT_PTR value)
    {
        Owner* self = static_cast<Owner*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->codes.push_back(static_cast<int>(code));
        switch (code) {
        case LoaderThread::kDecodeThumbnail: {
            auto* request = static_cast<LoaderThumbnailRequest*>(argument);
            // EXPECT, because the return inside ASSERT carries no value and would not compile in a
            // function returning INT_PTR.
            EXPECT_EQ(request->options.width, -60);
            EXPECT_EQ(request->options.height, -47);
            self->order.push_back(request->index);
            self->loaded.insert(request->index);
            ++self->thumbnailsStarted;
            if (self->onDecode) self->onDecode(request->index);
            return 0;
        }
        case LoaderThread::kDecodePicture: {
            auto* request = static_cast<LoaderPictureRequest*>(argument);
            // Full-size requests are recorded with 1000 added, so one list shows index, size and
            // order: 4 then 1004 is entry 4 at screen size, then at full size.
            self->pictures.push_back(request->full ? 1000 + request->index : request->index);
            if (!request->full) *request->moreNeeded = self->wantFull;
            return 0;
        }
        case LoaderThread::kPictureJob:
            // A non-null argument asks for the next picture to preload; null reports the end of
            // the job. Both are recorded under the same code, so Count adds them together.
            if (argument) {
                int next = self->nextPicture;
                self->nextPicture = -1;
                return next;
            }
            return 0;
        case LoaderThread::kMayLoad: return 1;
        case LoaderThread::kNeedsThumbnail:
            return self->needing.count(static_cast<int>(value)) && !self->loaded.count(static_cast<int>(value));
        default: return 0;
        }
    }
    std::vector<int> Order()
    {
        std::lock_guard<std::mutex> guard(lock);
        return order;
    }
    int Count(int code)
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (int c : codes) n += c == code;
        return n;
    }
};

class Loader : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        SetImageAbortFlag(0);
        for (int i = 0; i < 30; ++i) owner.needing.insert(i);
        // The cast to LoaderList* comes first because the pointer travels as an integer: a base
        // class may lie at another address than the whole grid, and reinterpret_cast would not
        // adjust for it.
        loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
        loader.SetInfo(2, reinterpret_cast<INT_PTR>(&Owner::Callback), &owner);
    }
    void TearDown() override
    {
        // Stops the loader while the grid and the owner it points to still exist. They are also
        // declared before it, so they are destroyed after it.
        loader.Cancel(TRUE, TRUE);
        SetImageAbortFlag(0);
        DeviceTest::TearDown();
    }
    bool AllLoaded(size_t n)
    {
        // Counts all decodes since the test began, as order is not cleared between walks: after a
        // first walk of 9, a second one of 21 is awaited with 30.
        return Eventually([&] { return owner.Order().size() >= n; });
    }
    Grid grid;
    Owner owner;
    LoaderThread loader;
};

TEST_F(Loader, WalkFillsTheVisibleRowsFirstThenBelowThenAbove)
{
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(AllLoaded(30));
    std::vector<int> order = owner.Order();
    std::vector<int> expected;
    // Three entries make a row and the view is rows 2-4, so 6-14 are visible and 15-29 lie below;
    // the rows above follow from 5 back to 0.
    for (int i = 6; i < 30; ++i) expected.push_back(i);
    for (int i = 5; i >= 0; --i) expected.push_back(i);
    EXPECT_EQ(order, expected);
    // GetInfo(5) gives the running job, 0 when idle. The last decode is recorded before the walk
    // ends, so the batch reports are counted after this wait.
    EXPECT_TRUE(Eventually([&] { return loader.GetInfo(5) == 0; }));
    EXPECT_GE(owner.Count(LoaderThread::kBatchReady), 1);
}

TEST_F(Loader, ScrollingUpWalksUpwardFromTheLastVisibleRow)
{
    // The first walk sees rows 6-8 (entries 18-26) and loads only those.
    owner.needing = {18, 19, 20, 21, 22, 23, 24, 25, 26};
    grid.firstRow = 6;
    grid.lastRow = 8;
    loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(AllLoaded(9));
    // The loader must be idle before the next request: one made during a walk is answered without
    // starting another. It also makes it possible to change needing below without the lock.
    ASSERT_TRUE(Eventually([&] { return loader.GetInfo(5) == 0; }));
    // The user scrolls up to rows 2-4.
    for (int i = 0; i < 30; ++i) owner.needing.insert(i);
    grid.firstRow = 2;
    grid.lastRow = 4;
    loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(AllLoaded(30));
    std::vector<int> order = owner.Order();
    std::vector<int> second(order.begin() + 9, order.end());
    std::vector<int> expected;
    // Visible entries 14-6 and those above, 5-0, form one descending run. Below the view 15-17 and
    // 27-29 remain, as 18-26 were loaded by the first walk: 15 + 6 = 21 decodes.
    for (int i = 14; i >= 0; --i) expected.push_back(i);
    for (int i = 15; i < 30; ++i)
        if (i < 18 || i > 26) expected.push_back(i);
    EXPECT_EQ(second, expected);
}

TEST_F(Loader, AnEntryTheViewReachesDuringItsDecodeIsReportedWithTheBatch)
{
    // Only entry 15, below the view (rows 2-4), needs a thumbnail; while it is
    // decoded the list scrolls one row down, so that it is on screen.
    owner.needing = {15};
    // Runs with owner.lock held, so it must not call Order or Count. Rows 3-5 are entries 9-17,
    // which puts 15 on screen before its decode returns.
    owner.onDecode = [&](int index) {
        if (index != 15) return;
        grid.firstRow = 3;
        grid.lastRow = 5;
        loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&grid)), nullptr);
    };
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_TRUE(AllLoaded(1));
    ASSERT_TRUE(Eventually([&] { return loader.GetInfo(5) == 0; }));
    EXPECT_EQ(owner.Order(), std::vector<int>{15});
    EXPECT_EQ(owner.Count(LoaderThread::kBatchReady), 1);
}

TEST_F(Loader, PictureRequestsAndTheirEnd)
{
    owner.needing.clear();
    owner.wantFull = 1;
    owner.nextPicture = 7;
    ASSERT_TRUE(loader.Request(0, 4, FALSE));   // screen size, then full size, then the preload
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> guard(owner.lock);
        return owner.pictures.size() >= 3;
    }));
    // The preload asks for the next picture (3 with 1) and ends with 3 (null).
    ASSERT_TRUE(Eventually([&] { return owner.Count(LoaderThread::kPictureJob) >= 2; }));
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_EQ(owner.pictures, (std::vector<int>{4, 1004, 7}));
        owner.pictures.clear();
        // The wait above has already seen both job calls, so the end report of the first request
        // cannot slip into the counts of the second.
        owner.codes.clear();
        owner.wantFull = 0;
        // Left on offer to show that the notified request does not take it: a preload would add 9
        // to pictures.
        owner.nextPicture = 9;
    }
    ASSERT_TRUE(Eventually([&] { return loader.GetInfo(5) == 0; }));
    // A notified request reports its end once and preloads nothing.
    ASSERT_TRUE(loader.Request(LoaderThread::kNotifyEnd, 5, FALSE));
    ASSERT_TRUE(Eventually([&] { return owner.Count(LoaderThread::kPictureJob) >= 1; }));
    ASSERT_TRUE(Eventually([&] { return loader.GetInfo(5) == 0; }));
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_EQ(owner.pictures, (std::vector<int>{5}));
    }
    EXPECT_EQ(owner.Count(LoaderThread::kPictureJob), 1);

    // A synchronous request decodes on the calling thread.
    EXPECT_TRUE(loader.Request(LoaderThread::kFullSize, 2, TRUE));
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        // No wait is needed, since the decode was done before Request returned; 1002 is entry 2 at
        // full size.
        EXPECT_EQ(owner.pictures.back(), 1002);
    }
}

TEST_F(Loader, SuspendedLoaderRefusesAndRequest18EndsTheThread)
{
    loader.Suspend(1);
    EXPECT_FALSE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    EXPECT_FALSE(loader.Request(0, 3, TRUE));
    loader.Suspend(0);
    // With nothing to decode, the walk serves just to have a running thread whose handle can be
    // waited on.
    owner.needing.clear();
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    ASSERT_NE(loader.GetThreadHandle(), nullptr);
    loader.PostRequest(LoaderThread::kRequestEnd, 0, 0);
    // A thread handle is signalled when its thread exits; a thread still running after five
    // seconds gives WAIT_TIMEOUT instead.
    EXPECT_EQ(WaitForSingleObject(loader.GetThreadHandle(), 5000), WAIT_OBJECT_0);
}

TEST_F(Loader, ASecondWalkRequestWhileTheWalkRunsIsAnsweredAtOnce)
{
    // The owner holds the walk at its first thumbnail until released.
    std::atomic<bool> release{false};
    // A lambda that becomes a plain function pointer cannot capture, but it can name a static, so
    // the local flag is reached through this pointer.
    static std::atomic<bool>* gate;
    gate = &release;
    // The unary plus turns the lambda into a function pointer that can be cast. It waits before
    // calling Owner::Callback, so owner.lock stays free while the walk is held.
    loader.SetInfo(2, reinterpret_cast<INT_PTR>(+[](UINT code, void* argument, void* context, INT_PTR value) -> INT_PTR {
                       if (code == LoaderThread::kDecodeThumbnail)
                           while (!gate->load()) ::Sleep(1);
                       return Owner::Callback(code, argument, context, value);
                   }),
                   &owner);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    // Makes sure the second request meets a running walk, not one that has yet to start.
    ASSERT_TRUE(Eventually([&] { return loader.GetInfo(5) == LoaderThread::kJobThumbnails; }));
    EXPECT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    release = true;
    ASSERT_TRUE(AllLoaded(30));
    ASSERT_TRUE(Eventually([&] { return loader.GetInfo(5) == 0; }));
    EXPECT_EQ(owner.Order().size(), 30u);   // each entry once: the second walk was dropped
}

}  // namespace
