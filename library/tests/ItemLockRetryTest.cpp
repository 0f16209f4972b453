// A picture's decode that another thread's hold on the item's lock refuses
// (held past the lock's second) is a busy moment, not a file that cannot be
// read: the item is not marked as failed, and once the lock is free the next
// request loads the picture. A file that really does not decode is marked.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "imaging/ImageLoadInterface.h"
#include "imaging/ImagingStatus.h"
#include "library/FileItem.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"

namespace {

// Holds a lock on a thread of its own until released.
class LockHolder {
public:
    explicit LockHolder(SpinLock& lock)
        : m_thread([this, &lock] {
              const BOOL got = lock.Lock();
              std::unique_lock<std::mutex> guard(m_mutex);
              m_held = got ? 1 : -1;
              m_changed.notify_all();
              m_changed.wait(guard, [this] { return m_release; });
              if (got) lock.Unlock();
          })
    {
    }
    ~LockHolder()
    {
        Release();
        m_thread.join();
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_held != 0; });
        return m_held > 0;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_release = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_release = false;
    std::thread m_thread;
};

class ItemLockRetry : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        std::filesystem::create_directories(L("Pics"));
        MakeJpeg(u"\\Pics\\a.jpg", 96, 72);
        Put("Pics/broken.jpg", std::string("\xFF\xD8\xFF\xE0 not a picture"));
    }
    static ImageLoadOptions Full()
    {
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.flags |= 0x1;   // full quality, as the viewer asks
        return options;
    }
    static bool Loaded(ImageItem* item) { return item->m_image && item->m_image->HasBitmap(); }
};

}  // namespace

TEST_F(ItemLockRetry, ARefusedLockLeavesThePictureToBeAskedForAgainAndItLoadsOnceFree)
{
    ItemCollection page;
    ImageItem* picture = AddItemForPath(u"\\Pics\\a.jpg", &page);
    ImageItem* broken = AddItemForPath(u"\\Pics\\broken.jpg", &page);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(broken, nullptr);
    const int index = page.IndexOf(picture, 0, page.GetCount());
    ASSERT_GE(index, 0);
    {
        LockHolder holder(picture->m_thumbnailLock);
        ASSERT_TRUE(holder.WaitHeld());
        ImageLoadOptions options = Full();
        EXPECT_EQ(page.LoadImage(index, &options), IMG_E_LOCKED);
        EXPECT_FALSE(Loaded(picture));
        EXPECT_EQ(picture->m_state, 0u);
        EXPECT_EQ(picture->m_flags & ImageItem::kFlagFullDecodeFailed, 0u);
    }
    ImageLoadOptions again = Full();
    ASSERT_EQ(page.LoadImage(index, &again), 0u);
    ASSERT_TRUE(Loaded(picture));
    EXPECT_EQ(picture->m_image->GetWidth(), 96);
    EXPECT_EQ(picture->m_state, 0u);

    // A file that does not decode is marked as failed for good.
    ImageLoadOptions options = Full();
    EXPECT_NE(page.LoadImage(page.IndexOf(broken, 0, page.GetCount()), &options), 0u);
    EXPECT_NE(broken->m_state, 0u);
}
