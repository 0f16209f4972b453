/*
 * Tests the helpers that smooth over differences between devices: storage cards, system version,
 * network and special folders, file listing, tree deletion, whole-file reading and trace output. A
 * test first shapes the simulated device, by setting its version, locale, cards, folders or file
 * faults, and then calls the helper. Several helpers remember their first answer, so a changed
 * setting shows only after ResetSystemInfoCaches. Those settings reach beyond a single test, which
 * is why the fixture puts them back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/DeviceFixture.h"
#include "base/FileFinder.h"
#include "base/FindDataArray.h"
#include "base/PrivateHeap.h"
#include "base/StorageCards.h"
#include "base/SystemInfo.h"
#include "platform/locale.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

class PlatformHelpers : public ManualClockDeviceTest {
protected:
    void SetUp() override {
        ManualClockDeviceTest::SetUp();
        platform::ReloadRegistry();
        ResetSystemInfoCaches();
    }
    // The caches are cleared after the version and locale are restored, so that no answer based on
    // this test's settings is left. The registry is reloaded last, once the base fixture has taken
    // its device down.
    void TearDown() override {
        platform::SetStorageCards({});
        platform::ResetSpecialFolders();
        platform::ResetOsVersion();
        platform::FailVersionQuery(false);
        platform::SetSystemLocale(0x0409);
        ResetSystemInfoCaches();
        ManualClockDeviceTest::TearDown();
        platform::ReloadRegistry();
    }
    // Fails if the folder exists or its parent does not, so parents must be made first.
    void MakeFolder(const WCHAR* path) { ASSERT_TRUE(CreateDirectoryW(path, nullptr)) << platform::ToUtf8(path); }
};

std::vector<std::u16string> Names(const FindDataArray& array) {
    std::vector<std::u16string> names;
    for (int i = 0; i < array.GetCount(); ++i) names.emplace_back(array.GetAt(i)->cFileName);
    // Sorted so that the tests do not depend on the order in which a search returns the files.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::u16string> g_traced;
// The trace handler is a plain function, so it has to collect into a global.
void CollectTrace(const WCHAR* text) { g_traced.emplace_back(text); }

}  // namespace

TEST_F(PlatformHelpers, StorageCardsSkipTheNetworkFolderEntry) {
    // The network folder is put first, so the very first call already has to pass over it.
    platform::SetStorageCards({u"Network", u"SD Card", u"Storage Card"});
    WIN32_FIND_DATAW fd;
    HANDLE search = FindFirstStorageCard(&fd);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> cards{fd.cFileName};
    while (FindNextStorageCard(search, &fd)) cards.emplace_back(fd.cFileName);
    FindClose(search);
    std::sort(cards.begin(), cards.end());
    EXPECT_EQ(cards, (std::vector<std::u16string>{u"SD Card", u"Storage Card"}));

    // Only the network folder: nothing is listed.
    platform::SetStorageCards({u"network"});
    // The lower-case spelling is skipped too. With no other entry left, the search gives the same
    // invalid handle as a device without cards.
    EXPECT_EQ(FindFirstStorageCard(&fd), INVALID_HANDLE_VALUE);
    platform::SetStorageCards({});
    EXPECT_EQ(FindFirstStorageCard(&fd), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(LoadFlashCardApi());
}

TEST_F(PlatformHelpers, VersionTestsFollowTheReportedVersion) {
    // The rows sit on both sides of each limit: build 21000 of 5.2 is not yet 6.5, build 21001 is.
    // 5.3 with build 100 shows that the build counts only when major and minor are equal.
    struct Case {
        DWORD major, minor, build;
        BOOL ppc2002, wm5, wm65;
    } cases[] = {
        {3, 0, 9348, 0, 0, 0},  {3, 0, 11171, 1, 0, 0}, {4, 20, 1081, 1, 0, 0}, {5, 1, 1700, 1, 1, 0},
        {5, 2, 21000, 1, 1, 0}, {5, 2, 21001, 1, 1, 1}, {5, 3, 100, 1, 1, 1},   {6, 0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        platform::SetOsVersion(c.major, c.minor, c.build);
        // Without this, the answers for the first row would be given for all the others.
        ResetSystemInfoCaches();
        EXPECT_EQ(IsPocketPC2002OrLater(), c.ppc2002) << c.major << "." << c.minor << "." << c.build;
        EXPECT_EQ(IsPocketPC2002OrLaterCached(), c.ppc2002);
        EXPECT_EQ(IsWindowsMobile5OrLater(), c.wm5) << c.major << "." << c.minor << "." << c.build;
        EXPECT_EQ(IsWindowsMobile65OrLater(), c.wm65) << c.major << "." << c.minor << "." << c.build;
        DWORD major = 0, minor = 0, build = 0;
        EXPECT_TRUE(GetOsVersion(&major, &minor, &build));
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(build, c.build);
    }
    // The answers are kept once asked.
    platform::SetOsVersion(4, 0, 100);
    // The system now reports 4.0, but the answer found for 6.0, the last row, still stands.
    EXPECT_TRUE(IsWindowsMobile5OrLater());

    // A failing query counts as an older system.
    platform::FailVersionQuery(true);
    ResetSystemInfoCaches();
    EXPECT_FALSE(IsWindowsMobile5OrLater());
    EXPECT_FALSE(IsWindowsMobile65OrLater());
    // The caller may pass null for the numbers it does not want; here the FALSE comes from the
    // failing query.
    EXPECT_FALSE(GetOsVersion(nullptr, nullptr, nullptr));
}

TEST_F(PlatformHelpers, NetworkFsRootIsReadFromTheRedirectorKey) {
    // A missing value and a value of 0 both mean no; only the 1 written below means yes.
    EXPECT_FALSE(IsNetworkFsRootRegistered());
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Redir", 0, nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    DWORD value = 0;
    RegSetValueExW(key, u"RegisterFSRoot", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof(value));
    EXPECT_FALSE(IsNetworkFsRootRegistered());
    value = 1;
    RegSetValueExW(key, u"RegisterFSRoot", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof(value));
    EXPECT_TRUE(IsNetworkFsRootRegistered());
    RegDeleteValueW(key, u"RegisterFSRoot");
    RegCloseKey(key);
}

TEST_F(PlatformHelpers, NetworkFolderNameIsLocalisedOnlyWhenThatFolderExists) {
    EXPECT_EQ(std::u16string(GetNetworkFolderName()), u"\\Network");

    ASSERT_TRUE(platform::SetSystemLocale(0x0407));   // German
    ResetSystemInfoCaches();
    // The locale alone does not decide: without a \Netzwerk folder the English name stays.
    EXPECT_EQ(std::u16string(GetNetworkFolderName()), u"\\Network");

    MakeFolder(u"\\Netzwerk");
    EXPECT_EQ(std::u16string(GetNetworkFolderName()), u"\\Network");   // cached
    // The English answer is remembered even after the folder appears, until the caches are
    // cleared.
    ResetSystemInfoCaches();
    EXPECT_EQ(std::u16string(GetNetworkFolderName()), u"\\Netzwerk");
}

TEST_F(PlatformHelpers, SpecialFoldersFallBackToFixedPaths) {
    WCHAR path[MAX_PATH];
    MakeFolder(u"\\Somewhere");
    MakeFolder(u"\\Somewhere\\Programs");
    // A path known to the platform wins over the fixed one.
    platform::SetSpecialFolderPath(CSIDL_PROGRAMS, u"\\Somewhere\\Programs");
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_PROGRAMS, path));
    EXPECT_EQ(std::u16string(path), u"\\Somewhere\\Programs");

    struct Case {
        int id;
        const char16_t* expected;
    } cases[] = {
        {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"}, {CSIDL_PERSONAL, u"\\My Documents"},
        {CSIDL_FAVORITES, u"\\Windows\\Start Menu"},          {CSIDL_STARTUP, u"\\Windows\\StartUp"},
        {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},          {CSIDL_NETWORK, u"\\Network"},
        {CSIDL_MYPICTURES, u"\\My Documents"},
    };
    for (const Case& c : cases) {
        platform::SetSpecialFolderPath(c.id, nullptr);
        // The documents folder is cleared on each turn as well, because the answer for pictures
        // depends on it.
        platform::SetSpecialFolderPath(CSIDL_PERSONAL, nullptr);
        // Filling the buffer makes a path that was not written, or not terminated, show up in the
        // comparison.
        std::fill(std::begin(path), std::end(path), u'x');
        EXPECT_TRUE(GetSpecialFolderPath(c.id, path)) << c.id;
        EXPECT_EQ(std::u16string(path), c.expected) << c.id;
    }
    // Pictures: the fixed folder once it exists; or the platform's documents.
    MakeFolder(u"\\Docs");
    // The fixed pictures folder does not exist yet, so the documents path, \Docs, is the answer.
    // As soon as \My Documents\My Pictures exists, it goes before \Docs.
    platform::SetSpecialFolderPath(CSIDL_PERSONAL, u"\\Docs");
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_MYPICTURES, path));
    EXPECT_EQ(std::u16string(path), u"\\Docs");
    // Not asserted, unlike MakeFolder; the next line fails if the parent is missing.
    CreateDirectoryW(u"\\My Documents", nullptr);
    MakeFolder(u"\\My Documents\\My Pictures");
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_MYPICTURES, path));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\My Pictures");

    platform::SetSpecialFolderPath(0x7F, nullptr);
    path[0] = u'x';
    // An id with neither a platform path nor a fixed one fails, and the path is emptied so that no
    // old text remains in it.
    EXPECT_FALSE(GetSpecialFolderPath(0x7F, path));
    EXPECT_EQ(path[0], 0);
}

TEST_F(PlatformHelpers, FinderAndArrayListAFolder) {
    MakeFolder(u"\\Data");
    MakeFolder(u"\\Data\\Sub");
    WriteHostFile(u"\\Data\\a.txt", "a");
    WriteHostFile(u"\\Data\\b.jpg", "bb");

    FileFinder finder;
    // Next without a search in progress is allowed and finds nothing.
    EXPECT_FALSE(finder.Next());
    ASSERT_TRUE(finder.First(u"\\Data\\*.jpg"));
    EXPECT_EQ(std::u16string(finder.Data().cFileName), u"b.jpg");
    EXPECT_FALSE(finder.Next());
    EXPECT_FALSE(finder.First(u"\\Data\\*.none"));
    // A search without a hit leaves the finder closed, so there is no handle to end.
    EXPECT_FALSE(finder.IsOpen());

    FindDataArray all;
    // A mask of -1 has all attribute bits set and takes files and folders alike, while the
    // directory bit below takes only Sub. The folder may be given with or without its final
    // backslash.
    ASSERT_TRUE(FindFilesIntoArray(&all, u"\\Data", u"*", static_cast<DWORD>(-1)));
    EXPECT_EQ(Names(all), (std::vector<std::u16string>{u"Sub", u"a.txt", u"b.jpg"}));
    FindDataArray folders;
    ASSERT_TRUE(FindFilesIntoArray(&folders, u"\\Data\\", u"*", FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(Names(folders), (std::vector<std::u16string>{u"Sub"}));
    // Three entries have the indexes 0 to 2, so 3 is just past the end. Indexes outside the range
    // give null.
    EXPECT_EQ(all.GetAt(3), nullptr);
    EXPECT_EQ(all.GetAt(-1), nullptr);

    EXPECT_FALSE(IsFolderEmpty(u"\\Data"));
    EXPECT_TRUE(IsFolderEmpty(u"\\Data\\Sub"));
    // A folder that does not exist counts as empty, so the result does not prove that it is there.
    EXPECT_TRUE(IsFolderEmpty(u"\\Missing"));
}

TEST_F(PlatformHelpers, FindDataArrayGrowsZeroedAndCallsBackOnRemoval) {
    PrivateHeap heap;
    FindDataArray array(&heap);
    for (int i = 0; i < 45; ++i) {
        WIN32_FIND_DATAW* record = array.Append(1);
        ASSERT_NE(record, nullptr);
        // Checked on each new record before it is written to, which covers those added after the
        // array has grown.
        EXPECT_EQ(record->cFileName[0], 0);
        EXPECT_EQ(record->nFileSizeLow, 0u);
        // The number marks the record's place; the checks below use it to show that growing kept
        // contents and order.
        record->nFileSizeLow = static_cast<DWORD>(i);
    }
    EXPECT_EQ(array.GetCount(), 45);
    EXPECT_EQ(array.capacity, 60);
    EXPECT_EQ(array.GetAt(44)->nFileSizeLow, 44u);
    // Asking for no records gives null, which here does not mean a lack of memory.
    EXPECT_EQ(array.Append(0), nullptr);
    // Static because the callback is passed without a capture, and set apart from its declaration
    // because a static is initialised only once.
    static int seen;
    seen = 0;
    array.RemoveAll([](WIN32_FIND_DATAW* r, int i) {
        if (r->nFileSizeLow == static_cast<DWORD>(i)) ++seen;
    });
    EXPECT_EQ(seen, 45);
    EXPECT_EQ(array.GetCount(), 0);
    // RemoveAll gives back the storage too, not just the records.
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
}

TEST_F(PlatformHelpers, DeleteDirectoryTreeRemovesEverythingIncludingReadOnlyFiles) {
    MakeFolder(u"\\Tree");
    MakeFolder(u"\\Tree\\A");
    MakeFolder(u"\\Tree\\A\\B");
    MakeFolder(u"\\Tree\\Empty");
    WriteHostFile(u"\\Tree\\top.txt", "x");
    WriteHostFile(u"\\Tree\\A\\B\\deep.txt", "y");
    WriteHostFile(u"\\Tree\\A\\locked.txt", "z");
    // Windows refuses to delete a read-only file, so the attribute has to be cleared on the way.
    ASSERT_TRUE(SetFileAttributesW(u"\\Tree\\A\\locked.txt", FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(DeleteDirectoryTree(u"\\Tree"));
    EXPECT_FALSE(Exists(u"\\Tree"));
    // The tree is gone by now, and a missing path is reported as a failure.
    EXPECT_FALSE(DeleteDirectoryTree(u"\\Tree"));

    WriteHostFile(u"\\single.txt", "s");
    // A path that names a file instead of a folder is deleted as well.
    EXPECT_TRUE(DeleteDirectoryTree(u"\\single.txt"));
    EXPECT_FALSE(Exists(u"\\single.txt"));
}

TEST_F(PlatformHelpers, DeleteDirectoryTreeKeepsWhatCouldNotGoAndNeverFollowsLinks) {
    MakeFolder(u"\\Keep");
    MakeFolder(u"\\Keep\\Inner");
    WriteHostFile(u"\\Keep\\Inner\\stays.txt", "s");
    WriteHostFile(u"\\Keep\\goes.txt", "g");
    // One file deep in the tree refuses to go. The deletion carries on with the rest, so goes.txt
    // disappears, but the result is FALSE, and Inner stays because it still holds the file.
    platform::InjectFileFault(platform::kFileDelete, u"\\Keep\\Inner\\stays.txt", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteDirectoryTree(u"\\Keep"));
    EXPECT_TRUE(Exists(u"\\Keep\\Inner\\stays.txt"));
    EXPECT_FALSE(Exists(u"\\Keep\\goes.txt"));
    platform::ClearFileFaults();

    // A link to a folder outside the tree: the outside folder is untouched.
    MakeFolder(u"\\Outside");
    WriteHostFile(u"\\Outside\\precious.txt", "p");
    MakeFolder(u"\\Linked");
    std::filesystem::create_directory_symlink(Host(u"\\Outside"), std::filesystem::path(Host(u"\\Linked")) / "link");
    // The result is left open; what counts is that the link is not entered, which would delete
    // precious.txt.
    DeleteDirectoryTree(u"\\Linked");
    EXPECT_EQ(ReadHostFile(u"\\Outside\\precious.txt"), "p");
}

TEST_F(PlatformHelpers, ReadWholeFileTerminatesTheDataTwice) {
    WriteHostFile(u"\\empty.bin", "");
    // A start value other than 0 shows that the size is really written for an empty file.
    DWORD size = 99;
    BYTE* buffer = ReadWholeFile(u"\\empty.bin", &size, nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    // Two zero bytes make one UTF-16 terminator, so the data can be read as text of either width.
    // They are not part of the size.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);
    // Without a heap the buffer comes from the C library and the caller frees it there; with a
    // heap, it goes back to that heap.
    std::free(buffer);

    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The four bytes are "hi" in little-endian UTF-16.
    WriteHostFile(u"\\text.txt", std::string("h\0i\0", 4));
    PrivateHeap heap;
    buffer = ReadWholeFile(u"\\text.txt", &size, &heap);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(buffer)), u"hi");
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[5], 0);
    heap.Free(buffer);

    size = 7;
    EXPECT_EQ(ReadWholeFile(u"\\missing.txt", &size, nullptr), nullptr);
    // On failure the size is set to 0 instead of keeping the old 7.
    EXPECT_EQ(size, 0u);
    // The file exists this time, but reading it fails, which must give null and not a partly
    // filled buffer.
    platform::InjectFileFault(platform::kFileRead, u"\\text.txt", ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadWholeFile(u"\\text.txt", &size, nullptr), nullptr);
}

TEST_F(PlatformHelpers, DebugTraceFormatsIntoABoundedBuffer) {
    g_traced.clear();
    platform::SetDebugOutputHandler(&CollectTrace);
    DebugTrace(u"%s=%d", u"count", 42);
    std::u16string longText(3000, u'a');
    // Of 3000 characters 1023 arrive, as many as 1024 places hold beside the terminator. The rest
    // is cut off.
    DebugTrace(u"%s", longText.c_str());
    // Removed before the checks, since a failed ASSERT leaves the test and would keep the handler
    // in place.
    platform::SetDebugOutputHandler(nullptr);
    ASSERT_EQ(g_traced.size(), 2u);
    EXPECT_EQ(g_traced[0], u"count=42");
    EXPECT_EQ(g_traced[1].size(), 1023u);
}
