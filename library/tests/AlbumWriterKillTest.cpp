// Albums written by a process that is killed at random moments: a new album,
// a rewrite that encodes one entry again and copies the others, and the
// in-place record update of a rotation. After every kill the album's name
// holds either the old album or the new one byte for byte (or, for a new
// album, nothing), and anything else in the folder is the writer's temporary.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "library/BrowserServices.h"
#include "imaging/ImageExportOptions.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"
#include "platform/testing/KillRuns.h"

namespace {

namespace fs = std::filesystem;

class AlbumWriterKillTest : public LibraryDeviceTest {
protected:
    using KillRuns = platform::testing::KillRuns;

    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        fs::create_directories(L("Pics"));
        MakeJpeg(u"\\Pics\\a.jpg", 96, 72);
        MakeJpeg(u"\\Pics\\b.jpg", 72, 96);
        MakeJpeg(u"\\Pics\\c.jpg", 80, 60);
        Put("Pics/a.wav", std::string("RIFF") + std::string(200000, 'v'));
        m_pictures = {"a.jpg", "a.wav", "b.jpg", "c.jpg"};
        for (const std::string& name : m_pictures) m_pictureBytes[name] = Get("Pics/" + name);
    }

    static int BuildNew()
    {
        AlbumSettings settings;
        ItemCollection c;
        DynArray list;
        for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg", u"\\Pics\\c.jpg"}) {
            ImageItem* item = AddItemForPath(path, &c);
            if (!item) return 2;
            list.AddValue(&item);
        }
        KillRuns::Ready();
        return BuildAlbum(u"\\Pics\\new.zab", &list, &settings, nullptr, 0, nullptr, nullptr) == 0 ? 0 : 1;
    }

    // The album's entries as items of c (its stream left open, as the browser has it).
    static AlbumItem* OpenAlbum(const WCHAR* path, ItemCollection& c, DynArray& entries)
    {
        AlbumItem* album = NewAlbumItem(&c);
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(path, &data);
        if (find == INVALID_HANDLE_VALUE) return nullptr;
        FindClose(find);
        if (!album->Init(path, &data, nullptr, &c)) return nullptr;
        album->m_stream = OpenImageSource(path, TRUE, GetDefaultAllocator());
        if (!album->m_stream || ReadAlbumHeader(album->m_stream, &album->m_header, &c) != 0) return nullptr;
        for (;;) {
            AlbumEntryItem* entry = NewAlbumEntryItem(&c);
            entry->InitDefaults();
            entry->m_album = album;
            if (ReadAlbumEntry(album->m_stream, entry, &c, album->m_header.version)) break;
            entries.AddValue(&entry);
        }
        return album;
    }

    static ImageItem* At(const DynArray& list, int i)
    {
        ImageItem* item = nullptr;
        std::memcpy(&item, list.GetSlot(i), sizeof item);
        return item;
    }

    // The old album changed: its second entry written again (its notes), a picture added.
    static int Rewrite()
    {
        AlbumSettings settings;
        ItemCollection c;
        DynArray entries;
        AlbumItem* album = OpenAlbum(u"\\Pics\\old.zab", c, entries);
        if (!album || entries.GetCount() != 2) return 2;
        ImageItem* added = AddItemForPath(u"\\Pics\\c.jpg", &c);
        if (!added) return 2;
        entries.AddValue(&added);
        At(entries, 1)->m_pendingChanges = kPendingNotes;
        KillRuns::Ready();
        return BuildAlbum(u"\\Pics\\old.zab", &entries, &settings, nullptr, 8, album, nullptr) == 0 ? 0 : 1;
    }

    // A rotation of the old album's second entry, written in place.
    static int Rotate()
    {
        ItemCollection c;
        DynArray entries;
        AlbumItem* album = OpenAlbum(u"\\Pics\\old.zab", c, entries);
        if (!album || entries.GetCount() != 2) return 2;
        ReleaseStream(album->m_stream);
        album->m_stream = nullptr;
        ImageItem* b = At(entries, 1);
        b->m_pendingChanges = kPendingRotation;
        ImageExportOptions options;
        options.rotation = 90;
        KillRuns::Ready();
        return UpdateAlbumEntryRecord(u"\\Pics\\old.zab", b, &options) == 0 ? 0 : 1;
    }

    // The folder after a run: the pictures untouched, the album old, new or
    // (allowed only when there was none before) absent, and nothing else but
    // the writer's temporary. The state seen is counted.
    void Check(KillRuns& kills, const KillRuns::Run& run, const std::string& album,
               const std::string& old, std::string& whole)
    {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(L("Pics"))) {
            const std::string name = entry.path().filename().string();
            if (m_pictureBytes.count(name)) {
                EXPECT_EQ(Get("Pics/" + name), m_pictureBytes[name]) << name;
            } else if (name != album) {
                others.push_back(name);
            }
        }
        for (const std::string& name : others) EXPECT_EQ(name, "___Temp.zab") << "a file the writer left";
        const bool temp = !others.empty();
        if (!run.killed) {
            EXPECT_FALSE(temp) << "a finished write leaves no temporary";
            ASSERT_TRUE(Exists("Pics/" + album));
            const std::string bytes = Get("Pics/" + album);
            // Undisturbed runs write the same bytes each time.
            if (whole.empty()) whole = bytes;
            EXPECT_EQ(bytes, whole);
            kills.Saw("finished");
            return;
        }
        std::string state;
        if (!Exists("Pics/" + album)) {
            EXPECT_TRUE(old.empty()) << "the old album is gone";
            state = "no album";
        } else {
            const std::string bytes = Get("Pics/" + album);
            if (!old.empty() && bytes == old) {
                state = "old album";
            } else {
                ASSERT_EQ(bytes.size(), whole.size()) << "the album's name holds neither the old nor the new album";
                EXPECT_TRUE(bytes == whole) << "the album's name holds neither the old nor the new album";
                state = "new album";
            }
        }
        kills.Saw(state + (temp ? ", temporary left" : ""));
    }

    std::vector<std::string> m_pictures;
    std::map<std::string, std::string> m_pictureBytes;
};

TEST_F(AlbumWriterKillTest, AKilledWriterLeavesTheOldAlbumOrTheNewOneWhole)
{
    // The album that rewrites start from: a and b.
    {
        AlbumSettings settings;
        ItemCollection c;
        DynArray list;
        for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg"}) {
            ImageItem* item = AddItemForPath(path, &c);
            ASSERT_NE(item, nullptr);
            list.AddValue(&item);
        }
        ASSERT_EQ(BuildAlbum(u"\\Pics\\old.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    const std::string old = Get("Pics/old.zab");
    auto clear = [this] {
        for (const auto& entry : fs::directory_iterator(L("Pics")))
            if (!m_pictureBytes.count(entry.path().filename().string())) fs::remove(entry.path());
    };

    KillRuns kills;
    kills.AimFromReady(true);
    std::string whole;
    {
        SCOPED_TRACE("new album");
        kills.Loop(
            120, clear, [] { return BuildNew(); },
            [&](const KillRuns::Run& run) { Check(kills, run, "new.zab", "", whole); });
    }
    if (HasFailure()) return;
    whole.clear();
    {
        SCOPED_TRACE("rewrite");
        kills.Loop(
            80, [&] { clear(); Put("Pics/old.zab", old); }, [] { return Rewrite(); },
            [&](const KillRuns::Run& run) { Check(kills, run, "old.zab", old, whole); });
    }
    if (HasFailure()) return;
    whole.clear();
    {
        SCOPED_TRACE("rotation in place");
        kills.Loop(
            10, [&] { clear(); Put("Pics/old.zab", old); }, [] { return Rotate(); },
            [&](const KillRuns::Run& run) { Check(kills, run, "old.zab", old, whole); });
    }
    std::cout << "album writer: " << kills.Report() << std::endl;
}

}  // namespace
