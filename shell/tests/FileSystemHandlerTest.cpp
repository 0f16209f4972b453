/*
 * Checks how file system records are described, sorted and changed through the handler each of
 * them carries. The fixture builds a list with a root record and hangs bare-name records under it,
 * so most tests need no files on disk; those that look into folders or parse paths create them
 * first. Records made with the list go when the list is released in TearDown, while records made
 * without one are freed by the test that made them. Several tests preset an output pointer to a
 * false address, so that a call that fails without clearing it is noticed.
 */
#include <string>
#include <vector>

#include "platform/memory.h"
#include "shell/ArchiveEntryObject.h"
#include "shell/FileSystemHandler.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/ShellPromptDialog.h"
#include "shell/tests/ShellFixture.h"

namespace {

// Holds one list and the root record in it. The root is always the first entry, so a test that
// counts or sorts the list has to take it into account.
class Handler : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        m_list = CreateShellItemList(2048, nullptr);
        m_root = CreateShellItem(u"\\", nullptr, nullptr, TRUE, FALSE, m_list);
    }
    void TearDown() override {
        // The list goes before the base class tears down the shell it was made under.
        m_list->Release();
        ShellTest::TearDown();
    }
    // A bare-name record under the root.
    ShellItem* Item(const WCHAR* name, DWORD attributes, DWORD size = 0, DWORD time = 0) {
        WIN32_FIND_DATAW find{};
        find.dwFileAttributes = attributes;
        find.nFileSizeLow = size;
        find.ftLastWriteTime.dwHighDateTime = time;
        return CreateShellItem(name, &find, m_root, FALSE, FALSE, m_list);
    }
    std::u16string Detail(ShellItem* item, UINT code, int capacity = MAX_PATH) {
        // The fill character makes text that was not written or not terminated visible in the
        // comparison.
        std::vector<WCHAR> buffer(static_cast<size_t>(capacity), u'#');
        const WCHAR* answer = item->handler->GetDetailText(item, code, buffer.data(), capacity);
        // When a buffer is given, the answer must be that buffer and not a pointer into the
        // record.
        EXPECT_EQ(answer, buffer.data());
        return buffer.data();
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (int i = 0; i < m_list->GetCount(); ++i) names.push_back(m_list->GetAt(i)->path);
        return names;
    }

    ShellItemList* m_list = nullptr;
    ShellItem* m_root = nullptr;
};

TEST_F(Handler, SortKeepsParentLinkAndFoldersOnTopInBothDirections) {
    m_list->RemoveAt(0);   // the root record takes no part
    Item(u"b.txt", 0, 300);
    ShellItem* up = Item(u"..", FILE_ATTRIBUTE_DIRECTORY);
    // Being the parent link depends on this attribute, which the test sets by hand after creating
    // the record.
    up->attributes |= SHELL_ATTR_PARENT_LINK;
    Item(u"zeta", FILE_ATTRIBUTE_DIRECTORY);
    Item(u"c.txt", 0, 100);
    Item(u"Alpha", FILE_ATTRIBUTE_DIRECTORY);
    Item(u"a.txt", 0, 200);
    // By size the files come as 100, 200, 300, that is c, a, b. The folders above them have no
    // size to compare and are ordered by name.
    m_list->Sort(SHELL_SORT_ASCENDING | SHELL_DETAIL_SIZE, 1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"..", u"Alpha", u"zeta", u"c.txt", u"a.txt", u"b.txt"}));
    // The direction is given twice, by the missing ascending flag and by -1. It turns the order
    // inside the folders and inside the files, but not the groups themselves.
    m_list->Sort(SHELL_DETAIL_SIZE, -1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"..", u"zeta", u"Alpha", u"b.txt", u"a.txt", u"c.txt"}));
}

TEST_F(Handler, ColumnsAndTies) {
    FolderHandler* h = m_root->handler;
    ShellItem* a = Item(u"a.txt", 0, 10, 5);
    ShellItem* b = Item(u"B.txt", 0, 10, 5);
    ShellItem* plain = Item(u"zzz", 0, 1, 1);
    const DWORD up = SHELL_SORT_ASCENDING;
    // By character code 'B' comes before 'a', so a negative result also shows that names are
    // compared without regard to case.
    EXPECT_LT(h->CompareItems(up | SHELL_DETAIL_SIZE, a, b), 0);       // equal sizes: by name
    EXPECT_LT(h->CompareItems(up | SHELL_DETAIL_DATE_TIME, a, b), 0);  // equal times: by name
    // A name without an extension comes before one that has one, in whichever order the two are
    // passed.
    EXPECT_LT(h->CompareItems(up | SHELL_DETAIL_EXTENSION, plain, a), 0);
    EXPECT_GT(h->CompareItems(up | SHELL_DETAIL_EXTENSION, a, plain), 0);
    EXPECT_GT(h->CompareItems(up | SHELL_DETAIL_SIZE, a, plain), 0);
    // A column code the handler does not know makes the records equal instead of falling back to
    // the name.
    EXPECT_EQ(h->CompareItems(up | 0x55, a, b), 0);
    // Folders compare by name, except by date.
    ShellItem* old = Item(u"z", FILE_ATTRIBUTE_DIRECTORY, 0, 1);
    ShellItem* young = Item(u"a", FILE_ATTRIBUTE_DIRECTORY, 0, 9);
    // "z" comes after "a" although it is older, so the size column ordered the folders by name.
    // The date column below turns the result round, since 1 is less than 9.
    EXPECT_GT(h->CompareItems(up | SHELL_DETAIL_SIZE, old, young), 0);
    EXPECT_LT(h->CompareItems(up | SHELL_DETAIL_DATE, old, young), 0);
    // Containing folders first, then names.
    ShellItem* x = CreateShellItem(u"\\A\\z.txt", nullptr, nullptr, TRUE, FALSE, m_list);
    ShellItem* y = CreateShellItem(u"\\B\\a.txt", nullptr, nullptr, TRUE, FALSE, m_list);
    ShellItem* z = CreateShellItem(u"\\a\\b.txt", nullptr, nullptr, TRUE, FALSE, m_list);
    // Folder A before B decides, even though the name z.txt comes after a.txt.
    EXPECT_LT(h->CompareItems(up | SHELL_DETAIL_FOLDER, x, y), 0);
    // \A and \a count as the same folder, so the names decide and z.txt comes after b.txt.
    EXPECT_GT(h->CompareItems(up | SHELL_DETAIL_FOLDER, x, z), 0);
}

TEST_F(Handler, SizeTexts) {
    // Values are cut, not rounded, and the unit changes late: 10239999 bytes are just under 10000K
    // and give 9999K, while one byte more is about 9.77 MB and gives 9M. The marker stands for a
    // size that does not fit the field.
    struct Case { DWORD size; const char16_t* text; } cases[] = {
        {0, u"0B"}, {1023, u"1023B"}, {1024, u"1K"}, {10000u * 1024 - 1, u"9999K"}, {10000u * 1024, u"9M"},
        {kShellFileSizeMarker, u">4G"},
    };
    for (const Case& c : cases) {
        WCHAR text[16];
        FormatShellSize(c.size, text, 16);
        EXPECT_EQ(std::u16string(text), c.text) << c.size;
        EXPECT_EQ(Detail(Item(u"f.bin", 0, c.size), SHELL_DETAIL_SIZE), c.text);
    }
    EXPECT_EQ(Detail(Item(u"dir", FILE_ATTRIBUTE_DIRECTORY, 5000), SHELL_DETAIL_SIZE), u"");
}

TEST_F(Handler, DetailTexts) {
    ShellItem* file = Item(u"a.b.jpg", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_INROM);
    ShellItem* folder = Item(u"x.y", FILE_ATTRIBUTE_DIRECTORY);
    // A file loses only its last extension in the display name, so "a.b.jpg" shows as "a.b", while
    // a folder keeps "x.y" because its dot starts no extension. The extra 0x100 bit does not
    // change which detail is meant. Attribute letters come in the fixed order A, H, R, S, M, with
    // M for a file in ROM.
    struct Case { ShellItem* item; UINT code; const char16_t* text; } cases[] = {
        {file, SHELL_DETAIL_PATH, u"a.b.jpg"},          {file, SHELL_DETAIL_DISPLAY_NAME, u"a.b"},
        {file, SHELL_DETAIL_NAME, u"a.b.jpg"},          {file, SHELL_DETAIL_EXTENSION, u"jpg"},
        {file, SHELL_DETAIL_EXTENSION_2 | 0x100, u"jpg"}, {file, SHELL_DETAIL_ATTRIBUTES, u"AHRSM"},
        {file, SHELL_DETAIL_FOLDER, u"\\"},             {file, SHELL_DETAIL_FULL_PATH, u"\\a.b.jpg"},
        {file, SHELL_DETAIL_DATE_TIME, u""},            {file, SHELL_DETAIL_DATE, u""},
        {folder, SHELL_DETAIL_DISPLAY_NAME, u"x.y"},    {folder, SHELL_DETAIL_NAME, u"x.y"},
        {folder, SHELL_DETAIL_EXTENSION, u""},          {m_root, SHELL_DETAIL_DISPLAY_NAME, u"My Device"},
        {m_root, SHELL_DETAIL_NAME, u"My Device"},      {m_root, SHELL_DETAIL_FULL_PATH, u"\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(Detail(c.item, c.code), c.text) << c.code;
    // Four characters of room hold three and the terminator.
    EXPECT_EQ(Detail(file, SHELL_DETAIL_NAME, 4), u"a.b");   // cut and terminated

    // Pointers into the record without a buffer.
    FolderHandler* h = file->handler;
    // Without a buffer the handler can only point at what the record already holds, so the pointer
    // is good no longer than the record. A size text would have to be made first, hence the null
    // answer for it below.
    EXPECT_EQ(h->GetDetailText(file, SHELL_DETAIL_NAME, nullptr, 0), file->path);
    EXPECT_EQ(std::u16string(h->GetDetailText(file, SHELL_DETAIL_EXTENSION, nullptr, 0)), u"jpg");
    EXPECT_EQ(h->GetDetailText(folder, SHELL_DETAIL_EXTENSION, nullptr, 0), nullptr);
    EXPECT_EQ(h->GetDetailText(file, SHELL_DETAIL_SIZE, nullptr, 0), nullptr);
    // The field codes return the address of a number under a text pointer type. The caller must
    // cast it back and never read it as a string.
    EXPECT_EQ(reinterpret_cast<const void*>(h->GetDetailText(file, SHELL_DETAIL_SIZE_FIELD, nullptr, 0)),
              static_cast<const void*>(&file->fileSize));
    EXPECT_EQ(reinterpret_cast<const void*>(h->GetDetailText(file, SHELL_DETAIL_TIME_FIELD, nullptr, 0)),
              static_cast<const void*>(&file->fileTime));
    // Filled beforehand, so the check shows that an unknown code ends the old text as well as
    // returning null.
    WCHAR buffer[8] = u"xx";
    EXPECT_EQ(h->GetDetailText(file, 0x33, buffer, 8), nullptr);
    EXPECT_EQ(buffer[0], 0);

    // Dates in local time once a time is set.
    SYSTEMTIME st{2024, 3, 0, 15, 10, 30, 0, 0};
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    file->fileTime = ft;
    EXPECT_NE(Detail(file, SHELL_DETAIL_DATE), u"");
    EXPECT_GT(Detail(file, SHELL_DETAIL_DATE_TIME).size(), Detail(file, SHELL_DETAIL_DATE).size());

    ShellItem* network = CreateShellItem(u"\\Network", nullptr, nullptr, TRUE, TRUE, m_list);
    EXPECT_EQ(Detail(network, SHELL_DETAIL_DISPLAY_NAME), u"My Network");
    ShellItem* deep = CreateShellItem(u"\\A\\B\\c.txt", nullptr, nullptr, TRUE, FALSE, m_list);
    // This record has no parent, so the folder is cut from its own full path.
    EXPECT_EQ(Detail(deep, SHELL_DETAIL_FOLDER), u"\\A\\B");
}

// A module's entry object that says whether its item takes drops.
class EntryObject : public ArchiveEntryObject {
public:
    explicit EntryObject(DWORD answer) : m_answer(answer) {}
    // Gives the fixed answer from the constructor, whatever is passed in. Any nonzero value means
    // that the item takes drops.
    DWORD GetDropCapabilities(DWORD*, DWORD) override { return m_answer; }
    BOOL PrepareDetach() override { return prepared; }
    BOOL Detach() override {
        ++detaches;
        return detached;
    }
    BOOL prepared = TRUE;
    BOOL detached = TRUE;
    int detaches = 0;

private:
    DWORD m_answer;
};

TEST_F(Handler, CapabilitiesHoldForAllItems) {
    const DWORD all = 0xFFFFFFFFu;
    // The bits go in as the question and come back as the answer: those asked for that hold for
    // all items together. The first item's handler is asked on behalf of the whole set.
    auto ask = [&](std::vector<ShellItem*> items, DWORD wanted = 0xFFFFFFFFu) {
        DWORD caps = wanted;
        EXPECT_EQ(items[0]->handler->GetAttributesOf(static_cast<UINT>(items.size()), items.data(), &caps), S_OK);
        return caps;
    };
    ShellItem* a = Item(u"a.txt", 0);
    ShellItem* b = Item(u"b.txt", 0);
    EXPECT_TRUE(ask({a}) & SFGAO_CANRENAME);
    // Both files could be renamed one by one, but a rename works on a single item, so two together
    // lose the bit.
    EXPECT_FALSE(ask({a, b}) & SFGAO_CANRENAME);
    EXPECT_FALSE(ask({a}) & SFGAO_FOLDER);
    EXPECT_FALSE(ask({a}) & SHELL_CAP_RESTORABLE);
    EXPECT_FALSE(ask({a}) & (SFGAO_READONLY | SFGAO_REMOVABLE));
    EXPECT_TRUE(ask({Item(u"r.txt", FILE_ATTRIBUTE_READONLY)}) & SFGAO_READONLY);

    const DWORD root = ask({m_root});
    EXPECT_EQ(root & (SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE), 0u);
    EXPECT_TRUE(root & SFGAO_CANCOPY);
    // A directory with the temporary attribute is how the system marks a storage card, which may
    // be removed but not deleted.
    ShellItem* card = Item(u"Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
    EXPECT_TRUE(ask({card}) & SFGAO_REMOVABLE);
    EXPECT_FALSE(ask({card}) & SFGAO_CANDELETE);

    ShellItem* up = Item(u"..", FILE_ATTRIBUTE_DIRECTORY);
    up->attributes |= SHELL_ATTR_PARENT_LINK;
    EXPECT_EQ(ask({up}) & (SFGAO_CANCOPY | SFGAO_HASPROPSHEET | SFGAO_CANDELETE), 0u);

    ShellItem* binned = Item(u"old.txt", 0);
    binned->attributes |= SHELL_ATTR_IN_RECYCLE_BIN;
    const DWORD restorable = ask({binned});
    EXPECT_TRUE(restorable & SHELL_CAP_RESTORABLE);
    // A file in the bin can be restored or deleted for good, and nothing that would use it in
    // place is offered. For a folder in the bin, deleting is refused too.
    EXPECT_TRUE(restorable & SFGAO_CANDELETE);
    EXPECT_EQ(restorable & (SFGAO_CANCOPY | SFGAO_CANRENAME | SFGAO_DROPTARGET), 0u);
    ShellItem* binnedFolder = Item(u"old", FILE_ATTRIBUTE_DIRECTORY);
    binnedFolder->attributes |= SHELL_ATTR_IN_RECYCLE_BIN;
    EXPECT_EQ(ask({binnedFolder}) & (SFGAO_CANMOVE | SFGAO_CANDELETE), 0u);

    // Archives: rar takes no drops; the module's object decides for its items.
    ShellItem* zip = Item(u"x.zip", 0);
    ShellItem* rar = Item(u"x.rar", 0);
    zip->attributes |= SHELL_ATTR_ARCHIVE_FOLDER;
    rar->attributes |= SHELL_ATTR_ARCHIVE_FOLDER;
    // The record is an ordinary file; the archive attribute alone makes it act as a folder that
    // takes drops.
    EXPECT_TRUE(ask({zip}) & SFGAO_DROPTARGET);
    EXPECT_TRUE(ask({zip}) & SFGAO_FOLDER);
    EXPECT_FALSE(ask({zip}) & SFGAO_CANLINK);
    EXPECT_FALSE(ask({rar}) & SFGAO_DROPTARGET);
    // The module's answer wins in both directions: the zip loses the drops it takes by default and
    // the rar gains them.
    EntryObject refusing(0), taking(1);
    zip->moduleData = &refusing;
    EXPECT_FALSE(ask({zip}) & SFGAO_DROPTARGET);
    rar->moduleData = &taking;
    EXPECT_TRUE(ask({rar}) & SFGAO_DROPTARGET);
    // Nothing asked for, nothing answered: the handler may clear bits but must not add any.
    EXPECT_EQ(ask({a}, 0), 0u);
    (void)all;
}

TEST_F(Handler, HasSubfoldersLooksIntoFullPathFolders) {
    MakeFolder("Parent/Child");
    MakeFolder("Empty");
    Put("Files/a.txt", "a");
    // Asks for this one bit, so anything left in caps is the answer. The record comes from
    // PathToShellItem without a list and has to be freed here.
    auto hasSubfolder = [&](const WCHAR* path) {
        ShellItem* item = nullptr;
        EXPECT_EQ(PathToShellItem(path, &item), S_OK);
        DWORD caps = SFGAO_HASSUBFOLDER;
        item->handler->GetAttributesOf(1, &item, &caps);
        FreeShellItem(item);
        return caps != 0;
    };
    EXPECT_TRUE(hasSubfolder(u"\\Parent"));
    EXPECT_FALSE(hasSubfolder(u"\\Empty"));
    EXPECT_FALSE(hasSubfolder(u"\\Files"));
    EXPECT_FALSE(hasSubfolder(u"\\Files\\a.txt"));
    // Bare-name records keep the bit without a search.
    DWORD caps = SFGAO_HASSUBFOLDER;
    ShellItem* bare = Item(u"Empty", FILE_ATTRIBUTE_DIRECTORY);
    bare->handler->GetAttributesOf(1, &bare, &caps);
    // The folder \Empty has no subfolder, yet the bit stays. For a bare-name record it means that
    // there may be some, not that one was found.
    EXPECT_EQ(caps, SFGAO_HASSUBFOLDER);
    // The root is searched as "\*".
    ShellItem* root = CreateShellItem(u"\\", nullptr, nullptr, TRUE, FALSE, m_list);
    caps = SFGAO_HASSUBFOLDER;
    root->handler->GetAttributesOf(1, &root, &caps);
    EXPECT_EQ(caps, SFGAO_HASSUBFOLDER);
}

TEST_F(Handler, UiObjects) {
    FolderHandler* h = m_root->handler;
    // A false address, so that the handler has to clear the pointer itself when it refuses.
    void* out = reinterpret_cast<void*>(0x1);
    const GUID other{0x12345678u, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    EXPECT_EQ(h->GetUIObjectOf(nullptr, 1, &m_root, &other, nullptr, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(h->GetUIObjectOf(nullptr, 1, &m_root, &SHELL_IID_OPTIONSPAGE, nullptr, &out), E_NOTIMPL);
    // These two kinds are known but give no object here, and the code differs from that for an
    // unknown identifier. No allocation failure is set up, so this is the regular answer.
    EXPECT_EQ(h->GetUIObjectOf(nullptr, 1, &m_root, &SHELL_IID_COMMAND, nullptr, &out), E_OUTOFMEMORY);
    EXPECT_EQ(h->GetUIObjectOf(nullptr, 1, &m_root, &SHELL_IID_COLUMNS, nullptr, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SHELL_IID_PROMPT.Data1, 0xFFFFFFFFu);
    EXPECT_EQ(SHELL_IID_PROMPT.Data4[7], 7);
    // The prompt is the program's one overwrite and delete question.
    ASSERT_EQ(h->GetUIObjectOf(nullptr, 1, &m_root, &SHELL_IID_PROMPT, nullptr, &out), S_OK);
    // The cast goes through PromptDialog because a void pointer carries no type: with several base
    // classes the same object can have different addresses, and only like ones may be compared.
    EXPECT_EQ(out, static_cast<PromptDialog*>(GetShellPromptDialog()));
}

TEST_F(Handler, PathItemsAreStandAloneFullPathCopies) {
    WIN32_FIND_DATAW find{};
    find.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    ShellItem* folder = CreateShellItem(u"Pictures", &find, m_root, FALSE, FALSE, m_list);
    find.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    find.nFileSizeLow = 77;
    ShellItem* file = CreateShellItem(u"trip.v1.jpg", &find, folder, FALSE, FALSE, m_list);
    file->tag = 5;
    ShellItem* copy = nullptr;
    ASSERT_EQ(file->handler->MakePathItem(file, &copy), S_OK);
    // The path is put together from the chain of parents, root, Pictures and the file.
    EXPECT_EQ(std::u16string(copy->path), u"\\Pictures\\trip.v1.jpg");
    // The copy gets the fixed capacity for path items and not just the room its text needs.
    EXPECT_EQ(copy->size, ShellItemSizeFor(FileSystemHandler::kPathItemCapacity));
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_TRUE(copy->typeFlags & SHELL_TYPE_FULL_PATH);
    // In "\Pictures\trip.v1.jpg" the name starts at 10, after the second backslash, and the
    // extension offset 17 is the last dot, not the one before "v1".
    EXPECT_EQ(copy->nameOffset, 10u);
    EXPECT_EQ(copy->extensionOffset, 17u);
    EXPECT_EQ(copy->fileSize, 77u);
    EXPECT_EQ(copy->tag, 5);
    FreeShellItem(copy);

    ShellItem* folderCopy = nullptr;
    ASSERT_EQ(folder->handler->MakePathItem(folder, &folderCopy), S_OK);
    // An offset of 0 means no extension. No real one can be there, since a full path starts with
    // its backslash.
    EXPECT_EQ(folderCopy->extensionOffset, 0u);
    FreeShellItem(folderCopy);

    platform::ScopedAllocationFailure failing(0);
    copy = reinterpret_cast<ShellItem*>(0x1);
    EXPECT_EQ(file->handler->MakePathItem(file, &copy), E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(Handler, RenameItemRewritesThePath) {
    ShellItem* item = CreateShellItem(u"\\a.txt", nullptr, nullptr, TRUE, FALSE, nullptr);
    ShellItem* out = nullptr;
    ASSERT_EQ(item->handler->RenameItem(item, u"\\b.jpg", 0, &out), S_OK);
    // Both paths have six characters, so the record is rewritten where it is and the pointer stays
    // the same.
    EXPECT_EQ(out, item);   // fits in place
    EXPECT_EQ(out->extensionOffset, 2u);
    // The longer path does not fit, so the record may move. From here on only out may be used;
    // item can point to memory already given back.
    ASSERT_EQ(out->handler->RenameItem(out, u"\\Folder\\longer name.jpeg", 0, &out), S_OK);
    EXPECT_EQ(std::u16string(out->path), u"\\Folder\\longer name.jpeg");
    EXPECT_EQ(out->size, ShellItemSizeFor(wcslen(out->path)));
    EXPECT_EQ(out->nameOffset, 8u);
    {
        platform::ScopedAllocationFailure failing(0);
        // A separate variable takes the answer, because a failed rename clears it. Passing out
        // itself would lose the record, which is still whole and still has to be freed.
        ShellItem* failed = reinterpret_cast<ShellItem*>(0x1);
        const std::u16string longer(300, u'z');
        EXPECT_EQ(out->handler->RenameItem(out, longer.c_str(), 0, &failed), -1);
        EXPECT_EQ(failed, nullptr);
    }
    EXPECT_EQ(std::u16string(out->path), u"\\Folder\\longer name.jpeg");
    FreeShellItem(out);
}

TEST_F(Handler, ParseDisplayNameTakesExistingDevicePaths) {
    Put("Docs/a.txt", "abc");
    FolderHandler* h = m_root->handler;
    ShellItem* item = nullptr;
    DWORD caps = SFGAO_CANRENAME | SFGAO_FOLDER;
    ASSERT_EQ(h->ParseDisplayName(u"\\Docs\\a.txt", nullptr, &item, &caps), S_OK);
    // The size 3 is the length of "abc", so the record was filled from the file on disk and not
    // from the path text alone.
    EXPECT_EQ(item->fileSize, 3u);
    // Two bits were asked for and one is left, since a file can be renamed but is no folder.
    EXPECT_EQ(caps, SFGAO_CANRENAME);
    FreeShellItem(item);
    // A path is taken only when it starts at the root and names something that exists; otherwise
    // the output is cleared.
    for (const WCHAR* path : {u"Docs\\a.txt", u"\\Docs\\none.txt", u""}) {
        item = reinterpret_cast<ShellItem*>(0x1);
        EXPECT_EQ(h->ParseDisplayName(path, nullptr, &item, nullptr), E_FAIL);
        EXPECT_EQ(item, nullptr);
    }
}

TEST_F(Handler, IconIndexFlags) {
    FolderHandler* h = m_root->handler;
    ShellItem* folder = Item(u"f", FILE_ATTRIBUTE_DIRECTORY);
    ShellItem* custom = Item(u"c", FILE_ATTRIBUTE_DIRECTORY);
    custom->iconIndex = 42;
    int code = 0;
    h->GetIconIndex(folder, SHELL_ICON_BY_KIND, &code);
    EXPECT_EQ(code, SHELL_ICON_FOLDER);
    h->GetIconIndex(folder, SHELL_ICON_OPEN, &code);
    EXPECT_EQ(code, SHELL_ICON_OPEN_FOLDER);
    // The root keeps its own icon even when the open form is asked for.
    h->GetIconIndex(m_root, SHELL_ICON_OPEN, &code);
    EXPECT_EQ(code, SHELL_ICON_DEVICE_ROOT);
    h->GetIconIndex(custom, 0, &code);
    EXPECT_EQ(code, 42);
    // The handler is used again on the next line, so a count of 0 does not mean that it was
    // destroyed.
    EXPECT_EQ(h->Release(), 0u);
    EXPECT_EQ(h->Reserved5(), E_FAIL);
}

TEST_F(Handler, BindToFolderHandsOutOneReference) {
    ShellFolder* folder = nullptr;
    ASSERT_EQ(m_root->handler->BindToFolder(nullptr, &folder), S_OK);
    EXPECT_EQ(folder->GetBufferSize(), 32768u);
    EXPECT_EQ(folder->BeginOperation(), 0u);
    // The result passed in comes back unchanged, so the folder neither hides nor replaces an
    // error.
    EXPECT_EQ(folder->EndOperation(112), 112u);
    EXPECT_EQ(folder->DescribeError(5), nullptr);
    EXPECT_EQ(folder->PrepareProgress(nullptr, 30001), 0);
    // A count of 2 after one AddRef shows that BindToFolder handed out exactly one reference. The
    // two releases below then bring it to 0, and the folder must not be touched after that.
    EXPECT_EQ(folder->AddRef(), 2u);
    EXPECT_EQ(folder->Release(), 1u);
    EXPECT_EQ(folder->Release(), 0u);
    platform::ScopedAllocationFailure failing(0);
    EXPECT_EQ(m_root->handler->BindToFolder(nullptr, &folder), E_OUTOFMEMORY);
    EXPECT_EQ(folder, nullptr);
}

}  // namespace
