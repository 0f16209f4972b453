// The folder tree: lazily filled device folders, the children probe and its
// cache, refreshing after changes on disk, finding and selecting by path
// with kinds, renaming, and what the subclassed window tells its parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/testing/TreeViewItems.h"
#include "platform/treeview.h"
#include "platform/windows.h"
#include "platform/clock.h"
#include "shell/FileSystemHandler.h"
#include "shell/ShellStartup.h"
#include "shell/FolderTreeCtrl.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"
#include "shell/tests/ShellFixture.h"

namespace {

// HostProc is a plain function with no fixture pointer, so it reaches the control through this
// global. It is cleared only after Destroy returns, so notifications sent while the tree is torn
// down still reach the control.
FolderTreeCtrl* g_control = nullptr;
// Holds copied handles, so a test can compare them after the notification that carried them is
// gone.
struct Posted {
    HTREEITEM oldItem;
    HTREEITEM newItem;
    UINT action;
};
std::vector<Posted> g_posted;
std::vector<UINT> g_codes;        // other notifications the parent got
std::vector<WPARAM> g_keys;       // keys the parent saw first

// Plays the parent window and sorts what it hears. Selection changes go to g_posted. Every other
// notification is logged and then offered to the control, whose result is returned when it claims
// the message. Key presses are logged on their way to the default handling.
LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->code == FOLDERTREE_SELCHANGED) {
            // The message can arrive with no record behind it, as when the control was destroyed
            // first; nothing is logged then, and the selection test relies on that.
            if (auto change = TakeFolderTreeSelChange(lParam))
                g_posted.push_back({change->nm.itemOld.hItem, change->nm.itemNew.hItem, change->nm.action});
            return 0;
        }
        // Logged before the control sees it, so codes the control handles itself are in the list
        // too.
        g_codes.push_back(hdr->code);
        LRESULT result = 0;
        if (g_control && g_control->OnNotify(static_cast<UINT>(wParam), hdr, &result)) return result;
        return 0;
    }
    if (message == WM_KEYDOWN) g_keys.push_back(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Hosts the control as a child window over a small folder set. Most helpers read the tree through
// its window messages, so the tests check what the window shows; GetNodeItem is the way from a
// node to its record.
class FolderTree : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // These globals outlive a single test. They are emptied before any window exists, so
        // whatever is notified during creation counts for this test.
        g_posted.clear();
        g_codes.clear();
        g_keys.clear();
        // The root gets one folder with subfolders, My Documents, and one without, Temp, so both
        // probe answers can be seen one level down.
        MakeFolder("My Documents/Pictures/2024/Summer");
        MakeFolder("My Documents/Pictures/2025");
        MakeFolder("My Documents/Empty");
        MakeFolder("Temp");
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = u"FolderTreeTestHost";
        ASSERT_TRUE(RegisterClassW(&wc));
        host = CreateWindowExW(0, u"FolderTreeTestHost", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(host, nullptr);
        ASSERT_EQ(CreateFolderTreeCtrl(&g_control), 0);
        ASSERT_NE(g_control, nullptr);
        RECT r{0, 0, 240, 300};
        // The last argument is the child id. Probe repeats it as idFrom, so a hand-made
        // notification looks like one from this window.
        tree = g_control->Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, &r, host, 242);
        ASSERT_NE(tree, nullptr);
    }
    // The control goes before its host window, and waiting messages are drained before the classes
    // are unregistered. The null check covers a SetUp that stopped early and tests that destroyed
    // the control themselves.
    void TearDown() override {
        if (g_control) g_control->Destroy();
        g_control = nullptr;
        DestroyWindow(host);
        Pump();
        // The next SetUp registers the same class name and asserts success, which would fail if
        // the class were still registered.
        UnregisterClassW(u"FolderTreeTestHost", nullptr);
        UnregisterClassW(WC_TREEVIEWW, nullptr);
        // Counted after both windows are gone, so a node left behind by the control shows up here.
        EXPECT_EQ(platform::LiveTreeItemCount(), 0u);
        ShellTest::TearDown();
    }
    // Empties the queue without waiting. Messages posted by a handler during the loop are
    // dispatched in the same call. Posted selection changes reach g_posted only through this.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // The record is freed as soon as AddRoot returns, so the node must not depend on it. EXPECT is
    // used because ASSERT needs a void function; on failure the caller gets null.
    HTREEITEM AddDeviceRoot(UINT flags) {
        ShellItem* root = nullptr;
        EXPECT_EQ(GetSpecialFolderItem(host, SHELL_FOLDER_DEVICE_ROOT, &root), S_OK);
        if (!root) return nullptr;
        HTREEITEM node = g_control->AddRoot(root, flags);
        FreeShellItem(root);
        return node;
    }
    HTREEITEM Next(UINT code, HTREEITEM item = nullptr) {
        return platform::testing::TreeViewNext(tree, code, item);
    }
    std::u16string Text(HTREEITEM item) { return platform::testing::TreeViewText(tree, item); }
    // Reads the setting stored in the node, which is I_CHILDRENCALLBACK while the question is
    // open. Probe gives the answer to that question instead.
    int ChildrenValue(HTREEITEM item) {
        TVITEMW it{};
        it.mask = TVIF_CHILDREN;
        it.hItem = item;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        return it.cChildren;
    }
    // Compares exactly, case included, and looks only at direct children already in the tree. It
    // expands nothing, so a node never opened gives null.
    HTREEITEM Child(HTREEITEM under, const std::u16string& name) {
        for (HTREEITEM c = Next(TVGN_CHILD, under); c; c = Next(TVGN_NEXT, c))
            if (Text(c) == name) return c;
        return nullptr;
    }
    // Keeps the tree's own order, so comparing with a list checks the sorting as well as the
    // content.
    std::vector<std::u16string> Names(HTREEITEM under) {
        std::vector<std::u16string> out;
        for (HTREEITEM c = Next(TVGN_CHILD, under); c; c = Next(TVGN_NEXT, c)) out.push_back(Text(c));
        return out;
    }
    bool Expanded(HTREEITEM item) {
        return SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) != 0;
    }
    // What the tree hears when it asks whether a record has children.
    int Probe(ShellItem* record) {
        // The request is built by hand and passed straight to OnNotify, so a record can be probed
        // again at will, even one that belongs to no node.
        NMTVDISPINFOW di{};
        di.hdr.hwndFrom = tree;
        di.hdr.idFrom = 242;
        di.hdr.code = TVN_GETDISPINFOW;
        di.item.mask = TVIF_CHILDREN;
        di.item.lParam = reinterpret_cast<LPARAM>(record);
        // A value that is neither 0, 1 nor I_CHILDRENCALLBACK: if the control left the field
        // alone, the comparison in the test would fail.
        di.item.cChildren = -7;
        LRESULT result = 0;
        EXPECT_FALSE(g_control->OnNotify(242, &di.hdr, &result));   // never marked handled
        return di.item.cChildren;
    }
    std::u16string PathOf(HTREEITEM node) {
        WCHAR buffer[MAX_PATH] = {};
        if (!SendMessageW(tree, FOLDERTREE_GET_PATH, reinterpret_cast<WPARAM>(node), reinterpret_cast<LPARAM>(buffer)))
            return u"<none>";
        return buffer;
    }

    HWND host = nullptr;
    // The kinds test builds a second control and stores its window here, so the helpers follow the
    // new tree.
    HWND tree = nullptr;
};

TEST_F(FolderTree, NodesAreFilledOnExpansionAndProbedForChildrenWhenAsked) {
    HTREEITEM root = AddDeviceRoot(FOLDERTREE_ROOT_EXPAND | FOLDERTREE_ROOT_SELECT);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(Expanded(root));
    EXPECT_EQ(Next(TVGN_CARET), root);
    HTREEITEM docs = Child(root, u"My Documents");
    ASSERT_NE(docs, nullptr);
    EXPECT_NE(Child(root, u"Temp"), nullptr);
    // Below the first level nothing is read until a node opens; whether it
    // has children is left to the tree to ask.
    EXPECT_EQ(Next(TVGN_CHILD, docs), nullptr);
    EXPECT_EQ(ChildrenValue(docs), I_CHILDRENCALLBACK);
    ShellItem* docsRecord = g_control->GetNodeItem(docs);
    ASSERT_NE(docsRecord, nullptr);
    // The link runs both ways: GetNodeItem leads from node to record, and ownerData leads from
    // record back to node.
    EXPECT_EQ(docsRecord->ownerData, reinterpret_cast<UINT_PTR>(docs));
    EXPECT_EQ(Probe(docsRecord), 1);
    EXPECT_EQ(Probe(g_control->GetNodeItem(Child(root, u"Temp"))), 0);
    // Cached answers are taken as they stand.
    docsRecord->typeFlags |= FOLDERTREE_NO_CHILDREN;
    // My Documents still has folders on disk, so a 0 here can come only from the flag.
    EXPECT_EQ(Probe(docsRecord), 0);
    docsRecord->typeFlags &= static_cast<WORD>(~FOLDERTREE_NO_CHILDREN);

    // Opening a node lists its folders in order; an empty folder loses its button.
    ASSERT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(docs)));
    EXPECT_EQ(Names(docs), (std::vector<std::u16string>{u"Empty", u"Pictures"}));
    HTREEITEM empty = Child(docs, u"Empty");
    // A stale cached answer offers a button; opening finds nothing and takes it away.
    g_control->GetNodeItem(empty)->typeFlags |= FOLDERTREE_HAS_CHILDREN;
    // The expansion reports success although no child was added.
    EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(empty)));
    EXPECT_EQ(g_control->GetNodeItem(empty)->typeFlags & FOLDERTREE_HAS_CHILDREN, 0);
    // A fixed 0 has replaced the callback value, so the tree has no reason to ask again.
    EXPECT_EQ(ChildrenValue(empty), 0);
    EXPECT_EQ(Next(TVGN_CHILD, empty), nullptr);
    EXPECT_EQ(PathOf(Child(docs, u"Pictures")), u"\\My Documents\\Pictures");
}

// A refresh compares loaded nodes with the disk: a folder on both sides keeps its node, a missing
// one loses it, and a new one is inserted in order.
TEST_F(FolderTree, RefreshDropsExactlyTheFoldersGoneFromDiskAndKeepsExpansion) {
    HTREEITEM root = AddDeviceRoot(FOLDERTREE_ROOT_EXPAND);
    HTREEITEM pictures = g_control->SelectPath(u"\\My Documents\\Pictures", SHELL_KIND_FILE_SYSTEM);
    ASSERT_NE(pictures, nullptr);
    HTREEITEM docs = Child(root, u"My Documents");
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(pictures));
    // Child can find 2024 only because the line above has just filled Pictures.
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Child(pictures, u"2024")));
    ASSERT_EQ(Names(pictures), (std::vector<std::u16string>{u"2024", u"2025"}));
    HTREEITEM keep = Child(pictures, u"2024");
    std::filesystem::remove_all(L("My Documents/Pictures/2025"));
    MakeFolder("My Documents/Pictures/2026");
    MakeFolder("My Documents/New");
    // A zero lParam refreshes the whole tree, so one message picks up the changes under both My
    // Documents and Pictures.
    SendMessageW(tree, FOLDERTREE_REFRESH, 0, 0);
    EXPECT_EQ(Names(pictures), (std::vector<std::u16string>{u"2024", u"2026"}));
    EXPECT_EQ(Child(pictures, u"2024"), keep);   // the same node, still open
    EXPECT_TRUE(Expanded(keep));
    EXPECT_EQ(Names(keep), (std::vector<std::u16string>{u"Summer"}));
    // New was created last but lands between its siblings, so insertion follows the sort order.
    EXPECT_EQ(Names(docs), (std::vector<std::u16string>{u"Empty", u"New", u"Pictures"}));
    // Refreshing one node that lost all its folders clears it.
    std::filesystem::remove_all(L("My Documents/Pictures/2024/Summer"));
    SendMessageW(tree, FOLDERTREE_REFRESH, 0, reinterpret_cast<LPARAM>(keep));
    EXPECT_EQ(Next(TVGN_CHILD, keep), nullptr);
    EXPECT_EQ(ChildrenValue(keep), 0);
}

TEST_F(FolderTree, PathsAreFoundLevelByLevelWithinRootsOfTheirKind) {
    // Without the expand flag the root starts closed, with nothing loaded below it.
    HTREEITEM root = AddDeviceRoot(0);
    // Without expanding, a node never opened ends the search.
    WCHAR path[] = u"\\My Documents\\Pictures\\2024\\Summer";
    // The folder exists on disk, so 0 shows that this message searches loaded nodes only.
    EXPECT_EQ(SendMessageW(tree, FOLDERTREE_FIND_PATH, SHELL_KIND_FILE_SYSTEM, reinterpret_cast<LPARAM>(path)), 0);
    // Selecting expands each level on the way and selects the last one.
    auto node = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, FOLDERTREE_SELECT_PATH, SHELL_KIND_FILE_SYSTEM, reinterpret_cast<LPARAM>(u"\\my documents\\PICTURES\\2024\\Summer")));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Next(TVGN_CARET), node);
    EXPECT_EQ(Text(node), u"Summer");
    EXPECT_TRUE(Expanded(Child(root, u"My Documents")));
    // The request was spelled "\my documents\PICTURES", yet the path comes back in the spelling on
    // disk: matching ignores case and nodes keep their own names.
    EXPECT_EQ(PathOf(node), u"\\My Documents\\Pictures\\2024\\Summer");
    // The same search that gave 0 above now succeeds, since selecting has loaded every level.
    EXPECT_EQ(SendMessageW(tree, FOLDERTREE_FIND_PATH, SHELL_KIND_FILE_SYSTEM, reinterpret_cast<LPARAM>(path)),
              reinterpret_cast<LRESULT>(node));
    // Even when allowed to expand, a search whose last part is missing gives null, not the deepest
    // folder it reached.
    EXPECT_EQ(g_control->FindPath(u"\\My Documents\\Missing", TRUE, 0), nullptr);
    EXPECT_EQ(g_control->FindPath(u"\\", FALSE, 0), root);
    // No path clears the selection.
    EXPECT_EQ(g_control->SelectPath(nullptr, 0), nullptr);
    EXPECT_EQ(Next(TVGN_CARET), nullptr);

    // A root of another kind is searched only for its kind or for none;
    // kind 0x0040 also searches the file-system roots.
    g_control->Destroy();
    g_control = nullptr;
    ASSERT_EQ(CreateFolderTreeCtrl(&g_control), 0);
    tree = g_control->Create(WS_CHILD | WS_VISIBLE, nullptr, host, 242);
    ShellItem* temp = nullptr;
    ASSERT_EQ(PathToShellItem(u"\\Temp", &temp), S_OK);
    // Swaps only the kind bits and keeps the rest of typeFlags. It must come before AddRoot, which
    // takes its own copy of the record.
    temp->typeFlags = static_cast<WORD>((temp->typeFlags & ~SHELL_TYPE_KIND_MASK) | 0x0020);
    HTREEITEM other = g_control->AddRoot(temp, FOLDERTREE_ROOT_EXPAND);
    FreeShellItem(temp);
    // "\Temp" now exists twice, as a root of kind 0x0020 and as a folder under the device root, so
    // the node returned tells which root was searched.
    HTREEITEM device = AddDeviceRoot(FOLDERTREE_ROOT_EXPAND);
    ASSERT_NE(other, nullptr);
    // Kind 0 accepts both roots and yields the one added first. Kind 0x0080 fits neither root, so
    // it finds nothing although the path exists.
    struct Case {
        WORD kind;
        HTREEITEM expected;
    } cases[] = {{0x0020, other}, {0, other}, {SHELL_KIND_FILE_SYSTEM, Child(device, u"Temp")},
                 {0x0040, Child(device, u"Temp")}, {0x0080, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(g_control->FindPath(u"\\Temp", TRUE, c.kind), c.expected) << c.kind;
}

TEST_F(FolderTree, SelectionChangesArePostedEachInItsOwnRecord) {
    HTREEITEM root = AddDeviceRoot(FOLDERTREE_ROOT_EXPAND);
    HTREEITEM docs = Child(root, u"My Documents");
    HTREEITEM temp = Child(root, u"Temp");
    // Two changes before the parent reads either: each keeps its own items.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(docs));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(temp));
    // The control posts its changes instead of sending them, so the parent has heard nothing yet.
    // With one record shared by both, each entry would read as the move from My Documents to Temp.
    EXPECT_TRUE(g_posted.empty());
    Pump();
    ASSERT_EQ(g_posted.size(), 2u);
    // The root was added without the select flag, so the first change starts from no selection.
    EXPECT_EQ(g_posted[0].oldItem, nullptr);
    EXPECT_EQ(g_posted[0].newItem, docs);
    EXPECT_EQ(g_posted[1].oldItem, docs);
    EXPECT_EQ(g_posted[1].newItem, temp);

    // Typing a letter does not move the selection; keys reach the parent
    // first; focus changes are reported with the control's codes.
    SetFocus(tree);
    // A standard tree view would take M as a search for My Documents; the caret staying on Temp
    // shows that the control suppresses this.
    platform::InjectChar(u'M');
    Pump();
    EXPECT_EQ(Next(TVGN_CARET), temp);
    platform::InjectKey(VK_UP, true);
    platform::InjectKey(VK_UP, false);
    Pump();
    // One entry for a press and a release, because HostProc logs WM_KEYDOWN only.
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_UP}));
    EXPECT_EQ(Next(TVGN_CARET), Next(TVGN_PREVIOUSVISIBLE, temp));   // the key still moves it
    SetFocus(host);
    // The log also holds whatever else the tree reported, so the check is for presence, not for
    // order or count.
    auto has = [](UINT code) { return std::find(g_codes.begin(), g_codes.end(), code) != g_codes.end(); };
    EXPECT_TRUE(has(FOLDERTREE_SETFOCUS));
    EXPECT_TRUE(has(FOLDERTREE_KILLFOCUS));
    // With this answer a dialog leaves keys such as Enter, Tab and the arrows to the tree.
    EXPECT_EQ(SendMessageW(tree, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
    // A change still waiting when the control goes is freed with it, and
    // its message then carries nothing.
    g_posted.clear();
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
    // No Pump may run between the selection and this call, or the change would be delivered before
    // the control goes.
    g_control->Destroy();
    g_control = nullptr;
    Pump();
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(FolderTree, ARenamedNodeTakesItsNewNameAndReplacesASiblingOfThatName) {
    HTREEITEM root = AddDeviceRoot(FOLDERTREE_ROOT_EXPAND);
    HTREEITEM pictures = g_control->SelectPath(u"\\My Documents\\Pictures", 0);
    ASSERT_NE(pictures, nullptr);
    HTREEITEM docs = Child(root, u"My Documents");
    // Fetched before the rename, because the message identifies the renamed item by its record and
    // not by its node.
    ShellItem* record = g_control->GetNodeItem(pictures);
    // The folder was renamed on disk, to a longer name.
    std::filesystem::rename(L("My Documents/Pictures"), L("My Documents/Photos and more"));
    auto answer = SendMessageW(tree, FOLDERTREE_RENAMED, reinterpret_cast<WPARAM>(u"Photos and more"),
                               reinterpret_cast<LPARAM>(record));
    Pump();
    // The node handle survives the rename and stays selected; only its record and text change.
    EXPECT_EQ(Next(TVGN_CARET), pictures);
    EXPECT_EQ(Text(pictures), u"Photos and more");
    // Compared with the record the node holds now, not with the one passed in, since a rename may
    // give the node another record. For the same reason the record is fetched again before the
    // second rename.
    EXPECT_EQ(reinterpret_cast<ShellItem*>(answer), g_control->GetNodeItem(pictures));
    EXPECT_EQ(PathOf(pictures), u"\\My Documents\\Photos and more");
    EXPECT_EQ(Names(docs), (std::vector<std::u16string>{u"Empty", u"Photos and more"}));
    // Its folders are read again under the new name.
    ASSERT_NE(g_control->SelectPath(u"\\My Documents\\Photos and more\\2024\\Summer", 0), nullptr);

    // Renaming onto a sibling's name replaces that sibling's node.
    g_control->SelectPath(u"\\My Documents\\Photos and more", 0);
    // The selection was first moved back here from Summer, because a rename of a record that is
    // not the selected node's is handled differently, as a later test shows.
    record = g_control->GetNodeItem(pictures);
    // Nothing is renamed on disk this time, so the outcome comes from the nodes alone. "EMPTY"
    // displaces "Empty", so siblings are matched without regard to case.
    SendMessageW(tree, FOLDERTREE_RENAMED, reinterpret_cast<WPARAM>(u"EMPTY"), reinterpret_cast<LPARAM>(record));
    Pump();
    EXPECT_EQ(Names(docs), (std::vector<std::u16string>{u"EMPTY"}));
}

// The records here are made by hand and belong to no node, so the test must free them itself.
TEST_F(FolderTree, TheProbeStaysWithinItsRecordForOverlongPaths) {
    // A parent whose path nearly fills the probe, and a child whose name does not fit behind it.
    WIN32_FIND_DATAW find{};
    find.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // The parent path is the capacity less 99 characters long, which leaves room for a separator
    // and one b but not for 300 of them.
    const std::u16string longPath = u"\\" + std::u16string(FileSystemHandler::kPathItemCapacity - 100, u'a');
    ShellItem* parent = CreateShellItem(longPath.c_str(), &find, nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(parent, nullptr);
    const std::u16string name(300, u'b');
    ShellItem* child = CreateShellItem(name.c_str(), &find, parent, FALSE, FALSE, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(Probe(child), 1);   // unknown: the node keeps its button
    // A short name behind the same parent is probed as usual (no such folder: none).
    ShellItem* shortChild = CreateShellItem(u"b", &find, parent, FALSE, FALSE, nullptr);
    ASSERT_NE(shortChild, nullptr);
    // The same parent with a name that fits gives a real answer, so the 1 above is due to the
    // length alone.
    EXPECT_EQ(Probe(shortChild), 0);
    // Both children were created with a link to the parent, so the parent is freed last.
    FreeShellItem(shortChild);
    FreeShellItem(child);
    FreeShellItem(parent);
}

TEST_F(FolderTree, AnIconTableListsFilesOfItsExtensionsAsChildlessNodes) {
    Put("My Documents/Music/song.MP3", "tune");
    Put("My Documents/Music/notes.txt", "text");
    MakeFolder("My Documents/Music/Live");
    // The second entry stays zeroed, so only the first is in use.
    ShellIconTableEntry table[2] = {};
    table[0].inUse = 1;
    table[0].iconIndex = 0x1002;
    const char16_t extension[] = u"MP3";
    // The end of the array lies behind its terminating null, so four characters are copied: M, P,
    // 3 and the null.
    std::copy(std::begin(extension), std::end(extension), table[0].extension);
    EXPECT_EQ(SendMessageW(tree, FOLDERTREE_SET_ICON_TABLE, 0, reinterpret_cast<LPARAM>(table)), 0);
    HTREEITEM root = AddDeviceRoot(FOLDERTREE_ROOT_EXPAND);
    // The control changes the caller's array in place, so the table must be writable and outlive
    // its use.
    EXPECT_EQ(std::u16string(table[0].extension), u"mp3");   // lower-cased for the enumeration
    HTREEITEM music = g_control->SelectPath(u"\\My Documents\\Music", 0);
    ASSERT_NE(music, nullptr);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(music));
    // notes.txt is left out because its extension is not in the table, while song.MP3 matches
    // "mp3" regardless of case.
    EXPECT_EQ(Names(music), (std::vector<std::u16string>{u"Live", u"song.MP3"}));
    HTREEITEM song = Child(music, u"song.MP3");
    // File nodes also start with the callback value; that they have no children comes out only
    // when the tree asks.
    EXPECT_EQ(ChildrenValue(song), I_CHILDRENCALLBACK);
    EXPECT_EQ(Probe(g_control->GetNodeItem(song)), 0);   // a file never has children
    EXPECT_EQ(Probe(g_control->GetNodeItem(Child(music, u"Live"))), 0);
    EXPECT_EQ(Probe(g_control->GetNodeItem(Child(Child(root, u"My Documents"), u"Music"))), 1);
    // Detaches the table before it goes out of scope, since the tree lives on until TearDown.
    SendMessageW(tree, FOLDERTREE_SET_ICON_TABLE, 0, 0);
}

TEST_F(FolderTree, ARenameOfAnotherRecordRefreshesTheSelectedNodesParent) {
    HTREEITEM root = AddDeviceRoot(FOLDERTREE_ROOT_EXPAND);
    HTREEITEM pictures = g_control->SelectPath(u"\\My Documents\\Pictures", 0);
    ASSERT_NE(pictures, nullptr);
    HTREEITEM docs = Child(root, u"My Documents");
    std::filesystem::rename(L("My Documents/Empty"), L("My Documents/Full"));
    // The node still carries the old name, because nothing has refreshed the tree since the folder
    // was renamed on disk.
    ShellItem* other = g_control->GetNodeItem(Child(docs, u"Empty"));
    auto answer = SendMessageW(tree, FOLDERTREE_RENAMED, reinterpret_cast<WPARAM>(u"Full"), reinterpret_cast<LPARAM>(other));
    // Empty has given way to Full through a refresh of My Documents, the parent of the selected
    // Pictures. The node that the passed record came from is gone, so that pointer is not used
    // again.
    EXPECT_EQ(Names(docs), (std::vector<std::u16string>{u"Full", u"Pictures"}));
    EXPECT_EQ(Next(TVGN_CARET), pictures);
    // The answer is the selected node's record, not the one that was passed in.
    EXPECT_EQ(reinterpret_cast<ShellItem*>(answer), g_control->GetNodeItem(pictures));
}

// The file system as a slow device: every folder entry read takes 3 s and
// every subfolder question 200 ms on the manual clock.
class SlowFolder final : public ShellFolder {
public:
    // Takes over the caller's reference: it adds none here and gives it back in the last Release.
    explicit SlowFolder(ShellFolder* inner) : m_inner(inner) {}
    HRESULT EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* list, void* extra, void* context) override {
        return m_inner->EnumBegin(flags, count, items, list, extra, context);
    }
    // The clock moves before the read, so a read that finds no further entry costs 3 s as well.
    HRESULT EnumNext(ShellItem** out) override {
        platform::AdvanceClock(3000);
        return m_inner->EnumNext(out);
    }
    HRESULT GetTotals(DWORD* files, ULONGLONG* bytes) override { return m_inner->GetTotals(files, bytes); }
    HRESULT EnumEnd() override { return m_inner->EnumEnd(); }
    DWORD OpenRead(ShellItem* i, WIN32_FIND_DATAW* f, ShellStream** o) override { return m_inner->OpenRead(i, f, o); }
    DWORD CreateWrite(ShellItem* d, const WCHAR* n, WIN32_FIND_DATAW* f, ShellStream** o) override {
        return m_inner->CreateWrite(d, n, f, o);
    }
    DWORD CloseStream(ShellStream** s) override { return m_inner->CloseStream(s); }
    DWORD CommitWrite(ShellStream** s, const WIN32_FIND_DATAW* f) override { return m_inner->CommitWrite(s, f); }
    DWORD CreateSubfolder(ShellItem* d, const WCHAR* n) override { return m_inner->CreateSubfolder(d, n); }
    DWORD DeleteItem(ShellItem* i, const WCHAR* n) override { return m_inner->DeleteItem(i, n); }
    ULONG AddRef() override { return ++m_references; }
    // The count starts at one for whoever receives the object. The result is kept in a local
    // because the member no longer exists after the delete.
    ULONG Release() override {
        const ULONG left = --m_references;
        if (!left) {
            m_inner->Release();
            delete this;
        }
        return left;
    }

private:
    ShellFolder* m_inner;
    ULONG m_references = 1;
};

// Forwards to the file system handler and adds delay in two places: the folders it binds to and
// GetAttributesOf.
class SlowHandler final : public FolderHandler {
public:
    HRESULT BindToFolder(HWND owner, ShellFolder** out) override {
        ShellFolder* inner = nullptr;
        // A success code with no folder counts as failure too, so SlowFolder never wraps a null
        // pointer.
        if (FAILED(Fs()->BindToFolder(owner, &inner)) || !inner) return E_FAIL;
        *out = new SlowFolder(inner);
        return S_OK;
    }
    HRESULT GetIconIndex(ShellItem* item, UINT flags, int* out) override { return Fs()->GetIconIndex(item, flags, out); }
    HRESULT ParseDisplayName(const WCHAR* p, void* r, ShellItem** o, DWORD* c) override { return Fs()->ParseDisplayName(p, r, o, c); }
    HRESULT MakePathItem(ShellItem* item, ShellItem** out) override {
        const HRESULT hr = Fs()->MakePathItem(item, out);
        // Points the new item at this handler, so that calls made through the item go through the
        // slow path as well.
        if (SUCCEEDED(hr) && *out) (*out)->handler = this;
        return hr;
    }
    HRESULT RenameItem(ShellItem* i, const WCHAR* p, UINT f, ShellItem** o) override { return Fs()->RenameItem(i, p, f, o); }
    int CompareItems(DWORD m, const ShellItem* a, const ShellItem* b) override { return Fs()->CompareItems(m, a, b); }
    HRESULT GetAttributesOf(UINT count, ShellItem** items, DWORD* capabilities) override {
        // 200 ms is over the 100 ms limit, so a single question is enough to have its answer
        // cached.
        platform::AdvanceClock(200);
        return Fs()->GetAttributesOf(count, items, capabilities);
    }
    HRESULT GetUIObjectOf(HWND o, UINT c, ShellItem** i, const GUID* g, DWORD* op, void** out) override {
        return Fs()->GetUIObjectOf(o, c, i, g, op, out);
    }
    const WCHAR* GetDetailText(ShellItem* i, UINT c, WCHAR* b, int n) override { return Fs()->GetDetailText(i, c, b, n); }
    // The handler is a local of the test and keeps no count, so there is nothing to free here.
    ULONG Release() override { return 0; }

private:
    static FolderHandler* Fs() { return GetFileSystemHandler(); }
};

TEST_F(FolderTree, SlowFoldersStopComputingChildrenAndCacheSlowProbes) {
    // Time moves only when the fakes advance it, so the limits are crossed exactly and without
    // real waiting.
    platform::UseManualClock(100000);
    SlowHandler slow;
    ShellItem* root = nullptr;
    ASSERT_EQ(PathToShellItem(u"\\My Documents", &root), S_OK);
    // Set before AddRoot, so that the tree's copy carries the slow handler.
    root->handler = &slow;
    HTREEITEM node = g_control->AddRoot(root, FOLDERTREE_ROOT_EXPAND);
    root->handler = nullptr;   // the tree has its own copy
    FreeShellItem(root);
    ASSERT_EQ(Names(node), (std::vector<std::u16string>{u"Empty", u"Pictures"}));
    // This first fill reads through the same slow folder, yet its new nodes keep the callback
    // value. The fixed 1 appears only after the refresh below, which finds these nodes already
    // there.
    for (HTREEITEM c = Next(TVGN_CHILD, node); c; c = Next(TVGN_NEXT, c)) EXPECT_EQ(ChildrenValue(c), I_CHILDRENCALLBACK);
    // A probe through the slow handler takes longer than 100 ms: its answer is kept in the record.
    ShellItem* pictures = g_control->GetNodeItem(Child(node, u"Pictures"));
    EXPECT_EQ(Probe(pictures), 1);
    EXPECT_TRUE(pictures->typeFlags & FOLDERTREE_HAS_CHILDREN);
    ShellItem* empty = g_control->GetNodeItem(Child(node, u"Empty"));
    EXPECT_EQ(Probe(empty), 0);
    EXPECT_TRUE(empty->typeFlags & FOLDERTREE_NO_CHILDREN);
    // A fill that ran past 8 s gives the nodes it keeps a button without asking.
    SendMessageW(tree, FOLDERTREE_REFRESH, 0, reinterpret_cast<LPARAM>(node));
    // Two entries cost 6 s, and a further read that finds the end makes 9 s, past the limit. Empty
    // gets 1 as well, although its probe has just found no children.
    for (HTREEITEM c = Next(TVGN_CHILD, node); c; c = Next(TVGN_NEXT, c)) EXPECT_EQ(ChildrenValue(c), 1);
}

}  // namespace
