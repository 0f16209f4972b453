// The command object of FTP selections with a recording host: menus per
// selection, which commands apply, and the commands against vsftpd with the
// change notices they send.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpCommand.h"
#include "ftpshell/explorer/FtpDialogs.h"
#include "ftpshell/explorer/FtpFolder.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpRootHandler.h"
#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "ftpshell/testing/BoxAnswerer.h"
#include "ftpshell/testing/FtpTestServer.h"
#include "ftpshell/testing/NoticeWindow.h"
#include "ftpshell/testing/RecordingHost.h"
#include "ftpshell/testing/TestDevice.h"
#include "platform/menus.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "shell/ShellItemList.h"

using ftptesting::FtpTestServer;

namespace {

namespace fs = std::filesystem;

// Dialogs that answer as the test says; a confirmed session dialog stores
// the session as the real one does.
class ScriptedDialogs : public FtpDialogs {
public:
    // The call is noted before the answer is looked at, so a cancelled dialog counts in
    // sessionCalls too. A cancel returns 0 and leaves the registry alone. A confirmed new session
    // first gets a name and a host, while an existing one is stored as it stands.
    BOOL RunSessionDialog(HWND, FtpSession* session, BOOL isNew) override {
        sessionCalls.push_back(isNew != 0);
        if (!confirm) return 0;
        if (isNew) {
            session->SetName(newName.c_str());
            wcscpy(session->host, u"127.0.0.1");
        }
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return 0;
        // The second argument picks the direction: 1 writes the session below the key, and 0 reads
        // it back, as the reload in the rename test does.
        const BOOL stored = session->Store(key, 1, nullptr);
        RegCloseKey(key);
        return stored;
    }
    // The folder buffer goes both ways. On entry it holds the folder the command offers, which is
    // kept in shownFolder before the buffer is overwritten, and on a confirmed return it holds the
    // choice.
    BOOL RunDownloadTo(HWND, WCHAR* folder, DownloadOptions*) override {
        shownFolder = folder;
        if (!confirm) return 0;
        // The copy is cut to MAX_PATH characters with its terminator, so the caller's buffer has
        // to be at least that long.
        lstrcpynW(folder, chosenFolder.c_str(), MAX_PATH);
        return 1;
    }
    BOOL RunFind(ShellItem*, FtpCommand*) override { return findOpens; }

    bool confirm = true;
    bool findOpens = true;
    std::u16string newName = u"Fresh";
    std::u16string chosenFolder = u"\\My Documents\\Downloads";
    std::u16string shownFolder;
    std::vector<bool> sessionCalls;
};

// Reads a menu back by position, so the expected lists check the order of the entries as well as
// their wording.
std::vector<std::u16string> MenuTexts(HMENU menu) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        // A separator has no text and comes back as an empty string. It is written as "-" so that
        // it shows up in the expected lists.
        texts.push_back(text[0] ? text : u"-");
    }
    return texts;
}

class FtpCommandTest : public ::testing::Test {
protected:
    // The order matters: the server has to be running before its port can be saved in a session,
    // and the session has to be in the registry before the root is listed. A skip or a failed
    // assertion here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        if (!FtpTestServer::Available(FtpTestServer::Kind::Vsftpd)) GTEST_SKIP() << "vsftpd not installed";
        LoadLanguageModule(GetModuleHandleW(nullptr), u"Explorer", LANGUAGE_MODULE_NONE);
        ASSERT_TRUE(TheFileShellHost().Bind());
        // The dialogs object is a member of the fixture, so TearDown takes the pointer back before
        // the fixture is destroyed.
        SetFtpDialogs(&m_dialogs);
        m_server = std::make_unique<FtpTestServer>(FtpTestServer::Options{});
        ASSERT_TRUE(m_server->Started()) << m_server->Error();
        for (const char* folder : {"/docs", "/docs/sub"}) {
            fs::create_directories(m_server->Files() + folder);
            // Folder creation is subject to the process's umask, so the rights are set explicitly.
            // The server's user needs write access to these folders for the renames and new
            // folders the tests make.
            fs::permissions(m_server->Files() + folder, fs::perms::all);
        }
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a listing can see it.
        std::ofstream(m_server->Files() + "/docs/a.txt") << "alpha";
        SaveSession(u"Local", m_server->Port());
        m_pool = CreateShellItemList(16384, nullptr);
        m_root = CreateFtpItem(u"\\", nullptr, nullptr);
        ASSERT_TRUE(m_pool && m_root);
        // Sessions are kept by name. The map only borrows the items, and nothing frees them one by
        // one.
        for (ShellItem* item : List(m_root)) m_sessions[item->path] = item;
        ASSERT_TRUE(m_sessions.count(u"Local"));
    }
    void TearDown() override {
        // The pool is still null when SetUp skipped or stopped early, hence the check.
        if (m_pool) m_pool->Release();
        FreeFtpItem(m_root);
        FreeAllSessions();
        SetFtpDialogs(nullptr);
        ResetFtpCommandState();
        TheFileShellHost().Unbind();
        ResetLanguageForTests();
        // The leak check comes last because the pool, the root item and the sessions must be given
        // back before the count of live allocations can reach zero.
        EXPECT_EQ(m_host.allocator.live, 0);
    }

    // Writes a session straight to the registry. A failed assertion returns from this helper alone
    // and SetUp carries on, so the later check that "Local" was listed is what stops the test.
    static void SaveSession(const WCHAR* name, uint16_t port) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        FtpSession session(name);
        wcscpy(session.host, u"127.0.0.1");
        // The start folder /pub is where the server shows the directory that Files() names on
        // disk: listing the session gives "docs" directly.
        wcscpy(session.remoteFolder, u"/pub");
        session.port = port;
        session.security = kSessionSecurityNone;
        ASSERT_EQ(session.Store(key, 1, nullptr), 1);
        RegCloseKey(key);
    }
    // A key that cannot be opened for whatever reason counts as missing. The handle is closed at
    // once, so the check leaves nothing open on a key that a later command renames or deletes.
    static bool KeyExists(const std::u16string& name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kFtpLocationsKey) + u"\\" + name).c_str(), 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // Lists one parent through a fresh folder object. The items stay usable after that folder is
    // released. The checks are EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    std::vector<ShellItem*> List(ShellItem* parent) {
        std::vector<ShellItem*> items;
        ShellFolder* folder = nullptr;
        EXPECT_EQ(FtpHandler()->BindToFolder(nullptr, &folder), 0);
        // The address of the parameter serves as an array of one parent, and it stays valid
        // because the enumeration finishes inside this function.
        EXPECT_EQ(folder->EnumBegin(kFtpEnumFiles, 1, &parent, m_pool, nullptr, nullptr), 0);
        ShellItem* item = nullptr;
        while (folder->EnumNext(&item) == 0) items.push_back(item);
        folder->Release();
        return items;
    }
    // Indexes a listing by path, which for these relative items is the bare name. Looking up a
    // name that was not listed with [] yields a null item rather than a failure.
    std::map<std::u16string, ShellItem*> Children(ShellItem* parent) {
        std::map<std::u16string, ShellItem*> m;
        for (ShellItem* item : List(parent)) m[item->path] = item;
        return m;
    }
    // The command object of a selection, as the host gets it.
    struct Command {
        // One reference is owned here and released by the destructor. The selection is kept next
        // to it, so the array handed to GetUIObjectOf lives as long as the command object.
        ShellCommand* object = nullptr;
        std::vector<ShellItem*> items;
        ~Command() {
            if (object) object->Release();
        }
    };
    // The flags are those given when the object is created, such as rename or quiet. In a one-line
    // CommandFor(...)->object->InvokeCommand(...) the temporary lives to the end of the full
    // expression, so the object is released only after the command has returned.
    std::unique_ptr<Command> CommandFor(std::vector<ShellItem*> items, DWORD flags = 0) {
        auto c = std::make_unique<Command>();
        c->items = std::move(items);
        void* object = nullptr;
        EXPECT_EQ(FtpHandler()->GetUIObjectOf(m_owner.Handle(), static_cast<UINT>(c->items.size()), c->items.data(),
                                              &SHELL_IID_COMMAND, &flags, &object),
                  0);
        c->object = static_cast<ShellCommand*>(object);
        return c;
    }
    // The flags here go to AddMenuItems and not to CommandFor, so the command object itself is
    // created with none. A new object is built for each call, so the menu reflects the session's
    // state at that moment.
    std::vector<std::u16string> Menu(std::vector<ShellItem*> items, DWORD flags = 0) {
        auto c = CommandFor(std::move(items));
        HMENU menu = CreatePopupMenu();
        EXPECT_EQ(c->object->AddMenuItems(menu, 0, flags), 0);
        std::vector<std::u16string> texts = MenuTexts(menu);
        DestroyMenu(menu);
        return texts;
    }

    // Members are destroyed in reverse order, so the device declared first outlasts the host, the
    // owner window and the server.
    ftptesting::TestDevice m_device;
    ftptesting::RecordingHost m_host;
    ftptesting::NoticeWindow m_owner;
    ftptesting::BoxAnswerer m_boxes;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<FtpTestServer> m_server;
    ShellItemList* m_pool = nullptr;
    ShellItem* m_root = nullptr;
    std::map<std::u16string, ShellItem*> m_sessions;
};

TEST_F(FtpCommandTest, MenusFollowTheSelection) {
    ShellItem* session = m_sessions[u"Local"];
    // Listing the session connects it, which the expected Disconnect entry below depends on.
    auto top = Children(session);
    ShellItem* docs = top[u"docs"];
    ShellItem* file = Children(docs)[u"a.txt"];
    const std::u16string modify = u"Modify FTP Session", disconnect = u"Disconnect", downloadTo = u"Download to";
    struct Case {
        std::vector<ShellItem*> items;
        DWORD flags;
        std::vector<std::u16string> texts;
    };
    // With the empty-area flag, a selected folder adds "Download to" after the separator, while no
    // selection ends at the separator. A session mixed with a folder gets no entries at all,
    // though each of them alone has some.
    const std::vector<Case> cases = {
        {{m_root}, 0, {u"New FTP Session"}},
        {{}, SHELL_MENU_EMPTY_AREA, {u"New FTP Session", u"New Folder", u"-"}},
        {{docs}, SHELL_MENU_EMPTY_AREA, {u"New FTP Session", u"New Folder", u"-", downloadTo}},
        {{session}, 0, {modify, disconnect}},          // listing it connected it
        {{docs}, 0, {downloadTo}},
        {{file, docs}, 0, {downloadTo}},
        {{session, docs}, 0, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Menu(cases[i].items, cases[i].flags), cases[i].texts) << i;
    // Once disconnected, the same selection loses the Disconnect entry and keeps Modify.
    ItemSession(session)->Disconnect();
    EXPECT_EQ(Menu({session}), std::vector<std::u16string>{modify});
}

TEST_F(FtpCommandTest, QueryTableAndCommandsWithoutASelection) {
    ShellItem* session = m_sessions[u"Local"];
    auto top = Children(session);
    ShellItem* docs = top[u"docs"];
    ShellItem* file = Children(docs)[u"a.txt"];
    // A stand-alone item with nothing set but its file-system kind plays a local target, so the
    // query sees a destination outside the FTP tree.
    ShellItem local{};
    local.typeFlags = SHELL_KIND_FILE_SYSTEM;
    struct Case {
        std::vector<ShellItem*> items;
        ShellItem* target;
        std::vector<UINT> allowed, refused;
    };
    // The answer depends on the selection and the target together. For example, 30006 passes for a
    // file and for a lone session, but is refused for a session mixed with a folder, for the root
    // and for an empty selection.
    const std::vector<Case> cases = {
        {{file}, docs, {30001, 30002, 30005, 30006, 30007, 30008, 30014, 30015, 30301, 30302, 30303, 30304, 30305,
                        30307, 30308},
         {30306, 30003, 30309}},
        {{session}, m_root, {30005, 30006, 30008, 30014, 30301}, {30001, 30002, 30303, 30304, 30305, 30306, 30007}},
        {{session, docs}, m_root, {30005}, {30006}},
        {{m_root}, nullptr, {30007, 30008}, {30001, 30005, 30006, 30014, 30303}},
        {{docs}, &local, {30007}, {30014, 30015}},
        {{}, nullptr, {30008, 30301, 30307}, {30001, 30005, 30006, 30303}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto c = CommandFor(cases[i].items);
        // The results are compared exactly: 0 for a command that applies and E_FAIL for one that
        // does not. The row number and the command id are printed on a mismatch.
        for (UINT id : cases[i].allowed) EXPECT_EQ(c->object->QueryCommand(id, cases[i].target, 0), 0) << i << " " << id;
        for (UINT id : cases[i].refused)
            EXPECT_EQ(c->object->QueryCommand(id, cases[i].target, 0), E_FAIL) << i << " " << id;
    }
    // Without a selection only new sessions and folders, connect and disconnect run.
    auto none = CommandFor({});
    EXPECT_EQ(none->object->InvokeCommand(kCmdRename, docs, 0), E_FAIL);
    EXPECT_EQ(none->object->InvokeCommand(kCmdDownloadTo, docs, 0), E_FAIL);
    // The scripted dialog notes the offered folder as soon as it opens, so an empty string shows
    // that the command was refused before any dialog came up.
    EXPECT_TRUE(m_dialogs.shownFolder.empty());
    // With nothing selected, the command works on the target argument. The session is connected at
    // this point because it was listed above.
    EXPECT_EQ(none->object->InvokeCommand(kCmdDisconnect, session, 0), 0);
    EXPECT_FALSE(ItemSession(session)->IsConnected());
    EXPECT_EQ(session->iconIndex, kFtpIconSessionIdle);
    EXPECT_EQ(none->object->InvokeCommand(kCmdConnect, session, 0), 0);
    EXPECT_TRUE(ItemSession(session)->IsConnected());
    EXPECT_EQ(session->iconIndex, kFtpIconSessionConnected);
    // The two refused commands, the disconnect and the connect together leave a single notice.
    ASSERT_EQ(m_owner.notices.size(), 1u);
    EXPECT_EQ(m_owner.notices[0].event, SHELL_CHANGE_CONTENTS);
    EXPECT_EQ(m_owner.notices[0].path, u"Local");
    EXPECT_EQ(m_owner.notices[0].size, sizeof(ShellChangeNotice));
    EXPECT_EQ(m_owner.notices[0].itemClass, 48u);
    // Connected already: nothing more happens.
    EXPECT_EQ(none->object->InvokeCommand(kCmdConnect, session, 0), 0);
    EXPECT_EQ(m_owner.notices.size(), 1u);
}

TEST_F(FtpCommandTest, RemoteFilesAndFoldersAreRenamedMadeDeletedAndDownloaded) {
    ShellItem* session = m_sessions[u"Local"];
    ShellItem* docs = Children(session)[u"docs"];
    auto inDocs = Children(docs);
    ShellItem* file = inDocs[u"a.txt"];

    // The recording host gives this name as the answer when a command asks for one, so it has to
    // be set before the command runs.
    m_host.answerName = u"b.txt";
    auto rename = CommandFor({file}, kFtpCommandRenameFlag);
    EXPECT_EQ(rename->object->InvokeCommand(kCmdRename, docs, 0), 0);
    // The rename flag given at creation reaches the host's name prompt.
    EXPECT_EQ(m_host.renameFlag, 1);
    EXPECT_TRUE(fs::exists(m_server->Files() + "/docs/b.txt"));
    EXPECT_FALSE(fs::exists(m_server->Files() + "/docs/a.txt"));
    ASSERT_EQ(m_owner.notices.size(), 1u);
    EXPECT_EQ(m_owner.notices[0].event, SHELL_CHANGE_RENAMED_FILE);
    // The notice points at the very item that was selected and carries the new name separately.
    // The item itself still holds the name a.txt, which the refused rename below relies on.
    EXPECT_EQ(m_owner.notices[0].item, file);
    EXPECT_EQ(m_owner.notices[0].newName, u"b.txt");

    m_host.answerName = u"papers";
    EXPECT_EQ(CommandFor({inDocs[u"sub"]})->object->InvokeCommand(kCmdRename, docs, 0), 0);
    EXPECT_TRUE(fs::is_directory(m_server->Files() + "/docs/papers"));
    EXPECT_EQ(m_owner.notices.back().event, SHELL_CHANGE_RENAMED_FOLDER);

    // A rename the server refuses shows the error and answers E_FAIL.
    m_boxes.Arm({IDOK});
    m_host.answerName = u"c.txt";
    EXPECT_EQ(rename->object->InvokeCommand(kCmdRename, docs, 0), E_FAIL);     // a.txt is gone
    // Captions collect over the whole test, so one entry means that the two successful renames
    // showed no box.
    ASSERT_EQ(m_boxes.Captions().size(), 1u);
    EXPECT_EQ(m_boxes.Captions()[0], u"Rename Error");

    m_host.answerName = u"made";
    // The folder is made in the target docs. The selected file does not decide the place.
    EXPECT_EQ(CommandFor({file})->object->InvokeCommand(kCmdNewFolder, docs, 0), 0);
    EXPECT_TRUE(fs::is_directory(m_server->Files() + "/docs/made"));
    EXPECT_EQ(m_owner.notices.back().event, SHELL_CHANGE_FOLDER_CREATED);
    // The path in the notice is put together from the session, the folder and the new name.
    EXPECT_EQ(m_owner.notices.back().path, u"\\Local\\docs\\made");
    // A cancelled name prompt ends the command with E_FAIL.
    m_host.promptsConfirm = false;
    EXPECT_EQ(CommandFor({file})->object->InvokeCommand(kCmdNewFolder, docs, 0), E_FAIL);
    m_host.promptsConfirm = true;

    // Deleting remote items is the engine's, on the module's folder object.
    auto both = CommandFor({file, docs});
    EXPECT_EQ(both->object->InvokeCommand(kCmdDelete, session, 0), 0);
    ASSERT_EQ(m_host.operations.size(), 1u);
    EXPECT_EQ(m_host.operations[0].operation, 30006u);
    EXPECT_EQ(m_host.operations[0].count, 2u);
    EXPECT_EQ(m_host.operations[0].destination, session);
    EXPECT_EQ(m_host.operations[0].owner, m_owner.Handle());
    EXPECT_EQ(m_host.operations[0].size, sizeof(ShellFileOpRequest));

    // Download to: the folder chosen becomes a local item for the engine's copy, then is freed.
    m_host.operationResult = 0;
    // No target is passed, because the destination comes from the dialog.
    EXPECT_EQ(both->object->InvokeCommand(kCmdDownloadTo, nullptr, 0), 0);
    EXPECT_EQ(m_dialogs.shownFolder, u"\\My Documents");
    ASSERT_EQ(m_host.operations.size(), 2u);
    EXPECT_EQ(m_host.operations[1].operation, 30001u);
    // The request carries the same item pointers in the same order as the selection.
    EXPECT_EQ(m_host.operations[1].items, both->items);
    EXPECT_EQ(m_host.operations[1].destinationPath, u"\\My Documents\\Downloads");
    // The last choice is offered next time; a failed copy answers E_FAIL; a cancelled dialog copies nothing.
    m_host.operationResult = 5;
    EXPECT_EQ(both->object->InvokeCommand(kCmdDownloadTo, nullptr, 0), E_FAIL);
    EXPECT_EQ(m_dialogs.shownFolder, u"\\My Documents\\Downloads");
    m_dialogs.confirm = false;
    EXPECT_EQ(both->object->InvokeCommand(kCmdDownloadTo, nullptr, 0), E_FAIL);
    // The three operations are the delete, the good copy and the failed copy. The cancelled dialog
    // adds none.
    EXPECT_EQ(m_host.operations.size(), 3u);

    // Quiet commands send no notices.
    const size_t before = m_owner.notices.size();
    m_host.answerName = u"quiet";
    EXPECT_EQ(CommandFor({file}, kFtpCommandQuiet)->object->InvokeCommand(kCmdNewFolder, docs, 0), 0);
    EXPECT_EQ(m_owner.notices.size(), before);
}

TEST_F(FtpCommandTest, SessionsAreMadeChangedRenamedAndDeleted) {
    ShellItem* session = m_sessions[u"Local"];
    // New session from the root: the host shows the root and then the new session.
    EXPECT_EQ(CommandFor({m_root})->object->InvokeCommand(kCmdNewFolder, m_root, 0), 0);
    // Two notices in this order: the root has to be refreshed before the host can show a session
    // that was not in it.
    ASSERT_EQ(m_owner.notices.size(), 2u);
    EXPECT_EQ(m_owner.notices[0].event, SHELL_CHANGE_CONTENTS);
    EXPECT_EQ(m_owner.notices[0].path, u"\\");
    EXPECT_EQ(m_owner.notices[1].event, SHELL_CHANGE_SHOW_FOLDER);
    EXPECT_EQ(m_owner.notices[1].path, u"Fresh");
    EXPECT_TRUE(KeyExists(u"Fresh"));
    EXPECT_EQ(FindSession(u"Fresh"), nullptr);     // loaded by name when listed

    // Modify answers success when confirmed.
    EXPECT_EQ(CommandFor({session})->object->InvokeCommand(kCmdModifySession, nullptr, 0), 0);
    EXPECT_EQ(CommandFor({session})->object->InvokeCommand(kCmdOpenItem, nullptr, 0), 0);
    // The first call is the new session, then come Modify and Open, which lead to the same dialog
    // with isNew unset. The extra parentheses keep the macro from splitting the braced list at its
    // commas.
    EXPECT_EQ(m_dialogs.sessionCalls, (std::vector<bool>{true, false, false}));
    m_dialogs.confirm = false;
    EXPECT_EQ(CommandFor({session})->object->InvokeCommand(kCmdModifySession, nullptr, 0), E_FAIL);
    m_dialogs.confirm = true;

    // Renaming onto an existing name is refused and both keep their settings.
    m_host.answerName = u"fresh";
    m_boxes.Arm({IDOK});
    // The typed name differs from the stored "Fresh" in case alone and still counts as taken.
    EXPECT_EQ(CommandFor({session})->object->InvokeCommand(kCmdRename, m_root, 0), E_FAIL);
    EXPECT_EQ(m_boxes.Captions(), std::vector<std::u16string>{u"FTP Error"});
    EXPECT_TRUE(KeyExists(u"Local"));
    EXPECT_EQ(std::u16string(ItemSession(session)->Name()), u"Local");

    // A new name: stored under it, the old key gone.
    m_host.answerName = u"Renamed";
    EXPECT_EQ(CommandFor({session})->object->InvokeCommand(kCmdRename, m_root, 0), 0);
    EXPECT_TRUE(KeyExists(u"Renamed"));
    EXPECT_FALSE(KeyExists(u"Local"));
    EXPECT_EQ(m_owner.notices.back().event, SHELL_CHANGE_RENAMED_FOLDER);
    EXPECT_EQ(m_owner.notices.back().newName, u"Renamed");
    // The session object survives the rename and is found under its new name, so items that refer
    // to it stay valid.
    EXPECT_EQ(FindSession(u"Renamed"), ItemSession(session));
    FtpSession reloaded(u"Renamed");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // A separate object reads the settings back with 0 as the direction, so the port it gets must
    // have come from the renamed key and not from memory.
    EXPECT_EQ(reloaded.Store(key, 0, nullptr), 1);
    RegCloseKey(key);
    EXPECT_EQ(reloaded.port, static_cast<DWORD>(m_server->Port()));

    // Deleting asks once; the root view is updated either way.
    m_owner.notices.clear();
    m_boxes.Arm({IDCANCEL});
    EXPECT_EQ(CommandFor({session})->object->InvokeCommand(kCmdDelete, m_root, 0), E_FAIL);
    EXPECT_TRUE(KeyExists(u"Renamed"));
    m_boxes.Arm({IDOK});
    EXPECT_EQ(CommandFor({session})->object->InvokeCommand(kCmdDelete, m_root, 0), 0);
    EXPECT_FALSE(KeyExists(u"Renamed"));
    EXPECT_EQ(FindSession(u"Renamed"), nullptr);
    ASSERT_EQ(m_owner.notices.size(), 2u);
    EXPECT_EQ(m_owner.notices[0].path, u"\\");
    EXPECT_EQ(m_owner.notices[1].path, u"\\");
    // Three boxes in all: the refused rename, the cancelled delete and the confirmed delete.
    EXPECT_EQ(m_boxes.Captions().size(), 3u);
    EXPECT_EQ(m_boxes.Captions()[2], u"FTP Add-in");
}

TEST_F(FtpCommandTest, FindOpensOnFtpFoldersOrBeeps) {
    ShellItem* session = m_sessions[u"Local"];
    ShellItem* docs = Children(session)[u"docs"];
    auto c = CommandFor({docs});
    // The count is taken first and compared as a difference, so beeps from earlier tests in the
    // same process do not matter.
    const unsigned beeps = platform::BeepCount();
    EXPECT_EQ(c->object->InvokeCommand(kCmdFind, docs, 0), 0);
    // The scripted dialog would still agree to open here, so the refusal is down to the root as
    // the target.
    EXPECT_EQ(c->object->InvokeCommand(kCmdFind, m_root, 0), E_FAIL);
    ItemSession(session)->Disconnect();
    EXPECT_EQ(c->object->InvokeCommand(kCmdFindFiles, session, 0), E_FAIL);
    m_dialogs.findOpens = false;
    EXPECT_EQ(c->object->InvokeCommand(kCmdFind, docs, 0), E_FAIL);
    // Three refused searches give three beeps, and the one that opened gives none.
    EXPECT_EQ(platform::BeepCount(), beeps + 3);
}

}  // namespace
