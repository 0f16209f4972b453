/*
 * Presents shell folders as nodes of a subclassed tree-view window and fills them as they open. A
 * node's lParam points to a cloned record in the control's node list, and the record's ownerData
 * holds the node handle. Window messages enter through TreeProc and go on to Procedure, while the
 * parent passes the tree's notifications to OnNotify, which fills an opening node with Populate
 * and settles its expand button with ProbeChildren. Selection changes reach the parent as posted
 * heap blocks, registered in a map until they are taken or the control is destroyed. A control has
 * to be created, then given a window by Create or Attach, before it can show anything; Destroy
 * ends both.
 */
#include "shell/FolderTreeCtrl.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "base/WaitCursor.h"
#include "platform/clock.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/ArchiveHandler.h"
#include "shell/FolderHandler.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/ShellStartup.h"

namespace {

// Characters in m_text, the scratch buffer shared by the label lookups. A label fetched there
// lasts only until the next lookup.
constexpr int kTextCapacity = 2048;
// The node list lives as long as the control and holds the records of its nodes; the fill list
// below serves a single Populate run.
constexpr DWORD kNodeListBlock = 16384;
constexpr DWORD kFillListBlock = 2048;
// A fill that runs longer than this stops computing children values.
constexpr DWORD kQuickModeAfterMs = 8000;
// A probe slower than this has its answer cached in the record.
constexpr DWORD kCacheProbeAfterMs = 100;
constexpr WORD kKindMask = SHELL_TYPE_KIND_MASK;

// The tree window's own procedure, saved once for every control.
WNDPROC g_treeProc = nullptr;
// Posted selection changes not yet taken, with the control that posted them.
std::map<FolderTreeSelChange*, const FolderTreeCtrl*> g_pendingChanges;
// The last window asked for and its control.
HWND g_cacheWindow = nullptr;
FolderTreeCtrl* g_cacheCtrl = nullptr;

// Consecutive messages mostly concern one window, so the last answer is kept. A window without a
// control is not remembered, because Attach may still give it one.
FolderTreeCtrl* ControlOf(HWND window) {
    if (window && window == g_cacheWindow) return g_cacheCtrl;
    auto* control = reinterpret_cast<FolderTreeCtrl*>(GetWindowLongW(window, GWL_USERDATA));
    if (control) {
        g_cacheWindow = window;
        g_cacheCtrl = control;
    }
    return control;
}

// Needed whenever a window or control goes away or is newly attached: the system may reuse a
// window handle, and the cached pointer would otherwise outlive its control.
void ClearCache() {
    g_cacheWindow = nullptr;
    g_cacheCtrl = nullptr;
}

// Calls the tree view's original procedure directly, so the control's own requests do not pass
// through TreeProc and Procedure again. Until an Attach has saved that procedure, the default
// window procedure stands in.
LRESULT CallTree(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_treeProc) return DefWindowProcW(window, message, wParam, lParam);
    return CallWindowProcW(g_treeProc, window, message, wParam, lParam);
}

// The result points into the node list and is not the caller's to free. Rename may give the node a
// different record, so a pointer held across it can be out of date.
ShellItem* RecordOf(HWND tree, HTREEITEM node) {
    if (!node) return nullptr;
    TVITEMW item{};
    item.mask = TVIF_PARAM;
    item.hItem = node;
    if (!CallTree(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<ShellItem*>(item.lParam);
}

// For TVGN_ROOT and TVGN_CARET the tree ignores the node, so callers pass null there.
HTREEITEM NextNode(HWND tree, UINT code, HTREEITEM node) {
    return reinterpret_cast<HTREEITEM>(CallTree(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(node)));
}

UINT NodeState(HWND tree, HTREEITEM node, UINT mask) {
    return static_cast<UINT>(CallTree(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(node), mask));
}

// Takes 0, 1 or I_CHILDRENCALLBACK. The last makes the tree ask with TVN_GETDISPINFOW when it
// needs the value, which puts off the probe until the node is drawn.
void SetChildren(HWND tree, HTREEITEM node, int children) {
    TVITEMW item{};
    item.mask = TVIF_CHILDREN;
    item.hItem = node;
    item.cChildren = children;
    CallTree(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Reads at most MAX_PATH - 1 characters, so comparisons made with the result see a longer label
// cut. The zeroed buffer yields an empty string if the tree does not fill it.
std::u16string NodeText(HWND tree, HTREEITEM node) {
    WCHAR buffer[MAX_PATH] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = node;
    item.pszText = buffer;
    item.cchTextMax = MAX_PATH;
    CallTree(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// The icon code of a record as an image-list index; -1 when there is none.
int IconImage(ShellItem* record, UINT flags) {
    int code = -1;
    if (!record->handler || FAILED(record->handler->GetIconIndex(record, flags, &code)) || code < 0 ||
        code == SHELL_NO_ICON)
        return -1;
    // Bit 0x1000 is not part of the image index: code 0x1005 gives image 5.
    return code & ~0x1000;
}

// Characters (with the terminator) that a record's path field holds.
size_t PathCapacity(const ShellItem* record) {
    // The size field counts bytes, header included. With 522 bytes behind the header the result is
    // (522 - 2) / 2 = 260 characters. The test keeps a shorter record from turning the subtraction
    // into a huge unsigned count.
    return record->size > kShellItemHeaderSize + 2 ? (record->size - kShellItemHeaderSize - 2) / 2 : 0;
}

}  // namespace

// Hands the block behind a posted FOLDERTREE_SELCHANGED to the caller, who then owns it. The
// address is only looked up, not read, so an unknown one or one already taken gives null.
std::unique_ptr<FolderTreeSelChange> TakeFolderTreeSelChange(LPARAM lParam) {
    auto it = g_pendingChanges.find(reinterpret_cast<FolderTreeSelChange*>(lParam));
    if (it == g_pendingChanges.end()) return nullptr;
    std::unique_ptr<FolderTreeSelChange> change(it->first);
    g_pendingChanges.erase(it);
    return change;
}

// The return value is 0 in every case; a failed allocation shows only as a null *out, which
// callers have to test.
HRESULT CreateFolderTreeCtrl(FolderTreeCtrl** out) {
    if (!out) return 0;
    auto* control = new (std::nothrow) FolderTreeCtrl;
    if (control) {
        control->m_text = static_cast<WCHAR*>(std::calloc(kTextCapacity, sizeof(WCHAR)));
        control->m_nodes = CreateShellItemList(kNodeListBlock, nullptr);
        // Either allocation may fail alone, so both are undone separately; free accepts a null
        // pointer.
        if (!control->m_text || !control->m_nodes) {
            std::free(control->m_text);
            if (control->m_nodes) control->m_nodes->Release();
            delete control;
            control = nullptr;
        }
    }
    *out = control;
    return 0;
}

// Without a rectangle the tree covers the parent's client area; without a parent too, it starts
// with zero size. The subclass goes in only after CreateWindowExW returns, so messages sent during
// creation reach the tree view alone.
HWND FolderTreeCtrl::Create(DWORD style, const RECT* rect, HWND parent, UINT id) {
    RECT area{};
    if (rect) area = *rect;
    else if (parent) GetClientRect(parent, &area);
    // The tree-view class has to be registered before a window of it can be created.
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&init);
    HWND window = CreateWindowExW(0, WC_TREEVIEWW, u"", style | TVS_DISABLEDRAGDROP, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, parent,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr), this);
    if (!window) return nullptr;
    return Attach(window);
}

// Also takes over a tree that already exists, such as one made from a dialog template. The parent
// and id are read once here and used for all later notifications.
HWND FolderTreeCtrl::Attach(HWND tree) {
    if (!IsWindow(tree)) return nullptr;
    ClearCache();
    m_window = tree;
    m_id = static_cast<UINT>(GetDlgCtrlID(tree));
    m_parent = GetParent(tree);
    m_instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(tree, GWL_HINSTANCE));
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongW(tree, GWL_WNDPROC));
    // A window that is already subclassed must not have TreeProc saved as its original procedure:
    // CallTree would then call TreeProc without end.
    if (current != &FolderTreeCtrl::TreeProc) {
        g_treeProc = current;
        SetWindowLongW(tree, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&FolderTreeCtrl::TreeProc));
    }
    // ControlOf reads this value. Until it is set, TreeProc finds no control and lets messages
    // through to the tree.
    SetWindowLongW(tree, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The indices from IconImage refer to this shared list, so without it the nodes would have no
    // matching pictures.
    if (HIMAGELIST small = GetShellImageList(TRUE)) {
        CallTree(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(small));
        CallTree(tree, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(small));
    }
    return tree;
}

// Changes only the flag used by later fills; nodes already shown stay until they are refreshed.
// The disable argument counts only when show is FALSE, and it acts on the archive handler shared
// by the program, not just on this tree.
void FolderTreeCtrl::SetShowArchives(BOOL show, BOOL disable) {
    if (show) {
        m_enumFlags |= SHELL_ENUM_ARCHIVES_AS_FOLDERS;
        return;
    }
    m_enumFlags &= ~SHELL_ENUM_ARCHIVES_AS_FOLDERS;
    if (disable)
        if (ArchiveHandler* archives = GetArchiveHandler()) archives->SetArchivesEnabled(FALSE);
}

// Replaces the whole flag set, the archive bit of SetShowArchives included, and refills the roots
// at once. Setting the same flags again costs nothing.
void FolderTreeCtrl::SetEnumFlags(DWORD flags) {
    if (flags == m_enumFlags) return;
    m_enumFlags = flags;
    Refresh(nullptr);
}

// Closes the window while the node list still exists, because the tree's nodes point into it until
// WM_DESTROY has deleted them. The object deletes itself at the end, so no caller may touch it
// afterwards.
void FolderTreeCtrl::Destroy() {
    if (m_probe) FreeShellItem(m_probe);
    m_probe = nullptr;
    if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
    if (g_cacheCtrl == this) ClearCache();
    // Changes still queued for the parent are taken out of its queue with
    // their blocks; other posted notifications go back in their order.
    if (m_parent && IsWindow(m_parent)) {
        std::vector<MSG> others;
        MSG m;
        // The queue is emptied before anything is posted back: posting inside this loop would make
        // it fetch the same messages again and again. The lParam is compared as an address only,
        // since a foreign notification may carry anything there.
        while (PeekMessageW(&m, m_parent, WM_NOTIFY, WM_NOTIFY, PM_REMOVE)) {
            auto it = g_pendingChanges.find(reinterpret_cast<FolderTreeSelChange*>(m.lParam));
            if (it != g_pendingChanges.end() && it->second == this) {
                delete it->first;
                g_pendingChanges.erase(it);
            } else {
                others.push_back(m);
            }
        }
        // PeekMessageW also returns messages for child windows of m_parent, so each one goes back
        // to its own window handle.
        for (const MSG& o : others) PostMessageW(o.hwnd, o.message, o.wParam, o.lParam);
    }
    // Catches blocks whose message was not in the queue any more, for instance because the parent
    // window is already gone or fetched the message without taking the block.
    for (auto it = g_pendingChanges.begin(); it != g_pendingChanges.end();) {
        if (it->second == this) {
            delete it->first;
            it = g_pendingChanges.erase(it);
        } else {
            ++it;
        }
    }
    std::free(m_text);
    if (m_nodes) m_nodes->Release();
    delete this;
}

ShellItem* FolderTreeCtrl::GetNodeItem(HTREEITEM node) const { return m_window ? RecordOf(m_window, node) : nullptr; }

void FolderTreeCtrl::AddTableIcons() {
    // A table entry's first word cannot carry an icon handle of this
    // platform (handles are pointer-sized), so the entries keep the image
    // index they come with; their extensions are made lower case, as the
    // enumeration compares them with lower-cased names.
    m_tableIconsAdded = true;
    // The table ends at the first entry whose inUse is zero. It belongs to the sender of
    // FOLDERTREE_SET_ICON_TABLE and is changed in place.
    for (ShellIconTableEntry* e = m_iconTable; e && e->inUse; ++e) {
        // Ends the text after at most 12 characters, so that the lower-casing stops inside the
        // field.
        e->extension[12] = 0;
        _wcslwr(e->extension);
    }
}

// Works on a clone in the node list, so the caller may release its own record or list right
// afterwards. Without a text the label comes from the record's handler, and a record that has none
// gets an empty label.
HTREEITEM FolderTreeCtrl::InsertNode(ShellItem* item, HTREEITEM parent, const WCHAR* text, int children, bool sorted) {
    ShellItem* copy = CloneShellItem(m_nodes, item);
    if (!copy) return nullptr;
    if (!text) {
        text = copy->handler ? copy->handler->GetDetailText(copy, SHELL_DETAIL_NAME, m_text, kTextCapacity) : nullptr;
        if (!text) text = u"";
    }
    TVINSERTSTRUCTW in{};
    in.hParent = parent;
    // Folder contents are placed alphabetically, while roots keep the order in which they were
    // added.
    in.hInsertAfter = sorted ? TVI_SORT : TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    in.item.pszText = const_cast<LPWSTR>(text);
    in.item.iImage = IconImage(copy, SHELL_ICON_BY_KIND);
    in.item.iSelectedImage = IconImage(copy, SHELL_ICON_OPEN);
    in.item.cChildren = children;
    in.item.lParam = reinterpret_cast<LPARAM>(copy);
    auto node = reinterpret_cast<HTREEITEM>(CallTree(m_window, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
    // Completes the link in both directions: lParam leads from node to record, ownerData from
    // record to node. FindPath relies on the second.
    if (node) copy->ownerData = reinterpret_cast<UINT_PTR>(node);
    return node;
}

HTREEITEM FolderTreeCtrl::AddRoot(ShellItem* item, UINT flags) {
    if (!item || !m_window) return nullptr;
    if (m_iconTable && !m_tableIconsAdded) AddTableIcons();
    // A root is not probed: it gets an expand button unless its record already says that it has no
    // children. The first fill corrects the guess.
    const int children = (item->typeFlags & FOLDERTREE_NO_CHILDREN) ? 0 : 1;
    HTREEITEM node = InsertNode(item, TVI_ROOT, nullptr, children, false);
    if (!node) return nullptr;
    // The first expansion makes the tree send TVN_ITEMEXPANDINGW to the parent, and the node is
    // filled when the parent hands that to OnNotify.
    if (flags & FOLDERTREE_ROOT_EXPAND) CallTree(m_window, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
    if (flags & FOLDERTREE_ROOT_SELECT) CallTree(m_window, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
    return node;
}

// Reconciles a node's children with its folder instead of rebuilding them, so surviving nodes keep
// their open state and selection. With children A and B and a folder now holding B and C, A is
// deleted, B stays and C is inserted. The expanding argument is needed because a node that is just
// opening does not have TVIS_EXPANDED yet.
void FolderTreeCtrl::Populate(HTREEITEM node, bool expanding) {
    ShellItem* record = RecordOf(m_window, node);
    if (!record || !record->handler) return;
    DWORD flags = m_enumFlags;
    if (m_iconTable) flags |= SHELL_ENUM_ICON_TABLE;
    ShellFolder* folder = nullptr;
    if (FAILED(record->handler->BindToFolder(m_parent, &folder)) || !folder) return;
    ShellItemList* list = CreateShellItemList(kFillListBlock, nullptr);
    if (!list) {
        folder->Release();
        return;
    }
    const DWORD start = GetTickCount();
    // Trees with the TVS_NOHSCROLL style start in quick mode; the others enter it once the time
    // limit has passed.
    bool quick = (GetWindowLongW(m_window, GWL_STYLE) & TVS_NOHSCROLL) != 0;
    ShellItem* items[1] = {record};
    if (SUCCEEDED(folder->EnumBegin(flags, 1, items, list, m_iconTable, nullptr))) {
        ShellItem* found = nullptr;
        // The records collect in the list handed to EnumBegin, so the loop has nothing to do with
        // them. ProbeChildren passes no list and must free what it finds.
        while (SUCCEEDED(folder->EnumNext(&found))) {
        }
        folder->EnumEnd();
    }
    folder->Release();
    const bool hadRecords = list->GetCount() > 0;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 gives
    // 0x200, that is 512 ms. The time spent on the enumeration counts as well.
    auto overLimit = [&] { return GetTickCount() - start > kQuickModeAfterMs; };
    if (hadRecords) {
        bool limitPassed = false;
        for (HTREEITEM child = NextNode(m_window, TVGN_CHILD, node); child;) {
            // The successor is fetched first, because a deleted node can no longer be asked for
            // it.
            HTREEITEM next = NextNode(m_window, TVGN_NEXT, child);
            const std::u16string text = NodeText(m_window, child);
            const int index = list->FindByText(text.c_str(), SHELL_DETAIL_PATH, 0);
            if (index >= 0) {
                list->GetAt(index)->ownerData = reinterpret_cast<UINT_PTR>(child);
                // A child that is open or selected is reconciled in turn, with a time limit of its
                // own. For the rest it is enough to renew the children value.
                if (NodeState(m_window, child, TVIS_EXPANDED | TVIS_SELECTED) != 0) {
                    Populate(child, false);
                } else {
                    limitPassed = limitPassed || overLimit();
                    // Past the limit the child simply gets a button, without a probe. If its
                    // folder turns out to be empty, expanding it takes the button away.
                    SetChildren(m_window, child, limitPassed ? 1 : I_CHILDRENCALLBACK);
                }
                // What is left in the list after this loop are the records that have no node yet,
                // which is what the insertion below works through.
                list->RemoveAt(index);
                if (!quick && overLimit()) quick = true;
            } else {
                CallTree(m_window, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child));
            }
            child = next;
        }
        // New records become nodes only where they can matter now. A closed, unselected node gets
        // just its button and takes them in when it opens.
        if (expanding || NodeState(m_window, node, TVIS_EXPANDED | TVIS_SELECTED) != 0) {
            for (int i = 0; i < list->GetCount(); ++i) {
                ShellItem* entry = list->GetAt(i);
                int children = I_CHILDRENCALLBACK;
                // Quick mode trusts the flags already in the record. An entry with neither flag
                // still leaves the question to the callback.
                if (quick) {
                    if (entry->typeFlags & FOLDERTREE_NO_CHILDREN) children = 0;
                    else if (entry->typeFlags & FOLDERTREE_HAS_CHILDREN) children = 1;
                }
                InsertNode(entry, node, nullptr, children, true);
                if (!quick && overLimit()) quick = true;
            }
        }
    } else {
        // Reached for an empty folder and also when the enumeration could not begin: in both cases
        // the node loses its children and its button.
        for (HTREEITEM child = NextNode(m_window, TVGN_CHILD, node); child;) {
            HTREEITEM next = NextNode(m_window, TVGN_NEXT, child);
            CallTree(m_window, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child));
            child = next;
        }
    }
    list->Release();
    SetChildren(m_window, node, hadRecords ? 1 : 0);
    // The fill has just settled the question first-hand, so an answer cached by an earlier slow
    // probe is dropped and a later callback probes afresh.
    record->typeFlags &= static_cast<WORD>(~(FOLDERTREE_HAS_CHILDREN | FOLDERTREE_NO_CHILDREN));
}

// Prepares a full-path record of the item's parent that ends in a backslash. ProbeChildren then
// only writes a sibling's name behind it, so a row of siblings shares one path conversion. On
// failure no probe is left behind.
bool FolderTreeCtrl::RebuildProbe(ShellItem* item) {
    if (m_probe) FreeShellItem(m_probe);
    m_probe = nullptr;
    m_probeParent = nullptr;
    ShellItem* parent = item->parent;
    FolderHandler* handler = nullptr;
    ShellItem* source = parent;
    if (parent) {
        const bool sameKind = (parent->typeFlags & kKindMask) == (item->typeFlags & kKindMask);
        // The parent's own handler is used only if parent and item are of one kind; otherwise the
        // item's handler has to make the path.
        handler = sameKind && parent->handler ? parent->handler : item->handler;
    } else {
        // A record with its full path probes itself.
        source = item;
        handler = item->handler;
    }
    if (!handler || FAILED(handler->MakePathItem(source, &m_probe)) || !m_probe) {
        m_probe = nullptr;
        return false;
    }
    m_probeParent = parent;
    m_probePath = m_probe->path;
    const size_t capacity = PathCapacity(m_probe);
    size_t length = wcsnlen(m_probePath, capacity);
    if (parent) {
        // Room is needed for the separator and the terminator. With a capacity of 260, a length of
        // 258 puts them at 258 and 259, while 259 is refused.
        if (length + 1 >= capacity) {
            FreeShellItem(m_probe);
            m_probe = nullptr;
            m_probeParent = nullptr;
            return false;
        }
        // "C:\" already ends in a separator and stays as it is; "C:\dir" grows from 6 to 7
        // characters.
        if (length == 0 || m_probePath[length - 1] != u'\\') m_probePath[length++] = u'\\';
        m_probePath[length] = 0;
    }
    // Points into the probe's own path, so it is valid only as long as this probe is.
    m_probeTail = m_probePath + length;
    m_probeLength = length;
    return true;
}

// Answers 1 or 0 for the tree's children value. If no probe can be built or the name does not fit,
// the answer is 1: the node keeps a button, and expanding it brings out the truth. Handler calls
// that fail answer 0.
int FolderTreeCtrl::ProbeChildren(ShellItem* item) {
    // A record without a parent never matches here, so its probe is built anew each time.
    const bool sameParent = m_probe && m_probeParent == item->parent && item->parent;
    const bool sameKind = m_probe && (m_probe->typeFlags & kKindMask) == (item->typeFlags & kKindMask);
    if (!sameParent || !sameKind) {
        if (!RebuildProbe(item)) return 1;
    }
    if (item->parent) {
        // The record's name behind the parent's path, within the probe's room.
        const WCHAR* name = item->handler ? item->handler->GetDetailText(item, SHELL_DETAIL_PATH, nullptr, 0) : nullptr;
        if (!name) name = item->path;
        const size_t capacity = PathCapacity(m_probe);
        const size_t nameLength = wcslen(name);
        // Counts the terminator: a prefix of 7 and a name of 4 need 12 characters.
        if (m_probeLength + nameLength + 1 > capacity) return 1;
        std::memcpy(m_probeTail, name, nameLength * sizeof(WCHAR));
        m_probeTail[nameLength] = 0;
    }
    // The probe was made from the parent, so it has to take on the item's own attributes and flags
    // before a handler judges it. The kind stored here is also what the next call compares with.
    m_probe->attributes = item->attributes;
    m_probe->typeFlags = static_cast<WORD>(item->typeFlags | SHELL_TYPE_FULL_PATH);
    FolderHandler* handler = m_probe->handler;
    if (!handler) return 1;
    // With an icon table the table takes part in deciding what the tree shows, so the folder is
    // really enumerated, but only up to its first hit.
    if (m_iconTable) {
        if (item->attributes & SHELL_ATTR_EXTENSION_ICON) return 0;
        ShellFolder* folder = nullptr;
        if (FAILED(handler->BindToFolder(m_parent, &folder)) || !folder) return 0;
        int answer = 0;
        ShellItem* items[1] = {m_probe};
        if (SUCCEEDED(folder->EnumBegin(m_enumFlags | SHELL_ENUM_ICON_TABLE, 1, items, nullptr, m_iconTable, nullptr))) {
            ShellItem* found = nullptr;
            if (SUCCEEDED(folder->EnumNext(&found))) {
                answer = 1;
                if (found) FreeShellItem(found);
            }
            folder->EnumEnd();
        }
        folder->Release();
        return answer;
    }
    // Only this one capability is asked about; the handler clears the bit if the probe has no
    // subfolder.
    DWORD capabilities = SFGAO_HASSUBFOLDER;
    ShellItem* items[1] = {m_probe};
    if (FAILED(handler->GetAttributesOf(1, items, &capabilities))) return 0;
    return (capabilities & SFGAO_HASSUBFOLDER) ? 1 : 0;
}

// The parent calls this for the WM_NOTIFY messages it receives. FALSE means that the parent goes
// on with its normal handling; notifications of other windows get that answer at once.
BOOL FolderTreeCtrl::OnNotify(UINT, NMHDR* hdr, LRESULT* result) {
    if (!hdr || hdr->hwndFrom != m_window || !m_window) return FALSE;
    switch (hdr->code) {
    case TVN_ITEMEXPANDINGW: {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(hdr);
        if (m_destroying) return FALSE;
        // The state is the one before the change: not expanded means that the node is about to
        // open. A node that is closing needs no fill.
        if (!(nm->itemNew.state & TVIS_EXPANDED)) {
            WaitCursor wait(TRUE);
            Populate(nm->itemNew.hItem, true);
        }
        // Zero lets the expansion go ahead; another value would stop it.
        if (result) *result = 0;
        return TRUE;
    }
    case TVN_GETDISPINFOW: {
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(hdr);
        // Only requests for the children value alone are answered, since text and images were
        // stored when the node was inserted.
        if (di->item.mask != TVIF_CHILDREN) return FALSE;
        auto* record = reinterpret_cast<ShellItem*>(di->item.lParam);
        if (!record) return FALSE;
        if (record->typeFlags & FOLDERTREE_HAS_CHILDREN) {
            di->item.cChildren = 1;
        } else if (record->typeFlags & FOLDERTREE_NO_CHILDREN) {
            di->item.cChildren = 0;
        } else {
            const DWORD start = GetTickCount();
            di->item.cChildren = ProbeChildren(record);
            // A probe of 150 ms leaves its answer in the record, one of 20 ms is simply repeated
            // next time and so notices changes. Populate clears the cached answer.
            if (GetTickCount() - start > kCacheProbeAfterMs)
                record->typeFlags |= di->item.cChildren ? FOLDERTREE_HAS_CHILDREN : FOLDERTREE_NO_CHILDREN;
        }
        // The tree reads the answer from the structure and ignores the return value, so FALSE does
        // not lose it.
        return FALSE;
    }
    case TVN_SELCHANGEDW: {
        if (m_destroying) return FALSE;
        // Each change travels in its own block, so a second change before
        // the first is read cannot overwrite it.
        auto* copy = new (std::nothrow) FolderTreeSelChange;
        if (!copy) return TRUE;
        // The tree's structure is valid only during this call, while the parent reads the posted
        // message later.
        copy->nm = *reinterpret_cast<NMTREEVIEWW*>(hdr);
        copy->nm.hdr.code = FOLDERTREE_SELCHANGED;
        // Registered before posting, because the map is how the receiver and Destroy recognise the
        // block. If posting fails, the entry and the block go together.
        g_pendingChanges.emplace(copy, this);
        if (!m_parent || !PostMessageW(m_parent, WM_NOTIFY, m_id, reinterpret_cast<LPARAM>(copy))) {
            g_pendingChanges.erase(copy);
            delete copy;
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

// Reconciles one node and renews its icon, or, with null, all roots that are or were in use.
void FolderTreeCtrl::Refresh(HTREEITEM node) {
    if (!m_window) return;
    WaitCursor wait(TRUE);
    if (node) {
        ShellItem* record = RecordOf(m_window, node);
        if (!record) return;
        Populate(node, false);
        record = RecordOf(m_window, node);
        if (!record) return;
        TVITEMW item{};
        item.mask = TVIF_IMAGE;
        item.hItem = node;
        CallTree(m_window, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        const int image = IconImage(record, SHELL_ICON_BY_KIND);
        // Writing back only a changed image spares the tree a needless repaint.
        if (image != item.iImage) {
            item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            item.iImage = image;
            item.iSelectedImage = IconImage(record, SHELL_ICON_OPEN);
            CallTree(m_window, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        return;
    }
    // A root that was never opened and is not selected has nothing to renew: its first expansion
    // fills it.
    for (HTREEITEM root = NextNode(m_window, TVGN_ROOT, nullptr); root; root = NextNode(m_window, TVGN_NEXT, root))
        if (NodeState(m_window, root, TVIS_EXPANDED | TVIS_EXPANDEDONCE | TVIS_SELECTED) != 0) Populate(root, false);
}

// Tries the roots whose path text begins the given path, ignoring case, and follows the remaining
// components down by node text. For the root "C:\" and the path "C:\a\b" these are "a" and "b".
// With expand, closed nodes are opened and filled on the way; without it, only nodes already
// loaded can be found.
HTREEITEM FolderTreeCtrl::FindPath(const WCHAR* path, BOOL expand, WORD kind) {
    if (!path || !m_window) return nullptr;
    kind &= kKindMask;
    for (HTREEITEM root = NextNode(m_window, TVGN_ROOT, nullptr); root; root = NextNode(m_window, TVGN_NEXT, root)) {
        ShellItem* record = RecordOf(m_window, root);
        if (!record) continue;
        const WORD rootKind = record->typeFlags & kKindMask;
        // Kind 0 accepts any root, and kind 0x0040 also accepts file system roots.
        if (kind != 0 && rootKind != kind && !(kind == 0x0040 && rootKind == SHELL_KIND_FILE_SYSTEM)) continue;
        const WCHAR* prefix = record->handler ? record->handler->GetDetailText(record, SHELL_DETAIL_PATH, nullptr, 0) : nullptr;
        if (!prefix) prefix = record->path;
        const size_t prefixLength = wcslen(prefix);
        if (_wcsnicmp(prefix, path, prefixLength) != 0) continue;
        WCHAR rest[MAX_PATH];
        const WCHAR* tail = path + prefixLength;
        // A root stored without a closing backslash leaves one at the front of the rest; it is
        // skipped so that both forms split alike.
        if (*tail == u'\\') ++tail;
        // The splitting below writes terminators over the backslashes, so it needs a copy, here of
        // at most MAX_PATH - 1 characters.
        lstrcpynW(rest, tail, MAX_PATH);
        HTREEITEM current = root;
        bool lost = false;
        for (WCHAR* component = rest; *component && !lost;) {
            WCHAR* slash = wcschr(component, u'\\');
            if (slash) *slash = 0;
            // Empty components, from a doubled or closing backslash, are passed over.
            if (*component) {
                if (!NodeState(m_window, current, TVIS_EXPANDED)) {
                    if (expand) CallTree(m_window, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(current));
                    else if (!NextNode(m_window, TVGN_CHILD, current)) lost = true;
                }
                HTREEITEM match = nullptr;
                for (HTREEITEM child = lost ? nullptr : NextNode(m_window, TVGN_CHILD, current); child;
                     child = NextNode(m_window, TVGN_NEXT, child)) {
                    if (_wcsicmp(NodeText(m_window, child).c_str(), component) == 0) {
                        ShellItem* childRecord = RecordOf(m_window, child);
                        match = childRecord && childRecord->ownerData ? reinterpret_cast<HTREEITEM>(childRecord->ownerData)
                                                                      : child;
                        break;
                    }
                }
                // A missing component ends the search under this root only; the next root still
                // gets its turn.
                if (!match) lost = true;
                else current = match;
            }
            if (!slash) break;
            component = slash + 1;
        }
        // A path equal to the root's own has no components left and yields the root.
        if (!lost) return current;
    }
    return nullptr;
}

// Opens the nodes along the path and selects the last one. A null path clears the selection, and a
// path that is not found leaves it alone.
HTREEITEM FolderTreeCtrl::SelectPath(const WCHAR* path, WORD kind) {
    if (!m_window) return nullptr;
    if (!path) {
        CallTree(m_window, TVM_SELECTITEM, TVGN_CARET, 0);
        return nullptr;
    }
    HTREEITEM node = FindPath(path, TRUE, kind);
    if (node) {
        CallTree(m_window, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node));
        // Making the node visible may have scrolled the tree sideways; this brings back the left
        // edge before the selection changes.
        CallTree(m_window, WM_HSCROLL, SB_LEFT, 0);
        CallTree(m_window, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
    }
    return node;
}

// Applies a new name to the selected node: its record, its label and its place among the siblings.
void FolderTreeCtrl::Rename(const WCHAR* newName) {
    HTREEITEM node = NextNode(m_window, TVGN_CARET, nullptr);
    ShellItem* record = RecordOf(m_window, node);
    if (!record || !record->handler || !newName) return;
    for (HTREEITEM sibling = NextNode(m_window, TVGN_CHILD, NextNode(m_window, TVGN_PARENT, node)); sibling;) {
        HTREEITEM next = NextNode(m_window, TVGN_NEXT, sibling);
        // Another node with the new name would show the same entry twice, so it goes. The node
        // itself is exempt, which lets a rename change nothing but the case.
        if (sibling != node && _wcsicmp(NodeText(m_window, sibling).c_str(), newName) == 0)
            CallTree(m_window, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(sibling));
        sibling = next;
    }
    // The new path text: the name for a record under a parent, else the
    // folder part of the full path with the new name.
    WCHAR text[MAX_PATH];
    if (record->parent) {
        lstrcpynW(text, newName, MAX_PATH);
    } else {
        lstrcpynW(text, record->path, MAX_PATH);
        WCHAR* slash = wcsrchr(text, u'\\');
        // For "C:\dir\old" the last backslash is at 6, so 7 characters stay and the new name
        // follows "C:\dir\".
        const size_t keep = slash ? static_cast<size_t>(slash - text) + 1 : 0;
        text[keep] = 0;
        // The sum leaves out the terminator, so 259 characters still fit and 260 are refused.
        if (keep + wcslen(newName) >= MAX_PATH) return;
        wcscat(text, newName);
    }
    // The node's record lives in the node list: a larger name gets a larger
    // block there, so the handler never has to move it.
    const size_t needed = ShellItemSizeFor(wcslen(text));
    // The size field of a record is a WORD and cannot hold more.
    if (needed > 0xFFFF) return;
    ShellItem* target = record;
    if (record->size < needed) {
        target = static_cast<ShellItem*>(m_nodes->Alloc(needed));
        if (!target) return;
        // The larger block starts as a full copy, handler and parent included. The node goes on
        // pointing at the old record until the item is set below, so a failure in between leaves
        // the node usable.
        std::memcpy(target, record, record->size);
        target->size = static_cast<WORD>(needed);
    }
    ShellItem* renamed = nullptr;
    if (FAILED(record->handler->RenameItem(target, text, 0, &renamed)) || !renamed) return;
    renamed->ownerData = reinterpret_cast<UINT_PTR>(node);
    const WCHAR* shown = renamed->handler ? renamed->handler->GetDetailText(renamed, SHELL_DETAIL_NAME, m_text, kTextCapacity) : nullptr;
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_PARAM;
    item.hItem = node;
    item.pszText = const_cast<LPWSTR>(shown ? shown : newName);
    item.lParam = reinterpret_cast<LPARAM>(renamed);
    CallTree(m_window, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Records below still name the old folder as their parent: they are
    // enumerated again when the node next opens.
    if (renamed != record && NextNode(m_window, TVGN_CHILD, node))
        CallTree(m_window, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, reinterpret_cast<LPARAM>(node));
    HTREEITEM parent = NextNode(m_window, TVGN_PARENT, node);
    // Posted rather than called, so the sort runs after the current message has been dealt with.
    PostMessageW(m_window, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(parent));
}

// Handles the control's own messages and the few window messages it changes; the rest goes to the
// tree. The window handle is kept in a local, because m_window is cleared during destruction.
LRESULT FolderTreeCtrl::Procedure(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = m_window;
    switch (message) {
    case FOLDERTREE_RENAMED: {
        HTREEITEM selected = NextNode(window, TVGN_CARET, nullptr);
        ShellItem* record = RecordOf(window, selected);
        // The lParam is compared as an address only. If it is not the selected node's record, the
        // folder around the selection is reconciled instead.
        if (record && record == reinterpret_cast<ShellItem*>(lParam)) {
            Rename(reinterpret_cast<const WCHAR*>(wParam));
        } else if (HTREEITEM parent = NextNode(window, TVGN_PARENT, selected)) {
            Refresh(parent);
        }
        // Rename may have moved the record, so the sender gets the current one and should use it
        // in place of its old pointer.
        return reinterpret_cast<LRESULT>(RecordOf(window, NextNode(window, TVGN_CARET, nullptr)));
    }
    case FOLDERTREE_SET_ICON_TABLE:
        // The table is not copied and has to stay valid while the control uses it. Resetting the
        // flag makes the next AddRoot prepare the new entries.
        m_iconTable = reinterpret_cast<ShellIconTableEntry*>(lParam);
        m_tableIconsAdded = false;
        return 0;
    case FOLDERTREE_FIND_PATH:
        // The top bit of wParam asks for expansion and the low word carries the kind: 0x80000040
        // expands and looks for kind 0x0040.
        return reinterpret_cast<LRESULT>(FindPath(reinterpret_cast<const WCHAR*>(lParam), (wParam & 0x80000000u) != 0,
                                                  static_cast<WORD>(LOWORD(wParam))));
    case FOLDERTREE_ADD_ROOT: return reinterpret_cast<LRESULT>(AddRoot(reinterpret_cast<ShellItem*>(wParam), 0));
    case FOLDERTREE_SELECT_PATH:
        return reinterpret_cast<LRESULT>(SelectPath(reinterpret_cast<const WCHAR*>(lParam), static_cast<WORD>(LOWORD(wParam))));
    case FOLDERTREE_GET_PATH: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        ShellItem* record = RecordOf(window, reinterpret_cast<HTREEITEM>(wParam));
        if (!record || !buffer || !record->handler) return 0;
        buffer[0] = 0;
        // The sender's buffer must hold MAX_PATH characters. It is emptied first, so it is a valid
        // string even if the handler writes nothing.
        record->handler->GetDetailText(record, SHELL_DETAIL_FULL_PATH, buffer, MAX_PATH);
        return 1;
    }
    case FOLDERTREE_REFRESH:
        Refresh(reinterpret_cast<HTREEITEM>(lParam));
        return 0;
    case WM_NOTIFY: return CallTree(window, message, wParam, lParam);
    case WM_CHAR: return 0;   // typing does not jump between nodes
    case WM_KEYDOWN:
    case WM_KEYUP:
        // The parent sees the key first and may destroy the tree in response. From here on only
        // the local handle is used, and a window that is gone gets no further call.
        if (m_parent) SendMessageW(m_parent, message, wParam, lParam);
        if (!IsWindow(window)) return 0;
        return CallTree(window, message, wParam, lParam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The header is on the stack, so this notification is sent and not posted.
        NMHDR hdr{window, m_id, message == WM_SETFOCUS ? FOLDERTREE_SETFOCUS : FOLDERTREE_KILLFOCUS};
        if (m_parent) SendMessageW(m_parent, WM_NOTIFY, m_id, reinterpret_cast<LPARAM>(&hdr));
        if (!IsWindow(window)) return 0;
        return CallTree(window, message, wParam, lParam);
    }
    // Inside a dialog, keys such as Enter, Escape and Tab would otherwise be taken by the dialog
    // and not reach the tree.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_DESTROY:
        CallTree(window, WM_SETREDRAW, FALSE, 0);
        // Set before the nodes are deleted: the deletion can move the selection, and OnNotify must
        // neither post changes nor fill nodes by then.
        m_destroying = true;
        CallTree(window, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        // From now on TreeProc no longer matches this window and passes its last messages straight
        // to the tree view.
        m_window = nullptr;
        ClearCache();
        return 0;
    default: return CallTree(window, message, wParam, lParam);   // tree-view messages among them
    }
}

// The comparison with m_window covers a control whose window is already being torn down while the
// window's user data still points to it.
LRESULT FolderTreeCtrl::TreeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FolderTreeCtrl* control = ControlOf(window);
    if (!control || control->m_window != window) return CallTree(window, message, wParam, lParam);
    return control->Procedure(message, wParam, lParam);
}
