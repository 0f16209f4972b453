/*
 * Exercises the list that holds shell items: how records enter it, are renamed, searched, sorted,
 * moved and removed, and how their memory is given back. The fixture makes an empty list on the
 * running shell for each test, and items are created straight into it, so the list owns them and
 * no test frees them singly. One test fills a list of its own from a folder enumeration and a
 * private heap, to measure what its release returns. Most checks compare the order of the names,
 * as positions are what the list's callers work with.
 */
#include <string>
#include <vector>

#include "base/PrivateHeap.h"
#include "shell/FileSystemHandler.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/tests/ShellFixture.h"

namespace {

class ItemList : public ShellTest {
protected:
    // The list is made after the shell has started and released before it shuts down, so it never
    // outlives the handlers. The null check in TearDown covers a list that could not be made.
    void SetUp() override {
        ShellTest::SetUp();
        m_list = CreateShellItemList(2048, nullptr);
        ASSERT_NE(m_list, nullptr);
    }
    void TearDown() override {
        if (m_list) m_list->Release();
        ShellTest::TearDown();
    }
    // Appends an item built from find data that is zero but for the attributes and the low size.
    // The pointer belongs to m_list and is valid only as long as the list keeps the record.
    ShellItem* Add(const WCHAR* name, DWORD attributes = 0, DWORD size = 0) {
        WIN32_FIND_DATAW find{};
        find.dwFileAttributes = attributes;
        find.nFileSizeLow = size;
        return CreateShellItem(name, &find, nullptr, FALSE, FALSE, m_list);
    }
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> names;
        for (int i = 0; i < m_list->GetCount(); ++i) names.push_back(m_list->GetAt(i)->path);
        return names;
    }
    ShellItemList* m_list = nullptr;
};

TEST_F(ItemList, AnEnumerationIsFreedWithTheList) {
    for (int i = 0; i < 30; ++i) Put("Many/file" + std::to_string(i) + ".txt", "x");
    // Declared before the list that allocates from it, and still alive after the last release so
    // that its use can be read.
    PrivateHeap heap;
    ShellItemList* list = CreateShellItemList(65536, &heap);
    ShellItem* folder = nullptr;
    ASSERT_EQ(PathToShellItem(u"\\Many", &folder), S_OK);
    ShellFolder* shellFolder = nullptr;
    ASSERT_EQ(folder->handler->BindToFolder(nullptr, &shellFolder), S_OK);
    ASSERT_EQ(shellFolder->EnumBegin(SHELL_ENUM_FOLDERS | SHELL_ENUM_FILES, 1, &folder, list, nullptr, nullptr), S_OK);
    ShellItem* item = nullptr;
    int produced = 0;
    while (shellFolder->EnumNext(&item) == S_OK) {
        EXPECT_EQ(list->GetAt(produced), item);   // records appear in creation order
        ++produced;
    }
    EXPECT_EQ(produced, 30);
    EXPECT_GT(heap.GetBytesInUse(), 0u);
    shellFolder->Release();
    // A count of 2 here means that only the test's own reference was left: the released folder
    // kept none on the list.
    EXPECT_EQ(list->AddRef(), 2u);
    EXPECT_EQ(list->Release(), 1u);
    EXPECT_EQ(list->Release(), 0u);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);   // one release gave every record back
    // This item was made outside any list, so it has to be freed by itself.
    FreeShellItem(folder);
}

TEST_F(ItemList, RenameAtGrowsIntoANewBlockOrRewritesInPlace) {
    Add(u"a.txt");
    ShellItem* b = Add(u"bbbbbb.txt");
    ShellItem* longer = m_list->RenameAt(0, u"a much longer name.jpg");
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(m_list->GetAt(0), longer);
    EXPECT_EQ(std::u16string(longer->path), u"a much longer name.jpg");
    // The offset is that of the dot: "a much longer name" takes positions 0 to 17.
    EXPECT_EQ(longer->extensionOffset, 18u);
    EXPECT_GE(longer->size, ShellItemSizeFor(wcslen(longer->path)));
    EXPECT_EQ(m_list->GetCount(), 2);   // the old block stays in the pool, not in the list

    // A shorter name fits the block the item already has, so the pointer stays the same. After a
    // longer one, callers must go on with the returned pointer.
    ShellItem* shorter = m_list->RenameAt(1, u"c.txt");
    EXPECT_EQ(shorter, b);
    EXPECT_EQ(std::u16string(b->path), u"c.txt");
    // With two items, index 2 is just past the end; both bad indexes give null and change nothing.
    EXPECT_EQ(m_list->RenameAt(2, u"x"), nullptr);
    EXPECT_EQ(m_list->RenameAt(-1, u"x"), nullptr);
}

TEST_F(ItemList, FindByText) {
    Add(u"one.TXT", 0, 10);
    Add(u"two.jpg", 0, 2048);
    Add(u"three.txt", 0, 10);
    // Matching ignores case, and the last argument is the first index looked at: starting at 1
    // passes over "one.TXT" and finds "three.txt" at 2.
    EXPECT_EQ(m_list->FindByText(u"TWO.JPG", SHELL_DETAIL_NAME, 0), 1);
    EXPECT_EQ(m_list->FindByText(u"txt", SHELL_DETAIL_EXTENSION, 1), 2);
    EXPECT_EQ(m_list->FindByText(u"2K", SHELL_DETAIL_SIZE, 0), 1);   // rendered where there is no pointer
    // The name exists at index 0, but a search from the end does not wrap round.
    EXPECT_EQ(m_list->FindByText(u"one.txt", SHELL_DETAIL_NAME, 3), -1);
    EXPECT_EQ(m_list->FindByText(u"none", SHELL_DETAIL_NAME, 0), -1);
}

TEST_F(ItemList, SortDescendingKeepsFoldersAbove) {
    Add(u"b.txt");
    Add(u"Folder B", FILE_ATTRIBUTE_DIRECTORY);
    Add(u"a.txt");
    Add(u"folder a", FILE_ATTRIBUTE_DIRECTORY);
    Add(u"C.txt");
    // Without SHELL_SORT_ASCENDING the names run backwards within each group, while the folders
    // stay above the files in both directions.
    m_list->Sort(SHELL_DETAIL_NAME, -1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Folder B", u"folder a", u"C.txt", u"b.txt", u"a.txt"}));
    m_list->Sort(SHELL_SORT_ASCENDING | SHELL_DETAIL_NAME, 1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"folder a", u"Folder B", u"a.txt", u"b.txt", u"C.txt"}));
    // A caller's own comparison replaces the whole rule, folders included: the longest names come
    // first, from "Folder B" with 8 characters down to "a.txt" with 5.
    m_list->SortWith([](const ShellItem* a, const ShellItem* b) { return static_cast<int>(wcslen(b->path)) -
                                                                         static_cast<int>(wcslen(a->path)); });
    EXPECT_EQ(wcslen(m_list->GetAt(0)->path), 8u);
    EXPECT_EQ(wcslen(m_list->GetAt(4)->path), 5u);
}

// A handler whose comparison sorts another list, as a nested sort would.
class NestingHandler : public FileSystemHandler {
public:
    // Sorts the inner list in full before each comparison of the outer one. Any sort state shared
    // between lists would be overwritten here in the middle of the outer sort.
    int CompareItems(DWORD mode, const ShellItem* a, const ShellItem* b) override {
        if (inner) inner->Sort(SHELL_SORT_ASCENDING | SHELL_DETAIL_NAME, 1);
        return FileSystemHandler::CompareItems(mode, a, b);
    }
    ShellItemList* inner = nullptr;
};

TEST_F(ItemList, SortsMayRunInsideOneAnother) {
    NestingHandler nesting;
    ShellItemList* inner = CreateShellItemList(2048, nullptr);
    // These items do not get the nesting handler, so sorting them starts no further sort.
    for (const WCHAR* name : {u"q", u"p", u"r"}) {
        WIN32_FIND_DATAW find{};
        CreateShellItem(name, &find, nullptr, FALSE, FALSE, inner);
    }
    nesting.inner = inner;
    for (const WCHAR* name : {u"1.txt", u"3.txt", u"2.txt", u"4.txt"}) Add(name)->handler = &nesting;
    m_list->Sort(SHELL_DETAIL_NAME, -1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"4.txt", u"3.txt", u"2.txt", u"1.txt"}));
    EXPECT_EQ(std::u16string(inner->GetAt(0)->path), u"p");
    EXPECT_EQ(std::u16string(inner->GetAt(2)->path), u"r");
    inner->Release();
}

TEST_F(ItemList, ArrayOperations) {
    for (const WCHAR* name : {u"a", u"b", u"c", u"d"}) Add(name);
    m_list->MoveToEnd(1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"a", u"c", u"d", u"b"}));
    // Index 3 is already the last and 9 is out of range; neither call changes the order.
    m_list->MoveToEnd(3);
    m_list->MoveToEnd(9);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"a", u"c", u"d", u"b"}));
    EXPECT_TRUE(m_list->RemoveAt(0));
    // One of the four items is gone by now, so index 3 is past the end.
    EXPECT_FALSE(m_list->RemoveAt(3));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"c", u"d", u"b"}));
    EXPECT_EQ(m_list->GetData()[2], m_list->GetAt(2));
    EXPECT_EQ(m_list->GetAt(3), nullptr);
    m_list->Clear();
    EXPECT_EQ(m_list->GetCount(), 0);
    // Clearing empties the list but leaves it usable for new items.
    EXPECT_NE(Add(u"again"), nullptr);
}

TEST_F(ItemList, NoListWithoutMemory) {
    // Only allocations within this scope fail: the fixture's list exists already, and TearDown
    // runs after the failure has ended.
    platform::ScopedAllocationFailure failing(0);
    EXPECT_EQ(CreateShellItemList(2048, nullptr), nullptr);
}

}  // namespace
