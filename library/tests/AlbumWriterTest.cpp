// Writing whole albums from pictures, copying unchanged entries of a changed
// album, in-place record updates, and the refusal of damaged old albums.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "base/MemPool.h"
#include "base/Stream.h"
#include "library/BrowserServices.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/testing/LibraryDevice.h"

namespace {

// Builds albums with BuildAlbum from a few small generated pictures, then reads them back and
// compares names, records and raw bytes with the sources. SetUp puts the sources in the device's
// folders, ListPictures turns paths into the item list that BuildAlbum takes, and Open reads a
// written album back into items. A rewrite test hands those same items and their album to
// BuildAlbum again, so a test has to open the album first and mark its pending changes before the
// call. Items live with an ItemCollection, which is why write and read-back use separate ones.
class AlbumWriterTest : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        std::filesystem::create_directories(L("Pics"));
        MakeJpeg(u"\\Pics\\a.jpg", 64, 48);
        MakeJpeg(u"\\Pics\\b.jpeg", 40, 30);
        // Shares its base name with a.jpg, which makes it that picture's voice note; b.jpeg has no
        // such file, so both the present and the absent case are covered.
        Put("Pics/a.wav", std::string("RIFF") + std::string(300, 'v'));
        Put("Music/song.mp3", std::string(70000, 'm'));   // more than one copy chunk
    }

    // The listed pictures as items of c, in that order.
    void ListPictures(ItemCollection& c, DynArray& list, std::vector<const WCHAR*> paths)
    {
        for (const WCHAR* path : paths) {
            ImageItem* item = AddItemForPath(path, &c);
            // A fatal assertion leaves only this helper, not the calling test, which then goes on
            // with a shorter list.
            ASSERT_NE(item, nullptr);
            // The list takes the address of the pointer and keeps the pointer value in its slot;
            // At reads it back the same way.
            list.AddValue(&item);
        }
    }

    // The album's header and its entries read into items of c; the album
    // keeps its stream open.
    AlbumItem* Open(const WCHAR* path, ItemCollection& c, DynArray& entries)
    {
        AlbumItem* album = NewAlbumItem(&c);
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(path, &data);
        EXPECT_NE(find, INVALID_HANDLE_VALUE);
        FindClose(find);
        EXPECT_TRUE(album->Init(path, &data, nullptr, &c));
        album->m_stream = OpenImageSource(path, TRUE, GetDefaultAllocator());
        EXPECT_NE(album->m_stream, nullptr);
        // ASSERT_ macros need a void function, so failures here are EXPECT_ and the album comes
        // back without a stream or entries. Callers therefore check the entry count before using
        // At.
        if (!album->m_stream) return album;
        EXPECT_EQ(ReadAlbumHeader(album->m_stream, &album->m_header, &c), 0u);
        // Each read continues where the last one ended, starting right behind the header. Any
        // nonzero status ends the loop, the end of the album as well as a damaged entry, and the
        // item made for that last attempt is not added to the list.
        for (;;) {
            AlbumEntryItem* entry = NewAlbumEntryItem(&c);
            entry->InitDefaults();
            entry->m_album = album;
            if (ReadAlbumEntry(album->m_stream, entry, &c, album->m_header.version)) break;
            entries.AddValue(&entry);
        }
        return album;
    }

    // For tests that only read the album. After a successful rewrite it isn't needed, because
    // BuildAlbum has already released the stream and set the member to null.
    static void Close(AlbumItem* album)
    {
        ReleaseStream(album->m_stream);
        album->m_stream = nullptr;
    }

    // The slots filled by Open hold AlbumEntryItem pointers, while this reads them as ImageItem
    // pointers. That relies on both having the same address value.
    static ImageItem* At(const DynArray& list, int i)
    {
        ImageItem* item = nullptr;
        std::memcpy(&item, list.GetSlot(i), sizeof item);
        return item;
    }

    // Reads the file afresh on each call, so a block of the old album must be fetched before a
    // rewrite replaces it. A block running past the end comes back shortened and then fails the
    // comparison.
    std::string Block(const std::string& file, DWORD offset, DWORD size)
    {
        return Get(file).substr(offset, size);
    }
};

// Covers the full round trip: what a new album stores for each source, then a rewrite without
// pending changes that must reproduce the file exactly.
TEST_F(AlbumWriterTest, NewAlbumHoldsPicturesNamesVoiceNoteAndMusicAndRewritesByteExact)
{
    AlbumSettings settings;
    settings.audio.flags |= SlideShowAudio::kPlayMusicFile;
    ASSERT_TRUE(settings.audio.SetMusicPath(u"\\Music\\song.mp3"));
    settings.slideShow.SlideDelay = 7;
    {
        // The scope drops the source items before the album is opened, so what is checked below
        // comes from the file alone.
        ItemCollection c;
        DynArray list;
        ListPictures(c, list, {u"\\Pics\\a.jpg", u"\\Pics\\b.jpeg"});
        // A null old album means that everything is encoded from the source files; the rewrite
        // below passes the opened album instead, to copy from.
        ASSERT_EQ(BuildAlbum(u"\\Pics\\new.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    EXPECT_FALSE(Exists("Pics/___Temp.zab"));

    std::string before = Get("Pics/new.zab");
    ItemCollection c;
    DynArray entries;
    AlbumItem* album = Open(u"\\Pics\\new.zab", c, entries);
    const AlbumHeader& h = album->m_header;
    EXPECT_EQ(h.version, 101u);
    EXPECT_EQ(h.entryCount, 2);
    EXPECT_EQ(h.slideShow.SlideDelay, 7u);
    ASSERT_NE(h.headerString, nullptr);
    // Only the file name of the music path is stored, and the music itself is embedded as a block
    // of the album.
    EXPECT_EQ(std::u16string(h.headerString), u"song.mp3");
    EXPECT_EQ(h.headerStringOffset, 96);
    EXPECT_EQ(Block("Pics/new.zab", h.musicOffset, h.musicSize), std::string(70000, 'm'));
    ASSERT_EQ(entries.GetCount(), 2);

    ImageItem* a = At(entries, 0);
    ImageItem* b = At(entries, 1);
    EXPECT_EQ(std::u16string(a->m_name), u"a.jpg");
    // The stored name gets the extension .jpg in place of .jpeg, and the name hash is taken over
    // the stored name, not the source's.
    EXPECT_EQ(std::u16string(b->m_name), u"b.jpg");
    EXPECT_EQ(a->m_record.facts.nameHash, AlbumNameHash(u"a.jpg"));
    EXPECT_EQ(Block("Pics/new.zab", a->m_record.voiceOffset, a->m_record.voiceSize), Get("Pics/a.wav"));
    EXPECT_EQ(b->m_record.voiceSize, 0u);
    // Offset and size are both zero for a part the entry doesn't have.
    EXPECT_EQ(b->m_record.voiceOffset, 0u);
    EXPECT_EQ(a->m_record.notesOffset, 0u);
    EXPECT_EQ(a->m_record.drawingOffset, 0u);
    EXPECT_EQ(a->m_record.facts.width, 64);
    EXPECT_EQ(b->m_record.facts.height, 30);
    EXPECT_GT(a->m_record.thumbnailSize, 4u);

    // The stored picture decodes through the entry, the thumbnail from its block.
    ImageSurface picture;
    ASSERT_EQ(b->LoadImage(&picture, nullptr), 0u);
    EXPECT_EQ(picture.GetWidth(), 40);
    ImageSurface thumbnail;
    // The offset counts from the start of the album, and ReadEntryThumbnail reads from the current
    // position, so the seek has to come first.
    album->m_stream->Seek(static_cast<LONG>(a->m_record.thumbnailOffset), 0);
    ASSERT_EQ(ReadEntryThumbnail(album->m_stream, &thumbnail, nullptr), 0u);
    EXPECT_TRUE(thumbnail.HasBitmap());

    // Rewriting the album with nothing changed copies every byte.
    ASSERT_EQ(BuildAlbum(u"\\Pics\\new.zab", &entries, &settings, nullptr, 8, album, nullptr), 0u);
    EXPECT_EQ(album->m_stream, nullptr);
    // Holds only because settings still names the same music and slide delay; the header is part
    // of the comparison.
    EXPECT_EQ(Get("Pics/new.zab"), before);
    EXPECT_FALSE(Exists("Pics/___Temp.zab"));
}

// A source named without an extension keeps its name as the entry name (the
// picture in the album is a JPEG whatever the source's name says).
TEST_F(AlbumWriterTest, ASourceWithoutExtensionKeepsItsNameAsEntryName)
{
    // Same picture bytes as a.jpg, so a width of 64 below identifies it.
    std::filesystem::copy_file(L("Pics/a.jpg"), L("Pics/photo"));
    AlbumSettings settings;
    {
        ItemCollection c;
        DynArray list;
        ListPictures(c, list, {u"\\Pics\\photo", u"\\Pics\\b.jpeg"});
        ASSERT_EQ(BuildAlbum(u"\\Pics\\bare.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    ItemCollection c;
    DynArray entries;
    AlbumItem* album = Open(u"\\Pics\\bare.zab", c, entries);
    ASSERT_EQ(entries.GetCount(), 2);
    ImageItem* photo = At(entries, 0);
    EXPECT_EQ(std::u16string(photo->m_name), u"photo");
    EXPECT_EQ(photo->m_record.facts.nameHash, AlbumNameHash(u"photo"));
    EXPECT_EQ(photo->m_record.facts.width, 64);
    EXPECT_EQ(std::u16string(At(entries, 1)->m_name), u"b.jpg");
    ImageSurface picture;
    EXPECT_EQ(photo->LoadImage(&picture, nullptr), 0u);
    EXPECT_EQ(picture.GetWidth(), 64);
    Close(album);
}

// Marks one of two entries as changed and checks that the other one's bytes survive the rewrite.
TEST_F(AlbumWriterTest, ChangedPictureIsEncodedAgainAndTheOthersAreCopied)
{
    AlbumSettings settings;
    {
        ItemCollection c;
        DynArray list;
        ListPictures(c, list, {u"\\Pics\\a.jpg", u"\\Pics\\b.jpeg"});
        ASSERT_EQ(BuildAlbum(u"\\Pics\\x.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    ItemCollection c;
    DynArray entries;
    AlbumItem* album = Open(u"\\Pics\\x.zab", c, entries);
    ASSERT_EQ(entries.GetCount(), 2);
    // Copied by value before the rewrite, together with the picture bytes, because the album is
    // replaced under the same name.
    AlbumEntryRecord first = At(entries, 0)->m_record;
    std::string firstPicture = Block("Pics/x.zab", first.pictureOffset, first.pictureSize);
    At(entries, 1)->m_pendingChanges = kPendingNotes;
    ASSERT_EQ(BuildAlbum(u"\\Pics\\x.zab", &entries, &settings, nullptr, 8, album, At(entries, 1)), 0u);

    // A second collection and list keep the reread entries apart from those handed to the writer.
    ItemCollection again;
    DynArray reread;
    AlbumItem* reopened = Open(u"\\Pics\\x.zab", again, reread);
    ASSERT_EQ(reread.GetCount(), 2);
    // The bytes are looked up through the new record's offset, so the entry may move within the
    // file as long as its content and length stay the same.
    const AlbumEntryRecord& copied = At(reread, 0)->m_record;
    EXPECT_EQ(copied.entryLength, first.entryLength);
    EXPECT_EQ(Block("Pics/x.zab", copied.pictureOffset, copied.pictureSize), firstPicture);
    // The changed entry's notes are new (none here), its picture copied.
    EXPECT_EQ(std::u16string(At(reread, 1)->m_name), u"b.jpg");
    EXPECT_GT(At(reread, 1)->m_record.pictureSize, 0u);
    Close(reopened);
}

// Whether a block can be copied must depend on the item being an entry of the old album, not on
// its record looking filled in.
TEST_F(AlbumWriterTest, PictureAddedToAnAlbumIsEncodedWhateverItsRecordSays)
{
    AlbumSettings settings;
    {
        ItemCollection c;
        DynArray list;
        ListPictures(c, list, {u"\\Pics\\a.jpg"});
        ASSERT_EQ(BuildAlbum(u"\\Pics\\add.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    ItemCollection c;
    DynArray entries;
    AlbumItem* album = Open(u"\\Pics\\add.zab", c, entries);
    ASSERT_EQ(entries.GetCount(), 1);
    // A picture file whose record names blocks of some other file.
    ImageItem* added = AddItemForPath(u"\\Pics\\b.jpeg", &c);
    ASSERT_NE(added, nullptr);
    // Taken at face value, these numbers would have 5000 bytes copied from offset 96 of the old
    // album instead of b.jpeg being encoded.
    added->m_record.recordLength = kAlbumRecordBytes;
    added->m_record.entryOffset = 96;
    added->m_record.entryLength = 5000;
    entries.AddValue(&added);
    ASSERT_EQ(BuildAlbum(u"\\Pics\\add.zab", &entries, &settings, nullptr, 8, album, nullptr), 0u);

    ItemCollection again;
    DynArray reread;
    AlbumItem* reopened = Open(u"\\Pics\\add.zab", again, reread);
    ASSERT_EQ(reread.GetCount(), 2);
    EXPECT_EQ(std::u16string(At(reread, 1)->m_name), u"b.jpg");
    ImageSurface picture;
    ASSERT_EQ(At(reread, 1)->LoadImage(&picture, nullptr), 0u);
    // A width of 40 can only come from b.jpeg; a.jpg is 64 wide.
    EXPECT_EQ(picture.GetWidth(), 40);
    Close(reopened);
}

// The records read earlier still describe the full file, so copying the entries runs into the
// missing 50 bytes.
TEST_F(AlbumWriterTest, TruncatedOldAlbumIsAnErrorAndLeavesTheFileAsItWas)
{
    AlbumSettings settings;
    {
        ItemCollection c;
        DynArray list;
        ListPictures(c, list, {u"\\Pics\\a.jpg", u"\\Pics\\b.jpeg"});
        ASSERT_EQ(BuildAlbum(u"\\Pics\\t.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    ItemCollection c;
    DynArray entries;
    AlbumItem* album = Open(u"\\Pics\\t.zab", c, entries);
    ASSERT_EQ(entries.GetCount(), 2);
    // The file loses its tail after the entries were read.
    std::filesystem::resize_file(L("Pics/t.zab"), std::filesystem::file_size(L("Pics/t.zab")) - 50);
    std::string truncated = Get("Pics/t.zab");
    ReleaseStream(album->m_stream);
    album->m_stream = nullptr;

    // The read error is reported to the caller, and the checks below show that neither the old
    // album's bytes changed nor a temporary stayed behind.
    EXPECT_EQ(BuildAlbum(u"\\Pics\\t.zab", &entries, &settings, nullptr, 8, album, nullptr), IMG_E_READ);
    EXPECT_EQ(Get("Pics/t.zab"), truncated);
    EXPECT_FALSE(Exists("Pics/___Temp.zab"));
}

// The album's output size ("Change Image Size") resizes its pictures: the
// picture covers the preset's box.
TEST_F(AlbumWriterTest, PicturesAreStoredAtTheAlbumsOutputSize)
{
    MakeJpeg(u"\\Pics\\big.jpg", 1280, 960);
    struct Case {
        DWORD mode;
        int width, height;   // stored
    };
    // Covering takes the larger of the two scales. For 1280x960 and a 480x640 box these are 0.375
    // and 0.667, giving 853x640; for 240x320 they are 0.1875 and 0.333, giving 427x320.
    const Case cases[] = {
        {0, 1280, 960},   // "Do not resize image"
        {6, 853, 640},    // "Best Fit 480x640"
        {4, 427, 320},    // "Best Fit 240x320"
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode);
        AlbumSettings settings;
        settings.GetOptions()->resizeMode = k.mode;
        {
            ItemCollection c;
            DynArray list;
            ListPictures(c, list, {u"\\Pics\\big.jpg"});
            ASSERT_EQ(BuildAlbum(u"\\Pics\\sized.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
        }
        ItemCollection c;
        DynArray entries;
        AlbumItem* album = Open(u"\\Pics\\sized.zab", c, entries);
        ASSERT_EQ(entries.GetCount(), 1);
        // The tolerance of one pixel allows for rounding, as 1280 * 2/3 is 853.33.
        EXPECT_NEAR(At(entries, 0)->m_record.facts.width, k.width, 1);
        EXPECT_NEAR(At(entries, 0)->m_record.facts.height, k.height, 1);
        ImageSurface picture;
        ASSERT_EQ(At(entries, 0)->LoadImage(&picture, nullptr), 0u);
        EXPECT_NEAR(picture.GetWidth(), k.width, 1);
        // The next round writes to the same file name, so the stream is released first.
        Close(album);
    }
}

// Checks that an in-place update touches the entry's own record and nothing else, and that it
// refuses an item whose record doesn't match the file.
TEST_F(AlbumWriterTest, RotationChangeRewritesTheRecordInPlace)
{
    AlbumSettings settings;
    {
        ItemCollection c;
        DynArray list;
        ListPictures(c, list, {u"\\Pics\\a.jpg", u"\\Pics\\b.jpeg"});
        ASSERT_EQ(BuildAlbum(u"\\Pics\\r.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    std::string before = Get("Pics/r.zab");
    ItemCollection c;
    DynArray entries;
    AlbumItem* album = Open(u"\\Pics\\r.zab", c, entries);
    // The update works from the path, so the album's reading stream is closed before the file is
    // written.
    ReleaseStream(album->m_stream);
    album->m_stream = nullptr;
    ImageItem* b = At(entries, 1);
    b->m_pendingChanges = kPendingRotation;
    ImageExportOptions options;
    options.rotation = 90;
    ASSERT_EQ(UpdateAlbumEntryRecord(u"\\Pics\\r.zab", b, &options), 0u);
    // Success clears the pending change and brings the item's record up to date with the file.
    EXPECT_EQ(b->m_pendingChanges, 0u);
    EXPECT_EQ(b->m_record.facts.rotation, 90);

    std::string after = Get("Pics/r.zab");
    ASSERT_EQ(after.size(), before.size());
    size_t differ = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) {
            // The record sits at the start of its entry, so each changed byte must lie within
            // kAlbumRecordBytes of entryOffset; the picture and the other entry stay as they were.
            EXPECT_GE(i, b->m_record.entryOffset);
            EXPECT_LT(i, b->m_record.entryOffset + kAlbumRecordBytes);
            ++differ;
        }
    EXPECT_GT(differ, 0u);

    // A record that is not the item's own entry is left alone.
    b->m_record.entryOffset += 4;
    // Set again because the successful update cleared it. With the offset moved by four bytes, the
    // call must fail without writing a byte.
    b->m_pendingChanges = kPendingRotation;
    EXPECT_EQ(UpdateAlbumEntryRecord(u"\\Pics\\r.zab", b, &options), IMG_E_WRITE);
    EXPECT_EQ(Get("Pics/r.zab"), after);
}

// Groups the refusals: an empty list, album versions other than 101, and stored names that could
// point outside the album's folder.
TEST_F(AlbumWriterTest, NothingToWriteAndOldAlbumsAndUnsafeNames)
{
    AlbumSettings settings;
    DynArray empty;
    EXPECT_EQ(BuildAlbum(u"\\Pics\\e.zab", &empty, &settings, nullptr, 0, nullptr, nullptr), IMG_E_NOTHINGTODRAW);
    EXPECT_FALSE(Exists("Pics/e.zab"));

    // Entries of version-100 albums are not read: a loop over them ends at once.
    ItemCollection c;
    AlbumEntryItem* entry = NewAlbumEntryItem(&c);
    std::string bytes(200, '\0');
    Stream* stream = nullptr;
    Put("Pics/old.zab", bytes);
    ASSERT_EQ(OpenStream(&stream, u"\\Pics\\old.zab", TRUE, 0), 0);
    // The version argument decides the refusal, with 100 and 102 lying on either side of the 101
    // that BuildAlbum writes.
    EXPECT_EQ(ReadAlbumEntry(stream, entry, &c, 100), IMG_E_VERSION);
    EXPECT_EQ(ReadAlbumEntry(stream, entry, &c, 102), IMG_E_VERSION);
    ReleaseStream(stream);

    // "..jpg" is an ordinary name that merely begins with dots, whereas "." and ".." are folders.
    // Separators of either kind and a drive prefix are refused because they would redirect the
    // path.
    struct Case { const WCHAR* name; bool safe; } cases[] = {
        {u"a.jpg", true}, {u"..jpg", true}, {u"", false}, {u".", false}, {u"..", false},
        {u"..\\x.jpg", false}, {u"sub/x.jpg", false}, {u"C:x.jpg", false}, {u"\\x.wav", false},
    };
    for (const Case& k : cases) EXPECT_EQ(IsSafeStoredName(k.name), k.safe) << std::string(k.name, k.name + wcslen(k.name));

    // An entry whose name would leave the album's folder has no voice-note path.
    AlbumItem* album = NewAlbumItem(&c);
    WIN32_FIND_DATAW data{};
    ASSERT_TRUE(album->Init(u"\\Pics\\old.zab", &data, nullptr, &c));
    entry->m_album = album;
    WCHAR path[MAX_PATH];
    // The cast lets a literal stand in for the stored name; nothing may write through m_name while
    // it points there.
    entry->m_name = const_cast<WCHAR*>(u"..\\..\\evil.jpg");
    EXPECT_FALSE(GetItemVoiceNotePath(entry, path));
    entry->m_name = const_cast<WCHAR*>(u"pic.jpg");
    // The path joins the folder of \Pics\old.zab with the entry's name, its extension replaced:
    // pic.jpg gives \Pics\pic.wav.
    ASSERT_TRUE(GetItemVoiceNotePath(entry, path));
    EXPECT_EQ(std::u16string(path), u"\\Pics\\pic.wav");
}

}  // namespace
