// The FTP folder object against vsftpd on loopback: the saved sessions below
// the root, folder listings with "..", absolute items and filters, totals,
// reading and writing files, folders made and deleted, and a failed connect
// that offers the error log.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpFolder.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpRootHandler.h"
#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "ftpshell/testing/BoxAnswerer.h"
#include "ftpshell/testing/FtpTestServer.h"
#include "ftpshell/testing/RecordingHost.h"
#include "ftpshell/testing/TestDevice.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/FileSystemHandler.h"
#include "shell/ShellStartup.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/ShellStream.h"

using ftptesting::FtpTestServer;

namespace {

namespace fs = std::filesystem;

// Makes repeatable content. Since i * 13 alone repeats every 256 bytes, i / 97 is added to shift
// it: byte 0 is 0, byte 256 is 2 and byte 16384 is 168. A lost or swapped transfer block therefore
// changes the result.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + i / 97) & 0xFF);
    return s;
}

// Folders made here are open to the server's anonymous user, as its root is.
void MakeFolders(const fs::path& folder) {
    fs::create_directories(folder);
    // Only the last folder of the path gets the open rights. Parents created along the way keep
    // the default ones until they have a call of their own.
    fs::permissions(folder, fs::perms::all);
}

// Opens up the parent folder even when it already exists, then writes the bytes unchanged. The
// temporary stream closes at the end of the statement, so the file is complete when the function
// returns.
void WriteText(const std::string& path, const std::string& content) {
    const fs::path parent = fs::path(path).parent_path();
    MakeFolders(parent);
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, so a comparison with non-empty content also proves that
// the file exists.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecordingLauncher : public platform::ProcessLauncher {
public:
    // Notes the request and starts nothing. It reports success with a null process handle and an
    // id of 0, so the caller goes on as if the program had been launched.
    bool Launch(const platform::ProcessLaunch& launch, HANDLE* process, DWORD* id) override {
        launches.push_back(launch);
        *process = nullptr;
        *id = 0;
        return true;
    }
    std::vector<platform::ProcessLaunch> launches;
};

class FtpFolderTest : public ::testing::Test {
protected:
    // The files are laid out before any listing, and the session is saved after the server has
    // started because its port is needed. After a skip the test body is left out, but TearDown
    // still runs.
    void SetUp() override {
        if (!FtpTestServer::Available(FtpTestServer::Kind::Vsftpd)) GTEST_SKIP() << "vsftpd not installed";
        LoadLanguageModule(GetModuleHandleW(nullptr), u"Explorer", LANGUAGE_MODULE_NONE);
        ASSERT_TRUE(TheFileShellHost().Bind());
        m_server = std::make_unique<FtpTestServer>(FtpTestServer::Options{});
        ASSERT_TRUE(m_server->Started()) << m_server->Error();
        const std::string files = m_server->Files();
        // The sizes of these files are part of the expectations: 3, 12, 1000 and 4000 bytes make
        // up the totals checked further down. A change here has to be carried over there.
        WriteText(files + "/top.txt", "top");
        WriteText(files + "/docs/a.txt", "hello, world");
        WriteText(files + "/docs/sub/b.bin", Pattern(1000));
        WriteText(files + "/docs/sub/deeper/c.bin", Pattern(4000));
        // A folder without entries serves as a second parent that adds nothing to a listing, and
        // later as the destination of an upload.
        MakeFolders(files + "/empty");
        for (const char* folder : {"/docs", "/docs/sub", "/docs/sub/deeper"}) fs::permissions(files + folder, fs::perms::all);
        SaveSession(u"Local", m_server->Port());
        m_pool = CreateShellItemList(16384, nullptr);
        m_root = CreateFtpItem(u"\\", nullptr, nullptr);
        ASSERT_TRUE(m_pool && m_root);
    }
    void TearDown() override {
        if (m_pool) m_pool->Release();
        FreeFtpItem(m_root);
        FreeAllSessions();
        TheFileShellHost().Unbind();
        ResetLanguageForTests();
        // Checked last, since the pool, the root item and the sessions have to be released before
        // the live count can be zero.
        EXPECT_EQ(m_host.allocator.live, 0);
    }

    // Sessions may be saved with a port nobody answers on, because storing one makes no
    // connection.
    static void SaveSession(const WCHAR* name, uint16_t port, DWORD security = kSessionSecurityNone) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        FtpSession session(name);
        wcscpy(session.host, u"127.0.0.1");
        wcscpy(session.remoteFolder, u"/pub");
        session.port = port;
        session.security = security;
        ASSERT_EQ(session.Store(key, 1, nullptr), 1);
        RegCloseKey(key);
    }

    // Every item of an enumeration, and how it ended.
    struct Listing {
        std::vector<ShellItem*> items;
        // The first non-zero answer of EnumNext. E_FAIL is the ordinary end of a listing, so tests
        // look for other codes to tell an aborted one.
        HRESULT end = 0;
        // Keys the items by the last part of their path. An absolute \Local\docs\a.txt and a
        // relative a.txt are both found as "a.txt". If two parents hold the same name, the later
        // item replaces the earlier one.
        std::map<std::u16string, ShellItem*> byName() const {
            std::map<std::u16string, ShellItem*> m;
            for (ShellItem* i : items) m[i->path + i->nameOffset] = i;
            return m;
        }
    };
    // Runs a whole enumeration over one or more parents. It uses EXPECT and an early return
    // because fatal assertions need a void function. The items remain usable after the folder is
    // released, and the tests pass them on as parents of further listings.
    Listing List(std::vector<ShellItem*> parents, DWORD flags, ShellEnumFilter filter = nullptr,
                 void* context = nullptr) {
        Listing out;
        ShellFolder* folder = nullptr;
        EXPECT_EQ(FtpHandler()->BindToFolder(nullptr, &folder), 0);
        if (!folder) return out;
        // The interface takes the filter as an untyped pointer, so the function pointer is cast
        // here. The typed parameter of List still lets the compiler check each filter's signature.
        EXPECT_EQ(folder->EnumBegin(flags, static_cast<UINT>(parents.size()), parents.data(), m_pool,
                                    reinterpret_cast<void*>(filter), context),
                  0);
        ShellItem* item = nullptr;
        HRESULT hr;
        while ((hr = folder->EnumNext(&item)) == 0) out.items.push_back(item);
        out.end = hr;
        folder->EnumEnd();
        folder->Release();
        return out;
    }
    // Lists the root afresh on each call. When "Local" is not there it records a failure and
    // returns null, so callers assert on the result before using it.
    ShellItem* SessionItem() {
        Listing sessions = List({m_root}, kFtpEnumFiles);
        for (ShellItem* item : sessions.items)
            if (std::u16string(item->path) == u"Local") return item;
        ADD_FAILURE() << "no session item";
        return nullptr;
    }

    ftptesting::TestDevice m_device;
    ftptesting::RecordingHost m_host;
    std::unique_ptr<FtpTestServer> m_server;
    ShellItemList* m_pool = nullptr;
    ShellItem* m_root = nullptr;
};

TEST_F(FtpFolderTest, RootListsTheSavedSessionsAndPassesOverOnesThatCannotLoad) {
    // Nothing answers on this port, and nothing has to: listing the root reads the saved settings,
    // and the idle icon checked below shows that no connection was made.
    SaveSession(u"Other", 1);
    // A key no session name can carry: passed over, and the listing goes on.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              (std::u16string(kFtpLocationsKey) + u"\\" + std::u16string(40, u'L')).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const Listing listing = List({m_root}, kFtpEnumFiles | kFtpEnumFirstCall);
    // The key that was passed over shows in the final code, which is not the usual E_FAIL,
    // although both good sessions are still delivered.
    EXPECT_EQ(listing.end, E_OUTOFMEMORY);
    std::vector<std::u16string> names;
    ASSERT_FALSE(listing.items.empty());
    EXPECT_TRUE(IsUpItem(listing.items[0]));
    for (ShellItem* item : listing.items) {
        names.push_back(item->path);
        // The ".." item is not a session, so the type, parent and icon checks below do not apply
        // to it.
        if (IsUpItem(item)) continue;
        EXPECT_EQ(FtpType(item), kFtpTypeSession);
        EXPECT_EQ(item->parent, m_root);
        EXPECT_EQ(item->iconIndex, kFtpIconSessionIdle);
        EXPECT_TRUE(ItemSession(item));
    }
    // Sorting makes the check independent of the order in which the registry gives the keys. The
    // dots sort before the letters, so ".." comes first.
    std::sort(names.begin(), names.end());
    // The first item of a files listing is ".." (below the root too).
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], u"..");
    EXPECT_EQ(names[1], u"Local");
    EXPECT_EQ(names[2], u"Other");
    // This is the unsorted list, so item 1 may be either session. Both were saved with the same
    // host.
    EXPECT_EQ(std::u16string(ItemSession(listing.items[1])->host), u"127.0.0.1");
    // Only the root alone lists sessions.
    EXPECT_EQ(List({m_root, m_root}, 0).end, E_FAIL);
}

TEST_F(FtpFolderTest, SessionListingConnectsAndGivesTheUpItemFoldersAndFiles) {
    ShellItem* session = SessionItem();
    ASSERT_TRUE(session);
    const Listing all = List({session}, kFtpEnumFiles | kFtpEnumFirstCall);
    // E_FAIL is how a complete listing ends, not a sign of a problem.
    EXPECT_EQ(all.end, E_FAIL);
    ASSERT_FALSE(all.items.empty());
    EXPECT_TRUE(IsUpItem(all.items[0]));
    EXPECT_EQ(all.items[0]->parent, session);
    auto items = all.byName();
    // The four are "..", docs, empty and top.txt.
    ASSERT_EQ(items.size(), 4u);
    // Checked before the lookups, because [] on a missing name would put a null item into the map.
    ASSERT_TRUE(items.count(u"docs") && items.count(u"empty") && items.count(u"top.txt"));
    EXPECT_EQ(FtpType(items[u"docs"]), kFtpTypeFolder);
    EXPECT_EQ(FtpType(items[u"top.txt"]), kFtpTypeFile);
    EXPECT_EQ(items[u"top.txt"]->fileSize, 3u);
    EXPECT_NE(items[u"top.txt"]->fileTime.dwHighDateTime, 0u);
    EXPECT_EQ(items[u"top.txt"]->parent, session);
    // Items below a session share its session object and get none of their own.
    EXPECT_EQ(ItemSession(items[u"top.txt"]), ItemSession(session));
    EXPECT_TRUE(ItemSession(session)->IsConnected());

    // Folders only, no "..", and each folder with the folder icon.
    const Listing folders = List({session}, kFtpEnumFirstCall);
    auto names = folders.byName();
    // The first-call flag alone gives no ".."; it takes the files flag as well, as in the listing
    // above. What is left is docs and empty.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.count(u"docs") && names.count(u"empty"));
    EXPECT_EQ(names[u"docs"]->iconIndex, kFtpIconFolder);

    // Two parents are listed one after the other; absolute items carry full paths.
    ShellItem* docs = items[u"docs"];
    const Listing absolute = List({docs, items[u"empty"]}, kFtpEnumFiles | kFtpEnumAbsolute);
    auto full = absolute.byName();
    // Both items come from docs, a.txt and sub. The empty folder adds nothing, and without the
    // first-call flag there is no "..".
    ASSERT_EQ(full.size(), 2u);
    ASSERT_TRUE(full.count(u"a.txt"));
    EXPECT_EQ(std::u16string(full[u"a.txt"]->path), u"\\Local\\docs\\a.txt");
    // An absolute item has no parent to lead to it, so its own path has to name the session and
    // every folder on the way.
    EXPECT_EQ(full[u"a.txt"]->parent, nullptr);
    EXPECT_TRUE(full[u"a.txt"]->typeFlags & kFtpTypeAbsolute);
    WCHAR path[300];
    FtpHandler()->GetDetailText(full[u"sub"], SHELL_DETAIL_FULL_PATH, path, 300);
    EXPECT_EQ(std::u16string(path), u"\\Local\\docs\\sub");
    // An absolute folder lists like any other.
    auto deeper = List({full[u"sub"]}, kFtpEnumFiles).byName();
    EXPECT_TRUE(deeper.count(u"b.bin") && deeper.count(u"deeper"));
}

// Notes every name it is asked about before deciding. Returning 1 keeps an entry and 0 skips it:
// folders are kept, top.txt is dropped and a name without ".txt" stays.
DWORD SkipText(WCHAR* name, const WIN32_FIND_DATAW* entry, void* context) {
    static_cast<std::vector<std::u16string>*>(context)->push_back(name);
    if (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 1;
    return std::u16string(name).find(u".txt") == std::u16string::npos ? 1 : 0;
}

// Ends the whole enumeration at the first entry, unlike 0, which passes over just one.
DWORD StopAtOnce(WCHAR*, const WIN32_FIND_DATAW*, void*) { return SHELL_FILTER_END; }

TEST_F(FtpFolderTest, FiltersSkipEntriesOrEndTheListing) {
    ShellItem* session = SessionItem();
    ASSERT_TRUE(session);
    std::vector<std::u16string> seen;
    const Listing kept = List({session}, kFtpEnumFiles | kFtpEnumFilter, &SkipText, &seen);
    auto names = kept.byName();
    EXPECT_EQ(names.size(), 2u);
    EXPECT_FALSE(names.count(u"top.txt"));
    // The filter was asked about docs, empty and top.txt, and refused the last, which leaves the
    // two items counted above.
    EXPECT_EQ(seen.size(), 3u);
    // Without the filter bit the filter is not called.
    seen.clear();
    EXPECT_EQ(List({session}, kFtpEnumFiles, &SkipText, &seen).items.size(), 3u);
    EXPECT_TRUE(seen.empty());
    const Listing stopped = List({session}, kFtpEnumFiles | kFtpEnumFilter, &StopAtOnce);
    // A listing ended by its filter gives the same code as one that ran out, so the caller cannot
    // tell the two apart by the result.
    EXPECT_EQ(stopped.end, E_FAIL);
    EXPECT_TRUE(stopped.items.empty());
}

TEST_F(FtpFolderTest, TotalsCountFilesAndWithTheFlagSubfolders) {
    ShellItem* session = SessionItem();
    ASSERT_TRUE(session);
    auto items = List({session}, kFtpEnumFiles).byName();
    std::vector<ShellItem*> chosen = {items[u"docs"], items[u"top.txt"]};
    struct Case {
        DWORD flags;
        DWORD count;
        ULONGLONG bytes;
    };
    // Without the flag, docs adds the one file directly in it: 2 files with 12 + 3 = 15 bytes.
    // With it, b.bin and c.bin from the subfolders join in: 4 files and 5015 bytes. Folders
    // themselves are not counted.
    for (const Case& c : {Case{0, 2, 12 + 3}, Case{kFtpEnumRecursiveTotals, 4, 12 + 3 + 1000 + 4000}}) {
        ShellFolder* folder = nullptr;
        ASSERT_EQ(FtpHandler()->BindToFolder(nullptr, &folder), 0);
        // The selection handed to EnumBegin is what GetTotals adds up. No EnumNext call is needed
        // in between.
        ASSERT_EQ(folder->EnumBegin(c.flags, 2, chosen.data(), m_pool, nullptr, nullptr), 0);
        DWORD count = 0;
        ULONGLONG bytes = 0;
        EXPECT_EQ(folder->GetTotals(&count, &bytes), 0);
        EXPECT_EQ(count, c.count) << c.flags;
        EXPECT_EQ(bytes, c.bytes) << c.flags;
        folder->Release();
    }
    // A zeroed item belongs to no session, which makes it a foreign one for this folder object.
    ShellItem foreign{};
    ShellItem* bad = &foreign;
    ShellFolder* folder = nullptr;
    ASSERT_EQ(FtpHandler()->BindToFolder(nullptr, &folder), 0);
    EXPECT_EQ(folder->EnumBegin(0, 0, &bad, m_pool, nullptr, nullptr), E_INVALIDARG);
    // An empty selection is refused at once, but a foreign item is accepted here and refused only
    // when the totals are asked for.
    ASSERT_EQ(folder->EnumBegin(0, 1, &bad, m_pool, nullptr, nullptr), 0);
    DWORD count = 0;
    ULONGLONG bytes = 0;
    EXPECT_EQ(folder->GetTotals(&count, &bytes), E_INVALIDARG);
    folder->Release();
}

TEST_F(FtpFolderTest, FilesAreReadWrittenAndFoldersMadeAndDeleted) {
    ShellItem* session = SessionItem();
    ASSERT_TRUE(session);
    auto items = List({session}, kFtpEnumFiles).byName();
    ShellItem* docs = items[u"docs"];
    auto inDocs = List({docs}, kFtpEnumFiles).byName();
    ShellFolder* folder = nullptr;
    ASSERT_EQ(FtpHandler()->BindToFolder(nullptr, &folder), 0);

    // Read: the find data comes from the item, the bytes from the server.
    ShellItem* a = inDocs[u"a.txt"];
    // Filled by OpenRead from what the listing stored in the item, so the name and size are known
    // before any data is read.
    WIN32_FIND_DATAW find{};
    ShellStream* stream = nullptr;
    ASSERT_EQ(folder->OpenRead(a, &find, &stream), 0u);
    EXPECT_EQ(std::u16string(find.cFileName), u"a.txt");
    EXPECT_EQ(find.nFileSizeLow, 12u);
    std::string read;
    char block[5];
    // The block is smaller than the file on purpose of the loop: 12 bytes in full blocks of 5
    // arrive as 5, 5 and 2, and then 0 ends it. Appending n bytes also copes with shorter reads.
    for (DWORD n; (n = stream->Read(block, sizeof block)) > 0;) read.append(block, n);
    // The loop stops at 0, so the error code is checked to make sure that it was the end of the
    // file and not a failure.
    EXPECT_EQ(stream->GetLastError(), 0u);
    // This value stands for no position: a remote stream does not report one.
    EXPECT_EQ(stream->Tell(), 0xFFFFFFFFu);
    // The stream is closed through the folder that opened it, which also sets the caller's pointer
    // to null.
    EXPECT_EQ(folder->CloseStream(&stream), 0u);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(read, "hello, world");

    // Write a file into a folder, in blocks.
    const std::string content = Pattern(70000);
    WIN32_FIND_DATAW info{};
    // The size of the upload is given in the find data before the first block is written.
    info.nFileSizeLow = static_cast<DWORD>(content.size());
    ASSERT_EQ(folder->CreateWrite(docs, u"up.bin", &info, &stream), 0u);
    // 70000 bytes make four blocks of 16384 and a last one of 4464, so a short final block is
    // covered too.
    for (size_t at = 0; at < content.size(); at += 16384) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(16384, content.size() - at));
        ASSERT_EQ(stream->Write(content.data() + at, n), n);
    }
    // The file on the server is compared only after the close has reported success, since the
    // transfer is not finished before that.
    EXPECT_EQ(folder->CloseStream(&stream), 0u);
    EXPECT_EQ(ReadText(m_server->Files() + "/docs/up.bin"), content);

    // A folder made in the session's start folder, then deleted with a file.
    EXPECT_EQ(folder->CreateSubfolder(session, u"made"), 0u);
    EXPECT_TRUE(fs::is_directory(m_server->Files() + "/made"));
    // The same call deletes a folder here and a file below, going by the parent item and the name.
    EXPECT_EQ(folder->DeleteItem(session, u"made"), 0u);
    EXPECT_FALSE(fs::exists(m_server->Files() + "/made"));
    EXPECT_EQ(folder->DeleteItem(docs, u"up.bin"), 0u);
    EXPECT_FALSE(fs::exists(m_server->Files() + "/docs/up.bin"));
    EXPECT_NE(folder->DeleteItem(docs, u"missing.bin"), 0u);
    folder->Release();

    // Reading a file that is gone reports the server's refusal.
    fs::remove(m_server->Files() + "/docs/a.txt");
    ASSERT_EQ(FtpHandler()->BindToFolder(nullptr, &folder), 0);
    // The item from the earlier listing is still valid although its file is gone, so the failure
    // has to come from the server when the transfer is opened.
    EXPECT_NE(folder->OpenRead(a, &find, &stream), 0u);
    EXPECT_EQ(stream, nullptr);
    folder->Release();
}

TEST_F(FtpFolderTest, TheHostsEngineCopiesBetweenTheServerAndADeviceFolder) {
    // The host's file-system handler and file services, as the explorer sets them up.
    InitShellHandlers(nullptr, nullptr, nullptr);
    // A guard object, so that the shell is shut down on every way out of the test, including a
    // failed assertion.
    struct Shutdown {
        ~Shutdown() { ShutdownShell(FALSE); }
    } shutdown;
    ShellItem* session = SessionItem();
    ASSERT_TRUE(session);
    auto items = List({session}, kFtpEnumFiles).byName();
    // The same folder under two names: this is its path on the host's disk, and \My Documents\In
    // is its path on the device.
    const std::string local = m_device.Root() + "/My Documents/In";
    fs::create_directories(local);
    ShellItem* target = nullptr;
    ASSERT_GE(PathToShellItem(u"\\My Documents\\In", &target), 0);
    ASSERT_TRUE(target);
    // The host's local items carry the file system's handler.
    if (!target->handler) target->handler = GetFileSystemHandler();

    // Down: a folder with its subfolders and a file.
    std::vector<ShellItem*> chosen = {items[u"docs"], items[u"top.txt"]};
    ShellFileOpRequest copy{};
    // The request is zeroed first and then given its own size, so fields not set here are null or
    // 0.
    copy.cbSize = sizeof copy;
    copy.operation = FILEOP_COPY;
    copy.itemCount = static_cast<DWORD>(chosen.size());
    copy.items = chosen.data();
    copy.destination = target;
    // One request covers both directions of work: the engine reads through the FTP handler of the
    // items and writes through the handler of the target.
    EXPECT_EQ(ShellFileOperation(&copy), 0u);
    EXPECT_EQ(ReadText(local + "/top.txt"), "top");
    EXPECT_EQ(ReadText(local + "/docs/a.txt"), "hello, world");
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
    EXPECT_TRUE(ReadText(local + "/docs/sub/b.bin") == Pattern(1000));
    EXPECT_TRUE(ReadText(local + "/docs/sub/deeper/c.bin") == Pattern(4000));
    // PathToShellItem hands its item over to the caller, who frees it once the operation has
    // returned.
    FreeShellItem(target);

    // Up: a device file into the session's folder.
    WriteText(local + "/up.bin", Pattern(20000));
    ShellItem* file = nullptr;
    ASSERT_GE(PathToShellItem(u"\\My Documents\\In\\up.bin", &file), 0);
    if (!file->handler) file->handler = GetFileSystemHandler();
    ShellFileOpRequest upload{};
    upload.cbSize = sizeof upload;
    upload.operation = FILEOP_COPY;
    upload.itemCount = 1;
    // The address of the pointer serves as an array of one item.
    upload.items = &file;
    upload.destination = items[u"empty"];
    EXPECT_EQ(ShellFileOperation(&upload), 0u);
    EXPECT_TRUE(ReadText(m_server->Files() + "/empty/up.bin") == Pattern(20000));
    FreeShellItem(file);

    // Deleting remote items through the engine, as the Delete command asks it,
    // for an owner that answers its question with yes.
    WNDCLASSW wc{};
    // The lambda captures nothing, so it converts to a plain window procedure. Other messages go
    // to the default handling, which window creation needs to succeed.
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_FILEOP_QUESTION) return 1;
        return DefWindowProcW(w, m, wp, lp);
    };
    wc.lpszClassName = u"FtpYesOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"FtpYesOwner", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    auto inDocs = List({items[u"docs"]}, kFtpEnumFiles).byName();
    std::vector<ShellItem*> doomed = {inDocs[u"a.txt"]};
    ShellFileOpRequest remove{};
    remove.cbSize = sizeof remove;
    remove.operation = FILEOP_DELETE;
    remove.ownerWindow = owner;
    remove.itemCount = 1;
    remove.items = doomed.data();
    // For a delete, the destination is the folder that holds the items.
    remove.destination = items[u"docs"];
    EXPECT_EQ(ShellFileOperation(&remove), 0u);
    EXPECT_FALSE(fs::exists(m_server->Files() + "/docs/a.txt"));
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(owner);
    UnregisterClassW(u"FtpYesOwner", nullptr);
}

TEST_F(FtpFolderTest, ALostConnectionAsksToReconnect) {
    ShellItem* session = SessionItem();
    ASSERT_TRUE(session);
    // This first listing makes the connection that is then lost.
    ASSERT_FALSE(List({session}, kFtpEnumFiles).items.empty());
    ASSERT_TRUE(ItemSession(session)->IsConnected());
    // The server goes away while the session still counts as connected.
    m_server.reset();
    ftptesting::BoxAnswerer boxes;
    // The answer is set before the listing, because the box opens and waits inside that call.
    boxes.Arm({IDCANCEL});
    const Listing lost = List({session}, kFtpEnumFiles);
    // E_ABORT tells a listing the user gave up on from one that simply ended, which gives E_FAIL.
    EXPECT_EQ(lost.end, E_ABORT);
    EXPECT_TRUE(lost.items.empty());
    EXPECT_EQ(boxes.Captions(), std::vector<std::u16string>{u"Downloading File List"});
}

TEST_F(FtpFolderTest, FailedConnectOffersTheErrorLogFromTheTemporaryFolder) {
    // A port held bound without listening: connections to it are refused.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is still 0, so the system picks a free port, which getsockname then reads
    // back.
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Keeps the socket open until the test returns. If it were closed earlier, another program
    // could take the port and answer on it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{held};
    SaveSession(u"Gone", ntohs(address.sin_port));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Connections", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    // A count of 1 makes the device look connected, so the attempt gets as far as the server's
    // port instead of stopping at the question tested last.
    RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    RecordingLauncher launcher;
    platform::SetProcessLauncher(&launcher);
    ftptesting::BoxAnswerer boxes;

    ShellItem* gone = nullptr;
    // The temporary listing lives for the whole loop because the range refers to its member. The
    // item found is used after the loop, when that listing is gone.
    for (ShellItem* item : List({m_root}, 0).items)
        if (std::u16string(item->path) == u"Gone") gone = item;
    ASSERT_TRUE(gone);
    boxes.Arm({IDNO});
    EXPECT_EQ(List({gone}, kFtpEnumFiles).end, E_ABORT);
    ASSERT_EQ(boxes.Captions().size(), 1u);
    EXPECT_EQ(boxes.Captions()[0], u"Downloading File List");
    // Answering No must leave no log file behind, and this has to be checked before the Yes case
    // writes one.
    EXPECT_FALSE(fs::exists(m_device.Root() + "/Temp/FTP_Error.txt"));

    boxes.Arm({IDYES});
    EXPECT_EQ(List({gone}, kFtpEnumFiles).end, E_ABORT);
    const std::string log = ReadText(m_device.Root() + "/Temp/FTP_Error.txt");
    EXPECT_FALSE(log.empty());
    // The log is kept short, at most 500 bytes, and names the failed connect.
    EXPECT_LE(log.size(), 500u);
    EXPECT_NE(log.find("ConnectErr"), std::string::npos) << log;

    // Without a connection on the device, the user is first asked to make one.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Connections", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const DWORD none = 0;
    RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&none), sizeof none);
    RegCloseKey(key);
    boxes.Arm({IDCANCEL});
    // This is E_FAIL where the refused connects gave E_ABORT, so the two ways of failing can be
    // told apart.
    EXPECT_EQ(List({gone}, kFtpEnumFiles).end, E_FAIL);
    // One box for each of the three listings: No, Yes and Cancel. The last one asks about the
    // connection and no log is offered after it.
    ASSERT_EQ(boxes.Captions().size(), 3u);
    EXPECT_EQ(boxes.Captions()[2], u"FTP Add-in");

    // The launcher is a local object, so it is taken out before it goes out of scope.
    platform::SetProcessLauncher(nullptr);
    EXPECT_FALSE(launcher.launches.empty());
    // EXPECT does not stop the test, and back() on an empty vector is undefined, so the check is
    // repeated as a condition.
    if (!launcher.launches.empty()) {
        EXPECT_EQ(launcher.launches.back().verb, u"OpenDoc");
    }
}

}  // namespace
