/*
 * Checks the shell's folder object against a real directory tree: which names an enumeration
 * yields for each set of flags, what the records carry, and how streams, subfolders and deletions
 * behave. The fixture binds one folder object, and every listing goes through a helper that runs
 * begin, next and end in that order. Records come out of a shared item list, so tests can still
 * read them once the enumeration has ended. The stream tests follow one path: create for writing,
 * write, then commit or close, where only a commit gives the file its name. Results are compared
 * both through the shell and directly on disk.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/FileFolder.h"
#include "shell/FileSystemHandler.h"
#include "shell/ShellFileStream.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/tests/ShellFixture.h"

namespace {

// The fixture owns one reference to the list and one to the folder. Items made by At and records
// produced by List live in m_list, so tests keep bare pointers to them and free none.
class Folder : public ShellTest {
protected:
    // The base fixture is set up first and torn down last, so the folder and the list exist only
    // while its file tree does.
    void SetUp() override {
        ShellTest::SetUp();
        m_list = CreateShellItemList(16384, nullptr);
        // The null item binds the folder to no place in particular; each test hands the item to
        // work on to the single calls.
        ASSERT_EQ(GetFileSystemHandler()->BindToFolder(nullptr, &m_folder), S_OK);
    }
    void TearDown() override {
        m_folder->Release();
        m_list->Release();
        ShellTest::TearDown();
    }
    // Builds an item from what is on disk at this moment, so its attributes and size are those of
    // the call. A test that changes a folder's attributes afterwards calls At again to get an item
    // that shows them.
    ShellItem* At(const WCHAR* path) {
        // The root has no directory entry of its own that FindFirstFile could return, so its item
        // is made from the path alone.
        if (wcscmp(path, u"\\") == 0) return CreateShellItem(path, nullptr, nullptr, TRUE, FALSE, m_list);
        WIN32_FIND_DATAW find;
        HANDLE h = FindFirstFileW(path, &find);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << platform::ToUtf8(path);
        // The entry was copied into the local record, so the search handle can go before the item
        // is made.
        FindClose(h);
        return CreateShellItem(path, &find, nullptr, TRUE, FALSE, m_list);
    }
    // The names an enumeration of the item produces.
    std::vector<std::u16string> List(ShellItem* item, DWORD flags, void* extra = nullptr, void* context = nullptr,
                                     std::vector<ShellItem*>* records = nullptr) {
        std::vector<std::u16string> names;
        // One item goes in and the records are made in m_list, which outlives EnumEnd. The meaning
        // of extra depends on the flags: patterns, an icon table or a filter function.
        EXPECT_EQ(m_folder->EnumBegin(flags, 1, &item, m_list, extra, context), S_OK);
        ShellItem* record = nullptr;
        while (m_folder->EnumNext(&record) == S_OK) {
            names.push_back(record->path);
            // Collected in step with names, so records[i] belongs to names[i].
            if (records) records->push_back(record);
        }
        // After at least one name the pointer still held the last record, so this proves that the
        // call which reports the end also clears it.
        EXPECT_EQ(record, nullptr);
        m_folder->EnumEnd();
        return names;
    }
    // Takes a copy and orders it by character code, so capitals come before small letters:
    // "ReadOnlyFolder" sorts before "plain.txt". Expected lists are passed through it too where
    // their order matters.
    static std::vector<std::u16string> Sorted(std::vector<std::u16string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    ShellItemList* m_list = nullptr;
    ShellFolder* m_folder = nullptr;
};

using Names = std::vector<std::u16string>;
// The plain view: without further flags, hidden, system and read-only files and system modules are
// left out, as the tests below show.
constexpr DWORD kFoldersAndFiles = SHELL_ENUM_FOLDERS | SHELL_ENUM_FILES;

TEST_F(Folder, RootAndTrailingBackslash) {
    for (const char* name : {"Alpha", "Beta"}) MakeFolder(name);
    Put("top.txt", "t");
    // Looked up by name and not compared as a whole, so other entries in the root do no harm.
    const Names root = List(At(u"\\"), kFoldersAndFiles);
    EXPECT_NE(std::find(root.begin(), root.end(), u"Alpha"), root.end());
    EXPECT_NE(std::find(root.begin(), root.end(), u"top.txt"), root.end());

    Put("Alpha/x.txt", "x");
    // Made without find data: the path alone must be enough to enumerate the folder.
    ShellItem* alpha = CreateShellItem(u"\\Alpha\\", nullptr, nullptr, TRUE, FALSE, m_list);
    EXPECT_EQ(List(alpha, kFoldersAndFiles), Names{u"x.txt"});
}

// Each entry of \T has one special attribute or none, so every flag can be seen to add just its
// own class.
TEST_F(Folder, AttributeClasses) {
    Put("T/readonly.txt", "r");
    Put("T/plain.txt", "p");
    Put("T/hidden.txt", "h");
    Put("T/system.txt", "s");
    Put("T/rom.txt", "m");
    MakeFolder("T/ReadOnlyFolder");
    MakeFolder("T/HiddenFolder");
    ASSERT_TRUE(SetFileAttributesW(u"\\T\\readonly.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(u"\\T\\hidden.txt", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(u"\\T\\system.txt", FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesW(u"\\T\\ReadOnlyFolder", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(u"\\T\\HiddenFolder", FILE_ATTRIBUTE_HIDDEN));
    // The ROM attribute cannot be stored everywhere. Where it cannot, rom.txt is an ordinary file
    // and the expectations below count it as one.
    const bool rom = platform::SetStoredAttributes(u"\\T\\rom.txt", FILE_ATTRIBUTE_INROM);
    ShellItem* t = At(u"\\T");

    // The read-only folder is in the plain list while readonly.txt is not: the read-only class
    // applies to files only.
    Names plain{u"ReadOnlyFolder", u"plain.txt"};
    if (!rom) plain.push_back(u"rom.txt");
    EXPECT_EQ(Sorted(List(t, kFoldersAndFiles)), Sorted(plain));
    EXPECT_EQ(List(t, SHELL_ENUM_FOLDERS), (Names{u"ReadOnlyFolder"}));
    EXPECT_EQ(Sorted(List(t, SHELL_ENUM_FILES | SHELL_ENUM_READONLY)),
              Sorted(rom ? Names{u"plain.txt", u"readonly.txt"} : Names{u"plain.txt", u"readonly.txt", u"rom.txt"}));
    // With all the low flag bits set nothing is held back: five files and two folders make 7.
    const Names everything = List(t, 0xFFFF);
    EXPECT_EQ(everything.size(), 7u);
    // The two more are hidden.txt and HiddenFolder; system.txt still needs its own flag.
    EXPECT_EQ(Sorted(List(t, kFoldersAndFiles | SHELL_ENUM_HIDDEN)).size(), plain.size() + 2);
    if (rom) {
        // plain.txt and rom.txt: readonly.txt stays out, because the ROM flag does not bring in
        // read-only files.
        EXPECT_EQ(List(t, SHELL_ENUM_FILES | SHELL_ENUM_ROM).size(), 2u);
    }
}

// Two things make a recycle bin here, the name ~Recycled and the hidden attribute. Then the folder
// is left out of its parent's listing even when hidden entries are asked for, and its index file
// is left out of its own listing.
TEST_F(Folder, RecycleBinFoldersAndIndex) {
    Put("D/~Recycle.zrb", "i");
    Put("D/~Recycled/~Recycle.zrb", "i");
    Put("D/~Recycled/gone.txt", "g");
    ASSERT_TRUE(SetFileAttributesW(u"\\D\\~Recycled", FILE_ATTRIBUTE_HIDDEN));
    ShellItem* d = At(u"\\D");
    // The index name is special only inside a bin; the file of the same name directly in \D is
    // listed.
    EXPECT_EQ(List(d, kFoldersAndFiles | SHELL_ENUM_HIDDEN), (Names{u"~Recycle.zrb"}));
    std::vector<ShellItem*> records;
    EXPECT_EQ(List(At(u"\\D\\~Recycled"), kFoldersAndFiles | SHELL_ENUM_HIDDEN, nullptr, nullptr, &records),
              (Names{u"gone.txt"}));
    // The mark is on the record itself, so code that gets only the record can tell that the file
    // lies in a bin.
    EXPECT_TRUE(records[0]->attributes & SHELL_ATTR_IN_RECYCLE_BIN);
    // A visible folder of that name is an ordinary folder.
    ASSERT_TRUE(SetFileAttributesW(u"\\D\\~Recycled", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Sorted(List(d, kFoldersAndFiles)), Sorted(Names{u"~Recycle.zrb", u"~Recycled"}));
    // At is called again so that the item carries the changed attributes. Now the index file is
    // listed like any other, and no record is held back.
    EXPECT_EQ(List(At(u"\\D\\~Recycled"), kFoldersAndFiles), Sorted(Names{u"gone.txt", u"~Recycle.zrb"}));
}

// None of these files is given the system attribute, so the extension alone decides. Case does not
// count ("Readme.DLL", "y.Drv"), but the whole extension must match: "a.dllx" is ordinary, and so
// is "dll", which has no dot.
TEST_F(Folder, SystemModulesNeedTheSystemFlag) {
    for (const char* name : {"Readme.DLL", "a.dllx", "x.cpl", "y.Drv", "dll", "b.txt"}) Put(std::string("S/") + name, "x");
    ShellItem* s = At(u"\\S");
    EXPECT_EQ(Sorted(List(s, SHELL_ENUM_FILES)), Sorted(Names{u"a.dllx", u"dll", u"b.txt"}));
    // With the flag all six files appear, the three modules and the three others.
    EXPECT_EQ(List(s, SHELL_ENUM_FILES | SHELL_ENUM_SYSTEM).size(), 6u);
}

TEST_F(Folder, WildcardPatterns) {
    // A star stands for any run, also an empty one, a question mark for exactly one character, and
    // the whole name must be used up: "xab1" fails on "*a*b" because the 1 is left over. The last
    // case needs a second try: in "abcabd" the first "ab" with "c" leaves "abd" over, so the star
    // has to stretch to the second "ab".
    struct Case { const char16_t* name; const char16_t* pattern; bool match; } cases[] = {
        {u"IMG01.JPG", u"*.jpg", true},  {u"IMG01.JPG", u"img??.*", true}, {u"xaxb", u"*a*b", true},
        {u"xab1", u"*a*b", false},       {u"a", u"a*", true},              {u"a", u"a**", true},
        {u"", u"*", true},               {u"ab", u"a", false},             {u"a", u"ab", false},
        {u"abc", u"?b?", true},          {u"abc", u"??", false},           {u"x.jpg", u"*.jpeg", false},
        {u"aXbYc", u"*x*y*", true},      {u"ab", u"*abc", false},          {u"abcabd", u"*ab?", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFolder::MatchPattern(c.name, c.pattern), c.match)
            << platform::ToUtf8(c.name) << " " << platform::ToUtf8(c.pattern);

    for (const char* name : {"IMG01.JPG", "note.txt", "b.png", "Sub/x.txt"}) Put(std::string("P/") + name, "x");
    // Two patterns, each ended by a null, with the literal's own null closing the list. It is a
    // writable array and not a pointer to the literal, because the enumeration changes the text.
    WCHAR patterns[] = u"*.JPG\0*.png\0";
    // Patterns choose among files only: Sub matches neither and is listed all the same, while
    // note.txt is dropped.
    EXPECT_EQ(Sorted(List(At(u"\\P"), kFoldersAndFiles | SHELL_ENUM_PATTERNS, patterns)),
              Sorted(Names{u"IMG01.JPG", u"Sub", u"b.png"}));
    EXPECT_EQ(std::u16string(patterns), u"*.jpg");   // lower-cased in place
}

// The file flag is not set here. A file is listed only because the table has its extension, and
// its record then takes the icon from the table.
TEST_F(Folder, IconTableAndFoldersOnly) {
    for (const char* name : {"a.zab", "b.ZAB", "c.jpg"}) Put(std::string("I/") + name, "x");
    MakeFolder("I/Sub");
    // The call passes no length along with the table; the third entry stays all zero.
    ShellIconTableEntry table[3] = {};
    // The extension is given in small letters and without its dot, and must find both a.zab and
    // b.ZAB.
    table[0] = {1, 0x1100, u"zab"};
    // An entry that no file here matches; it must add nothing.
    table[1] = {1, 0x1101, u"longextensio"};
    std::vector<ShellItem*> records;
    EXPECT_EQ(Sorted(List(At(u"\\I"), SHELL_ENUM_FOLDERS | SHELL_ENUM_ICON_TABLE, table, nullptr, &records)),
              Sorted(Names{u"Sub", u"a.zab", u"b.ZAB"}));
    for (ShellItem* r : records) {
        if (r->attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder gets no index from the table, even though the table is what the call was
            // given.
            EXPECT_EQ(r->iconIndex, SHELL_NO_ICON);
            continue;
        }
        EXPECT_EQ(r->iconIndex, 0x1100);
        EXPECT_TRUE(r->attributes & SHELL_ATTR_EXTENSION_ICON);
        EXPECT_TRUE(r->typeFlags & SHELL_TYPE_OWN_ICON);
        // With the own-icon flag set, the lookup gives back the table's index unchanged.
        EXPECT_EQ(GetShellIconCode(r->typeFlags, r->attributes, r->iconIndex), 0x1100);
    }
    // Without a table, folders-only lists folders alone.
    EXPECT_EQ(List(At(u"\\I"), SHELL_ENUM_FOLDERS), (Names{u"Sub"}));
}

// Shared between a test and its filter through the context pointer. endAfter is the number of
// calls answered normally before the filter ends the enumeration; the default is far above what
// these tests reach.
struct FilterLog {
    std::vector<std::u16string> folders;
    int calls = 0;
    int endAfter = 1000;
};

// The filter's three answers: nonzero keeps the entry, zero skips it, SHELL_FILTER_END stops the
// enumeration. It notes the search path at each call so that the test can see what the folder
// passed.
DWORD KeepTextFiles(WCHAR* searchPath, const WIN32_FIND_DATAW* entry, void* context) {
    auto* log = static_cast<FilterLog*>(context);
    log->folders.push_back(searchPath);
    // The count goes up before the comparison, so with endAfter at 2 the first two calls are
    // answered and the third ends the run.
    if (++log->calls > log->endAfter) return SHELL_FILTER_END;
    const WCHAR* dot = wcsrchr(entry->cFileName, u'.');
    // The last dot decides, and a name without a dot is skipped.
    return dot && _wcsicmp(dot, u".txt") == 0 ? 1 : 0;
}

TEST_F(Folder, FilterCallbackSkipsKeepsAndEnds) {
    for (const char* name : {"a.txt", "b.jpg", "c.txt", "d.txt"}) Put(std::string("F/") + name, "x");
    FilterLog log;
    // The function travels in the extra argument as a plain pointer, its log in the context.
    EXPECT_EQ(List(At(u"\\F"), SHELL_ENUM_FILES | SHELL_ENUM_FILTER, reinterpret_cast<void*>(&KeepTextFiles), &log),
              (Names{u"a.txt", u"c.txt", u"d.txt"}));
    EXPECT_EQ(log.folders.front(), u"\\F\\");   // cut back to the folder
    FilterLog ending;
    ending.endAfter = 2;
    // a.txt is kept, b.jpg is skipped, and the third call, for c.txt, ends the run. The entry that
    // draws the end answer is not listed, although its extension would pass.
    EXPECT_EQ(List(At(u"\\F"), SHELL_ENUM_FILES | SHELL_ENUM_FILTER, reinterpret_cast<void*>(&KeepTextFiles), &ending),
              (Names{u"a.txt"}));
}

// The same folder is listed with records that hang on their parent item and with records that
// carry their full path, to show which fields each form fills.
TEST_F(Folder, ParentLinkFullPathsAndTags) {
    Put("Q/a.txt", "x");
    ShellItem* q = At(u"\\Q");
    // Set on the folder before it is enumerated: records[1] must have taken the value over.
    q->tag = 9;
    std::vector<ShellItem*> records;
    EXPECT_EQ(List(q, kFoldersAndFiles | SHELL_ENUM_PARENT_LINK, nullptr, nullptr, &records), (Names{u"..", u"a.txt"}));
    EXPECT_EQ(records[0]->attributes, SHELL_ATTR_PARENT_LINK | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(records[0]->parent, q);
    // Zero means no extension; the dots of ".." must not be taken for the start of one.
    EXPECT_EQ(records[0]->extensionOffset, 0u);
    EXPECT_EQ(records[1]->parent, q);
    EXPECT_EQ(records[1]->tag, 9);
    EXPECT_EQ(records[1]->fileSize, 1u);
    WCHAR path[MAX_PATH];
    // The record holds only its name, so the full path is put together by way of its parent.
    GetShellItemFullPath(records[1], path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"\\Q\\a.txt");

    records.clear();
    EXPECT_EQ(List(q, kFoldersAndFiles | SHELL_ENUM_FULL_PATHS, nullptr, nullptr, &records), (Names{u"\\Q\\a.txt"}));
    EXPECT_EQ(records[0]->parent, nullptr);
    EXPECT_TRUE(records[0]->typeFlags & SHELL_TYPE_FULL_PATH);
    // The name starts after "\Q\", which is 3 characters.
    EXPECT_EQ(records[0]->nameOffset, 3u);
    // Only folders asked for: no ".." item.
    EXPECT_EQ(List(q, SHELL_ENUM_FOLDERS | SHELL_ENUM_PARENT_LINK), Names{});
    // A file item enumerates itself.
    EXPECT_EQ(List(At(u"\\Q\\a.txt"), kFoldersAndFiles), (Names{u"a.txt"}));
    ShellItem* none = nullptr;
    // No items is an error, not an empty listing, and the EnumNext that follows must fail as well
    // instead of going on with an earlier enumeration.
    EXPECT_EQ(m_folder->EnumBegin(kFoldersAndFiles, 0, &q, m_list, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(m_folder->EnumNext(&none), E_FAIL);
}

// One call walks the trees of all given items, adds up their files and leaves the walked items in
// the list for the caller.
TEST_F(Folder, TotalsWalkEveryFolderBeforeItsContents) {
    Put("Top/f.txt", "12345");
    Put("Top/S1/a.txt", "1");
    Put("Top/S1/b.txt", "22");
    Put("Top/S2/c.txt", "333");
    Put("Top/S2/Deep/d.txt", "4444");
    Put("loose.txt", "xy");
    ShellItem* items[] = {At(u"\\Top"), At(u"\\loose.txt")};
    // A list of its own, so that it holds nothing but the items of this walk; m_list already has
    // the two source items.
    ShellItemList* list = CreateShellItemList(65536, nullptr);
    ASSERT_EQ(m_folder->EnumBegin(kFoldersAndFiles | SHELL_ENUM_RECURSIVE_TOTALS, 2, items, list, nullptr, nullptr),
              S_OK);
    DWORD files = 0;
    ULONGLONG bytes = 0;
    ASSERT_EQ(m_folder->GetTotals(&files, &bytes), S_OK);
    // Folders do not count as files: five below \Top and loose.txt make 6. The bytes are 5 + 1 + 2
    // + 3 + 4 + 2 = 17.
    EXPECT_EQ(files, 6u);
    EXPECT_EQ(bytes, 17u);
    std::vector<std::u16string> order;
    for (int i = 0; i < list->GetCount(); ++i) {
        WCHAR path[MAX_PATH];
        GetShellItemFullPath(list->GetAt(i), path, MAX_PATH);
        order.push_back(path);
    }
    // A folder stands directly before its contents and its subtree is finished before the next
    // entry, so whoever goes through the list in order can create each folder before anything that
    // belongs in it.
    EXPECT_EQ(order, (Names{u"\\Top", u"\\Top\\f.txt", u"\\Top\\S1", u"\\Top\\S1\\a.txt", u"\\Top\\S1\\b.txt",
                            u"\\Top\\S2", u"\\Top\\S2\\c.txt", u"\\Top\\S2\\Deep", u"\\Top\\S2\\Deep\\d.txt",
                            u"\\loose.txt"}));
    // The paths were copied into order, so the list and its items can go.
    list->Release();

    // Without descending only the first level counts; without a list too.
    ASSERT_EQ(m_folder->EnumBegin(kFoldersAndFiles, 1, items, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(m_folder->GetTotals(&files, &bytes), S_OK);
    // The totals start afresh: the count of 1 passes only \Top, and without descending that leaves
    // f.txt with its 5 bytes.
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(bytes, 5u);
}

// ---- Streams ---------------------------------------------------------------

std::string ReadAll(ShellStream* stream) {
    std::string out;
    // Smaller than the test data on purpose of the loop: "hello world" takes reads of 7 and 4
    // bytes and a last one of 0, which ends it. A failed read would end it too, so callers look at
    // GetLastError.
    char buffer[7];
    while (DWORD n = stream->Read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
}

// Opening an item for reading also hands out the file's data, and the stream can then be moved and
// read again.
TEST_F(Folder, ReadFillsTheInfoRecord) {
    Put("R/data.bin", "hello world");
    // Holds whether or not the attributes could be stored; the rest of the test applies to both
    // cases.
    ASSERT_TRUE(platform::SetStoredAttributes(u"\\R\\data.bin", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_INROM) || true);
    ShellItem* item = At(u"\\R\\data.bin");
    WIN32_FIND_DATAW info{};
    ShellStream* stream = nullptr;
    ASSERT_EQ(m_folder->OpenRead(item, &info, &stream), 0u);
    EXPECT_EQ(info.nFileSizeLow, 11u);
    EXPECT_EQ(std::u16string(info.cFileName), u"data.bin");
    // In this field the bit tells CreateWrite to replace a file without asking. A record filled by
    // reading may be handed on to a write, so it must come out clear.
    EXPECT_EQ(info.dwFileAttributes & SHELL_INFO_REPLACE, 0u);
    EXPECT_EQ(ReadAll(stream), "hello world");
    // Offset 6 is just past "hello ". The stream had been read to its end, so this also shows that
    // seeking back makes it readable again.
    EXPECT_EQ(stream->Seek(6), 6u);
    EXPECT_EQ(stream->Tell(), 6u);
    EXPECT_EQ(ReadAll(stream), "world");
    EXPECT_EQ(stream->GetLastError(), 0u);
    EXPECT_NE(stream->GetHandle(), INVALID_HANDLE_VALUE);
    // Closing goes through the folder and takes the pointer's address, so the caller is left with
    // null and not with a dead stream.
    m_folder->CloseStream(&stream);
    EXPECT_EQ(stream, nullptr);

    // Made from the path alone, since At expects the file to exist.
    ShellItem* missing = CreateShellItem(u"\\R\\none.bin", nullptr, nullptr, TRUE, FALSE, m_list);
    EXPECT_EQ(m_folder->OpenRead(missing, nullptr, &stream), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(stream, nullptr);
}

// The record works both ways. On a refusal it comes back with the existing file's data; on a write
// it brings the times and attributes for the new file, along with the replace bit.
TEST_F(Folder, WritingAnExistingNameAsksFirstUnlessReplacing) {
    Put("W/target.txt", "original");
    ShellItem* w = At(u"\\W");
    WIN32_FIND_DATAW info{};
    ShellStream* stream = nullptr;
    EXPECT_EQ(m_folder->CreateWrite(w, u"target.txt", &info, &stream), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(info.nFileSizeLow, 8u);   // the existing file's data, for the question
    EXPECT_EQ(Get("W/target.txt"), "original");

    // The fields run year, month, day of the week, day. The 0 is the day of the week, which the
    // conversion ignores.
    SYSTEMTIME st{2020, 5, 0, 4, 3, 2, 1, 0};
    WIN32_FIND_DATAW source{};
    SystemTimeToFileTime(&st, &source.ftLastWriteTime);
    source.ftCreationTime = source.ftLastWriteTime;
    source.ftLastAccessTime = source.ftLastWriteTime;
    // One real attribute and one instruction share the field: read-only is meant for the file, the
    // replace bit only for the call.
    source.dwFileAttributes = FILE_ATTRIBUTE_READONLY | SHELL_INFO_REPLACE;
    ASSERT_EQ(m_folder->CreateWrite(w, u"target.txt", &source, &stream), 0u);
    EXPECT_EQ(stream->Write("new", 3), 3u);
    EXPECT_EQ(Get("W/target.txt"), "original");   // replaced only by the commit
    EXPECT_EQ(m_folder->CommitWrite(&stream, &source), 0u);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(Get("W/target.txt"), "new");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"\\W\\target.txt", GetFileExInfoStandard, &data));
    // Both bits are masked in, so the test fails if read-only was lost and also if the replace bit
    // was stored on the file.
    EXPECT_EQ(data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | SHELL_INFO_REPLACE),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &source.ftLastWriteTime), 0);
}

// Names in the folder on Linux, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    // Reads the directory itself and not through the folder object, so a temporary shows up
    // whatever the shell's listing would leave out.
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // The iterator promises no order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Folder, AWrittenFileTakesItsNameOnlyWhenCommitted) {
    MakeFolder("P");
    ShellItem* p = At(u"\\P");
    WIN32_FIND_DATAW info{};
    ShellStream* stream = nullptr;
    // Closed without a commit (the copy failed or the run was cancelled): nothing stays.
    ASSERT_EQ(m_folder->CreateWrite(p, u"copy.bin", &info, &stream), 0u);
    EXPECT_EQ(stream->Write("part", 4), 4u);
    std::vector<std::string> names = FolderNames(L("P"));
    ASSERT_EQ(names.size(), 1u);
    // rfind at position 0 tests for a beginning; what follows the dollar sign is left open.
    EXPECT_EQ(names[0].rfind("copy.bin.$", 0), 0u) << names[0];   // a temporary beside the target
    EXPECT_FALSE(Exists("P/copy.bin"));
    m_folder->CloseStream(&stream);
    EXPECT_TRUE(FolderNames(L("P")).empty());
    // Committed: the whole file under its name, no temporary left.
    info = {};
    // The attribute is set for the commit, while the data is still to be written; the write below
    // must not be hindered by it.
    info.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
    ASSERT_EQ(m_folder->CreateWrite(p, u"copy.bin", &info, &stream), 0u);
    EXPECT_EQ(stream->Write("whole", 5), 5u);
    EXPECT_EQ(m_folder->CommitWrite(&stream, &info), 0u);
    EXPECT_EQ(FolderNames(L("P")), std::vector<std::string>{"copy.bin"});
    EXPECT_EQ(Get("P/copy.bin"), "whole");
    EXPECT_TRUE(GetFileAttributesW(u"\\P\\copy.bin") & FILE_ATTRIBUTE_READONLY);
    // A name that appeared meanwhile is not overwritten: the commit fails and
    // takes its temporary away.
    info = {};
    // Nothing of that name exists yet, so the call succeeds without the replace bit. The clash
    // only arises below, between the write and the commit.
    ASSERT_EQ(m_folder->CreateWrite(p, u"late.bin", &info, &stream), 0u);
    EXPECT_EQ(stream->Write("ours", 4), 4u);
    Put("P/late.bin", "theirs");
    EXPECT_EQ(m_folder->CommitWrite(&stream, &info), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    m_folder->CloseStream(&stream);
    EXPECT_EQ(Get("P/late.bin"), "theirs");
    EXPECT_EQ(FolderNames(L("P")), (std::vector<std::string>{"copy.bin", "late.bin"}));
}

// Two streams of one folder object are open at once and only the first asks for read-only, so
// settings applied to the wrong file would show on both.
TEST_F(Folder, CommitSetsTheStreamsOwnFile) {
    MakeFolder("C");
    ShellItem* c = At(u"\\C");
    WIN32_FIND_DATAW first{}, second{};
    first.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
    ShellStream* a = nullptr;
    ShellStream* b = nullptr;
    ASSERT_EQ(m_folder->CreateWrite(c, u"first.txt", &first, &a), 0u);
    ASSERT_EQ(m_folder->CreateWrite(c, u"second.txt", &second, &b), 0u);
    m_folder->CommitWrite(&a, &first);   // committed after the folder moved on to another file
    m_folder->CommitWrite(&b, &second);
    EXPECT_TRUE(GetFileAttributesW(u"\\C\\first.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(GetFileAttributesW(u"\\C\\second.txt") & FILE_ATTRIBUTE_READONLY);
}

TEST_F(Folder, WritingCreatesMissingFolders) {
    MakeFolder("A");
    ShellFileStream* stream = nullptr;
    // Starts at a value that is neither result, so the 0 below proves that the call wrote it.
    DWORD error = 99;
    // TRUE opens for writing and makes the folders B and C on the way; FALSE, used further down,
    // opens only what exists.
    stream = FileFolder::OpenFileStream(u"\\A\\B\\C\\f.txt", TRUE, &error);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(stream->Write("abc", 3), 3u);
    stream->Release();
    EXPECT_EQ(Get("A/B/C/f.txt"), "abc");
    // On failure the stream is null and the reason comes through the error argument.
    EXPECT_EQ(FileFolder::OpenFileStream(u"\\A\\none.txt", FALSE, &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Folder, DiskFullLeavesNoIncompleteCopy) {
    MakeFolder("Full");
    ShellItem* full = At(u"\\Full");
    // Shrunk after the folder exists. Ten free bytes let the file be created but not hold the 100
    // bytes written below.
    platform::SetVolumeSize(u"\\", 1 << 20, 10);
    WIN32_FIND_DATAW info{};
    ShellStream* stream = nullptr;
    ASSERT_EQ(m_folder->CreateWrite(full, u"copy.bin", &info, &stream), 0u);
    const std::string data(100, 'x');
    // A full disk shows as a short count, not as a failure of its own; the stream's last error
    // says why.
    EXPECT_LT(stream->Write(data.data(), 100), 100u);
    EXPECT_EQ(stream->GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    // Closed without a commit, as after any failed copy.
    m_folder->CloseStream(&stream);
    EXPECT_FALSE(Exists("Full/copy.bin"));
}

TEST_F(Folder, FoldersAndDeletion) {
    MakeFolder("M");
    ShellItem* m = At(u"\\M");
    EXPECT_EQ(m_folder->CreateSubfolder(m, u"New"), 0u);
    EXPECT_EQ(m_folder->CreateSubfolder(m, u"New"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The root's path ends in a backslash, so the child's must become "\RootChild" with a single
    // one.
    EXPECT_EQ(m_folder->CreateSubfolder(At(u"\\"), u"RootChild"), 0u);
    EXPECT_TRUE(Exists("RootChild"));

    Put("M/file.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(u"\\M\\file.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(m_folder->DeleteItem(At(u"\\M\\file.txt"), nullptr), 0u);   // read-only cleared and tried again
    EXPECT_FALSE(Exists("M/file.txt"));
    // A read-only file that still cannot be deleted (in use) stays read-only.
    Put("M/kept.txt", "k");
    ASSERT_TRUE(SetFileAttributesW(u"\\M\\kept.txt", FILE_ATTRIBUTE_READONLY));
    // Every attempt to delete this file now fails, also the second one after the read-only
    // attribute was cleared.
    platform::InjectFileFault(platform::kFileDelete, u"\\M\\kept.txt", ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m_folder->DeleteItem(At(u"\\M\\kept.txt"), nullptr), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    platform::ClearFileFaults();
    // The attribute had to be taken off for the second attempt, so finding it here means that it
    // was put back.
    EXPECT_EQ(GetFileAttributesW(u"\\M\\kept.txt") & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(m_folder->DeleteItem(At(u"\\M\\New"), nullptr), 0u);
    EXPECT_FALSE(Exists("M/New"));

    // With a name, the named child decides how it is removed.
    MakeFolder("M/Child");
    Put("M/child.txt", "c");
    // The item is now the parent. Child must be removed as a folder and child.txt as a file, which
    // only their own attributes can tell.
    EXPECT_EQ(m_folder->DeleteItem(m, u"Child"), 0u);
    EXPECT_EQ(m_folder->DeleteItem(m, u"child.txt"), 0u);
    EXPECT_FALSE(Exists("M/Child"));
    EXPECT_FALSE(Exists("M/child.txt"));
    EXPECT_EQ(m_folder->DeleteItem(m, u"gone.txt"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    Put("M/Full/x.txt", "x");
    EXPECT_NE(m_folder->DeleteItem(m, u"Full"), 0u);   // a folder that is not empty stays
    EXPECT_TRUE(Exists("M/Full/x.txt"));
}

// A name is refused before anything is touched, by all three calls alike, if it could reach
// outside the folder or name a device.
TEST_F(Folder, NamesThatWouldLeaveTheFolderAreRefused) {
    MakeFolder("N");
    Put("outside.txt", "keep");
    ShellItem* n = At(u"\\N");
    // Dot names and the empty name, ways up and absolute paths, trailing and doubled backslashes,
    // a forward slash, a drive colon, and device names in any case, with an extension or as the
    // last part of a path.
    for (const WCHAR* name : {u"..", u".", u"", u"..\\outside.txt", u"a\\..\\..\\outside.txt", u"\\abs", u"a\\",
                              u"a\\\\b", u"a/b", u"COM1:", u"con", u"NUL.txt", u"lpt3", u"c:x", u"a\\con"}) {
        ShellStream* stream = nullptr;
        WIN32_FIND_DATAW info{};
        // With the replace bit an existing target is no obstacle, so a refusal can only come from
        // the name itself.
        info.dwFileAttributes = SHELL_INFO_REPLACE;
        EXPECT_EQ(m_folder->CreateWrite(n, name, &info, &stream), static_cast<DWORD>(ERROR_INVALID_NAME))
            << platform::ToUtf8(name);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(m_folder->CreateSubfolder(n, name), static_cast<DWORD>(ERROR_INVALID_NAME)) << platform::ToUtf8(name);
        EXPECT_EQ(m_folder->DeleteItem(n, name), static_cast<DWORD>(ERROR_INVALID_NAME)) << platform::ToUtf8(name);
    }
    EXPECT_EQ(Get("outside.txt"), "keep");
    // Near misses that must pass: a device name counts only as a whole word with a single digit,
    // and dots matter only when they are the whole name.
    for (const WCHAR* name : {u"console", u"com10", u"a..b", u"...x", u"nul_", u"com"})
        EXPECT_TRUE(FileFolder::IsPlainName(name)) << platform::ToUtf8(name);
    // Paths below the folder are names too: the engine writes a tree by them.
    for (const WCHAR* name : {u"a\\b", u"Sub\\Deep\\file.txt"})
        EXPECT_TRUE(FileFolder::IsRelativeName(name)) << platform::ToUtf8(name);
    // Sub must exist before the second call makes Deep inside it by a relative path.
    EXPECT_EQ(m_folder->CreateSubfolder(n, u"Sub"), 0u);
    EXPECT_EQ(m_folder->CreateSubfolder(n, u"Sub\\Deep"), 0u);
    EXPECT_TRUE(Exists("N/Sub/Deep"));
}

// A path buffer of MAX_PATH holds 260 characters with the closing null, so 259 is the longest
// path. The folder takes 201 and the next backslash 1, which leaves 57 for a name.
TEST_F(Folder, PathsThatDoNotFitAnswer206) {
    const std::string deep(200, 'd');
    MakeFolder(deep);
    const std::u16string folderPath = u"\\" + platform::FromUtf8(deep);
    ShellItem* folder = At(folderPath.c_str());
    const std::u16string name(59, u'n');     // 1 + 200 + 1 + 59 = 261 characters
    const std::u16string fits(57, u'n');     // 259 characters
    ShellStream* stream = nullptr;
    WIN32_FIND_DATAW info{};
    // Kept as a DWORD so that the comparisons below are between equal types.
    const DWORD tooLong = ERROR_FILENAME_EXCED_RANGE;
    EXPECT_EQ(m_folder->CreateWrite(folder, name.c_str(), &info, &stream), tooLong);
    EXPECT_EQ(m_folder->CreateSubfolder(folder, name.c_str()), tooLong);
    EXPECT_EQ(m_folder->CreateSubfolder(folder, std::u16string(58, u'n').c_str()), tooLong);   // 260 with no room
    EXPECT_EQ(m_folder->DeleteItem(folder, name.c_str()), tooLong);
    // The longest path that fits must work, even though the data first goes into a temporary.
    EXPECT_EQ(m_folder->CreateWrite(folder, fits.c_str(), &info, &stream), 0u);
    m_folder->CommitWrite(&stream, &info);

    // A record whose joined path is longer than a path can be.
    WIN32_FIND_DATAW find{};
    // The joined path has 201 + 1 + 70 = 272 characters. The record itself is made without
    // complaint; it is the calls that use its path which must refuse.
    ShellItem* child = CreateShellItem(std::u16string(70, u'c').c_str(), &find, folder, FALSE, FALSE, m_list);
    EXPECT_EQ(m_folder->OpenRead(child, &info, &stream), tooLong);
    EXPECT_EQ(m_folder->DeleteItem(child, nullptr), tooLong);
    EXPECT_EQ(m_folder->CreateSubfolder(child, u"x"), tooLong);
}

}  // namespace
