// A folder's thumbnail cache ("ZAlbum.za_") written by a process that is
// killed at random moments while it writes: a new cache, and the rewrite of
// an old one whose pictures were turned and which gains a picture. After
// every kill the cache is the old file or the new one byte for byte (or, for
// a new cache, absent), and anything else beside it is the writer's
// temporary; the pictures are never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "imaging/ImageLoadInterface.h"
#include "library/testing/BrowserServicesDouble.h"
#include "library/FolderScanner.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/testing/LibraryDevice.h"
#include "platform/testing/KillRuns.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::KillRuns;

class ThumbCacheKillTest : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        browser.settings.Caching = 0x80000031;      // thumbnails and rotations
        browser.settings.ThumbCachingTimeout = 0;   // every decode that took any time counts as slow
        fs::create_directories(L("Photos"));
        for (int i = 0; i < 10; ++i) {
            const std::u16string path = u"\\Photos\\p" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".jpg";
            MakeJpeg(path.c_str(), 64 + 4 * i, 48 + 3 * i);
        }
        for (const auto& entry : fs::directory_iterator(L("Photos")))
            m_pictures[entry.path().filename().string()] = Get("Photos/" + entry.path().filename().string());
    }

    // Scans the folder, decodes every thumbnail (turning every third picture
    // when asked), and saves the cache as the collection is cleared; the
    // kills are aimed at the saving.
    int WriteCache(bool turn)
    {
        ItemCollection c(0x10000, &browser);
        if (ScanFolder(&c, 8, u"\\Photos", nullptr, BrowserScanAccept, &browser) != 0) return 2;
        c.Sort(ItemCollection::kSortByName);
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.width = -60;
        options.height = -47;
        for (int i = 0; i < c.GetCount(); ++i) {
            if (c.LoadThumbnail(i, &options) != 0) return 3;
            // A decode within one clock tick is taken for one of 2 ms, so that it is kept.
            if (c.GetItem(i)->m_thumbnailLoadTime == 0) c.GetItem(i)->m_thumbnailLoadTime = 2;
            if (turn && i % 3 == 1) c.GetItem(i)->m_record.facts.rotation = 90;
        }
        KillRuns::Ready();
        c.Clear();
        return 0;
    }

    void Check(KillRuns& kills, const KillRuns::Run& run, const std::string& old, std::string& whole)
    {
        bool temp = false;
        for (const auto& entry : fs::directory_iterator(L("Photos"))) {
            const std::string name = entry.path().filename().string();
            if (name == "ZAlbum.za_") continue;
            if (m_pictures.count(name)) {
                EXPECT_EQ(Get("Photos/" + name), m_pictures[name]) << name;
            } else if (name == "ZAlbum.za_.$$$") {
                temp = true;
            } else {
                ADD_FAILURE() << "a file the writer left: " << name;
            }
        }
        const bool there = Exists("Photos/ZAlbum.za_");
        const std::string bytes = there ? Get("Photos/ZAlbum.za_") : "";
        if (!run.killed) {
            EXPECT_FALSE(temp) << "a finished write leaves no temporary";
            ASSERT_TRUE(there);
            if (whole.empty()) whole = bytes;
            EXPECT_EQ(bytes, whole);
            kills.Saw("finished");
            return;
        }
        std::string state;
        if (!there) {
            EXPECT_TRUE(old.empty()) << "the old cache is gone";
            state = "no cache";
        } else if (!old.empty() && bytes == old) {
            state = "old cache";
        } else {
            EXPECT_EQ(bytes.size(), whole.size()) << "the cache is neither the old nor the new one";
            EXPECT_TRUE(bytes == whole) << "the cache is neither the old nor the new one";
            state = "new cache";
        }
        kills.Saw(state + (temp ? ", temporary left" : ""));
    }

    BrowserServicesDouble browser;
    std::map<std::string, std::string> m_pictures;
};

TEST_F(ThumbCacheKillTest, AKilledCacheWriterLeavesTheOldCacheOrTheNewOneWhole)
{
    auto clear = [this] {
        for (const auto& entry : fs::directory_iterator(L("Photos")))
            if (!m_pictures.count(entry.path().filename().string())) fs::remove(entry.path());
    };
    KillRuns kills;
    kills.AimFromReady(true);
    std::string whole;
    {
        SCOPED_TRACE("new cache");
        kills.Loop(
            100, clear, [this] { return WriteCache(false); },
            [&](const KillRuns::Run& run) { Check(kills, run, "", whole); });
    }
    if (HasFailure()) return;

    // The old cache lacks the last picture; the rewrite turns pictures and adds it.
    const std::string last = "pj.jpg";
    const std::string lastBytes = m_pictures.at(last);
    clear();
    fs::remove(L("Photos/" + last));
    m_pictures.erase(last);
    ASSERT_EQ(WriteCache(false), 0);
    const std::string old = Get("Photos/ZAlbum.za_");
    ASSERT_FALSE(old.empty());
    Put("Photos/" + last, lastBytes);
    m_pictures[last] = lastBytes;
    whole.clear();
    {
        SCOPED_TRACE("rewrite");
        kills.Loop(
            100, [&] { clear(); Put("Photos/ZAlbum.za_", old); }, [this] { return WriteCache(true); },
            [&](const KillRuns::Run& run) { Check(kills, run, old, whole); });
    }
    std::cout << "thumbnail cache: " << kills.Report() << std::endl;
}

}  // namespace
