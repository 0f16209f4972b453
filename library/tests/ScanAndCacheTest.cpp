// A device folder scanned into items, its thumbnails decoded, kept in the
// folder's "ZAlbum.za_" and read back from there on the next open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/LittleEndian.h"
#include "base/FileUtils.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/BrowserPaths.h"
#include "library/testing/BrowserServicesDouble.h"
#include "platform/files.h"
#include "library/FolderItem.h"
#include "library/FolderScanner.h"
#include "library/FolderThumbCache.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"
#include "platform/clock.h"
#include "imaging/ImagingStatus.h"
#include "platform/shellnotify.h"
#include <unistd.h>
#include "platform/testing/HttpTestPeer.h"

namespace {

class ScanAndCache : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        browser.settings.Caching = 0x80000031;
        browser.settings.ThumbCachingTimeout = 0;   // every decode that took any time counts as slow
        std::filesystem::create_directories(L("Photos/Sub"));
        MakeJpeg(u"\\Photos\\a.jpg", 160, 120);
        MakeJpeg(u"\\Photos\\b.jpg", 90, 200);
        MakeJpeg(u"\\Photos\\Sub\\c.jpg", 64, 64);
        Put("Photos/trip.zab", std::string("ZAB 101") + std::string(89, '\0'));
        Put("Photos/notes.txt", "not a picture");
        MakeJpeg(u"\\Photos\\hidden.jpg", 10, 10);
        SetFileAttributesW(u"\\Photos\\hidden.jpg", FILE_ATTRIBUTE_HIDDEN);
    }

    // Scans the folder as a page that shows its subfolders, then sorts.
    void Open(ItemCollection& c, int pageKind = 8)
    {
        ASSERT_EQ(ScanFolder(&c, pageKind, u"\\Photos", nullptr, BrowserScanAccept, &browser), 0u);
        c.Sort(ItemCollection::kSortByName);
    }

    std::vector<std::u16string> Names(ItemCollection& c)
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < c.GetCount(); ++i) out.push_back(c.GetItem(i)->m_name);
        return out;
    }

    DWORD LoadThumbnail(ItemCollection& c, int index)
    {
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.width = -60;
        options.height = -47;
        const DWORD status = c.LoadThumbnail(index, &options);
        // Only a decode that took longer than the timeout is stored, and these
        // small pictures can decode within one tick of the clock: such a
        // decode is taken for one of 2 ms, as any real picture's would be.
        if (status == 0 && c.GetItem(index)->m_thumbnailLoadTime == 0) c.GetItem(index)->m_thumbnailLoadTime = 2;
        return status;
    }

    BrowserServicesDouble browser;
};

TEST_F(ScanAndCache, FolderScansIntoItemsFoldersFirstWithProgress)
{
    ItemCollection c(0x10000, &browser);
    Open(c);
    EXPECT_EQ(Names(c), (std::vector<std::u16string>{u"Sub", u"trip.zab", u"a.jpg", u"b.jpg"}));
    EXPECT_EQ(c.GetItem(1)->m_kind, kItemAlbum);
    // Every entry but "." and ".." and the hidden file reached the browser's accept callback.
    EXPECT_EQ(browser.Count("OnScanEntry"), 5);
    EXPECT_EQ(c.GetFolderCount(), 1);

    // A page of the tree: no folders shown, pictures of the subfolder too.
    ItemCollection tree(0x10000, &browser);
    Open(tree, 10);
    EXPECT_EQ(Names(tree), (std::vector<std::u16string>{u"trip.zab", u"a.jpg", u"b.jpg", u"c.jpg"}));

    // The browser's cancel ends the walk.
    browser.cancelScanAfter = 2;
    ItemCollection cancelled(0x10000, &browser);
    Open(cancelled);
    EXPECT_LE(cancelled.GetCount(), 2);
}

TEST_F(ScanAndCache, SecondOpenReadsThumbnailsFromTheCacheAndAChangedFileIsDecodedAgain)
{
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        for (int i = 2; i < 4; ++i) {
            ASSERT_EQ(LoadThumbnail(c, i), 0u) << i;
            EXPECT_TRUE(c.GetItem(i)->HasThumbnailPixels());
        }
        c.GetItem(3)->m_record.facts.rotation = 90;
        SIZE size;
        c.GetItem(2)->GetThumbnailSize(&size);
        EXPECT_EQ(size.cx, 63);   // 160 x 120 covers 60 x 47
        EXPECT_EQ(size.cy, 47);
        EXPECT_FALSE(Exists("Photos/ZAlbum.za_"));
        c.Clear();
    }
    ASSERT_TRUE(Exists("Photos/ZAlbum.za_"));
    EXPECT_TRUE(GetFileAttributesW(u"\\Photos\\ZAlbum.za_") & FILE_ATTRIBUTE_HIDDEN);

    // b.jpg is replaced by a picture of another size.
    MakeJpeg(u"\\Photos\\b.jpg", 30, 20);
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ASSERT_EQ(LoadThumbnail(c, 2), 0u);
        ImageItem* a = c.GetItem(2);
        EXPECT_EQ(a->m_thumbnailLoadTime, 1u);   // from the cache
        EXPECT_EQ(a->m_record.facts.width, 160);
        SIZE size;
        a->GetThumbnailSize(&size);
        EXPECT_EQ(size.cx, 63);
        ASSERT_EQ(LoadThumbnail(c, 3), 0u);
        ImageItem* b = c.GetItem(3);
        EXPECT_EQ(b->m_record.facts.width, 30);   // decoded from the file again
        b->GetThumbnailSize(&size);
        EXPECT_EQ(size.cx, 70);                   // enlarged to cover the cell (the default Flags)
        EXPECT_EQ(b->m_record.facts.rotation, 90);   // the rotation stays with the name
        c.Clear();
    }
    // A deleted picture loses its entry at the next save that rewrites the file.
    ASSERT_TRUE(DeleteFileW(u"\\Photos\\b.jpg"));
    MakeJpeg(u"\\Photos\\d.jpg", 50, 50);
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ASSERT_EQ(Names(c).size(), 4u);
        ASSERT_EQ(LoadThumbnail(c, 3), 0u);
        c.Clear();
    }
    std::string cache = Get("Photos/ZAlbum.za_");
    EXPECT_NE(cache.find(std::string("a\0.\0j\0p\0g\0", 10)), std::string::npos);
    EXPECT_EQ(cache.find(std::string("b\0.\0j\0p\0g\0", 10)), std::string::npos);
}

// A cache read that is cancelled (a scroll or a page change sets the abort
// flag) gives up nothing: the next load reads the stored thumbnail, and the
// entry still holds it after the page is saved again.
TEST_F(ScanAndCache, ACancelledCacheReadKeepsTheStoredThumbnail)
{
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ASSERT_EQ(LoadThumbnail(c, 2), 0u);
        c.Clear();
    }
    for (int open = 0; open < 2; ++open) {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ImageItem* a = c.GetItem(2);
        SetImageAbortFlag(1);
        const DWORD cancelled = LoadThumbnail(c, 2);
        SetImageAbortFlag(0);
        ASSERT_EQ(cancelled, IMG_E_ABORTED) << open;
        EXPECT_FALSE(a->HasThumbnailPixels());
        EXPECT_GE(a->m_record.thumbnailSize, 5u) << open;
        EXPECT_EQ(a->m_state, 0u);
        c.Clear();   // saved with the thumbnail still unread
    }
    ItemCollection c(0x10000, &browser);
    Open(c);
    ASSERT_EQ(LoadThumbnail(c, 2), 0u);
    EXPECT_EQ(c.GetItem(2)->m_thumbnailLoadTime, 1u);   // from the cache, not decoded again
    EXPECT_TRUE(c.GetItem(2)->HasThumbnailPixels());
}

TEST_F(ScanAndCache, ThumbnailsFreedByTheMemoryCapStillReachTheCache)
{
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        for (int i = 2; i < 4; ++i) ASSERT_EQ(LoadThumbnail(c, i), 0u) << i;
        DWORD bytes = 0;
        ASSERT_EQ(c.FreeThumbnail(2, &bytes), 0u);   // a.jpg, as the cap frees rows left behind
        EXPECT_GT(bytes, 0u);
        EXPECT_FALSE(c.GetItem(2)->HasThumbnailPixels());
        EXPECT_NE(c.GetItem(2)->m_keptThumbnail, nullptr);
        c.Clear();
    }
    for (int open = 0; open < 2; ++open) {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ASSERT_EQ(LoadThumbnail(c, 2), 0u);
        ImageItem* a = c.GetItem(2);
        EXPECT_EQ(a->m_thumbnailLoadTime, 1u) << open;   // from the cache
        SIZE size;
        a->GetThumbnailSize(&size);
        EXPECT_EQ(size.cx, 63);
        EXPECT_EQ(size.cy, 47);
        // Freed again: the file holds it already, so nothing is kept, and the entry stays.
        ASSERT_EQ(c.FreeThumbnail(2, nullptr), 0u);
        EXPECT_EQ(a->m_keptThumbnail, nullptr);
        c.Clear();
    }

    // A thumbnail that was quick to make is not kept when freed, and its entry holds none.
    ASSERT_TRUE(DeleteFileW(u"\\Photos\\ZAlbum.za_"));
    browser.settings.ThumbCachingTimeout = 0xFFFFFFFFu;
    ItemCollection c(0x10000, &browser);
    Open(c);
    ASSERT_EQ(LoadThumbnail(c, 2), 0u);
    c.GetItem(2)->m_record.facts.rotation = 90;   // so that the entry is written
    ASSERT_EQ(c.FreeThumbnail(2, nullptr), 0u);
    EXPECT_EQ(c.GetItem(2)->m_keptThumbnail, nullptr);
    c.Clear();
    ItemCollection again(0x10000, &browser);
    Open(again);
    ASSERT_EQ(LoadThumbnail(again, 2), 0u);
    EXPECT_EQ(again.GetItem(2)->m_record.facts.rotation, 90);
    EXPECT_EQ(again.GetItem(2)->m_record.thumbnailSize, 0u);   // the entry holds no thumbnail
}

TEST_F(ScanAndCache, ACacheObjectTheFolderGivesUpStaysValidForAReaderHoldingIt)
{
    ItemCollection c(0x10000, &browser);
    Open(c);   // no "ZAlbum.za_" yet
    ImageItem* a = c.GetItem(2);
    auto* folder = static_cast<FolderItem*>(a->GetParent());
    ASSERT_EQ(folder->m_kind, static_cast<DWORD>(kItemFolder));
    // The loader holds the object between its lookup and its read...
    FolderThumbCache* held = folder->GetThumbCache(TRUE);
    ASSERT_NE(held, nullptr);
    // ...while the GUI thread finds no cache file and gives the object up.
    EXPECT_EQ(folder->AttachCacheEntry(a), 0);
    EXPECT_EQ(a->m_cacheLink, ImageItem::kCacheNone);
    EXPECT_EQ(folder->GetThumbCache(FALSE), nullptr);
    held->Lock();
    EXPECT_EQ(held->Open(FALSE), nullptr);
    held->Unlock();
    // Discarding the folder's caches retires a live object the same way.
    FolderThumbCache* again = folder->GetThumbCache(TRUE);
    ASSERT_NE(again, nullptr);
    folder->Invalidate(1);
    again->Lock();
    EXPECT_EQ(again->Open(FALSE), nullptr);
    again->Unlock();
    c.Clear();   // the retired objects go with the folder
}

TEST_F(ScanAndCache, RotationsNeedTheirBitAndNamesKeepTheirCase)
{
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ASSERT_EQ(LoadThumbnail(c, 2), 0u);
        ASSERT_EQ(LoadThumbnail(c, 3), 0u);
        c.GetItem(2)->m_record.facts.rotation = 180;   // a.jpg
        c.GetItem(3)->m_record.facts.rotation = 90;    // b.jpg
        c.Clear();
    }
    ASSERT_TRUE(Exists("Photos/ZAlbum.za_"));
    ASSERT_TRUE(MoveFileW(u"\\Photos\\b.jpg", u"\\Photos\\B.jpg"));
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ASSERT_EQ(LoadThumbnail(c, 2), 0u);
        ASSERT_EQ(LoadThumbnail(c, 3), 0u);
        EXPECT_EQ(std::u16string(c.GetItem(2)->m_name), u"a.jpg");
        EXPECT_EQ(c.GetItem(2)->m_record.facts.rotation, 180);
        // Only the case of the name changed: the hash keeps case, so the entry is not found.
        EXPECT_EQ(std::u16string(c.GetItem(3)->m_name), u"B.jpg");
        EXPECT_EQ(c.GetItem(3)->m_record.facts.rotation, -3);
        c.Clear();
    }
    browser.settings.Caching &= ~0x10u;   // rotations are not kept
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        ASSERT_EQ(LoadThumbnail(c, 2), 0u);
        EXPECT_EQ(std::u16string(c.GetItem(2)->m_name), u"a.jpg");
        EXPECT_EQ(c.GetItem(2)->m_record.facts.rotation, -3);
        c.Clear();
    }
}

TEST_F(ScanAndCache, NothingIsCachedWhenCachingIsOffOrEveryLoadWasQuick)
{
    for (DWORD caching : {0x00000031u, 0x80000031u}) {
        browser.settings.Caching = caching;
        browser.settings.ThumbCachingTimeout = caching & 0x80000000u ? 0xFFFFFFFFu : 0;
        ItemCollection c(0x10000, &browser);
        Open(c);
        for (int i = 2; i < 4; ++i) ASSERT_EQ(LoadThumbnail(c, i), 0u);
        c.Clear();
        EXPECT_FALSE(Exists("Photos/ZAlbum.za_")) << std::hex << caching;
    }
}

TEST_F(ScanAndCache, DamagedCacheFilesAreRefusedAndRebuilt)
{
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        for (int i = 2; i < 4; ++i) ASSERT_EQ(LoadThumbnail(c, i), 0u);
        c.Clear();
    }
    const std::string good = Get("Photos/ZAlbum.za_");
    ASSERT_GT(good.size(), 200u);
    auto damaged = [&](size_t at, const std::string& bytes) {
        std::string d = good;
        d.replace(at, bytes.size(), bytes);
        return d;
    };
    const std::string cases[] = {
        damaged(96 + 4, std::string(4, '\0')),                       // entry length 0
        damaged(96 + 4, std::string("\xff\xff\xff\x7f", 4)),         // runs past the file
        damaged(96 + 16, std::string("\xff\xff\x00\x00", 4)),        // thumbnail past its entry
        damaged(96 + 52, std::string("\xff\xff", 2)),                // name longer than the entry
        damaged(48, std::string("\x60\x01\x00\x00", 4)),             // header size not 96
        good.substr(0, good.size() - 7),                             // cut short
        damaged(0, "ZAB 100"),
    };
    for (const std::string& bytes : cases) {
        Put("Photos/ZAlbum.za_", bytes);
        ItemCollection c(0x10000, &browser);
        Open(c);
        for (int i = 2; i < 4; ++i) {
            EXPECT_EQ(LoadThumbnail(c, i), 0u);
            EXPECT_TRUE(c.GetItem(i)->HasThumbnailPixels());
        }
        c.Clear();
    }
    EXPECT_TRUE(Exists("Photos/ZAlbum.za_"));
}

TEST_F(ScanAndCache, OneBadThumbnailBlockCostsThatThumbnailAndTheOtherEntriesStay)
{
    // A thumbnail read from the cache counts 1 ms; a decode that happened to
    // take 1 ms on the real clock would look the same. On the manual clock a
    // decode takes no time (counted as 2 ms by LoadThumbnail).
    platform::UseManualClock(platform::NowMs());
    {
        ItemCollection c(0x10000, &browser);
        Open(c);
        for (int i = 2; i < 4; ++i) ASSERT_EQ(LoadThumbnail(c, i), 0u);
        c.Clear();
    }
    const std::string good = Get("Photos/ZAlbum.za_");
    auto at32 = [&](size_t o) { return ReadLe32(reinterpret_cast<const BYTE*>(good.data()) + o); };
    auto le32 = [](DWORD v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
        return out;
    };
    const DWORD first = 96, second = first + at32(first + 4);
    ASSERT_LT(second, good.size());
    ASSERT_NE(at32(first + 16), 0u);   // both entries hold a thumbnail
    ASSERT_NE(at32(second + 16), 0u);
    auto nameAt = [&](size_t at) {
        std::u16string name;
        for (size_t i = at + 54; good[i] | good[i + 1]; i += 2)
            name += static_cast<char16_t>(static_cast<BYTE>(good[i]) | static_cast<BYTE>(good[i + 1]) << 8);
        return name;
    };
    const std::u16string firstName = nameAt(first), secondName = nameAt(second);
    struct Case {
        const char* what;
        std::string bytes;
        bool firstThumbnail, secondThumbnail;   // still read from the cache
    };
    const Case cases[] = {
        {"first thumbnail past its entry",
         std::string(good).replace(first + 16, 4, le32(at32(first + 4) + 100)), false, true},
        {"first thumbnail past the file",
         std::string(good).replace(first + 12, 4, le32(static_cast<DWORD>(good.size()))), false, true},
        {"second entry runs past the file",
         std::string(good).replace(second + 4, 4, le32(at32(second + 4) + 4000)), true, true},
    };
    for (const Case& k : cases) {
        Put("Photos/ZAlbum.za_", k.bytes);
        ItemCollection c(0x10000, &browser);
        Open(c);
        for (int i = 2; i < 4; ++i) {
            ImageItem* item = c.GetItem(i);
            const bool isFirst = item->m_name == firstName;
            ASSERT_TRUE(isFirst || item->m_name == secondName) << k.what;
            ASSERT_EQ(LoadThumbnail(c, i), 0u) << k.what;
            EXPECT_TRUE(item->HasThumbnailPixels());
            EXPECT_EQ(item->m_thumbnailLoadTime == 1u, isFirst ? k.firstThumbnail : k.secondThumbnail)
                << k.what << " " << i;
        }
        c.Clear();
    }
}

// My Albums shows the albums in the folder new albums are written to, also
// when its stored folder list (made before that folder existed) leaves it out,
// and does not scan a folder twice when the list holds it.
TEST_F(ScanAndCache, MyAlbumsScansTheFolderNewAlbumsGoTo)
{
    platform::SetStorageCards({u"Storage Card"});
    browser.folders[2] = {u"\\My Documents"};
    WCHAR folder[MAX_PATH];
    EXPECT_FALSE(FindNewAlbumsFolder(folder)) << "nothing is created by looking";
    GetPicturesFolder(nullptr, folder, TRUE);
    EXPECT_EQ(std::u16string(folder), u"\\Storage Card\\My Documents\\My Albums");
    Put("Storage Card/My Documents/My Albums/new.zab", std::string("ZAB 101") + std::string(89, '\0'));
    Put("My Documents/old.zab", std::string("ZAB 101") + std::string(89, '\0'));
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "the list holds the card's folder" : "the list leaves it out");
        if (listed) browser.folders[2].push_back(u"\\Storage Card\\My Documents");
        ItemCollection c(0x10000, &browser);
        ASSERT_EQ(ScanFolder(&c, 3, nullptr, nullptr, BrowserScanAccept, &browser), 0u);
        c.Sort(ItemCollection::kSortByName);
        EXPECT_EQ(Names(c), (std::vector<std::u16string>{u"new.zab", u"old.zab"}));
    }
}

TEST_F(ScanAndCache, WatchRegistersTheCommonParentOfThePageFolders)
{
    std::filesystem::create_directories(L("Card/A"));
    std::filesystem::create_directories(L("Card/B"));
    std::filesystem::create_directories(L("Card/C"));
    std::filesystem::create_directories(L("Other"));
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"WatchTarget";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"WatchTarget", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    auto arrives = [&](const char* file) {
        Put(file, "1");
        for (int i = 0; i < 400; ++i) {
            MSG m;
            if (PeekMessageW(&m, window, WM_FILECHANGEINFO, WM_FILECHANGEINFO, PM_REMOVE)) {
                SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(m.lParam));
                return true;
            }
            ::usleep(5000);
        }
        return false;
    };
    const WCHAR* cards[] = {u"\\Card\\A", u"\\Card\\B"};
    ASSERT_TRUE(WatchFolderChanges(window, 2, cards, FALSE));
    EXPECT_TRUE(arrives("Card/C/x.jpg"));   // watched through the card folder
    const WCHAR* apart[] = {u"\\Card\\A", u"\\Other"};
    ASSERT_TRUE(WatchFolderChanges(window, 2, apart, FALSE));
    EXPECT_TRUE(arrives("Photos/y.jpg"));   // only the root is shared: everything is watched
    EXPECT_TRUE(WatchFolderChanges(window, 0, nullptr, FALSE));
    // One write can be told as several changes: the receiver frees every one.
    MSG m;
    while (PeekMessageW(&m, window, WM_FILECHANGEINFO, WM_FILECHANGEINFO, PM_REMOVE))
        SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(m.lParam));
    DestroyWindow(window);
    UnregisterClassW(u"WatchTarget", nullptr);
}

TEST_F(ScanAndCache, UrlPicturesDownloadOncePerUrlIntoTheTemporaryFolder)
{
    std::string jpeg = Get("Photos/a.jpg");
    platform::testing::HttpTestPeer peer(platform::testing::HttpTestPeer::Security::Plain,
                                         [&](const platform::testing::PeerRequest&) {
                                             platform::testing::PeerAnswer answer;
                                             answer.body = jpeg;
                                             return answer;
                                         });
    std::u16string first = peer.WideUrl("/one/pic.jpg");
    std::u16string second = peer.WideUrl("/two/pic.jpg");
    std::u16string hostile = peer.WideUrl("/x/..%5C..%5Cescape.jpg");
    for (int round = 0; round < 2; ++round) {
        Stream* s = OpenImageSource(first.c_str(), TRUE, GetDefaultAllocator());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetSize(), jpeg.size());
        ReleaseStream(s);
    }
    EXPECT_EQ(peer.Requests().size(), 1u);
    WCHAR path1[MAX_PATH], path2[MAX_PATH], path3[MAX_PATH];
    EXPECT_TRUE(IsDownloadedUrl(first.c_str(), path1));
    Stream* s = OpenImageSource(second.c_str(), TRUE, GetDefaultAllocator());
    ASSERT_NE(s, nullptr);
    ReleaseStream(s);
    s = OpenImageSource(hostile.c_str(), TRUE, GetDefaultAllocator());
    ASSERT_NE(s, nullptr);
    ReleaseStream(s);
    EXPECT_EQ(peer.Requests().size(), 3u);
    EXPECT_TRUE(IsDownloadedUrl(second.c_str(), path2));
    EXPECT_TRUE(IsDownloadedUrl(hostile.c_str(), path3));
    EXPECT_NE(std::u16string(path1), std::u16string(path2));
    for (const WCHAR* p : {path1, path2, path3}) {
        std::u16string text(p);
        EXPECT_EQ(text.rfind(u"\\Temp\\", 0), 0u);
        EXPECT_EQ(text.find(u'\\', 6), std::u16string::npos);
        EXPECT_EQ(text.find(u".."), std::u16string::npos);
    }
    ClearDownloadedFiles();
    EXPECT_FALSE(FileExists(path1));
}

}  // namespace
