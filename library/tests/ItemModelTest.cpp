// Items made from find records, their paths and renames, and the collection's
// order, lookups and counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/FileUtils.h"
#include "base/ResourceStrings.h"
#include "library/testing/BrowserServicesDouble.h"
#include "library/AlbumItem.h"
#include "library/FolderItem.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/LocationItem.h"
#include "library/testing/LibraryDevice.h"

namespace {

// Builds the record a directory search would return. The structure starts zeroed and at most
// MAX_PATH - 1 characters are copied, so the name stays terminated. Size and time go into the low
// halves alone, which is enough to compare them.
WIN32_FIND_DATAW FindData(const char16_t* name, bool directory, DWORD size = 0, DWORD time = 0)
{
    WIN32_FIND_DATAW data{};
    std::u16string n(name);
    for (size_t i = 0; i < n.size() && i < MAX_PATH - 1; ++i) data.cFileName[i] = n[i];
    data.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data.nFileSizeLow = size;
    data.ftLastWriteTime.dwLowDateTime = time;
    return data;
}

class ItemModel : public LibraryDeviceTest {
protected:
    // Makes a root folder: it has no parent, so its full path is passed as the name. It is
    // registered with AddFolder and not AddItem, so it does not appear among the items that
    // GetItem and Names list. The cast relies on the directory attribute yielding a FolderItem.
    FolderItem* Folder(ItemCollection& c, const char16_t* path)
    {
        WIN32_FIND_DATAW data = FindData(path, true);
        FolderItem* folder = static_cast<FolderItem*>(CreateItemForFile(path, &data, nullptr, &c));
        c.AddFolder(folder);
        return folder;
    }
    // Makes an entry below parent from its bare name and appends it to the collection, so indexes
    // follow the order of the calls until Sort is used.
    ImageItem* Add(ItemCollection& c, FileItem* parent, const char16_t* name, bool directory, DWORD size = 0,
                   DWORD time = 0)
    {
        WIN32_FIND_DATAW data = FindData(name, directory, size, time);
        FileItem* item = CreateItemForFile(name, &data, parent, &c);
        c.AddItem(item);
        return item;
    }
    // The names in their current order, so that a whole sort result can be compared at once.
    static std::vector<std::u16string> Names(ItemCollection& c)
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < c.GetCount(); ++i) out.push_back(c.GetItem(i)->m_name);
        return out;
    }
};

TEST_F(ItemModel, KindsFollowTheFindRecordAndTheAlbumExtension)
{
    ItemCollection c;
    FolderItem* root = Folder(c, u"\\My Documents");
    EXPECT_EQ(std::u16string(root->m_name), u"My Documents");
    EXPECT_EQ(std::u16string(root->m_folderPath), u"\\My Documents");
    // The album extension is recognised in capitals too. On the next entry the directory attribute
    // wins over the same extension, and it becomes a folder.
    ImageItem* album = Add(c, root, u"TRIP.ZAB", false);
    ImageItem* folderNamedLikeAlbum = Add(c, root, u"old.zab", true);
    ImageItem* picture = Add(c, root, u"a.jpg", false, 1234, 5);
    EXPECT_EQ(album->m_kind, kItemAlbum);
    EXPECT_NE(dynamic_cast<AlbumItem*>(album), nullptr);
    EXPECT_EQ(folderNamedLikeAlbum->m_kind, kItemFolder);
    EXPECT_EQ(picture->m_kind, kItemPicture);
    EXPECT_EQ(std::u16string(picture->m_extension), u"jpg");
    EXPECT_EQ(picture->m_record.facts.fileSize, 1234u);
    EXPECT_EQ(picture->m_record.facts.rotation, -3);
    EXPECT_EQ(picture->m_record.recordLength, 112u);
    EXPECT_FLOAT_EQ(picture->m_zoom, -100.0f);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(picture->GetProperty(ImageItem::kPropertyPath, path, 0));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\a.jpg");
    // A folder's cache file lies inside that folder, not beside it in the parent.
    ASSERT_TRUE(static_cast<FolderItem*>(folderNamedLikeAlbum)->GetProperty(ImageItem::kPropertyCacheFile, path, 0));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\old.zab\\ZAlbum.za_");
    // The image carries a pointer back to its item in its user word, so code that is handed just
    // the surface can find the owner.
    EXPECT_EQ(picture->m_image->GetUserWord(), reinterpret_cast<UINT_PTR>(picture));
    EXPECT_EQ(c.GetItem(2), picture);
    EXPECT_TRUE(IsSupportedImageFile(u"x.JPG"));
    EXPECT_TRUE(IsSupportedImageFile(u"x.zab"));
    EXPECT_FALSE(IsSupportedImageFile(u"x.txt"));
    // Without a dot the name has no extension, even if it reads like one.
    EXPECT_FALSE(IsSupportedImageFile(u"jpg"));
}

TEST_F(ItemModel, ParentEntryPointsAtTheGrandparent)
{
    ItemCollection c;
    FolderItem* folder = Folder(c, u"\\My Documents\\Trips\\2025");
    FolderItem* up = static_cast<FolderItem*>(Add(c, folder, u"..", true));
    // The path of ".." is the parent's path with its last part removed, so from "\My
    // Documents\Trips\2025" it leads to "\My Documents\Trips".
    EXPECT_EQ(std::u16string(up->m_folderPath), u"\\My Documents\\Trips");
}

TEST_F(ItemModel, RenamesMoveTheFileAndIgnoreACaseOnlyChange)
{
    Put("My Documents/a.jpg", "x");
    ItemCollection c;
    FolderItem* root = Folder(c, u"\\My Documents");
    ImageItem* item = Add(c, root, u"a.jpg", false);
    // File names ignore case here, so a.jpg and A.JPG are the same file. The rename reports FALSE
    // and the file stays in place.
    EXPECT_FALSE(item->Rename(u"A.JPG", FALSE));
    EXPECT_TRUE(Exists("My Documents/a.jpg"));
    EXPECT_TRUE(item->Rename(u"b.png", FALSE));
    EXPECT_FALSE(Exists("My Documents/a.jpg"));
    EXPECT_TRUE(Exists("My Documents/b.png"));
    // The extension kept in the item follows the new name.
    EXPECT_EQ(std::u16string(item->m_extension), u"png");
    // Back at zero once the rename is over; a count left behind would still announce a change of
    // the program's own.
    EXPECT_EQ(g_ownChangePending, 0);
    EXPECT_FALSE(item->Rename(nullptr, FALSE));

    c.AddLocationItems();
    // Location items are appended, so the last item is one of them. Such an item refuses to be
    // renamed.
    auto* location = static_cast<LocationItem*>(c.GetItem(c.GetCount() - 1));
    EXPECT_EQ(std::u16string(location->m_name), u"*E");
    EXPECT_EQ(location->m_state, ImageItem::kStateNothingToShow);
    EXPECT_FALSE(location->Rename(u"x", FALSE));
}

TEST_F(ItemModel, SortPutsParentThenFoldersByNameThenPictures)
{
    ItemCollection c;
    FolderItem* root = Folder(c, u"\\My Documents");
    Add(c, root, u"b.jpg", false, 10, 100);
    Add(c, root, u"Zeta", true);
    Add(c, root, u"a.jpg", false, 30, 300);
    Add(c, root, u"..", true);
    Add(c, root, u"alpha", true);
    Add(c, root, u"c.jpg", false, 20, 200);
    c.Sort(ItemCollection::kSortByDate | ItemCollection::kSortDescending);
    // Folders keep their name order whatever the sort key, and case is ignored: by character code
    // "Zeta" would come before "alpha". With kSortDescending the pictures' times rise 100, 200,
    // 300; without it, as checked next, the newest comes first.
    EXPECT_EQ(Names(c), (std::vector<std::u16string>{u"..", u"alpha", u"Zeta", u"b.jpg", u"c.jpg", u"a.jpg"}));
    c.Sort(ItemCollection::kSortByDate);
    EXPECT_EQ(Names(c), (std::vector<std::u16string>{u"..", u"alpha", u"Zeta", u"a.jpg", u"c.jpg", u"b.jpg"}));
    c.Sort(ItemCollection::kSortBySize);
    // Index 3 is the first picture, after ".." and two folders. By size the smallest leads, b.jpg
    // with 10.
    EXPECT_EQ(Names(c)[3], u"b.jpg");
    EXPECT_EQ(c.GetFolderCount(), 3);   // two folders and the ".." entry in first place
    // The second argument is where the search starts and the third how far it goes, with -1
    // setting no limit. Starting at the count leaves nothing to search.
    EXPECT_EQ(c.IndexOf(c.GetItem(2), c.GetCount(), -1), -1);
    EXPECT_EQ(c.IndexOf(c.GetItem(2), 0, -1), 2);
    // A path lookup needs the full path, so a bare name is not found. Case does not matter, as the
    // next check shows.
    EXPECT_EQ(c.FindItemByPath(u"a.jpg", nullptr), -1);
    EXPECT_EQ(c.FindItemByPath(u"\\My Documents\\A.JPG", nullptr), c.FindItemByName(u"a.jpg"));
}

TEST_F(ItemModel, TypeOrderPutsNamesWithoutExtensionFirst)
{
    ItemCollection c;
    FolderItem* root = Folder(c, u"\\p");
    for (const char16_t* n : {u"z.png", u"b.JPG", u"noext", u"a.png", u"a.jpg"}) Add(c, root, n, false);
    c.Sort(ItemCollection::kSortByType);
    // The extension is compared first and without regard to case, then the name, so a.jpg comes
    // before b.JPG although their extensions are spelled differently.
    EXPECT_EQ(Names(c), (std::vector<std::u16string>{u"noext", u"a.jpg", u"b.JPG", u"a.png", u"z.png"}));
}

TEST_F(ItemModel, ItemCountTextLongAndShortForms)
{
    // English from the program's own string table.
    LoadLanguageModule(GetModuleHandleW(nullptr), u"Test", LANGUAGE_MODULE_NONE);
    // The short form makes a difference just when both counts are present: 3 pictures alone give
    // "3 Images" even with shortForm set. A count of zero is left out, and two zeros give an empty
    // text.
    struct Case { int folders, pictures; BOOL shortForm; const char16_t* expect; };
    const Case cases[] = {
        {0, 0, FALSE, u""},
        {0, 1, FALSE, u"1 Image"},
        {0, 3, TRUE, u"3 Images"},
        {1, 0, FALSE, u"1 Folder"},
        {4, 0, FALSE, u"4 Folders"},
        {1, 2, FALSE, u"2 Images | 1 Folder"},
        {1, 2, TRUE, u"2 Img 1 Fld"},
    };
    for (const Case& c : cases) {
        WCHAR text[64];
        int n = FormatItemCountText(text, c.folders, c.pictures, c.shortForm);
        EXPECT_EQ(std::u16string(text), std::u16string(c.expect));
        // The return value is the length without the terminator.
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.expect).size()));
    }
    // The language is shared by the whole program, so it is reset here to keep later tests from
    // seeing the strings loaded above.
    ResetLanguageForTests();
}

}  // namespace
