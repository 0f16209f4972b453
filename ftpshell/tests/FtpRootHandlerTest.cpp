// The FTP module's items and their handler: paths, detail texts, ordering,
// capabilities, icons, path items and renames, and the column object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "ftpshell/FtpDriver.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpColumns.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpRootHandler.h"
#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/testing/RecordingHost.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/wstring.h"

namespace {

// time is a FILETIME value in units of 100 nanoseconds; left at 0 the entry counts as undated and
// its date texts are empty. The directory flag is added here, so callers pass only the other
// attributes.
FtpEntry Entry(bool folder, uint64_t size = 0, uint64_t time = 0, DWORD attributes = 0) {
    FtpEntry e{};
    e.mask = kFtpEntryFields;
    e.attributes = attributes | (folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    e.size = size;
    e.time = platform::MakeFileTime(time);
    return e;
}

// The module's texts, from the test program itself.
class ModuleTexts {
public:
    ModuleTexts() { LoadLanguageModule(GetModuleHandleW(nullptr), u"Explorer", LANGUAGE_MODULE_NONE); }
    ~ModuleTexts() { ResetLanguageForTests(); }
};

class FtpItemsTest : public ::testing::Test {
protected:
    // Bind comes before the first item, because items are allocated through the host. The session
    // item is linked to the root by hand, as the folder and path texts are built from the parents.
    void SetUp() override {
        ASSERT_TRUE(TheFileShellHost().Bind());
        m_root = CreateFtpItem(u"\\", nullptr, nullptr);
        m_sessionItem = CreateFtpItem(u"Site", &m_session, nullptr);
        m_sessionItem->parent = m_root;
        ASSERT_TRUE(m_root && m_sessionItem);
    }
    // Items are freed while the host is still bound, as their memory belongs to its allocator;
    // only after that can the live count show a leak. The session item and the root go last, so
    // they outlast the items below them.
    void TearDown() override {
        for (ShellItem* item : m_made) FreeFtpItem(item);
        FreeFtpItem(m_sessionItem);
        FreeFtpItem(m_root);
        TheFileShellHost().Unbind();
        EXPECT_EQ(m_host.allocator.live, 0);
    }
    // Records the item in m_made, which keeps it until TearDown. A test that lets the handler
    // replace the item must replace the pointer there too, as IconsRenamesAndObjects does.
    ShellItem* Child(ShellItem* parent, const WCHAR* name, bool folder, uint64_t size = 0, uint64_t time = 0,
                     DWORD attributes = 0) {
        const FtpEntry e = Entry(folder, size, time, attributes);
        ShellItem* item = CreateChildItem(&e, name, parent, nullptr);
        m_made.push_back(item);
        return item;
    }
    // The buffer starts uninitialised, so this relies on GetDetailText writing a terminator even
    // where there is no text to give.
    static std::u16string Detail(ShellItem* item, UINT code) {
        WCHAR text[300];
        FtpHandler()->GetDetailText(item, code, text, 300);
        return text;
    }

    ModuleTexts m_texts;
    ftptesting::RecordingHost m_host;
    FtpSession m_session{u"Site"};
    ShellItem* m_root = nullptr;
    ShellItem* m_sessionItem = nullptr;
    std::vector<ShellItem*> m_made;
};

TEST_F(FtpItemsTest, FullPathsJoinEveryLevelAndRestartWhenTheyDoNotFit) {
    WCHAR path[2048];
    EXPECT_EQ(BuildFullPath(m_root, path, 2048, false), 1);
    EXPECT_EQ(std::u16string(path), u"\\");
    BuildFullPath(m_sessionItem, path, 2048, false);
    EXPECT_EQ(std::u16string(path), u"\\Site");
    // The relative form starts below the session, so for the session itself it is empty and its
    // length 0.
    EXPECT_EQ(BuildFullPath(m_sessionItem, path, 2048, true), 0);
    EXPECT_EQ(std::u16string(path), u"");

    // 40 levels below the session.
    ShellItem* at = m_sessionItem;
    std::u16string absolute = u"\\Site", relative;
    // Names run from dB1 to dO0, three characters each. The absolute path is 5 + 40 * 4 = 165
    // characters long and the relative one 159, as it lacks \Site and the backslash after it. Only
    // the last level is a file.
    for (int i = 1; i <= 40; ++i) {
        const std::u16string name = u"d" + std::u16string(1, static_cast<WCHAR>(u'A' + (i % 26))) +
                                    std::u16string(1, static_cast<WCHAR>(u'0' + i % 10));
        at = Child(at, name.c_str(), i < 40);
        absolute += u"\\" + name;
        relative += (relative.empty() ? u"" : u"\\") + name;
    }
    EXPECT_EQ(BuildFullPath(at, path, 2048, false), static_cast<int>(absolute.size()));
    EXPECT_EQ(std::u16string(path), absolute);
    EXPECT_EQ(BuildFullPath(at, path, 2048, true), static_cast<int>(relative.size()));
    EXPECT_EQ(std::u16string(path), relative);
    EXPECT_EQ(Detail(at, SHELL_DETAIL_FULL_PATH), absolute);
    EXPECT_EQ(Detail(at, SHELL_DETAIL_FOLDER), absolute.substr(0, absolute.rfind(u'\\')));

    // Too long for the buffer: "..." before the component that did not fit.
    EXPECT_EQ(BuildFullPath(at, path, 40, false), 0);
    EXPECT_EQ(std::u16string(path).substr(0, 3), u"...");
    EXPECT_LT(wcslen(path), 40u);

    // An absolute item (full path from the session's name) drops the name in relative form.
    ShellItem* full = nullptr;
    ASSERT_EQ(FtpHandler()->MakePathItem(at, &full), 0);
    // A path item has no parent; it holds the whole path in its own path field and is flagged
    // absolute. Its name text is therefore the part after the last backslash.
    EXPECT_EQ(full->size, kFtpPathItemSize);
    EXPECT_EQ(full->parent, nullptr);
    EXPECT_TRUE(full->typeFlags & kFtpTypeAbsolute);
    EXPECT_EQ(std::u16string(full->path), absolute);
    EXPECT_EQ(Detail(full, SHELL_DETAIL_NAME), absolute.substr(absolute.rfind(u'\\') + 1));
    BuildFullPath(full, path, 2048, true);
    EXPECT_EQ(std::u16string(path), relative);
    ShellItem* below = Child(full, u"leaf.txt", false);
    BuildFullPath(below, path, 2048, true);
    EXPECT_EQ(std::u16string(path), relative + u"\\leaf.txt");
    BuildFullPath(below, path, 2048, false);
    EXPECT_EQ(std::u16string(path), absolute + u"\\leaf.txt");
    m_made.push_back(full);
}

TEST_F(FtpItemsTest, DetailTextsOfFilesFoldersAndTheRoot) {
    ShellItem* dir = Child(m_sessionItem, u"docs", true);
    // The two dots show that only the last part counts as the extension: the display name is a.b
    // and the extension c. The attribute letters come out in the order A, H, R.
    ShellItem* file = Child(dir, u"a.b.c", false, 1536, 0,
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    struct Case {
        ShellItem* item;
        UINT code;
        std::u16string text;
    };
    // The undated file has empty date texts, a folder has neither size nor extension, and code 12
    // gives an empty text. The root's name comes from the module's texts, since its path is a lone
    // backslash.
    const std::vector<Case> cases = {
        {file, SHELL_DETAIL_PATH, u"a.b.c"},          {file, SHELL_DETAIL_DISPLAY_NAME, u"a.b"},
        {file, SHELL_DETAIL_NAME, u"a.b.c"},          {file, SHELL_DETAIL_EXTENSION, u"c"},
        {file, SHELL_DETAIL_EXTENSION_2, u"c"},       {file, SHELL_DETAIL_SIZE, u"1K"},
        {file, SHELL_DETAIL_ATTRIBUTES, u"AHR"},      {file, SHELL_DETAIL_FOLDER, u"\\Site\\docs"},
        {file, SHELL_DETAIL_FULL_PATH, u"\\Site\\docs\\a.b.c"},
        {file, SHELL_DETAIL_DATE, u""},               {file, SHELL_DETAIL_DATE_TIME, u""},
        {file, 12, u""},                              {dir, SHELL_DETAIL_SIZE, u""},
        {dir, SHELL_DETAIL_DISPLAY_NAME, u"docs"},    {dir, SHELL_DETAIL_EXTENSION, u""},
        {m_sessionItem, SHELL_DETAIL_FOLDER, u"\\"},  {m_root, SHELL_DETAIL_NAME, u"My FTP Locations"},
        {m_root, SHELL_DETAIL_DISPLAY_NAME, u"My FTP Locations"},
    };
    for (const Case& c : cases) EXPECT_EQ(Detail(c.item, c.code), c.text) << "code " << c.code;

    // Sizes are divided by 1024 and rounded down, but not below 1K: 1536 gives 1K, and so does 0.
    // A size above 32 bits is held at 4294967295, so 5 * 2^32 shows as 4294967295 / 1024 =
    // 4194303K, where its low 32 bits alone, being zero, would give 1K.
    for (auto [size, text] : std::vector<std::pair<uint64_t, std::u16string>>{
             {0, u"1K"}, {100, u"1K"}, {1536, u"1K"}, {2048, u"2K"}, {5ull << 32, u"4194303K"}}) {
        EXPECT_EQ(Detail(Child(dir, u"f", false, size), SHELL_DETAIL_SIZE), text) << size;
    }

    // A dated file shows its date, and the date and time.
    ShellItem* dated = Child(dir, u"x.txt", false, 1, 133000000000000000ull);
    EXPECT_FALSE(Detail(dated, SHELL_DETAIL_DATE).empty());
    EXPECT_GT(Detail(dated, SHELL_DETAIL_DATE_TIME).size(), Detail(dated, SHELL_DETAIL_DATE).size());

    // Without a buffer: pointers into the record.
    FolderHandler* h = FtpHandler();
    EXPECT_EQ(h->GetDetailText(file, SHELL_DETAIL_PATH, nullptr, 0), file->path);
    EXPECT_EQ(std::u16string(h->GetDetailText(file, SHELL_DETAIL_EXTENSION, nullptr, 0)), u"c");
    EXPECT_EQ(h->GetDetailText(dir, SHELL_DETAIL_EXTENSION, nullptr, 0), nullptr);
    // The size field comes back as a pointer to the number itself, cast to the text type, and the
    // caller has to cast it back. The formatted size is not stored in the record, so without a
    // buffer it yields null.
    EXPECT_EQ(reinterpret_cast<const void*>(h->GetDetailText(file, SHELL_DETAIL_SIZE_FIELD, nullptr, 0)),
              reinterpret_cast<const void*>(&file->fileSize));
    EXPECT_EQ(std::u16string(h->GetDetailText(m_root, SHELL_DETAIL_NAME, nullptr, 0)), u"My FTP Locations");
    EXPECT_EQ(h->GetDetailText(file, SHELL_DETAIL_SIZE, nullptr, 0), nullptr);
}

TEST_F(FtpItemsTest, OrderingPutsTheUpItemAndFoldersAsTheSortBitSays) {
    ShellItem* up1 = CreateUpItem(&m_session, m_sessionItem, nullptr);
    ShellItem* up2 = CreateUpItem(&m_session, m_sessionItem, nullptr);
    m_made.push_back(up1);
    m_made.push_back(up2);
    ShellItem* dirB = Child(m_sessionItem, u"beta", true, 0, 500);
    ShellItem* dirA = Child(m_sessionItem, u"Alpha", true, 0, 900);
    ShellItem* big = Child(m_sessionItem, u"big.TXT", false, 9000, 100);
    ShellItem* small = Child(m_sessionItem, u"small.doc", false, 10, 200);
    // README and readme differ only in case and in the hidden flag, so a key that ignores both has
    // to answer 0 for them.
    ShellItem* bare = Child(m_sessionItem, u"README", false, 10, 100, FILE_ATTRIBUTE_HIDDEN);
    ShellItem* twin = Child(m_sessionItem, u"readme", false, 10, 100);
    constexpr DWORD up = SHELL_SORT_ASCENDING;
    struct Case {
        DWORD mode;
        const ShellItem* a;
        const ShellItem* b;
        int answer;
    };
    // The up item against others, and folders against files, change sign with the ascending bit:
    // they compare as -1 when it is set and 1 when it is not. A list that reverses the answers for
    // descending order thus keeps them on top both ways. In these rows key 3 orders by extension,
    // so doc precedes TXT and a name without one comes first; key 6 orders by size, 10 before
    // 9000; keys 0, 12 and 17 tell nothing apart.
    const std::vector<Case> cases = {
        {1, up1, up2, 0},        {1 | up, up1, up2, 0},    {1, up1, dirA, 1},      {1 | up, up1, dirA, -1},
        {1, big, up1, -1},       {1 | up, big, up1, 1},    {1, dirA, big, 1},      {1 | up, dirA, big, -1},
        {1, small, dirB, -1},    {1 | up, small, dirB, 1},
        {3, dirA, dirB, -1},     // two folders by name, whatever the key
        {4, dirA, dirB, 1},      // ... but by time for keys 4 and 8
        {8, dirB, dirA, -1},
        {1, big, small, -1},     {2, small, big, 1},       {7, bare, twin, 0},     {16, big, small, -1},
        {3, big, small, 1},      {3, bare, small, -1},     {3, bare, twin, 0},
        {4, big, small, -1},     {4, big, bare, -1},       // same time, then the name
        {5, bare, twin, 1},      {5, big, small, -1},
        {6, big, small, 1},      {6, bare, big, -1},       {6, big, bare, 1},      {6, bare, twin, 0},
        {0, big, small, 0},      {12, big, small, 0},      {17, big, small, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FtpHandler()->CompareItems(c.mode, c.a, c.b), c.answer)
            << "mode " << std::hex << c.mode << " " << std::string(c.a->path, c.a->path + 2) << " vs "
            << std::string(c.b->path, c.b->path + 2);
    }
}

// GetAttributesOf clears bits in the mask it is given. In a mixed selection one item is enough to
// clear a bit: dir with file loses SFGAO_FOLDER because of the file. It also loses
// SFGAO_CANRENAME, which either of them keeps alone. The locked file keeps SFGAO_READONLY and
// SFGAO_REMOVABLE, which the plain file loses, through its read-only and temporary attributes.
TEST_F(FtpItemsTest, CapabilitiesFollowTheKindsOfTheSelection) {
    ShellItem* dir = Child(m_sessionItem, u"dir", true);
    ShellItem* file = Child(dir, u"f.txt", false);
    ShellItem* locked = Child(dir, u"ro.txt", false, 0, 0, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY);
    ShellItem* up = CreateUpItem(&m_session, dir, nullptr);
    m_made.push_back(up);
    ShellItem* absoluteFile = nullptr;
    ASSERT_EQ(FtpHandler()->MakePathItem(file, &absoluteFile), 0);
    m_made.push_back(absoluteFile);
    const DWORD all = 0xFFFFFFFFu;
    struct Case {
        std::vector<ShellItem*> items;
        DWORD expected;
    };
    const std::vector<Case> cases = {
        {{dir}, all & ~(SFGAO_CANLINK | SFGAO_REMOVABLE | SFGAO_READONLY)},
        {{file}, all & ~(SFGAO_CANLINK | SFGAO_FOLDER | SFGAO_REMOVABLE | SFGAO_READONLY)},
        {{absoluteFile},
         all & ~(SFGAO_CANLINK | SFGAO_FOLDER | SFGAO_REMOVABLE | SFGAO_READONLY | SFGAO_HASSUBFOLDER)},
        {{locked}, all & ~(SFGAO_CANLINK | SFGAO_FOLDER)},
        {{dir, file}, all & ~(SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_FOLDER | SFGAO_REMOVABLE | SFGAO_READONLY)},
        {{up}, 0x7FFFFF8Cu & ~SFGAO_CANLINK},
        {{m_root}, all & ~(SFGAO_CANLINK | 0x177u | SFGAO_REMOVABLE | SFGAO_READONLY)},
        {{m_sessionItem}, all & ~(SFGAO_CANLINK | 0x3u | SFGAO_REMOVABLE | SFGAO_READONLY)},
        {{m_sessionItem, dir}, all & ~(SFGAO_CANLINK | SFGAO_CANRENAME | 0x147u | SFGAO_REMOVABLE | SFGAO_READONLY)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The mask is both input and output, so it has to start full again for each case.
        DWORD mask = all;
        std::vector<ShellItem*> items = cases[i].items;
        EXPECT_EQ(FtpHandler()->GetAttributesOf(static_cast<UINT>(items.size()), items.data(), &mask), 0);
        EXPECT_EQ(mask, cases[i].expected) << "case " << i << std::hex << " got " << mask;
    }
}

TEST_F(FtpItemsTest, IconsRenamesAndObjects) {
    ShellItem* dir = Child(m_sessionItem, u"dir", true);
    int icon = 0;
    FolderHandler* h = FtpHandler();
    h->GetIconIndex(m_root, 0, &icon);
    EXPECT_EQ(icon, kFtpIconRoot);
    h->GetIconIndex(m_sessionItem, 0, &icon);
    EXPECT_EQ(icon, 0x1000 + 23);
    h->GetIconIndex(dir, 0, &icon);
    EXPECT_EQ(icon, kFtpIconFolder);
    h->GetIconIndex(dir, SHELL_ICON_OPEN, &icon);
    EXPECT_EQ(icon, kFtpIconOpenFolder);
    EXPECT_EQ(m_sessionItem->iconIndex, kFtpIconSessionIdle);

    // A longer name moves the record to a larger block.
    ShellItem* renamed = nullptr;
    const std::u16string longName(200, u'r');
    ASSERT_EQ(h->RenameItem(dir, (longName + u".x").c_str(), 0, &renamed), 0);
    ASSERT_TRUE(renamed);
    // dir was the first item made, so slot 0 held it. Without this line TearDown would free the
    // old pointer, whose block the rename has replaced, and miss the new one.
    m_made[0] = renamed;
    EXPECT_GE(renamed->size, ShellItemSizeFor(longName.size() + 2));
    EXPECT_EQ(Detail(renamed, SHELL_DETAIL_NAME), longName + u".x");
    EXPECT_EQ(Detail(renamed, SHELL_DETAIL_EXTENSION), u"");    // a folder has no extension

    ShellItem* none = nullptr;
    ShellItem foreign{};
    EXPECT_EQ(h->MakePathItem(&foreign, &none), -1);
    // At 0 the next allocation fails, and -1 lifts the limit again. The handler reports the
    // failure as -1, CreateFtpItem as null.
    m_host.allocator.failAfter = 0;
    EXPECT_EQ(h->MakePathItem(renamed, &none), -1);
    EXPECT_EQ(CreateFtpItem(u"x", nullptr, nullptr), nullptr);
    m_host.allocator.failAfter = -1;

    void* object = nullptr;
    EXPECT_EQ(h->GetUIObjectOf(nullptr, 1, &renamed, &SHELL_IID_COLUMNS, nullptr, &object), 0);
    // The result passes through void*, so it is compared as a ShellColumns pointer: the address of
    // a derived object need not equal that of its base part.
    EXPECT_EQ(object, static_cast<ShellColumns*>(TheFtpColumns()));
    const GUID other = ShellInterfaceId(9);
    EXPECT_EQ(h->GetUIObjectOf(nullptr, 1, &renamed, &other, nullptr, &object), -1);
    // A failed request clears the output, so the pointer from the call before can't be taken for
    // an answer.
    EXPECT_EQ(object, nullptr);
}

TEST(FtpColumnsTest, ColumnsAndSortLabels) {
    ModuleTexts texts;
    FtpColumns* columns = TheFtpColumns();
    const int border = GetSystemMetrics(SM_CXBORDER);
    struct Case {
        int alignment, width;
        UINT detail;
        std::u16string title, sortLabel, shortLabel;
    };
    // The widths of Size and Date are multiples of the border metric, while Name has the fixed
    // value -1. The fourth column has width 0 and no title, yet still offers sort labels by type.
    const Case cases[] = {{0, -1, 2, u"Name", u"Sort by Name", u"by Name"},
                          {1, 51 * border, 3, u"Size", u"Sort by Size", u"by Size"},
                          {1, 56 * border, 8, u"Date", u"Sort by Date", u"by Date"},
                          {0, 0, 6, u"", u"Sort by Type", u"by Type"}};
    for (int i = 0; i < 4; ++i) {
        // This text and the -5 values are markers that a skipped field would keep. In a buffer
        // that began empty, the fourth column's empty title would prove nothing.
        WCHAR title[32] = u"unchanged";
        ShellColumnInfo info{SHELL_COLUMN_ALIGNMENT | SHELL_COLUMN_WIDTH | SHELL_COLUMN_TITLE | SHELL_COLUMN_DETAIL,
                             -5, -5, title, 32, {}, 0};
        ASSERT_EQ(columns->GetColumnInfo(i, &info), 0);
        EXPECT_EQ(info.alignment, cases[i].alignment) << i;
        EXPECT_EQ(info.width, cases[i].width) << i;
        EXPECT_EQ(info.detail, cases[i].detail) << i;
        EXPECT_EQ(std::u16string(title), cases[i].title) << i;
        WCHAR label[32];
        ASSERT_EQ(columns->GetSortLabel(i, label, 32, FALSE), 0);
        EXPECT_EQ(std::u16string(label), cases[i].sortLabel);
        ASSERT_EQ(columns->GetSortLabel(i, label, 32, TRUE), 0);
        EXPECT_EQ(std::u16string(label), cases[i].shortLabel);
    }
    // Only what is asked for is filled.
    ShellColumnInfo width{SHELL_COLUMN_WIDTH, -5, -5, nullptr, 0, {}, 77};
    ASSERT_EQ(columns->GetColumnInfo(1, &width), 0);
    EXPECT_EQ(width.alignment, -5);
    EXPECT_EQ(width.detail, 77u);
    ShellColumnInfo info{};
    // Columns are numbered 0 to 3, so index 4 is the first one past the end and must fail.
    EXPECT_EQ(columns->GetColumnInfo(4, &info), E_FAIL);
}

}  // namespace
