/*
 * Shows a modal dialog with a folder tree and writes the chosen folder into the caller's
 * OPENFILENAMEW. SelectFolder runs a FolderTreeWindow, which lays a native tree control over a
 * panel of the skin and fills it with roots picked by the request's flags. The Select button,
 * Enter, and taps on nodes end in the SELECTFOLDER_CONFIRM command, once WriteChoice has stored
 * the path and CompleteRequest has asked the owner. The request is shared by the dialog, the hook
 * and the owner, and must stay valid until SelectFolder returns.
 */
#include "shell/SelectFolder.h"

#include <cstring>

#include "base/ResourceStrings.h"
#include "base/WaitCursor.h"
#include "gui/BindingEntry.h"
#include "gui/Dialog.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/PopupMenu.h"
#include "gui/Skin.h"
#include "gui/SkinEntry.h"
#include "gui/SkinFont.h"
#include "gui/SkinResource.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/treeview.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/FolderHandler.h"
#include "shell/FolderTreeCtrl.h"
#include "shell/ShellItem.h"
#include "shell/ShellStartup.h"

namespace {

constexpr UINT kPanel = 2048, kButton = 2070, kLabel = 2073;
constexpr UINT kViewSubfolders = 5497;

// Binds the skin's elements by name to the commands they send; the zero row closes the table.
// SingleBack and Back send different commands: OnCommand ends the dialog itself for
// SELECTFOLDER_BACK and leaves IDCANCEL to the base class.
BindingEntry g_selectFolderTable[] = {
    {kLabel, "Title", 0, 5496, 0, nullptr},
    {kLabel, "Path", 0, 5498, 0, nullptr},
    {kPanel, "TreeCtrl", 0, 0, 0, nullptr},
    {kButton, "Select", SELECTFOLDER_SELECT, 4467, 0, nullptr},
    {kButton, "Menu", SELECTFOLDER_MENU, 5511, 0, nullptr},
    {kButton, "SingleBack", SELECTFOLDER_BACK, 5510, 0, nullptr},
    {kButton, "Back", IDCANCEL, 5510, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

typedef HRESULT (*ShellGetRootProc)(ShellItem** out);

// The root record of an explorer module that is already loaded; 0 otherwise.
ShellItem* ModuleRoot(const WCHAR* module) {
    // GetModuleHandleW neither loads the module nor adds a reference, so there is nothing to
    // unload here. A returned root is the caller's to free with FreeShellItem.
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) return nullptr;
    auto getRoot = reinterpret_cast<ShellGetRootProc>(GetProcAddressW(handle, u"ZShellGetRoot"));
    if (!getRoot) return nullptr;
    ShellItem* root = nullptr;
    if (getRoot(&root) < 0) return nullptr;
    return root;
}

// The bare root "\" counts as no folder, like a null or empty path. AddRoots then expands the
// device root instead of searching for a node to select.
bool IsExistingFolder(const WCHAR* path) {
    if (!path || !path[0] || (path[0] == u'\\' && !path[1])) return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Joins two window systems: the skin's elements, which the Dialog base handles, and one native
// tree window that has to be moved, shown and hidden by hand. m_treeWindow is null when the tree
// could not be made or has been destroyed, so code that uses it checks it first.
class FolderTreeWindow : public Dialog {
public:
    FolderTreeWindow(OPENFILENAMEW* request, int option) : Dialog("SelectFolder"), m_request(request), m_option(option) {}
    ~FolderTreeWindow() override {
        if (m_tree) m_tree->Destroy();
    }

    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int GetOption() const { return m_option; }
    HWND GetTreeWindow() const { return m_treeWindow; }

private:
    HWND HostHandle() const { return m_host ? m_host->GetHandle() : nullptr; }
    void AddRoots();
    bool WriteChoice(HTREEITEM node);
    bool CompleteRequest();
    LRESULT NotifyOwner(UINT code, LPWSTR file);
    void ShowOptionMenu();
    static LRESULT TreeSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The caller's structure, used in place: flags are read from it during the whole run, and the
    // choice is written straight into its buffer.
    OPENFILENAMEW* m_request;
    FolderTreeCtrl* m_tree = nullptr;
    Element* m_treeElement = nullptr;
    HWND m_treeWindow = nullptr;
    HTREEITEM m_networkNode = nullptr;
    bool m_networkAdded = false;
    // Stays false until SELECTFOLDER_READY is handled. Before that a selection change never counts
    // as a choice.
    bool m_ready = false;
    int m_option = 0;
    // The tree's own window procedure, to which TreeSubclass passes messages on and which it puts
    // back when the window goes.
    WNDPROC m_treeProc = nullptr;

    // A window procedure gets no object pointer, so TreeSubclass finds its dialog here. This
    // allows one such dialog at a time.
    static FolderTreeWindow* s_current;
};

FolderTreeWindow* FolderTreeWindow::s_current = nullptr;

void FolderTreeWindow::OnCreate(Element* parent) {
    WaitCursor wait(TRUE);
    Dialog::OnCreate(parent);
    ModifyStyle(0, ELEMENT_ALL_MESSAGES, 0);
    // Without a tree object nothing below runs: no roots, no hook call, no notice to the owner and
    // no SELECTFOLDER_READY.
    if (CreateFolderTreeCtrl(&m_tree) != 0 || !m_tree) return;
    const DWORD flags = m_request->Flags;
    m_treeElement = FindByName("TreeCtrl", kPanel, 1);
    if (m_treeElement) {
        // The panel element only marks the place. It is hidden, and the native window is created
        // over its rectangle.
        m_treeElement->Show(0);
        const RECT r = m_treeElement->GetRect();
        m_treeWindow = m_tree->Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                          TVS_SHOWSELALWAYS,
                                      &r, HostHandle(), SELECTFOLDER_TREE_ID);
    }
    if (m_treeWindow) {
        Skin* skin = Framework().GetCurrentSkin();
        LayoutNode* node = m_treeElement->GetLayoutNode();
        // The tree takes its font from the panel's text style: the style's short at offset 4 leads
        // to a resource, which must be a font. If a link of this chain is missing, the control
        // keeps the font it has.
        if (skin && node && node->textEntry) {
            const SkinEntry style = skin->GetEntry(node->textEntry);
            SkinResource* font = style.GetKind() == SKIN_ENTRY_TEXT_STYLE ? skin->GetResourceObject(style.GetShort(4)) : nullptr;
            if (font && font->GetKind() == SKIN_FONT) {
                HDC dc = GetDC(m_treeWindow);
                SendMessageW(m_treeWindow, WM_SETFONT, reinterpret_cast<WPARAM>(font->GetHandle(dc)), 0);
                ReleaseDC(m_treeWindow, dc);
            }
        }
        // The dialog watches taps and keys on the tree before the control does.
        m_treeProc = reinterpret_cast<WNDPROC>(GetWindowLongW(m_treeWindow, GWL_WNDPROC));
        // The old procedure has to be stored before this call, because TreeSubclass forwards to
        // it. Until s_current names this dialog, messages go to DefWindowProcW.
        SetWindowLongW(m_treeWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&FolderTreeWindow::TreeSubclass));
        s_current = this;
    }
    m_tree->SetShowArchives((flags & SELECTFOLDER_ARCHIVES) != 0, TRUE);
    // Without SELECTFOLDER_OPTIONS there is no menu to offer, so SingleBack takes the place of the
    // Back and Menu pair.
    if (!(flags & SELECTFOLDER_OPTIONS)) {
        if (Element* single = FindByName("SingleBack", kButton, 1)) single->Show(1);
        if (Element* back = FindByName("Back", kButton, 1)) back->Show(0);
        if (Element* menu = FindByName("Menu", kButton, 1)) menu->Show(0);
    } else if (Element* single = FindByName("SingleBack", kButton, 1)) {
        single->Show(0);
    }
    // lCustData has two readings: the icon table here, a root item in AddRoots. The flags decide,
    // and with both set one value would be read both ways.
    if (m_treeWindow && (flags & SELECTFOLDER_ICON_TABLE))
        SendMessageW(m_treeWindow, FOLDERTREE_SET_ICON_TABLE, 0, m_request->lCustData);
    if (m_treeWindow) AddRoots();
    // A hook hears of the dialog's start with the request in place of lParam.
    if ((flags & SELECTFOLDER_HOOK) && m_request->lpfnHook)
        m_request->lpfnHook(HostHandle(), WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(m_request));
    // Must come after AddRoots, which reads this same bit to decide on the network root.
    // SelectFolder puts the caller's bit back.
    m_request->Flags |= SELECTFOLDER_NO_NETWORK;   // the dialog is built
    // Posted, not sent, so that it is handled from a message loop after the tree has been filled.
    PostMessageW(HostHandle(), WM_COMMAND, SELECTFOLDER_READY, 0);
    NotifyOwner(CDN_INITDONE, nullptr);
}

// Starts either with the caller's own root alone or with the device and, unless refused, the
// network. A folder already named in the request is selected next, and the module roots come last.
void FolderTreeWindow::AddRoots() {
    const DWORD flags = m_request->Flags;
    WORD kind = SHELL_KIND_FILE_SYSTEM;
    const bool preselect = IsExistingFolder(m_request->lpstrFile);
    if ((flags & SELECTFOLDER_ROOT_ITEM) && m_request->lCustData) {
        auto* root = reinterpret_cast<ShellItem*>(m_request->lCustData);
        m_tree->AddRoot(root, FOLDERTREE_ROOT_EXPAND);
        kind = root->typeFlags & SHELL_TYPE_KIND_MASK;
    } else {
        ShellItem* device = nullptr;
        if (SUCCEEDED(GetSpecialFolderItem(HostHandle(), SHELL_FOLDER_DEVICE_ROOT, &device)) && device) {
            m_tree->AddRoot(device, preselect ? 0 : FOLDERTREE_ROOT_EXPAND);
            // Items fetched here are freed here. The root passed in lCustData is not, as it stays
            // the caller's.
            FreeShellItem(device);
        }
        if (!(flags & SELECTFOLDER_NO_NETWORK)) {
            ShellItem* network = nullptr;
            if (SUCCEEDED(GetSpecialFolderItem(HostHandle(), SHELL_FOLDER_NETWORK, &network)) && network) {
                m_networkNode = m_tree->AddRoot(network, 0);
                m_networkAdded = m_networkNode != nullptr;
                FreeShellItem(network);
            }
        }
    }
    if (preselect) {
        if (HTREEITEM node = m_tree->SelectPath(m_request->lpstrFile, kind)) {
            SendMessageW(m_treeWindow, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(node));
            TVITEMW item{};
            item.mask = TVIF_STATE;
            item.hItem = node;
            item.state = TVIS_BOLD;
            // The mask names TVIS_SELECTED but the state leaves it out, so this message sets bold
            // and clears the selected bit in one go.
            item.stateMask = TVIS_BOLD | TVIS_SELECTED;
            SendMessageW(m_treeWindow, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    // These roots are added beside the caller's own root as well as beside the device, but only
    // for modules that are already loaded.
    const struct {
        DWORD flag;
        const WCHAR* module;
    } modules[] = {{SELECTFOLDER_REGISTRY_ROOT, u"ZRegShell.dll"}, {SELECTFOLDER_FTP_ROOT, u"ZFtpShell.dll"}};
    for (const auto& m : modules) {
        if (!(flags & m.flag)) continue;
        if (ShellItem* root = ModuleRoot(m.module)) {
            m_tree->AddRoot(root, 0);
            FreeShellItem(root);
        }
    }
}

// The base class lays out the elements first, so the panel's rectangle is current when the native
// window is moved onto it.
void FolderTreeWindow::Layout(const RECT* parentRect, DWORD flags) {
    Dialog::Layout(parentRect, flags);
    if (m_treeWindow && m_treeElement) {
        const RECT r = m_treeElement->GetRect();
        SetWindowPos(m_treeWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    }
}

LRESULT FolderTreeWindow::OnNotify(UINT code, LPARAM argument, DWORD flag) {
    // The tree follows a notice only when it agrees with the present visibility. A NOTIFY_SHOWN
    // that arrives while the dialog is not visible leaves the tree window as it is.
    if (m_treeWindow && (code == NOTIFY_SHOWN || code == NOTIFY_HIDDEN) && IsVisible() == (code == NOTIFY_SHOWN)) {
        ShowWindow(m_treeWindow, code == NOTIFY_SHOWN ? SW_SHOW : SW_HIDE);
        if (code == NOTIFY_SHOWN && GetCapture() == HostHandle()) ReleaseCapture();
    }
    return Dialog::OnNotify(code, argument, flag);
}

// Sends the notice and waits for the answer, so the structure may live on the stack. Without an
// owner the answer is 0, which CompleteRequest takes as consent.
LRESULT FolderTreeWindow::NotifyOwner(UINT code, LPWSTR file) {
    if (!m_request->hwndOwner) return 0;
    OFNOTIFYW note{};
    note.hdr.hwndFrom = HostHandle();
    note.hdr.idFrom = SELECTFOLDER_NOTIFY_ID;
    note.hdr.code = code;
    note.lpOFN = m_request;
    note.pszFile = file;
    return SendMessageW(m_request->hwndOwner, WM_NOTIFY, SELECTFOLDER_NOTIFY_ID, reinterpret_cast<LPARAM>(&note));
}

// Writes the node's full path and kind into the request; false when the
// path does not fit the caller's buffer with its second NUL.
bool FolderTreeWindow::WriteChoice(HTREEITEM node) {
    WCHAR path[MAX_PATH] = {};
    if (!m_treeWindow || !SendMessageW(m_treeWindow, FOLDERTREE_GET_PATH, reinterpret_cast<WPARAM>(node),
                                       reinterpret_cast<LPARAM>(path)))
        return false;
    const size_t length = wcsnlen(path, MAX_PATH);
    // Room is needed for the path and two NULs. "\My Documents" has 13 characters, so nMaxFile
    // must be at least 15. The copy brings the first NUL and CompleteRequest adds the second.
    if (!m_request->lpstrFile || length == 0 || length + 2 > m_request->nMaxFile) return false;
    std::memcpy(m_request->lpstrFile, path, (length + 1) * sizeof(WCHAR));
    ShellItem* record = m_tree->GetNodeItem(node);
    const WORD kind = record ? record->typeFlags & SHELL_TYPE_KIND_MASK : 0;
    // nFilterIndex tells the caller the kind of the chosen node. 0 stands for the file system, and
    // also for a node without a record.
    m_request->nFilterIndex = kind == SHELL_KIND_FILE_SYSTEM ? 0 : kind;
    return true;
}

// Finishes the written choice and asks the owner; true when it accepts.
bool FolderTreeWindow::CompleteRequest() {
    WCHAR* file = m_request->lpstrFile;
    const size_t length = wcsnlen(file, m_request->nMaxFile);
    if (length + 2 > m_request->nMaxFile) return false;
    file[length + 1] = 0;
    const WCHAR* slash = wcsrchr(file, u'\\');
    // For "\Docs\v1.2" the last backslash is at 5 and the dot at 8, giving nFileOffset 6 and
    // nFileExtension 9. The dot is looked for from the offset on, so one in a parent folder's name
    // does not count.
    const size_t offset = slash ? static_cast<size_t>(slash - file) + 1 : 0;
    m_request->nFileOffset = static_cast<WORD>(offset);
    const WCHAR* dot = wcsrchr(file + offset, u'.');
    m_request->nFileExtension = dot ? static_cast<WORD>(dot - file + 1) : 0;
    // Any answer other than 0 refuses the folder, and the dialog goes on.
    return NotifyOwner(CDN_FILEOK, file) == 0;
}

void FolderTreeWindow::ShowOptionMenu() {
    PopupMenu menu(nullptr);
    MenuItem* item = menu.GetRoot()->AddItemFromResource(kViewSubfolders, m_option ? MENU_CHECK : 0, -1, 0);
    if (!item) return;
    // Changes only the dialog's copy. The caller's value is updated by SelectFolder, and only
    // after a confirmed choice.
    if (menu.Track(this, nullptr, 0, 0, TRUE) == kViewSubfolders) m_option = !m_option;
    // Coming back from the menu the host takes the mouse again (the dialog
    // is modal); the tree window is to get the taps on its nodes.
    if (GetCapture() == HostHandle()) ReleaseCapture();
    if (m_treeWindow) ::SetFocus(m_treeWindow);
}

BOOL FolderTreeWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case SELECTFOLDER_READY:
        m_ready = true;
        if (GetCapture() == HostHandle()) ReleaseCapture();
        if (m_treeWindow) ::SetFocus(m_treeWindow);
        return 1;
    case SELECTFOLDER_BACK:
        EndDialog(IDCANCEL);
        return 1;
    case SELECTFOLDER_SELECT:
        // lParam 1 asks the handler below to read the selected node and complete the request; 0
        // says that OnMessage has already done so and the dialog only has to close.
        PostMessageW(HostHandle(), WM_COMMAND, SELECTFOLDER_CONFIRM, 1);
        return 1;
    case SELECTFOLDER_CONFIRM:
        if (lParam == 1) {
            HTREEITEM node = m_treeWindow ? reinterpret_cast<HTREEITEM>(SendMessageW(m_treeWindow, TVM_GETNEXTITEM,
                                                                                     TVGN_CARET, 0))
                                          : nullptr;
            // The order matters: CompleteRequest works on the path that WriteChoice has just put
            // into the request.
            if (!node || !WriteChoice(node) || !CompleteRequest()) return 1;   // the dialog stays open
        }
        if (m_treeWindow) ShowWindow(m_treeWindow, SW_HIDE);
        EndDialog(IDOK);
        return 1;
    case SELECTFOLDER_MENU:
        if (m_request->Flags & SELECTFOLDER_OPTIONS) ShowOptionMenu();
        return 1;
    default: return Dialog::OnCommand(wParam, lParam);
    }
}

LRESULT FolderTreeWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr && hdr->code == FOLDERTREE_SELCHANGED) {
            // Taken over before any condition is checked, so the change record is released whether
            // or not it leads to a choice.
            std::unique_ptr<FolderTreeSelChange> change = TakeFolderTreeSelChange(lParam);
            // Only a selection made by mouse chooses at once. Moving through the tree with the
            // keys just moves the selection, and Enter confirms it.
            if (change && m_ready && change->nm.action == TVC_BYMOUSE && change->nm.itemNew.hItem &&
                WriteChoice(change->nm.itemNew.hItem) && CompleteRequest())
                PostMessageW(HostHandle(), WM_COMMAND, SELECTFOLDER_CONFIRM, 0);
            return 0;
        }
        LRESULT result = 0;
        // The tree control answers its own window's notifications first; what it does not handle
        // goes to the base class.
        if (hdr && m_tree && hdr->hwndFrom == m_treeWindow && m_tree->OnNotify(static_cast<UINT>(wParam), hdr, &result))
            return result;
        return Dialog::OnMessage(message, wParam, lParam);
    }
    if ((m_request->Flags & SELECTFOLDER_HOOK) && m_request->lpfnHook) {
        const LPARAM argument = message == WM_INITDIALOG ? reinterpret_cast<LPARAM>(m_request) : lParam;
        // A nonzero answer from the hook skips the colour handling below, yet the base class still
        // gets the message. WM_NOTIFY never reaches the hook, as it is dealt with above.
        if (m_request->lpfnHook(HostHandle(), message, wParam, argument)) return Dialog::OnMessage(message, wParam, lParam);
    }
    // The tree asks for its colours with this message: wParam is the device context to set them
    // in, and the result is the background brush. Without a brush in the skin, DefWindowProcW
    // answers.
    if (message == WM_CTLCOLOREDIT && m_treeElement && reinterpret_cast<HWND>(lParam) == m_treeWindow) {
        Skin* skin = Framework().GetCurrentSkin();
        LayoutNode* node = m_treeElement->GetLayoutNode();
        SkinResource* back = skin && node && node->content ? skin->GetResourceObject(node->content) : nullptr;
        if (back && back->GetKind() == SKIN_BRUSH) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, back->GetColor());
            const SkinEntry style = node->textEntry ? skin->GetEntry(node->textEntry) : SkinEntry{};
            if (style.GetKind() == SKIN_ENTRY_TEXT_STYLE) SetTextColor(dc, style.GetDword(8));
            return reinterpret_cast<LRESULT>(back->GetHandle(dc));
        }
        return DefWindowProcW(HostHandle(), message, wParam, lParam);
    }
    return Dialog::OnMessage(message, wParam, lParam);
}

// Sees the tree's messages before the control does and then hands them on, so selecting and
// expanding keep working as usual.
LRESULT FolderTreeWindow::TreeSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FolderTreeWindow* self = s_current;
    if (!self || self->m_treeWindow != window || !self->m_treeProc) return DefWindowProcW(window, message, wParam, lParam);
    WNDPROC next = self->m_treeProc;
    if (message == WM_LBUTTONUP) {
        // A tap on the node that is already selected chooses it.
        TVHITTESTINFO hit{};
        hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Asks the control's own procedure directly, so the query does not run through this
        // function again.
        auto node = reinterpret_cast<HTREEITEM>(CallWindowProcW(next, window, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        auto caret = reinterpret_cast<HTREEITEM>(CallWindowProcW(next, window, TVM_GETNEXTITEM, TVGN_CARET, 0));
        // Only the icon, the label and the state icon count. A tap on the expand button or the
        // indent opens or closes a node without choosing it.
        if (node && node == caret && (hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)))
            PostMessageW(self->HostHandle(), WM_COMMAND, SELECTFOLDER_CONFIRM, 1);
    } else if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        // Posted so that the control finishes with the key before the dialog hides the tree and
        // ends.
        PostMessageW(self->HostHandle(), WM_COMMAND, SELECTFOLDER_CONFIRM, 1);
    } else if (message == WM_NCDESTROY) {
        // Last message of the window: the original procedure goes back, and clearing m_treeWindow
        // keeps later layout and commands off a dead handle. The message is still forwarded
        // through the local copy of the procedure.
        SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(next));
        self->m_treeWindow = nullptr;
    }
    return CallWindowProcW(next, window, message, wParam, lParam);
}

}  // namespace

// Resources come from the language module when there is one, otherwise from the program itself.
HINSTANCE GetResourceModule() {
    HINSTANCE language = GetLanguageModule();
    return language ? language : GetModuleHandleW(nullptr);
}

// Returns 1 only when the dialog ended with IDOK. A null request, no current host window or a
// dialog without a layout gives 0.
BOOL SelectFolder(OPENFILENAMEW* request, int* option) {
    if (!request) return 0;
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!host) return 0;
    if (!request->lpTemplateName)
        if (HINSTANCE resources = GetResourceModule()) request->hInstance = resources;
    // The dialog marks the request as built with the no-network bit while it
    // runs; the caller's own bit is put back afterwards, so that a request
    // used again still gets its network root.
    const DWORD callerNoNetwork = request->Flags & SELECTFOLDER_NO_NETWORK;
    BOOL chosen = 0;
    int value = option ? *option : 0;
    {
        FolderTreeWindow dialog(request, value);
        // Without a layout node there is nothing to show. This early way out restores the flag
        // too, as the end of the function does.
        if (!dialog.GetLayoutNode()) {
            request->Flags = (request->Flags & ~SELECTFOLDER_NO_NETWORK) | callerNoNetwork;
            return 0;
        }
        Element* parent = host->GetActiveElement();
        chosen = dialog.DoModal(parent, g_selectFolderTable, 1) == IDOK;
        value = dialog.GetOption();
    }
    request->Flags = (request->Flags & ~SELECTFOLDER_NO_NETWORK) | callerNoNetwork;
    // Written after a confirmed choice only, so cancelling leaves the caller's option untouched
    // even if the menu changed it.
    if (chosen && option) *option = value;
    return chosen;
}
