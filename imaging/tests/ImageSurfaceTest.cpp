/*
 * Checks the surface as an owner of pixels: the sizes it computes, who frees a bitmap after a
 * move, an attach or a release, and what stays when a lock is refused. Surfaces used with the
 * imaging context are released by hand before ShutdownImaging, since their destructors run only at
 * the end of the test. The abort flag and the clock are shared by the whole program, so the tests
 * put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "base/Allocator.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "platform/clock.h"
#include "platform/testing/ClockPusher.h"

namespace {

TEST(ImageSurfaceTest, CreateSizesAndDibSize) {
    ImageSurface s;
    EXPECT_FALSE(s.HasBitmap());
    EXPECT_EQ(s.GetDibSize(), 0u);
    SIZE size{};
    EXPECT_EQ(s.GetSize(&size)->cx, 0);
    ASSERT_TRUE(s.Create(100, 100, 8, nullptr, 0, nullptr, FALSE));
    EXPECT_TRUE(s.HasBitmap());
    // The parts are header, pixels and colour table: 256 entries of 4 bytes make 1024. At 16 bits
    // the 12 bytes are three colour masks of 4 bytes. At 24 bits a row of 30 bytes is padded to
    // 32, giving 320 for ten rows.
    EXPECT_EQ(s.GetDibSize(), 40u + 10000u + 1024u);
    ASSERT_TRUE(s.Create(10, 10, 16, nullptr, 0, nullptr, FALSE));
    EXPECT_EQ(s.GetDibSize(), 40u + 200u + 12u);
    ASSERT_TRUE(s.Create(10, 10, 24, nullptr, 0, nullptr, FALSE));
    EXPECT_EQ(s.GetDibSize(), 40u + 320u);
    EXPECT_EQ(s.GetSize(&size)->cy, 10);
    EXPECT_EQ(s.GetBitsPerPixel(), 24);
}

TEST(ImageSurfaceTest, MoveReleaseAndBorrow) {
    ImageSurface a, b;
    ASSERT_TRUE(a.Create(4, 4, 24, nullptr, 0, nullptr, FALSE));
    BYTE* pixels = a.GetBitmap()->pixels;
    ASSERT_TRUE(b.MoveFrom(&a));
    EXPECT_EQ(b.GetBitmap()->pixels, pixels);
    EXPECT_TRUE(b.GetOwnership() & ImageSurface::kOwnsPixels);
    // Looks at the raw bytes, so a pointer or size left behind in a field without a getter is
    // found too. Such a leftover could lead to the pixels being freed twice.
    const BYTE* raw = reinterpret_cast<const BYTE*>(a.GetBitmap());
    for (size_t i = 0; i < sizeof(BitmapDescriptor); ++i) ASSERT_EQ(raw[i], 0) << i;
    EXPECT_EQ(a.GetKeptCodec(), nullptr);
    ASSERT_TRUE(b.MoveFrom(&a));   // moving from an empty surface empties the target
    EXPECT_FALSE(b.HasBitmap());

    // A borrowed bitmap is forgotten, never freed; Release(0) forgets an owned one.
    BitmapDescriptor own{};
    ASSERT_TRUE(AllocBitmap(&own, 2, 2, 16, nullptr, 0, FALSE));
    ImageSurface borrower;
    // FALSE lends the bitmap and TRUE hands it over. Each release below must leave own usable, for
    // opposite reasons: the first because nothing was owned, the second because of the 0.
    ASSERT_TRUE(borrower.Attach(&own, FALSE));
    borrower.Release(1);
    EXPECT_FALSE(borrower.HasBitmap());
    ASSERT_TRUE(borrower.Attach(&own, TRUE));
    borrower.Release(0);
    own.pixels[0] = 1;   // still ours: the sanitizer would catch a free
    own.Free();
}

TEST(ImageSurfaceTest, FlagsAndContext) {
    Allocator* inUse = InitImaging(nullptr, nullptr, nullptr);
    ASSERT_NE(inUse, nullptr);
    EXPECT_EQ(GetCurrentAllocator(), inUse);
    EXPECT_EQ(InitImaging(nullptr, nullptr, nullptr), inUse);
    ImageSurface s;
    ASSERT_TRUE(s.Create(3, 3, 32, nullptr, 0, nullptr, FALSE));
    EXPECT_EQ(s.GetFlags() & ImageSurface::kAlpha, ImageSurface::kAlpha);
    EXPECT_TRUE(s.SetFlags(s.GetFlags() | ImageSurface::kModified));
    EXPECT_TRUE(s.GetFlags() & ImageSurface::kModified);
    EXPECT_NE(GetImagingContext()->GetDefaultColorAdjustTable(), nullptr);
    s.Release(1);
    ShutdownImaging();
    EXPECT_EQ(GetImagingContext(), nullptr);
    EXPECT_NE(GetCurrentAllocator(), inUse);
}

TEST(ImageSurfaceTest, AbortFlag) {
    // Setting the flag returns its earlier value, hence 0 and then 1. While it is set
    // ContinueUnlessAborted answers 0, which tells the work to stop.
    EXPECT_EQ(SetImageAbortFlag(1), 0u);
    EXPECT_EQ(ContinueUnlessAborted(), 0);
    EXPECT_EQ(SetImageAbortFlag(0), 1u);
    EXPECT_EQ(ContinueUnlessAborted(), 1);
    EXPECT_EQ(GetImageAbortFlag(), 0u);
}

TEST(ImageSurfaceTest, RefusedLockKeepsThePicture) {
    // With the manual clock the waits for the lock do not take real time.
    platform::UseManualClock(0);
    InitImaging(nullptr, nullptr, nullptr);
    ImageSurface s, other;
    ASSERT_TRUE(s.Create(4, 2, 24, nullptr, 0, nullptr, FALSE));
    ASSERT_TRUE(other.Create(2, 2, 24, nullptr, 0, nullptr, FALSE));
    BYTE* pixels = s.GetBitmap()->pixels;
    std::atomic<int> stage{0};
    // The lock is held by another thread, so that this one is refused. Stage 1 says the lock is
    // taken, and stage 2 lets the holder give it up.
    std::thread holder([&] {
        GetImagingContext()->Lock();
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        GetImagingContext()->Unlock();
    });
    while (stage != 1) std::this_thread::yield();
    std::optional<platform::testing::ClockPusher> pusher(std::in_place);   // each refused lock waits a second
    EXPECT_NE(s.ScaleRotate(0.5, 0, nullptr, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(s.GetBitmap()->pixels, pixels);
    EXPECT_FALSE(s.MoveFrom(&other));
    EXPECT_TRUE(other.HasBitmap());
    EXPECT_FALSE(s.Attach(other.GetBitmap(), FALSE));
    EXPECT_EQ(s.GetBitmap()->pixels, pixels);
    EXPECT_FALSE(s.SetFlags(7));
    // The pusher is needed only while locks are being refused, so it ends before the holder lets
    // go.
    pusher.reset();
    stage = 2;
    holder.join();
    // The same call that was refused now works, which shows that the refusal left the surface
    // usable: 4 x 0.5 gives a width of 2.
    EXPECT_EQ(s.ScaleRotate(0.5, 0, nullptr, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(s.GetWidth(), 2);
    EXPECT_TRUE(s.GetFlags() & ImageSurface::kModified);
    s.Release(1);
    other.Release(1);
    ShutdownImaging();
    platform::UseRealClock();
}

}  // namespace
