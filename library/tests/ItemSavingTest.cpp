// Saving items through the picture saver: derived names, targets of a batch,
// unchanged copies, the item's loaded picture as the source, and failures
// that leave existing files alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "base/ShowMessage.h"
#include "imaging/ImagingStatus.h"
#include "imaging/OwnChanges.h"
#include "library/FileItem.h"
#include "library/ImageItem.h"
#include "library/ItemFactory.h"
#include "library/ItemSaving.h"
#include "library/testing/LibraryDevice.h"
#include "platform/wstring.h"

namespace {

namespace fs = std::filesystem;

// Global because the message handler is a plain function without a context argument; SetUp empties
// it for each test.
std::vector<std::u16string> g_messages;

// Answers IDOK at once, so no box waits for a user. A null text is recorded as an empty one and
// still counts as a message.
int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
    g_messages.push_back(text ? text : u"");
    return IDOK;
}

// Offers two pictures of different sizes, 64 by 48 and 40 by 30, and an empty target folder, so
// the size of a result tells which picture it came from.
class ItemSaving : public LibraryDeviceTest {
protected:
    void SetUp() override {
        LibraryDeviceTest::SetUp();
        fs::create_directories(L("Pics"));
        fs::create_directories(L("Out"));
        MakeJpeg(u"\\Pics\\a.jpg", 64, 48);
        MakeJpeg(u"\\Pics\\b.jpg", 40, 30);
        g_messages.clear();
        SetShowMessageHandler(RecordMessage);
    }
    void TearDown() override {
        collection.Clear();
        SetShowMessageHandler(nullptr);
        LibraryDeviceTest::TearDown();
    }
    // The collection keeps the item, so callers must not delete it. A failed lookup is noted but
    // the null is still returned.
    ImageItem* Item(const WCHAR* path) {
        ImageItem* item = AddItemForPath(path, &collection);
        EXPECT_NE(item, nullptr);
        return item;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // LoadFromFile answers 0 for success, and a file that cannot be loaded gives 0 by 0. The
    // height may be negative, so its sign is removed.
    static SIZE SizeOf(const WCHAR* path) {
        ImageSurface s;
        if (s.LoadFromFile(path, nullptr) != 0) return SIZE{0, 0};
        return SIZE{s.GetWidth(), s.GetHeight() < 0 ? -s.GetHeight() : s.GetHeight()};
    }
    ItemCollection collection;
};

TEST_F(ItemSaving, DerivedNamesTakeTheFirstFreeNumberAndNeverDoubleThePrefix) {
    for (const char* existing : {"Copy of a.jpg", "Copy (2) of a.jpg", "Resize of b.jpg"})
        std::ofstream(L("Pics/") + existing) << "x";
    struct Case {
        const WCHAR* path;
        BOOL copy;
        const WCHAR* expected;
    };
    // A known prefix is stripped before numbering: "Copy (2) of a.jpg" becomes a.jpg, the plain
    // copy and number 2 are taken, so 3 is next. "(x)" is no number, so that whole name is treated
    // as an ordinary one and gets a prefix in front.
    const Case cases[] = {
        {u"\\Pics\\a.jpg", TRUE, u"\\Pics\\Copy (3) of a.jpg"},
        {u"\\Pics\\Copy of a.jpg", TRUE, u"\\Pics\\Copy (3) of a.jpg"},
        {u"\\Pics\\Copy (2) of a.jpg", TRUE, u"\\Pics\\Copy (3) of a.jpg"},
        {u"\\Pics\\c.jpg", TRUE, u"\\Pics\\Copy of c.jpg"},
        {u"\\Pics\\Resize of b.jpg", FALSE, u"\\Pics\\Resize (2) of b.jpg"},
        {u"\\Pics\\Copy (x) of a.jpg", TRUE, u"\\Pics\\Copy of Copy (x) of a.jpg"},
    };
    for (const Case& c : cases) {
        WCHAR path[MAX_PATH];
        wcscpy(path, c.path);
        const WCHAR* name = MakeDerivedName(path, c.copy);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::u16string(path), std::u16string(c.expected));
        // The path is changed in place, and the result points at the name inside it, after the 6
        // characters of "\Pics\". The buffer therefore needs room for the longer name.
        EXPECT_EQ(name, path + 6);
    }
    WCHAR bare[MAX_PATH] = u"a.jpg";
    // A name without a folder is refused with null.
    EXPECT_EQ(MakeDerivedName(bare, TRUE), nullptr);
}

TEST_F(ItemSaving, ABatchSavesEachPictureWithTheEditsIntoTheFolder) {
    DynArray items;
    for (const WCHAR* path : {u"\\Pics\\a.jpg", u"\\Pics\\b.jpg"}) {
        ImageItem* item = Item(path);
        // AddValue is given the address of the pointer, so the array holds item pointers and not
        // items.
        items.AddValue(&item);
    }
    ImageExportOptions options(0, 0, 0);
    // A quarter turn swaps the sides: 64 by 48 becomes 48 by 64, and 40 by 30 becomes 30 by 40.
    options.rotation = 90;
    options.flags |= ImageExportOptions::kOverwrite;
    {
        ImageSaver saver(1);
        int saved = 0;
        ASSERT_TRUE(SaveImagesAs(&saver, &items, &options, nullptr, SAVE_NO_PROGRESS, u"\\Out", &saved));
        EXPECT_EQ(saved, 2);
        EXPECT_TRUE(g_messages.empty());
        EXPECT_EQ(SizeOf(u"\\Out\\a.jpg").cx, 48);
        EXPECT_EQ(SizeOf(u"\\Out\\a.jpg").cy, 64);
        EXPECT_EQ(SizeOf(u"\\Out\\b.jpg").cx, 30);
        EXPECT_EQ(g_ownChangePending, 1);   // until the saver has taken the notices of its writes
    }
    // Checked after the block, because it is the end of the saver's life that takes the mark from
    // 1 back to 0.
    EXPECT_EQ(g_ownChangePending, 0);
}

TEST_F(ItemSaving, WithoutEditsTheFileIsCopiedByteForByte) {
    ImageItem* item = Item(u"\\Pics\\a.jpg");
    DynArray items;
    items.AddValue(&item);
    ImageExportOptions options(0, 0, 0);
    // A quality setting alone is not an edit, so the file is copied and not encoded again with a
    // loss.
    options.jpegQuality = 95;
    ImageSaver saver;
    ASSERT_TRUE(SaveImagesAs(&saver, &items, &options, nullptr, SAVE_NO_PROGRESS | SAVE_NEVER_PROMPT, u"\\Out\\copy.jpg"));
    EXPECT_EQ(Bytes(L("Out/copy.jpg")), Bytes(L("Pics/a.jpg")));
    // Saved onto itself, however spelt, nothing is written.
    const auto before = fs::last_write_time(L("Pics/a.jpg"));
    // The two spellings name the same file. The answer is TRUE although nothing is written, as the
    // target already holds the right bytes.
    EXPECT_TRUE(CopySourceFile(item, u"\\Pics\\..\\Pics\\a.jpg"));
    EXPECT_EQ(fs::last_write_time(L("Pics/a.jpg")), before);
}

TEST_F(ItemSaving, TheItemsLoadedPictureIsUsedOnlyWhenItHasThePixelsTheSaveNeeds) {
    ImageItem* item = Item(u"\\Pics\\a.jpg");
    // A loaded picture of other content (all black) shows which source was used.
    ImageSurface* image = item->LockImage();
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->Create(64, 48, 24, nullptr, 0, nullptr, FALSE));
    // A row of 64 pixels takes 192 bytes, a multiple of 4, so there is no padding and 192 * 48
    // covers the whole picture.
    std::memset(image->GetBitmap()->pixels, 0, static_cast<size_t>(64 * 3 * 48));
    // Given back before the saver asks for the item's picture.
    item->UnlockSurface(image);
    for (bool full : {true, false}) {
        ImageExportOptions options(0, 0, 0);
        options.sourceWidth = full ? 64 : 128;   // twice the loaded size: it must be decoded
        options.sourceHeight = full ? 48 : 96;
        options.flags |= ImageExportOptions::kFromItem;
        options.crop = RECT{0, 0, 32, 24};
        ImageSaver saver;
        ASSERT_TRUE(SetItemSaveOptions(&saver, item, &options));
        ASSERT_EQ(LoadItemSource(&saver, item), 0u);
        // PNG keeps pixels exactly, so black stays zero and the check below can compare with 0.
        ASSERT_EQ(saver.SaveFile(u"\\Out\\part.png", nullptr, nullptr), 0u);
        ImageSurface back;
        ASSERT_EQ(back.LoadFromFile(u"\\Out\\part.png", nullptr), 0u);
        // Starting at topRowOffset and stepping by stride reaches row 5 from the top, whichever
        // way the rows are stored. Bytes 9 to 11 are the fourth pixel at three bytes each.
        const BYTE* p = back.GetBitmap()->pixels + back.GetBitmap()->topRowOffset + 5 * back.GetBitmap()->stride;
        EXPECT_EQ(full, p[9] == 0 && p[10] == 0 && p[11] == 0) << (full ? "loaded" : "decoded");
    }
}

TEST_F(ItemSaving, AFailedSaveIsReportedAndLeavesTheOtherTargets) {
    std::ofstream(L("Out/b.png")) << "old";
    MakeJpeg(u"\\Pics\\missing.jpg", 20, 20);
    DynArray items;
    for (const WCHAR* path : {u"\\Pics\\missing.jpg", u"\\Pics\\b.jpg"}) {
        ImageItem* item = Item(path);
        if (item) items.AddValue(&item);
    }
    std::error_code ignored;
    // The file had to exist while its item was made; removing it now makes the load fail in the
    // middle of the batch.
    fs::remove(L("Pics/missing.jpg"), ignored);
    ImageExportOptions options(0, 0, 0);
    options.opacity = 100;
    options.flags |= ImageExportOptions::kOverwrite;
    ImageSaver saver;
    const ImageFormatRecord* png = GetImageFormatRecord(u"x.png");
    ASSERT_NE(png, nullptr);
    // TRUE although one picture fails: the failure shows up as a single message, and the batch
    // goes on.
    ASSERT_TRUE(SaveImagesAs(&saver, &items, &options, png, SAVE_NO_PROGRESS, u"\\Out"));
    EXPECT_EQ(items.GetCount(), 2);
    EXPECT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(SizeOf(u"\\Out\\b.png").cx, 40);   // the second item went on after the first failed
    EXPECT_FALSE(fs::exists(L("Out/missing.png")));
    ImageExportOptions tif(0, 0, 0);
    // Here the call as a whole is refused with FALSE, unlike the batch above, where just one item
    // failed.
    EXPECT_FALSE(SaveImagesAs(&saver, &items, &tif, GetImageFormatRecord(u"x.tif"), SAVE_NO_PROGRESS, u"\\Out"));
    EXPECT_FALSE(g_messages.empty());
}

}  // namespace
