// The browser's items through the file engine: pictures stored in an album
// are copied out as files with their names and sizes through the album's own
// stream, plain files go by their paths, each item the engine did loses its
// mark, and an item that cannot become a shell item stops the run before it
// starts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/DynArray.h"
#include "base/Stream.h"
#include "browser/BrowserFileOperation.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/BrowserServices.h"
#include "library/AlbumWriter.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"
#include "shell/FileOperation.h"
#include "platform/wstring.h"
#include "shell/ShellStartup.h"

namespace {

constexpr DWORD kMarked = 8;

class BrowserFileOps : public LibraryDeviceTest {
protected:
    void SetUp() override {
        // The plug-in's libraries keep thread-local data; loaded for good by this
        // program, they are not unloaded with the plug-in each test loads and
        // frees, which the leak checker at exit does not survive.
        static void* keep = dlopen(SUITE_BINARY_DIR "/plugins/ZImgFmts.so", RTLD_NOW | RTLD_NODELETE);
        (void)keep;
        LibraryDeviceTest::SetUp();
        std::filesystem::create_directories(L("Pics"));
        std::filesystem::create_directories(L("Albums"));
        std::filesystem::create_directories(L("Out"));
        MakeJpeg(u"\\Pics\\a.jpg", 64, 48);
        MakeJpeg(u"\\Pics\\b.jpg", 40, 30);
        InitShellHandlers(nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        ShutdownShell(FALSE);
        LibraryDeviceTest::TearDown();
    }
    static void Mark(DynArray& list) {
        for (int i = 0; i < list.GetCount(); ++i) {
            ImageItem* item = nullptr;
            std::memcpy(&item, list.GetSlot(i), sizeof item);
            item->m_flags |= kMarked;
        }
    }
    // The two pictures as items of c, listed in that order.
    static void ListPictures(ItemCollection& c, DynArray& list) {
        for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg"}) {
            ImageItem* item = AddItemForPath(path, &c);
            ASSERT_NE(item, nullptr);
            list.AddValue(&item);
        }
    }
};

TEST_F(BrowserFileOps, PicturesOfAnAlbumAreCopiedOutAsFiles) {
    {
        ItemCollection c;
        DynArray list;
        ListPictures(c, list);
        AlbumSettings settings;
        ASSERT_EQ(BuildAlbum(u"\\Albums\\x.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    ItemCollection c;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &c), 0u);
    ASSERT_EQ(c.GetCount(), 2);
    DynArray entries;
    for (int i = 0; i < 2; ++i) {
        ImageItem* entry = c.GetItem(i);
        entries.AddValue(&entry);
    }
    Mark(entries);
    EXPECT_EQ(StartShellFileOperation(nullptr, FILEOP_COPY, &entries, u"\\Out", TRUE), 0);
    // Each file holds the bytes the album stores for its entry, under the entry's name.
    for (int i = 0; i < 2; ++i) {
        ImageItem* entry = c.GetItem(i);
        Stream* stream = entry->OpenStream();
        ASSERT_NE(stream, nullptr);
        std::string stored(stream->GetSize(), '\0');
        EXPECT_EQ(stream->Read(stored.data(), static_cast<DWORD>(stored.size())), stored.size());
        stream->Release();
        const std::string copied = Get("Out/" + platform::ToUtf8(entry->m_name));
        EXPECT_TRUE(copied == stored) << i << ": " << copied.size() << " bytes, stored " << stored.size();
        EXPECT_EQ(copied.size(), entry->m_record.facts.fileSize);
        EXPECT_EQ(entry->m_flags & kMarked, 0u);
    }
    // Album entries are never deleted through the engine (without an owner nothing is even asked).
    const std::string album = Get("Albums/x.zab");
    EXPECT_EQ(StartShellFileOperation(nullptr, FILEOP_DELETE, &entries, nullptr, TRUE), 0);
    EXPECT_TRUE(Get("Albums/x.zab") == album);
}

TEST_F(BrowserFileOps, FilesGoByTheirPathsAndSkippedOnesKeepTheirMarks) {
    ItemCollection c;
    DynArray files;
    ListPictures(c, files);
    Put("Out/a.jpg", "older");
    Mark(files);
    // Without an owner the overwrite question counts as no: a.jpg is skipped
    // (the run answers for its last file, b.jpg, which was copied).
    EXPECT_EQ(StartShellFileOperation(nullptr, FILEOP_COPY, &files, u"\\Out", TRUE), 0);
    EXPECT_EQ(Get("Out/a.jpg"), "older");
    EXPECT_TRUE(Get("Out/b.jpg") == Get("Pics/b.jpg"));
    EXPECT_EQ(c.GetItem(0)->m_flags & kMarked, kMarked);
    EXPECT_EQ(c.GetItem(1)->m_flags & kMarked, 0u);
    // A file that is gone: nothing is prepared, the engine does not run.
    std::filesystem::remove(L("Pics/a.jpg"));
    std::filesystem::remove(L("Out/b.jpg"));
    EXPECT_EQ(StartShellFileOperation(nullptr, FILEOP_COPY, &files, u"\\Out", TRUE), -1);
    EXPECT_FALSE(Exists("Out/b.jpg"));
    EXPECT_EQ(StartShellFileOperation(nullptr, FILEOP_COPY, &files, u"\\Nowhere", TRUE), -1);
    DynArray none;
    EXPECT_EQ(StartShellFileOperation(nullptr, FILEOP_COPY, &none, u"\\Out", TRUE), -1);
}

TEST_F(BrowserFileOps, AlbumEntriesSortAsTheFileSystemsItemsByEachColumn) {
    MakeJpeg(u"\\Pics\\c.jpeg", 32, 24);
    ItemCollection c;
    ImageItem* a = AddItemForPath(u"\\Pics\\a.jpg", &c);
    ImageItem* b = AddItemForPath(u"\\Pics\\b.jpg", &c);
    ImageItem* e = AddItemForPath(u"\\Pics\\c.jpeg", &c);
    ASSERT_TRUE(a && b && e);
    a->m_record.facts.fileSize = 300;
    b->m_record.facts.fileSize = 100;
    e->m_record.facts.fileSize = 100;
    a->m_record.facts.fileTime = FILETIME{2, 0};
    b->m_record.facts.fileTime = FILETIME{1, 0};
    e->m_record.facts.fileTime = FILETIME{3, 0};
    struct Case {
        const char* what;
        UINT column;
        const ImageItem* x;
        const ImageItem* y;
        int sign;
    } const cases[] = {
        {"name", 7, a, b, -1},
        {"name, reversed", 7, b, a, 1},
        {"name without extension", 2, e, b, 1},
        {"size", 3, a, b, 1},
        {"equal sizes go by name", 3, b, e, -1},
        {"time", 4, a, b, 1},
        {"date", 8, a, e, -1},
        {"extension", 6, a, e, 1},
        {"equal extensions go by name", 6, a, b, -1},
        {"one folder: by name", 9, b, a, 1},
        {"no such column", 0x55, a, b, 0},
    };
    for (const Case& k : cases) {
        for (DWORD ascending : {0u, 0x10000000u}) {
            const int result = CompareAlbumEntries(k.column | ascending, k.x, k.y);
            EXPECT_EQ((result > 0) - (result < 0), k.sign) << k.what;
        }
    }
    EXPECT_EQ(CompareAlbumEntries(7, a, a), 0);
}

}  // namespace
