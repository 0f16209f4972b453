/*
 * Turns paths, find data and parent records into shell items and checks the fields that come out,
 * the icon code chosen from them and the full path joined back from a chain of parents. FullPath
 * reads a path back through a guarded buffer, and Chain builds the nested records for the joining
 * tests. Records made without a list are freed one by one with FreeShellItem, while those made in
 * a ShellItemList are left to the list's Release. Files and folders that a test needs are first
 * put into the fixture's device tree.
 */
#include <cstring>
#include <string>
#include <vector>

#include "shell/FileSystemHandler.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/tests/ShellFixture.h"

namespace {

using ShellItems = ShellTest;

// The buffer has one character more than the callee is told of. That last '#' must survive, so a
// write even one place past the capacity fails the test. The length goes out through a pointer
// because the return value is the text up to its terminator, and the two can disagree when a path
// is cut.
std::u16string FullPath(const ShellItem* item, DWORD capacity = MAX_PATH, DWORD* length = nullptr) {
    std::vector<WCHAR> buffer(capacity + 1, u'#');
    const DWORD n = GetShellItemFullPath(item, buffer.data(), capacity);
    if (length) *length = n;
    EXPECT_EQ(buffer[capacity], u'#') << "written past the capacity";
    return std::u16string(buffer.data());
}

// The name offset of 1 points at the terminator behind the single backslash, so the root has an
// empty name. An extension offset of 0 means that there is no extension.
TEST_F(ShellItems, DeviceRootRecord) {
    ShellItem* root = CreateShellItem(u"\\", nullptr, nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->size, ShellItemSizeFor(1));
    EXPECT_EQ(root->size % 2, 0);
    EXPECT_EQ(root->attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(root->typeFlags, SHELL_TYPE_FULL_PATH | SHELL_KIND_FILE_SYSTEM | SHELL_TYPE_ROOT);
    EXPECT_EQ(root->nameOffset, 1u);
    EXPECT_EQ(root->extensionOffset, 0u);
    EXPECT_EQ(root->iconIndex, SHELL_NO_ICON);
    EXPECT_EQ(root->handler, GetFileSystemHandler());
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->ownerData, 0u);
    EXPECT_EQ(root->moduleData, nullptr);
    EXPECT_EQ(GetShellIconCode(root->typeFlags, root->attributes, root->iconIndex), SHELL_ICON_DEVICE_ROOT);
    EXPECT_EQ(FullPath(root), u"\\");
    FreeShellItem(root);
}

TEST_F(ShellItems, FilesAndFoldersFromTheirFindData) {
    Put("My Documents/a.b.jpg", "12345");
    MakeFolder("My Documents/x.y");
    ShellItem* file = nullptr;
    ASSERT_EQ(PathToShellItem(u"\\My Documents\\a.b.jpg", &file), S_OK);
    // The backslash and "My Documents" fill 0 to 12 and the second backslash is 13, so the name
    // starts at 14. Of the two dots at 15 and 17 the last one counts, and the offset points at the
    // dot itself.
    EXPECT_EQ(file->nameOffset, 14u);
    EXPECT_EQ(file->extensionOffset, 17u);
    EXPECT_EQ(file->fileSize, 5u);
    EXPECT_NE(file->fileTime.dwHighDateTime, 0u);
    EXPECT_EQ(file->typeFlags, SHELL_TYPE_FULL_PATH | SHELL_KIND_FILE_SYSTEM);
    EXPECT_EQ(file->attributes & SHELL_ATTR_ARCHIVE_FOLDER, 0u);
    EXPECT_EQ(file->size, ShellItemSizeFor(wcslen(u"\\My Documents\\a.b.jpg")));

    ShellItem* folder = nullptr;
    ASSERT_EQ(PathToShellItem(u"\\My Documents\\x.y", &folder), S_OK);
    EXPECT_TRUE(folder->attributes & FILE_ATTRIBUTE_DIRECTORY);
    // The dot in "x.y" does not count, because a folder has no extension.
    EXPECT_EQ(folder->extensionOffset, 0u);
    EXPECT_EQ(GetShellIconCode(folder->typeFlags, folder->attributes, folder->iconIndex), SHELL_ICON_FOLDER);

    // Without find data the file's own attributes count; a missing file has none.
    ShellItem* bare = CreateShellItem(u"\\My Documents\\x.y", nullptr, nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(bare->attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(bare->fileSize, 0u);
    ShellItem* missing = CreateShellItem(u"\\none.txt", nullptr, nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(missing->attributes, 0u);
    // The path alone is enough for the offsets: the dot of "\none.txt" is at 5 though the file
    // does not exist.
    EXPECT_EQ(missing->extensionOffset, 5u);
    for (ShellItem* item : {file, folder, bare, missing}) FreeShellItem(item);
}

TEST_F(ShellItems, FindDataSizesAndShellFlags) {
    WIN32_FIND_DATAW find{};
    find.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE | 0xF0000000u;   // top bits never come from the file system
    find.nFileSizeHigh = 1;                                          // 5 GB
    find.nFileSizeLow = 0x40000000u;
    find.ftLastWriteTime = FILETIME{7, 9};
    ShellItem* big = CreateShellItem(u"\\big.bin", &find, nullptr, TRUE, FALSE, nullptr);
    // The size is 4 GB from the high half plus 1 GB from the low one, too much for 32 bits. The
    // marker stands in its place, since the low half alone would read as 1 GB.
    EXPECT_EQ(big->fileSize, kShellFileSizeMarker);
    // The shell keeps flags of its own, such as SHELL_ATTR_ARCHIVE_FOLDER, in this same field.
    // Bits from the find data must not pass for them, so the top four are dropped.
    EXPECT_EQ(big->attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(big->fileTime.dwLowDateTime, 7u);
    EXPECT_EQ(big->fileTime.dwHighDateTime, 9u);
    FreeShellItem(big);
}

TEST_F(ShellItems, MissingPathMakesNoRecord) {
    // A pointer that is not null to begin with shows that the failing call itself writes null.
    ShellItem* item = reinterpret_cast<ShellItem*>(0x1);
    EXPECT_EQ(PathToShellItem(u"\\does\\not\\exist.txt", &item), E_FAIL);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(PathToShellItem(nullptr, &item), E_FAIL);
}

TEST_F(ShellItems, OutOfMemoryMakesNoRecord) {
    Put("a.txt", "a");
    ShellItem* item = nullptr;
    {
        // The failure lasts to the end of this block, so the long string further down is built
        // after it is over.
        platform::ScopedAllocationFailure failing(0);
        EXPECT_EQ(CreateShellItem(u"\\a.txt", nullptr, nullptr, TRUE, FALSE, nullptr), nullptr);
        EXPECT_EQ(PathToShellItem(u"\\a.txt", &item), E_FAIL);
    }
    EXPECT_EQ(item, nullptr);
    // A path too long for a record's size field is refused.
    const std::u16string huge(40000, u'x');
    // 40000 characters take 80000 bytes, and the WORD that holds a record's size ends at 65535.
    EXPECT_EQ(CreateShellItem(huge.c_str(), nullptr, nullptr, TRUE, FALSE, nullptr), nullptr);
}

TEST_F(ShellItems, NetworkRecords) {
    ShellItem* network = CreateShellItem(u"\\Network", nullptr, nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(network->typeFlags, SHELL_TYPE_FULL_PATH | SHELL_KIND_FILE_SYSTEM | SHELL_TYPE_ROOT | SHELL_TYPE_NETWORK);
    EXPECT_EQ(network->attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetShellIconCode(network->typeFlags, network->attributes, network->iconIndex), SHELL_ICON_NETWORK_ROOT);

    // The network folder as a child of the root: a mounted volume of its name.
    WIN32_FIND_DATAW find{};
    find.dwFileAttributes = FILE_ATTRIBUTE_TEMPORARY;
    ShellItem* child = CreateShellItem(u"NETWORK", &find, network, FALSE, FALSE, nullptr);
    // The parent is the network root, yet the child is only the network folder and not something
    // inside it. The record made below this child is the first to count as inside.
    EXPECT_EQ(child->typeFlags & (SHELL_TYPE_NETWORK | SHELL_TYPE_IN_NETWORK), SHELL_TYPE_NETWORK);
    EXPECT_TRUE(child->attributes & FILE_ATTRIBUTE_DIRECTORY);
    // The name was given as "NETWORK": it is matched without regard to case and stored in the
    // standard spelling.
    EXPECT_EQ(std::u16string(child->path), u"Network");
    EXPECT_EQ(GetShellIconCode(child->typeFlags, child->attributes, child->iconIndex), SHELL_ICON_NETWORK_ITEM);

    // A storage card stays a plain volume.
    ShellItem* card = CreateShellItem(u"Storage Card", &find, nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(card->typeFlags, SHELL_KIND_FILE_SYSTEM);
    EXPECT_EQ(GetShellIconCode(card->typeFlags, card->attributes, card->iconIndex), SHELL_ICON_STORAGE_CARD);

    // Inside the network folder every entry is a folder.
    find.dwFileAttributes = 0;
    ShellItem* share = CreateShellItem(u"server", &find, child, FALSE, FALSE, nullptr);
    // Comparing with the mask itself demands both bits, where a plain truth test would accept
    // either.
    EXPECT_EQ(share->typeFlags & 0x0006, 0x0006);
    EXPECT_TRUE(share->attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(share->iconIndex, SHELL_NO_ICON);
    EXPECT_EQ(GetShellIconCode(share->typeFlags, share->attributes, share->iconIndex), SHELL_ICON_IN_NETWORK);
    // Children go before the parents they point at.
    for (ShellItem* item : {share, card, child, network}) FreeShellItem(item);
}

TEST_F(ShellItems, IconCodesByKind) {
    // The rows run in order of precedence, and most carry a flag of a lower rank that must lose:
    // inside the network beats root, root beats recycle bin, then archive, extension icon and
    // storage card. Only the extension icon row answers with the record's own icon, 0x1234; the
    // others ignore the 5. The last row has no special flag and falls back to the folder code.
    struct Case { WORD type; DWORD attributes; WORD icon; WORD code; } cases[] = {
        {SHELL_TYPE_NETWORK | SHELL_TYPE_IN_NETWORK | SHELL_TYPE_ROOT, 0, 5, SHELL_ICON_IN_NETWORK},
        {SHELL_TYPE_ROOT | SHELL_TYPE_RECYCLE_BIN, SHELL_ATTR_ARCHIVE_FOLDER, 5, SHELL_ICON_DEVICE_ROOT},
        {SHELL_TYPE_RECYCLE_BIN, SHELL_ATTR_ARCHIVE_FOLDER, 5, SHELL_ICON_RECYCLE_BIN},
        {0, SHELL_ATTR_ARCHIVE_FOLDER | SHELL_ATTR_EXTENSION_ICON, 5, SHELL_ICON_ARCHIVE},
        {0, SHELL_ATTR_EXTENSION_ICON | FILE_ATTRIBUTE_TEMPORARY, 0x1234, 0x1234},
        {0, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY, 5, SHELL_ICON_STORAGE_CARD},
        {0, FILE_ATTRIBUTE_ARCHIVE, 5, SHELL_ICON_FOLDER},
    };
    for (const Case& c : cases) EXPECT_EQ(GetShellIconCode(c.type, c.attributes, c.icon), c.code) << c.code;
}

// A root record and `depth` bare-name records d0\d1\... below it, in a list.
ShellItem* Chain(ShellItemList* list, int depth, bool fullPathRoot, std::u16string* expected) {
    // The root is made either as a full-path record or as a bare name, and the joined path must be
    // the same for both.
    ShellItem* at = CreateShellItem(u"\\", nullptr, nullptr, fullPathRoot, FALSE, list);
    expected->clear();
    WIN32_FIND_DATAW find{};
    find.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    for (int i = 0; i < depth; ++i) {
        const std::u16string name = u"d" + platform::FromUtf8(std::to_string(i));
        // Each record holds only its own name and points at the one before it, so the loop ends
        // with the leaf. Depth 2 gives "\d0\d1": the root's backslash serves as the first
        // separator and is not doubled.
        at = CreateShellItem(name.c_str(), &find, at, FALSE, FALSE, list);
        *expected += u"\\" + name;
    }
    return at;
}

TEST_F(ShellItems, DeepChainsJoinAcrossPasses) {
    ShellItemList* list = CreateShellItemList(2048, nullptr);
    // The depths lie on both sides of 32 and just past 64, where a join that takes the parents in
    // fixed batches has to carry on across a border. The longest path, at depth 65, has 10 * 3 +
    // 55 * 4 = 250 characters and fits the buffer easily.
    for (int depth : {1, 31, 32, 33, 40, 65}) {
        for (bool fullPathRoot : {true, false}) {
            std::u16string expected;
            ShellItem* leaf = Chain(list, depth, fullPathRoot, &expected);
            DWORD length = 0;
            EXPECT_EQ(FullPath(leaf, 1024, &length), expected) << depth;
            // The length leaves out the terminator.
            EXPECT_EQ(length, expected.size()) << depth;
        }
    }
    // A bare root alone is the root.
    ShellItem* root = CreateShellItem(u"\\", nullptr, nullptr, FALSE, FALSE, list);
    EXPECT_EQ(FullPath(root), u"\\");
    list->Release();
}

TEST_F(ShellItems, JoinedPathsThatDoNotFit) {
    ShellItemList* list = CreateShellItemList(2048, nullptr);
    std::u16string expected;
    ShellItem* leaf = Chain(list, 40, true, &expected);
    DWORD length = 99;
    // The 40 names need 10 * 3 + 30 * 4 = 150 characters and only 20 are offered. The end of the
    // path is kept behind three dots, and the length of 0 says that the text is not the whole
    // path.
    const std::u16string cut = FullPath(leaf, 20, &length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(cut.substr(0, 3), u"...");
    EXPECT_LT(cut.size(), 20u);
    EXPECT_EQ(cut.substr(cut.size() - 4), u"\\d39");

    // A single name longer than the buffer is cut, terminated and reported.
    WIN32_FIND_DATAW find{};
    const std::u16string longName(50, u'n');
    ShellItem* wide = CreateShellItem(longName.c_str(), &find, leaf, FALSE, FALSE, list);
    const std::u16string cutName = FullPath(wide, 12, &length);
    EXPECT_EQ(length, 0u);
    // Eleven characters and the terminator fill the 12 exactly.
    EXPECT_EQ(cutName.size(), 11u);
    EXPECT_EQ(cutName.substr(0, 3), u"...");
    // With room for one character besides the terminator, even the dots are cut.
    EXPECT_EQ(FullPath(wide, 2, &length), u".");
    EXPECT_EQ(length, 0u);

    // A full-path record is cut to capacity - 1 and answers that length.
    ShellItem* full = CreateShellItem(u"\\My Documents\\picture.jpg", nullptr, nullptr, TRUE, FALSE, list);
    // Unlike a joined path, this one keeps its beginning, gets no dots and reports the cut length
    // instead of 0.
    EXPECT_EQ(FullPath(full, 6, &length), u"\\My D");
    EXPECT_EQ(length, 5u);
    list->Release();
}

// A handler that counts its releases (the browser's items are counted so).
class CountingHandler : public FileSystemHandler {
public:
    // Returns the number of releases so far, not the references left. The handler is a local of
    // the test, so nothing may delete it here.
    ULONG Release() override { return static_cast<ULONG>(++releases); }
    int releases = 0;
};

TEST_F(ShellItems, ClonesAreByteCopiesAndFreeingReleasesTheHandler) {
    CountingHandler counting;
    ShellItem* item = CreateShellItem(u"\\file.txt", nullptr, nullptr, TRUE, FALSE, nullptr);
    item->handler = &counting;
    item->ownerData = 0x1234;
    ShellItemList* list = CreateShellItemList(2048, nullptr);
    ShellItem* copy = CloneShellItem(list, item);
    ASSERT_NE(copy, nullptr);
    // The comparison covers the whole record, so the copy shares the handler pointer and the owner
    // data with the original.
    EXPECT_EQ(std::memcmp(copy, item, item->size), 0);
    EXPECT_EQ(list->GetAt(0), copy);
    ShellItem* loose = CloneShellItem(nullptr, item);
    EXPECT_EQ(std::memcmp(loose, item, item->size), 0);
    FreeShellItem(loose);
    FreeShellItem(item);
    // One release each for the loose clone and the original. The copy in the list still exists at
    // this point and has not been counted.
    EXPECT_EQ(counting.releases, 2);
    FreeShellItem(nullptr);
    list->Release();
}

TEST_F(ShellItems, AllocatorIsProgramWide) {
    ShellAllocator* a = nullptr;
    ShellAllocator* b = nullptr;
    // Success is 1 here, not S_OK, which is 0.
    EXPECT_EQ(GetShellAllocator(&a), 1);
    EXPECT_EQ(GetShellAllocator(&b), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    void* block = a->Alloc(10);
    block = a->Realloc(block, 100);
    ASSERT_NE(block, nullptr);
    a->Free(block);
}

}  // namespace
