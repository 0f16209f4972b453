// Album pages: entries read from an album file into items, their pictures and
// stored thumbnails, voice notes and music taken out of the file, and album
// headers that claim more than the file holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/DynArray.h"
#include "base/FileUtils.h"
#include "base/Stream.h"
#include "library/BrowserServices.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "library/testing/BrowserServicesDouble.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/ItemCollection.h"
#include "library/FolderPreview.h"
#include "library/ImageNotes.h"
#include "library/ItemFactory.h"
#include "library/LoaderThread.h"
#include "library/src/ByteFields.h"
#include "library/testing/LibraryDevice.h"
#include "platform/display.h"
#include "platform/testing/Eventually.h"

namespace {

// Takes albums through their whole life on the test device. SetUp builds x.zab from two pictures,
// a voice note and a music file; tests load it as a page with LoadAlbumIntoCollection and read the
// entries back through the album's open stream. Damage is patched into the file before loading.
// Rewrites go through CreateAlbum, SetProperty or BuildAlbum, with BrowserServicesDouble in place
// of the browser, and are checked by loading the file again. A loaded album holds its stream until
// CloseAlbumStream, so a page is closed before its file is patched by hand.
class AlbumItemTest : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        // Has to run first, because the calls below write to the device that the base fixture sets
        // up.
        LibraryDeviceTest::SetUp();
        std::filesystem::create_directories(L("Pics"));
        std::filesystem::create_directories(L("Albums"));
        std::filesystem::create_directories(L("Temp"));
        MakeJpeg(u"\\Pics\\a.jpg", 64, 48);
        MakeJpeg(u"\\Pics\\b.jpg", 40, 30);
        // A voice note is found by its name beside the picture: a.jpg gets this one and b.jpg has
        // none. At 40004 bytes it is longer than one 32 KB copying piece.
        Put("Pics/a.wav", std::string("RIFF") + std::string(40000, 'v'));
        Put("Music/song.mp3", std::string(5000, 'm'));
        AlbumSettings settings;
        settings.audio.flags |= SlideShowAudio::kPlayMusicFile;
        ASSERT_TRUE(settings.audio.SetMusicPath(u"\\Music\\song.mp3"));
        // Declared before the list, whose values are pointers to this collection's items.
        ItemCollection c;
        DynArray list;
        ListPictures(c, list);
        // No old album is passed, so this is a new file and not a rewrite.
        ASSERT_EQ(BuildAlbum(u"\\Albums\\x.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }

    // The two pictures as items of c, listed in that order.
    static void ListPictures(ItemCollection& c, DynArray& list)
    {
        for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg"}) {
            ImageItem* item = AddItemForPath(path, &c);
            // A failed ASSERT leaves this helper only. The caller goes on, with a shorter list.
            ASSERT_NE(item, nullptr);
            // The list stores the pointer value, so it is given the address of the pointer.
            list.AddValue(&item);
        }
    }

    // The page's album (its folder item) after LoadAlbumIntoCollection.
    static AlbumItem* PageAlbum(ItemCollection& c)
    {
        // Gives null when the page's first folder item is not an album, which callers check for.
        return dynamic_cast<AlbumItem*>(c.GetFolderAt(0));
    }
    // Overwrites bytes without changing the file's length, so every offset stored in the album
    // stays valid. The range must lie inside the file, as replace would otherwise lengthen it or
    // throw.
    void Patch(const std::string& file, size_t at, const std::string& bytes)
    {
        std::string all = Get(file);
        all.replace(at, bytes.size(), bytes);
        Put(file, all);
    }
};

TEST_F(AlbumItemTest, PageReadsEntriesWhosePicturesAndThumbnailsDecode)
{
    ItemCollection c;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &c), 0u);
    ASSERT_EQ(c.GetCount(), 2);
    auto* a = static_cast<AlbumEntryItem*>(c.GetItem(0));
    ASSERT_TRUE(IsAlbumEntry(a));
    AlbumItem* album = a->m_album;
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(GetAlbumEntryCount(album), 2);
    // Filled beforehand, so the check below shows that the refusal also clears the buffer. An
    // entry has no path of its own.
    WCHAR path[MAX_PATH] = u"x";
    EXPECT_FALSE(a->GetProperty(ImageItem::kPropertyPath, path, 0));
    EXPECT_EQ(path[0], 0);

    ImageSurface picture;
    // Without options the full picture is decoded, here b.jpg at its 40 x 30.
    ASSERT_EQ(c.GetItem(1)->LoadImage(&picture, nullptr), 0u);
    EXPECT_EQ(picture.GetWidth(), 40);
    ImageLoadOptions thumbnailRequest;
    ImageLoadOptions::Init(&thumbnailRequest);
    thumbnailRequest.width = -160;
    thumbnailRequest.height = -120;
    ImageSurface thumbnail;
    ASSERT_EQ(a->LoadImage(&thumbnail, &thumbnailRequest), 0u);
    EXPECT_TRUE(thumbnail.HasBitmap());
    // The picture is 64 wide, and its thumbnail must not have been enlarged beyond that.
    EXPECT_LE(thumbnail.GetWidth(), 64);

    // The album's own picture without covers: its first entry.
    ImageSurface preview;
    ImageLoadOptions firstOnly;
    ImageLoadOptions::Init(&firstOnly);
    firstOnly.flags = 0x1000000;
    EXPECT_EQ(album->LoadImage(&preview, &firstOnly), 0u);
    // 64 is the width of a.jpg, the first entry; the second would give 40.
    EXPECT_EQ(preview.GetWidth(), 64);
    // The music name read with the page is still the page's.
    ASSERT_NE(album->m_header.headerString, nullptr);
    // Only the file name is stored in the album, not the folder the music came from.
    EXPECT_EQ(std::u16string(album->m_header.headerString), u"song.mp3");

    // Entries decode through the album's stream on demand. Once it is closed the items still
    // exist, but a load finds nothing to read.
    album->CloseAlbumStream();
    ImageSurface closed;
    EXPECT_EQ(a->LoadImage(&closed, nullptr), IMG_E_NOTHING);
}

TEST_F(AlbumItemTest, VoiceNoteAndMusicComeOutWholeAndOnlyUnderPlainNames)
{
    ItemCollection c;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &c), 0u);
    ASSERT_EQ(c.GetCount(), 2);
    auto* a = static_cast<AlbumEntryItem*>(c.GetItem(0));
    AlbumItem* album = a->m_album;
    WCHAR out[MAX_PATH];
    // The note goes beside the album under the entry's name with its own extension: a.jpg in
    // \Albums gives \Albums\a.wav.
    ASSERT_TRUE(ExtractVoiceNote(album, a, out));
    EXPECT_EQ(std::u16string(out), u"\\Albums\\a.wav");
    EXPECT_EQ(Get("Albums/a.wav"), Get("Pics/a.wav"));   // more than one 32 KB piece
    // An entry without a voice note gives FALSE and must not leave an empty file behind.
    EXPECT_FALSE(ExtractVoiceNote(album, c.GetItem(1), out));
    EXPECT_FALSE(Exists("Albums/b.wav"));
    // With no entry given, the album's music is meant. It goes to the Temp folder under the name
    // stored in the header.
    ASSERT_TRUE(ExtractVoiceNote(album, nullptr, out));
    EXPECT_EQ(std::u16string(out), u"\\Temp\\song.mp3");
    EXPECT_EQ(Get("Temp/song.mp3"), Get("Music/song.mp3"));

    // The whole block comes back as a stream of 4 + 40000 bytes, which the caller has to free.
    Stream* audio = album->OpenAudio(a);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetSize(), 40004u);
    FreeMemoryStream(audio);
    EXPECT_EQ(album->OpenAudio(c.GetItem(1)), nullptr);
    // Closed because the next step replaces the album file.
    album->CloseAlbumStream();

    // Stored names that would leave the folder are refused: the music name
    // "song.mp3" becomes "..\g.mp3", an entry name "..\a.jpg".
    Patch("Albums/x.zab", 96, std::string(".\0.\0\\\0g\0.\0m\0p\0" "3\0", 16));
    ItemCollection d;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &d), 0u);
    ASSERT_EQ(d.GetCount(), 2);
    AlbumItem* patched = static_cast<AlbumEntryItem*>(d.GetItem(0))->m_album;
    ASSERT_NE(patched->m_header.headerString, nullptr);
    EXPECT_EQ(std::u16string(patched->m_header.headerString), u"..\\g.mp3");
    EXPECT_FALSE(ExtractVoiceNote(patched, nullptr, out));
    // From \Temp, "..\g.mp3" would land in the root of the device, so that is where the test
    // looks.
    EXPECT_FALSE(Exists("g.mp3"));
    // The name is changed on the loaded item and not in the file, so the refusal has to come from
    // the extraction itself and not from loading.
    d.GetItem(0)->m_name = const_cast<WCHAR*>(u"..\\a.jpg");
    EXPECT_FALSE(ExtractVoiceNote(patched, d.GetItem(0), out));
    EXPECT_FALSE(Exists("a.wav"));
    patched->CloseAlbumStream();
}

TEST_F(AlbumItemTest, EntryCountsAreBoundedByTheFile)
{
    // A header that claims 60,000 entries: counted instead, and no more reads than the file holds.
    std::string bytes(2, '\0');
    // The entry count is a 16-bit field at 88 in the header.
    album_bytes::Writer(reinterpret_cast<BYTE*>(bytes.data())).U16(60000);
    Patch("Albums/x.zab", 88, bytes);
    ItemCollection c;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &c), 0u);
    // The entries themselves decide: two can be read, whatever the header claims.
    EXPECT_EQ(c.GetCount(), 2);
    AlbumItem* album = PageAlbum(c);
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(GetAlbumEntryCount(album), 2);
    album->CloseAlbumStream();

    // An old album of 1 MB: its entries are not read, no items are made.
    std::string old(1 << 20, '\0');
    old.replace(0, 7, "ZAB 100");
    Put("Albums/old.zab", old);
    ItemCollection d;
    DWORD before = d.GetTotalBytes();
    EXPECT_EQ(LoadAlbumIntoCollection(u"\\Albums\\old.zab", &d), 0u);
    EXPECT_EQ(d.GetCount(), 0);
    // The bound is 128 KB, an eighth of the file, so memory use must not follow the file's size.
    EXPECT_LT(d.GetTotalBytes() - before, 0x20000u);
    // The page still gets its album item, even though no entries were read.
    ASSERT_NE(PageAlbum(d), nullptr);
    PageAlbum(d)->CloseAlbumStream();
}

TEST_F(AlbumItemTest, OneBadBlockCostsThatBlockAndARecordPastTheEndIsTheLast)
{
    const std::string good = Get("Albums/x.zab");
    auto at32 = [](const std::string& b, size_t o) { return ReadLe32(reinterpret_cast<const BYTE*>(b.data()) + o); };
    auto le32 = [](DWORD v) {
        std::string out(4, '\0');
        album_bytes::Writer(reinterpret_cast<BYTE*>(out.data())).U32(v);
        return out;
    };
    // The header holds the offset of the first entry at 56, and each entry its own length at +4.
    // Adding the two leads to the second entry.
    const DWORD first = at32(good, 56);
    const DWORD second = first + at32(good, first + 4);
    ImageLoadOptions thumbnailRequest;
    ImageLoadOptions::Init(&thumbnailRequest);
    thumbnailRequest.width = -160;
    thumbnailRequest.height = -120;

    // The first entry's thumbnail and picture lie past the end: the entry keeps
    // its record and name, those two reads fail, the second entry is whole.
    Put("Albums/x.zab", good);
    // The thumbnail offset is at +12 of the record and the picture offset at +20. Both now point
    // beyond the file while their sizes stay as they were.
    Patch("Albums/x.zab", first + 12, le32(static_cast<DWORD>(good.size()) + 100));
    Patch("Albums/x.zab", first + 20, le32(0x7FFFFF00));
    {
        ItemCollection c;
        ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &c), 0u);
        ASSERT_EQ(c.GetCount(), 2);
        ImageItem* a = c.GetItem(0);
        EXPECT_EQ(std::u16string(a->m_name), u"a.jpg");
        // Loading the page does not test where blocks lie, so the damage shows only when a block
        // is read.
        EXPECT_NE(a->m_record.thumbnailSize, 0u);
        ImageSurface thumbnail, picture;
        EXPECT_NE(a->LoadImage(&thumbnail, &thumbnailRequest), 0u);
        // A failed read clears the size on the item, so later requests see no stored thumbnail.
        EXPECT_EQ(a->m_record.thumbnailSize, 0u);     // not tried again
        EXPECT_NE(a->LoadImage(&picture, nullptr), 0u);
        ImageSurface b;
        // Both reads of the first entry have failed on the shared stream by now, and the second
        // entry must still decode from it.
        ASSERT_EQ(c.GetItem(1)->LoadImage(&b, nullptr), 0u);
        EXPECT_EQ(b.GetWidth(), 40);
        ASSERT_EQ(c.GetItem(1)->LoadImage(&thumbnail, &thumbnailRequest), 0u);
        EXPECT_TRUE(thumbnail.HasBitmap());
        PageAlbum(c)->CloseAlbumStream();
    }

    // The second entry's length runs past the file: it is read as the last
    // entry, and the first stays as it was.
    Put("Albums/x.zab", good);
    // The entry's blocks are untouched; only its end is moved 5000 bytes further, past the end of
    // the file.
    Patch("Albums/x.zab", second + 4, le32(at32(good, second + 4) + 5000));
    {
        ItemCollection c;
        ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &c), 0u);
        ASSERT_EQ(c.GetCount(), 2);
        EXPECT_EQ(std::u16string(c.GetItem(1)->m_name), u"b.jpg");
        EXPECT_EQ(GetAlbumEntryCount(PageAlbum(c)), 2);
        ImageSurface a;
        ASSERT_EQ(c.GetItem(0)->LoadImage(&a, nullptr), 0u);
        EXPECT_EQ(a.GetWidth(), 64);
        PageAlbum(c)->CloseAlbumStream();
    }

    // The file ends inside the second record: the first entry alone.
    Put("Albums/x.zab", good.substr(0, second + 60));
    {
        ItemCollection c;
        ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &c), 0u);
        ASSERT_EQ(c.GetCount(), 1);
        EXPECT_EQ(std::u16string(c.GetItem(0)->m_name), u"a.jpg");
        PageAlbum(c)->CloseAlbumStream();
    }
}

TEST_F(AlbumItemTest, BrowserCommandsCreateAndRewriteTheShownAlbum)
{
    BrowserServicesDouble browser;
    // The collection is tied to the browser double, so the double has to be declared before it.
    ItemCollection pictures(0x10000, &browser);
    for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg"}) ASSERT_NE(AddItemForPath(path, &pictures), nullptr);
    // Hands over whatever collection the double holds at the time of the call, so the test can
    // switch from the pictures to the album page without a new hook.
    browser.collect = [&](DynArray* out, const DynArray*, BOOL) {
        ItemCollection* from = browser.collection;
        for (int i = 0; i < from->GetCount(); ++i) {
            ImageItem* item = from->GetItem(i);
            out->AddValue(&item);
        }
    };
    browser.collection = &pictures;

    // Cancelled in the dialog: nothing is written.
    WCHAR path[MAX_PATH] = u"\\Albums\\sel.zab";
    // No answer is set on the double yet, which counts as a cancelled dialog.
    EXPECT_FALSE(CreateAlbumFromSelection(&browser, nullptr, path));
    EXPECT_FALSE(Exists("Albums/sel.zab"));
    browser.saveAlbumAnswer = u"\\Albums\\sel.zab";
    ASSERT_TRUE(CreateAlbumFromSelection(&browser, nullptr, path));
    // One call after two attempts: the cancelled one marked nothing. The same goes for the deleted
    // page cache below.
    EXPECT_EQ(browser.Count("SetItemMarks"), 1);
    EXPECT_EQ(browser.Count("DeletePageCacheFile"), 1);

    // The album shown as a page; a rotation alone is written in place.
    ItemCollection page(0x10000, &browser);
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\sel.zab", &page), 0u);
    ASSERT_EQ(page.GetCount(), 2);
    browser.collection = &page;
    // Taken before the change, because a rotation must be patched into the record without moving
    // anything.
    size_t length = Get("Albums/sel.zab").size();
    ImageItem* b = page.GetItem(1);
    // The pending flags say what has changed and so decide between patching the record and
    // rewriting the file. The new value itself comes from the browser's export information.
    b->m_pendingChanges = kPendingRotation;
    browser.exportInfo.rotation = 270;
    ASSERT_TRUE(CreateAlbum(&browser, 8, b, nullptr, nullptr, nullptr));
    EXPECT_EQ(Get("Albums/sel.zab").size(), length);
    // The record in memory must follow the one in the file, or the page would go on showing the
    // old rotation.
    EXPECT_EQ(b->m_record.facts.rotation, 270);

    // Notes changed: the album is rewritten and the records follow the new file.
    b->m_pendingChanges = kPendingNotes;
    ASSERT_TRUE(CreateAlbum(&browser, 8, b, nullptr, nullptr, nullptr));
    // Cleared flags show that the change has been saved and will not be written a second time.
    EXPECT_EQ(b->m_pendingChanges, 0u);
    ItemCollection again(0x10000, &browser);
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\sel.zab", &again), 0u);
    ASSERT_EQ(again.GetCount(), 2);
    // A rewrite may move entries. The items on the shown page must take over the new offsets,
    // since they read their pictures from the new file with them.
    EXPECT_EQ(again.GetItem(1)->m_record.entryOffset, b->m_record.entryOffset);
    EXPECT_EQ(again.GetItem(1)->m_record.facts.rotation, 270);
    PageAlbum(again)->CloseAlbumStream();
    PageAlbum(page)->CloseAlbumStream();

    // Not an album page.
    browser.collection = &pictures;
    // This collection holds plain files and no album, so there is nothing to rewrite.
    EXPECT_FALSE(CreateAlbum(&browser, 8, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(AlbumItemTest, NotesAndDrawingsTravelThroughTheAlbumAndChangedNotesRewriteIt)
{
    // Notes beside a picture (a "</" inside the text and a title) and a drawing for every picture.
    ImageNotes* given = ImageNotes::Create();
    given->SetString(u"Harbour", ImageNotes::kTitle);
    given->SetString(u"boats <b> and gulls", ImageNotes::kText);
    const double where[2] = {48.5, -3.25};
    given->SetPosition(where);
    // Saved under the picture's base name beside it, where building the album picks it up.
    // SaveFile returns non-zero on success.
    ASSERT_NE(given->SaveFile(u"\\Pics\\a.znt"), 0u);
    const BYTE drawing[5] = {1, 2, 3, 4, 5};
    // The block only points to the local array, so both have to last for as long as the double is
    // used.
    const DrawingBlock block{drawing, sizeof drawing};
    BrowserServicesDouble browser;
    // The double gives the same export information for every picture, so b.jpg gets the drawing
    // too.
    browser.exportInfo.drawing = &block;
    ItemCollection pictures(0x10000, &browser);
    for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg"}) ASSERT_NE(AddItemForPath(path, &pictures), nullptr);
    browser.collect = [&](DynArray* out, const DynArray*, BOOL) {
        for (int i = 0; i < browser.collection->GetCount(); ++i) {
            ImageItem* item = browser.collection->GetItem(i);
            out->AddValue(&item);
        }
    };
    browser.collection = &pictures;
    browser.saveAlbumAnswer = u"\\Albums\\n.zab";
    WCHAR path[MAX_PATH] = u"\\Albums\\n.zab";
    ASSERT_TRUE(CreateAlbumFromSelection(&browser, nullptr, path));

    ItemCollection page(0x10000, &browser);
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\n.zab", &page), 0u);
    ASSERT_EQ(page.GetCount(), 2);
    ImageItem* a = page.GetItem(0);
    ImageItem* b = page.GetItem(1);
    ImageNotes* notes = nullptr;
    ASSERT_TRUE(a->GetProperty(ImageItem::kPropertyNotes, &notes, 0));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(std::u16string(notes->GetTitle()), u"Harbour");
    EXPECT_EQ(std::u16string(notes->GetText()), u"boats <b> and gulls");
    double position[2] = {};
    EXPECT_TRUE(a->GetProperty(ImageItem::kPropertyPosition, position, 0));
    // Compared with a tolerance, so a small rounding in the stored form does not fail the test.
    EXPECT_NEAR(position[0], 48.5, 1e-5);
    EXPECT_NEAR(position[1], -3.25, 1e-5);
    // FALSE tells "no position" from a picture really taken at 0, 0.
    EXPECT_FALSE(b->GetProperty(ImageItem::kPropertyPosition, position, 0));   // no notes: 0, 0
    EXPECT_EQ(b->m_record.notesSize, 0u);
    for (ImageItem* entry : {a, b}) {
        ItemDrawing read{};
        ASSERT_TRUE(entry->GetProperty(ImageItem::kPropertyDrawing, &read, 0));   // read from the album on first use
        ASSERT_EQ(read.length, sizeof drawing);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data), read.length),
                  std::string(reinterpret_cast<const char*>(drawing), sizeof drawing));
    }

    // New notes of the second entry rewrite the album; the first entry's notes block is copied.
    const std::string oldNotes = Get("Albums/n.zab").substr(a->m_record.notesOffset, a->m_record.notesSize);
    browser.collection = &page;
    ImageNotes* changed = ImageNotes::Create();
    changed->SetString(u"new words", ImageNotes::kText);
    // Setting notes on an album entry saves them at once by rewriting the album; the pending flags
    // are already clear again below.
    EXPECT_TRUE(b->SetProperty(ImageItem::kPropertyNotes, reinterpret_cast<UINT_PTR>(changed), 0));
    // The notes stay the caller's after SetProperty, so the test destroys them itself.
    ImageNotes::Destroy(changed);
    ImageNotes::Destroy(given);
    EXPECT_EQ(b->m_pendingChanges, 0u);
    ItemCollection again(0x10000, &browser);
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\n.zab", &again), 0u);
    ASSERT_EQ(again.GetCount(), 2);
    ASSERT_TRUE(again.GetItem(1)->GetProperty(ImageItem::kPropertyNotes, &notes, 0));
    EXPECT_EQ(std::u16string(notes->GetText()), u"new words");
    const AlbumEntryRecord& first = again.GetItem(0)->m_record;
    // Offset and size come from the new record: the block may have moved, but its bytes must be
    // the same.
    EXPECT_EQ(Get("Albums/n.zab").substr(first.notesOffset, first.notesSize), oldNotes);
    ItemDrawing read{};
    // The drawing was not part of the change and has to survive the rewrite of its own entry.
    ASSERT_TRUE(again.GetItem(1)->GetProperty(ImageItem::kPropertyDrawing, &read, 0));
    EXPECT_EQ(read.length, sizeof drawing);
    PageAlbum(again)->CloseAlbumStream();
    PageAlbum(page)->CloseAlbumStream();
}

// An album made of everything an entry can carry (titled notes longer than
// the form's usual buffer, with "</" and a position; colour settings; a voice
// note), with covers and music, read back whole; a colour change goes into
// the record in place, a notes change rewrites the album; each of these
// survives the later rewrites, and a rewrite with nothing changed gives the
// same bytes.
TEST_F(AlbumItemTest, AlbumOfEverythingIsReadBackWholeAndRewrittenByteExact)
{
    // 12 + 3000 + 4 = 3016 units, with something that looks like markup inside the text.
    const std::u16string longText = u"Quay <Text> " + std::u16string(3000, u'w') + u" end";
    {
        ImageNotes* notes = ImageNotes::Create();
        notes->SetString(u"Harbour", ImageNotes::kTitle);
        notes->SetString(longText.c_str(), ImageNotes::kText);
        const double where[2] = {48.5, -3.25};
        notes->SetPosition(where);
        ASSERT_NE(notes->SaveFile(u"\\Pics\\a.znt"), 0u);
        ImageNotes::Destroy(notes);
        // Notes with a title alone. Their text has to come back as null, not as an empty string.
        ImageNotes* titleOnly = ImageNotes::Create();
        titleOnly->SetString(u"Dunes", ImageNotes::kTitle);
        ASSERT_NE(titleOnly->SaveFile(u"\\Pics\\b.znt"), 0u);
        ImageNotes::Destroy(titleOnly);
    }
    AlbumSettings settings;
    settings.audio.flags |= SlideShowAudio::kPlayMusicFile;
    ASSERT_TRUE(settings.audio.SetMusicPath(u"\\Music\\song.mp3"));
    settings.slideShow.SlideDelay = 9;
    ColorSettings warm;
    warm.gammaRed = 12;
    warm.contrast = -20;
    warm.brightness = 5;
    {
        ItemCollection c;
        DynArray list;
        ListPictures(c, list);
        // Properties travel as an integer, so a structure is passed as the address of the caller's
        // variable.
        ASSERT_TRUE(c.GetItem(0)->SetProperty(ImageItem::kPropertyColors, reinterpret_cast<UINT_PTR>(&warm), 0));
        ASSERT_EQ(BuildAlbum(u"\\Albums\\all.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }

    // Everything an entry holds comes back as it was given.
    auto check = [&](ItemCollection& page, const std::u16string& aTitle, const ColorSettings& bColours) {
        ASSERT_EQ(page.GetCount(), 2);
        AlbumItem* album = PageAlbum(page);
        ASSERT_NE(album, nullptr);
        const AlbumHeader& h = album->m_header;
        EXPECT_EQ(h.entryCount, 2);
        EXPECT_EQ(h.slideShow.SlideDelay, 9u);
        ASSERT_NE(h.headerString, nullptr);
        EXPECT_EQ(std::u16string(h.headerString), u"song.mp3");
        const std::string file = Get("Albums/all.zab");
        EXPECT_EQ(file.substr(h.musicOffset, h.musicSize), Get("Music/song.mp3"));
        EXPECT_GT(h.cover1Size, 0u);
        EXPECT_GT(h.cover2Size, 0u);
        // A PNG file begins with one byte above ASCII and then the letters "PNG", so the covers
        // are recognised from their second byte.
        EXPECT_EQ(file.compare(h.cover1Offset + 1, 3, "PNG"), 0);
        EXPECT_EQ(file.compare(h.cover2Offset + 1, 3, "PNG"), 0);

        ImageItem* a = page.GetItem(0);
        ImageItem* b = page.GetItem(1);
        ImageNotes* notes = nullptr;
        ASSERT_TRUE(a->GetProperty(ImageItem::kPropertyNotes, &notes, 0));
        ASSERT_NE(notes, nullptr);
        ASSERT_NE(notes->GetTitle(), nullptr);
        EXPECT_EQ(std::u16string(notes->GetTitle()), aTitle);
        ASSERT_NE(notes->GetText(), nullptr);
        EXPECT_EQ(std::u16string(notes->GetText()), longText);
        EXPECT_NEAR(notes->GetLatitude(), 48.5, 1e-5);
        EXPECT_NEAR(notes->GetLongitude(), -3.25, 1e-5);
        // The same pointer is filled again, now with the second entry's notes; the first entry's
        // are not used after this.
        ASSERT_TRUE(b->GetProperty(ImageItem::kPropertyNotes, &notes, 0));
        ASSERT_NE(notes, nullptr);
        ASSERT_NE(notes->GetTitle(), nullptr);
        EXPECT_EQ(std::u16string(notes->GetTitle()), u"Dunes");
        EXPECT_EQ(notes->GetText(), nullptr);

        ColorSettings got;
        ASSERT_TRUE(a->GetProperty(ImageItem::kPropertyColors, &got, 0));
        EXPECT_EQ(std::memcmp(&got, &warm, sizeof got), 0);
        ASSERT_TRUE(b->GetProperty(ImageItem::kPropertyColors, &got, 0));
        EXPECT_EQ(std::memcmp(&got, &bColours, sizeof got), 0);

        // The block is compared straight from the file at the record's offset, without the
        // extraction code.
        EXPECT_EQ(file.substr(a->m_record.voiceOffset, a->m_record.voiceSize), Get("Pics/a.wav"));
        EXPECT_EQ(b->m_record.voiceSize, 0u);
        for (ImageItem* entry : {a, b}) {
            ImageSurface picture;
            EXPECT_EQ(entry->LoadImage(&picture, nullptr), 0u);
            EXPECT_TRUE(picture.HasBitmap());
        }
    };

    BrowserServicesDouble browser;   // the browser that shows the page below
    ItemCollection page(0x10000, &browser);
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\all.zab", &page), 0u);
    check(page, u"Harbour", ColorSettings{});
    // An ASSERT inside the lambda ends only the lambda, so the test has to stop here itself.
    if (HasFatalFailure()) return;

    // A colour change of the second entry is written into its record in place.
    browser.collect = [&](DynArray* out, const DynArray*, BOOL) {
        for (int i = 0; i < browser.collection->GetCount(); ++i) {
            ImageItem* item = browser.collection->GetItem(i);
            out->AddValue(&item);
        }
    };
    browser.collection = &page;
    ColorSettings cool;
    cool.gammaBlue = 30;
    cool.invert = 1;
    const size_t length = Get("Albums/all.zab").size();
    page.GetItem(1)->m_pendingChanges = kPendingColors;
    browser.exportInfo.colorSettings = cool;
    ASSERT_TRUE(CreateAlbum(&browser, 8, page.GetItem(1), nullptr, nullptr, nullptr));
    // The length alone must not change; that the colours really arrived is seen when the file is
    // read again below.
    EXPECT_EQ(Get("Albums/all.zab").size(), length);
    // Back to the defaults before the next rewrite, so the second entry can get its colours only
    // from the album's own record.
    browser.exportInfo.colorSettings = ColorSettings{};

    // New notes of the first entry rewrite the album; the second entry is copied.
    ImageNotes* changed = ImageNotes::Create();
    changed->SetString(u"Harbour at dusk", ImageNotes::kTitle);
    // The check that follows still expects the long text and the position, so both are given again
    // along with the new title.
    changed->SetString(longText.c_str(), ImageNotes::kText);
    const double same[2] = {48.5, -3.25};
    changed->SetPosition(same);
    EXPECT_TRUE(page.GetItem(0)->SetProperty(ImageItem::kPropertyNotes, reinterpret_cast<UINT_PTR>(changed), 0));
    ImageNotes::Destroy(changed);
    EXPECT_EQ(page.GetItem(0)->m_pendingChanges, 0u);
    PageAlbum(page)->CloseAlbumStream();

    ItemCollection reread(0x10000, &browser);
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\all.zab", &reread), 0u);
    check(reread, u"Harbour at dusk", cool);
    if (HasFatalFailure()) return;

    // A rewrite with nothing changed keeps every byte.
    const std::string before = Get("Albums/all.zab");
    DynArray entries;
    for (int i = 0; i < reread.GetCount(); ++i) {
        ImageItem* item = reread.GetItem(i);
        entries.AddValue(&item);
    }
    // The same settings as in the first build, since music and slide show values go into the
    // header and any difference would change bytes.
    ASSERT_EQ(BuildAlbum(u"\\Albums\\all.zab", &entries, &settings, nullptr, 8, PageAlbum(reread), nullptr), 0u);
    EXPECT_EQ(Get("Albums/all.zab"), before);
    // The temporary file of a rewrite must not stay in the album folder.
    EXPECT_FALSE(Exists("Albums/___Temp.zab"));
    PageAlbum(reread)->CloseAlbumStream();
}

// The loader decodes the shown album's entries through its stream: a rewrite
// of that album stops a running decode before it closes the stream and
// changes the entries' records.
TEST_F(AlbumItemTest, RewritingTheShownAlbumStopsTheLoaderFirst)
{
    BrowserServicesDouble browser;
    ItemCollection page(0x10000, &browser);
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\x.zab", &page), 0u);
    ASSERT_EQ(page.GetCount(), 2);
    // One item to a row and all rows visible, so a row number is also an item index and the loader
    // finds every entry worth loading.
    struct PageList : LoaderList {
        int count = 0;
        int GetItemCount() override { return count; }
        int GetItemsPerRow() override { return 1; }
        int GetFirstVisibleRow() override { return 0; }
        int GetLastVisibleRow() override { return count - 1; }
        SIZE GetCellSize() override { return SIZE{60, 47}; }
        bool IsShown() override { return true; }
        int GetScrollSpeed() override { return 0; }
    } list;
    list.count = page.GetCount();
    // A decode of the first entry that lasts until it is told to stop (or 3 s).
    struct Walk {
        std::atomic<bool> inDecode{false};
        std::atomic<bool> stopped{false};
        std::atomic<bool> started{false};
        static INT_PTR Callback(UINT code, void* argument, void* context, INT_PTR value)
        {
            Walk* self = static_cast<Walk*>(context);
            switch (code) {
            case LoaderThread::kMayLoad: return 1;
            // Only the first item asks for a thumbnail, and only once. Otherwise the loader could
            // start another decode after the first was stopped.
            case LoaderThread::kNeedsThumbnail: return value == 0 && !self->started;
            case LoaderThread::kDecodeThumbnail: {
                (void)argument;
                self->started = true;
                self->inDecode = true;
                const DWORD start = GetTickCount();
                while (!GetImageAbortFlag() && GetTickCount() - start < 3000) Sleep(1);
                // Set before inDecode is cleared, so whoever sees the decode ended also sees how
                // it ended.
                self->stopped = GetImageAbortFlag() != 0;
                self->inDecode = false;
                return 0;
            }
            default: return 0;
            }
        }
    } walk;
    // Declared after the list and the callback's context, so it is destroyed before them and
    // cannot use them afterwards.
    LoaderThread loader;
    // Converted to the base class first: as an integer the pointer has lost its type, and the
    // receiver can only turn it back into a LoaderList.
    loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&list)), nullptr);
    loader.SetInfo(2, reinterpret_cast<INT_PTR>(&Walk::Callback), &walk);
    ASSERT_TRUE(loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE));
    // Waits until the decode is really running. A rewrite begun earlier would find nothing to stop
    // and prove nothing.
    ASSERT_TRUE(platform::testing::Eventually([&] { return walk.inDecode.load(); }));
    browser.loader = &loader;
    browser.collection = &page;
    // Starts as true, so the test also fails if the rewrite never gets to collecting the entries.
    bool decodingWhileCollected = true;
    browser.collect = [&](DynArray* out, const DynArray*, BOOL) {
        // Collecting is the point inside the rewrite where the test can look: by then the decode
        // must have ended.
        decodingWhileCollected = walk.inDecode;
        for (int i = 0; i < page.GetCount(); ++i) {
            ImageItem* item = page.GetItem(i);
            out->AddValue(&item);
        }
    };
    // The picture is encoded again: the flag that stopped the loader does not stop that.
    page.GetItem(1)->m_pendingChanges = kPendingNotes | kPendingPicture;
    ASSERT_TRUE(CreateAlbum(&browser, 8, page.GetItem(1), nullptr, nullptr, nullptr));
    EXPECT_FALSE(decodingWhileCollected);
    EXPECT_TRUE(walk.stopped);
    // The rewrite has to take the abort flag back, or later decodes would give up at once.
    EXPECT_EQ(GetImageAbortFlag(), 0u);
    loader.Cancel(TRUE, TRUE);
    SetImageAbortFlag(0);
    PageAlbum(page)->CloseAlbumStream();
}

// New albums carry two composed covers; the album's preview shows the first in
// icon views and the second in lists, and without covers composes its entries.
TEST_F(AlbumItemTest, CoversAreComposedWhenWrittenAndShownOrComposedAsThePreview)
{
    // The expected sizes are multiples of the border width, which is taken as 1 when the system
    // reports less.
    const int m = GetSystemMetrics(SM_CXBORDER) < 1 ? 1 : GetSystemMetrics(SM_CXBORDER);
    FolderPreviewMap map;
    // The map is shared by the whole program and lives on this stack, so it is taken out again at
    // the end of the test.
    SetFolderPreviewMap(&map);
    BrowserServicesDouble browser;
    ImageLoadOptions cell;
    ImageLoadOptions::Init(&cell);
    cell.width = -160;
    cell.height = -120;
    // The order matters: the second round wipes the cover sizes in the file and nothing puts them
    // back.
    for (bool covers : {true, false}) {
        if (!covers) {
            Patch("Albums/x.zab", 76, std::string(4, '\0'));   // first cover's size
            Patch("Albums/x.zab", 84, std::string(4, '\0'));   // second cover's size
        }
        for (bool icon : {true, false}) {
            browser.iconView = icon;
            ItemCollection folder(0x10000, &browser);
            WIN32_FIND_DATAW data{};
            // Creating an item needs the file's find data, as a folder listing would supply it.
            ASSERT_TRUE(GetFileFindData(u"\\Albums\\x.zab", &data));
            auto* album = static_cast<AlbumItem*>(CreateItemForFile(u"\\Albums\\x.zab", &data, nullptr, &folder));
            ASSERT_NE(album, nullptr);
            ASSERT_NE(album->m_preview, nullptr);
            // Asks for the preview to be composed; the load below then goes by this state.
            album->m_preview->state |= FolderPreview::kStateCompose;
            ImageSurface preview;
            ASSERT_EQ(album->LoadImage(&preview, &cell), 0u) << covers << icon;
            EXPECT_EQ(album->m_header.cover1Size != 0, covers);
            // With a border of 1 the preview is 80 x 47 in icon views and 60 x 47 in lists, the
            // same whether it comes from a stored cover or is composed from the entries.
            EXPECT_EQ(preview.GetWidth(), (icon ? 80 : 60) * m) << covers << icon;
            EXPECT_EQ(preview.GetHeight(), 47 * m) << covers << icon;
            EXPECT_EQ(preview.GetFlags() & 0x40000000u, 0x40000000u);   // never refitted
            // The preview record learns the album's pictures.
            EXPECT_EQ(album->m_preview->pictureCount, 2);
            EXPECT_EQ(album->m_preview->entryCount, 2);
            ASSERT_NE(album->m_preview->entries[0].name, nullptr);
            EXPECT_EQ(std::u16string(album->m_preview->entries[0].name), u"a.jpg");
            // The album has two pictures, so the third place must stay empty and not repeat one.
            EXPECT_EQ(album->m_preview->entries[2].name, nullptr);
        }
    }
    SetFolderPreviewMap(nullptr);
}

}  // namespace
