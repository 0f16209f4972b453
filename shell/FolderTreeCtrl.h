#pragma once
// A lazily filled tree of shell folders over the platform's tree-view
// window: roots are shell item records, a node's children are enumerated
// through its record's handler only when the node is expanded, whether a
// node has children at all is probed only when the tree shows it, and a node
// can be found and selected by its full path.

#include <memory>

#include "platform/notify.h"
#include "platform/treeview.h"
#include "platform/types.h"
#include "shell/ShellFolder.h"

class ShellItemList;
struct ShellItem;

// AddRoot flags
constexpr UINT FOLDERTREE_ROOT_SELECT = 1;
constexpr UINT FOLDERTREE_ROOT_EXPAND = 2;

// Private messages of the subclassed tree window.
constexpr UINT FOLDERTREE_RENAMED = 32710;          // wParam new name, lParam record -> selected record
constexpr UINT FOLDERTREE_SET_ICON_TABLE = 32712;   // lParam ShellIconTableEntry* or 0
constexpr UINT FOLDERTREE_FIND_PATH = 32713;        // wParam bit 31 expand | kind, lParam path -> HTREEITEM
constexpr UINT FOLDERTREE_ADD_ROOT = 32714;         // wParam ShellItem* -> HTREEITEM
constexpr UINT FOLDERTREE_SELECT_PATH = 32715;      // wParam kind, lParam path (0 clears) -> HTREEITEM
constexpr UINT FOLDERTREE_GET_PATH = 32716;         // wParam HTREEITEM, lParam 260-character buffer -> 1/0
constexpr UINT FOLDERTREE_REFRESH = 32718;          // lParam HTREEITEM or 0 (all expanded roots)

// Notification codes the control sends its parent (WM_NOTIFY).
constexpr UINT FOLDERTREE_SELCHANGED = 0U - 502U;   // posted; lParam a FolderTreeSelChange the receiver frees
constexpr UINT FOLDERTREE_SETFOCUS = 0U - 504U;     // sent, an NMHDR
constexpr UINT FOLDERTREE_KILLFOCUS = 0U - 505U;

// The enumeration flags of a new control: folders with hidden, system, ROM
// and read-only ones, archives as folders; no files.
constexpr DWORD FOLDERTREE_DEFAULT_ENUM = 0xFFFD;

// Cache bits of a node's record (type flags).
constexpr WORD FOLDERTREE_HAS_CHILDREN = 0x4000;
constexpr WORD FOLDERTREE_NO_CHILDREN = 0x2000;

// The posted copy of a selection change. Each change posts its own block,
// which the control keeps until the receiver takes it; a block still
// waiting when the control is destroyed is freed with the control.
struct FolderTreeSelChange {
    NMTREEVIEWW nm;
};
// The block of a FOLDERTREE_SELCHANGED message, now the caller's; null when
// the control that posted it is gone.
std::unique_ptr<FolderTreeSelChange> TakeFolderTreeSelChange(LPARAM lParam);

// The abstract tree control; the base of the last operation does nothing.
class TreeCtrlInterface {
public:
    virtual HWND Create(DWORD style, const RECT* rect, HWND parent, UINT id) = 0;
    virtual HWND Attach(HWND tree) = 0;
    virtual void SetShowArchives(BOOL show, BOOL disable) = 0;
    virtual BOOL OnNotify(UINT id, NMHDR* hdr, LRESULT* result) = 0;
    virtual void Destroy() = 0;
    virtual HTREEITEM AddRoot(ShellItem* item, UINT flags) = 0;
    virtual void SetEnumFlags(DWORD) {}

protected:
    ~TreeCtrlInterface() = default;
};

class FolderTreeCtrl final : public TreeCtrlInterface {
public:
    HWND Create(DWORD style, const RECT* rect, HWND parent, UINT id) override;
    HWND Attach(HWND tree) override;
    void SetShowArchives(BOOL show, BOOL disable) override;
    BOOL OnNotify(UINT id, NMHDR* hdr, LRESULT* result) override;
    void Destroy() override;
    HTREEITEM AddRoot(ShellItem* item, UINT flags) override;
    void SetEnumFlags(DWORD flags) override;

    HTREEITEM FindPath(const WCHAR* path, BOOL expand, WORD kind);
    HTREEITEM SelectPath(const WCHAR* path, WORD kind);
    void Refresh(HTREEITEM node);

    HWND GetWindow() const { return m_window; }
    DWORD GetEnumFlags() const { return m_enumFlags; }
    // The record of a node (its lParam), or 0.
    ShellItem* GetNodeItem(HTREEITEM node) const;

private:
    friend HRESULT CreateFolderTreeCtrl(FolderTreeCtrl** out);
    FolderTreeCtrl() = default;
    ~FolderTreeCtrl() = default;

    HTREEITEM InsertNode(ShellItem* item, HTREEITEM parent, const WCHAR* text, int children, bool sorted);
    void Populate(HTREEITEM node, bool expanding);
    int ProbeChildren(ShellItem* item);
    bool RebuildProbe(ShellItem* item);
    void Rename(const WCHAR* newName);
    void AddTableIcons();
    LRESULT Procedure(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT TreeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The child probe: the parent record it was built for, the full-path
    // probe record, its path text, the end of the parent's path in it and that length.
    ShellItem* m_probeParent = nullptr;
    ShellItem* m_probe = nullptr;
    WCHAR* m_probePath = nullptr;
    WCHAR* m_probeTail = nullptr;
    size_t m_probeLength = 0;
    WCHAR* m_text = nullptr;                 // 2048 characters for node texts
    DWORD m_enumFlags = FOLDERTREE_DEFAULT_ENUM;
    bool m_destroying = false;
    ShellIconTableEntry* m_iconTable = nullptr;
    bool m_tableIconsAdded = false;
    HINSTANCE m_instance = nullptr;
    HWND m_parent = nullptr;
    HWND m_window = nullptr;
    UINT m_id = 0;
    ShellItemList* m_nodes = nullptr;        // a copy of the record of every node ever inserted
};

// Allocates a control (no window yet) into *out; 0 is stored when memory ran out. Answers 0.
HRESULT CreateFolderTreeCtrl(FolderTreeCtrl** out);
