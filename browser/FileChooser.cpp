/*
 * Runs a modal dialog that picks a file or, without a filter, a folder, with the caller's path
 * buffer as its current location. While the dialog is built, CreateChild puts a FileListControl in
 * place of the layout's list and remembers the tab bar and path label. Taps arrive in OnNotify: a
 * folder is opened in place, while a file posts IDOK, and OnCommand then builds the final path
 * from the selected row. Moving between folders rewrites the buffer at once, so it is changed even
 * if the dialog is cancelled later.
 */
#include "browser/FileChooser.h"

#include <new>
#include <strings.h>

#include "base/ResourceStrings.h"
#include "browser/FileListControl.h"
#include "gui/BindingEntry.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kLabel = 2073, kButton = 2070, kTabBar = 2071, kList = 2052;
constexpr UINT kCommandBack = 1126;
constexpr DWORD kHidePreview = 0x10000000;

}  // namespace

// Both pointers are kept, not copied, so the path buffer and the filter text have to outlive the
// dialog.
FileChooser::FileChooser(const char* layoutName, WCHAR* path, const WCHAR* filter)
    : Dialog(layoutName), m_path(path), m_filter(filter) {}

FileChooser::~FileChooser() = default;

BindingEntry* FileChooser::BindingTable() {
    static BindingEntry table[] = {
        {kLabel, "Title", 0, 5496, 0, nullptr},
        {kLabel, "Path", FILECHOOSER_PATH_ID, 0, 0, nullptr},
        {kButton, "Close", IDCANCEL, 0, 0, nullptr},
        {kTabBar, nullptr, 0, 0, 0, nullptr},
        {kList, nullptr, FileListControl::kId, 0, 0, nullptr},
        {0, nullptr, 0, 0, 0, nullptr},
    };
    return table;
}

LayoutNode* FileChooser::GetIconsNode() {
    if (!m_iconsLooked) {
        // Set before the search, so that a layout without the node is searched only once.
        m_iconsLooked = true;
        m_iconsNode = m_node ? FindChildLayoutNode(m_node, "Icons", 14, 0, 0xFFF) : nullptr;
    }
    return m_iconsNode;
}

Element* FileChooser::CreateChild(Element* parent, LayoutNode* node) {
    if (!parent || !node) return nullptr;
    // Only an unnamed list is replaced; a named one is built by Dialog like the other elements.
    if ((node->type & 0xFFF) == kList && !node->name) {
        // The layout's list becomes the chooser's own list of entries.
        auto* list = new (std::nothrow) FileListControl(this, node);
        if (!list) return nullptr;
        // Placed by the dialog's layout (inside the body, below the bars).
        list->ModifyStyle(0, node->style & ELEMENT_NODE_STYLE_MASK, 0);
        parent->AddChild(list, node->style & ELEMENT_VISIBLE);
        list->OnCreate(parent);
        static const ListColumnDesc column{7, 0, -1, u"", 0, 0, 0, 0};
        list->InsertColumn(0, &column);
        if (LayoutNode* details = FindChildLayoutNode(node, "Details", LAYOUT_ROW_TEMPLATE, 0, 4095))
            list->SetStyleNode(details);
        // Has to be set before Refresh, which does nothing while m_list is null. The path label
        // may not exist yet at this point; UpdatePathLabel allows for that and OnCreate calls it
        // again.
        m_list = list;
        list->SetFocus();
        Refresh(1);
        return list;
    }
    Element* element = Dialog::CreateChild(parent, node);
    if (!element) return nullptr;
    if (auto* tabs = dynamic_cast<TabBar*>(element)) {
        m_tabBar = tabs;
        tabs->AddTab(0, FILECHOOSER_HOME, 0);
        tabs->AddTab(1, FILECHOOSER_BACK_TAB, 4);
        tabs->AddTab(2, FILECHOOSER_OK_TAB, 2);
    } else if (element->GetCommandId() == FILECHOOSER_PATH_ID) {
        m_pathLabel = dynamic_cast<TextElement*>(element);
    }
    return element;
}

void FileChooser::OnCreate(Element* parent) {
    Dialog::OnCreate(parent);
    if (m_tabBar) m_tabBar->LayoutTabs();
    // The start file chosen by Refresh stays selected.
    const int kept = m_list ? m_list->GetSelectedIndex() : -1;
    // Fills a label that was created after the list, but clears the selection as well, which is
    // why the index was saved.
    UpdatePathLabel();
    if (kept >= 0) m_list->SelectRange(kept, -1, 1);
}

void FileChooser::Refresh(BOOL reselect) {
    m_homeView = false;
    if (!m_path || !m_list) return;
    WCHAR keptName[MAX_PATH] = {};
    if (!reselect) {
        lstrcpynW(m_path, u"\\", MAX_PATH);
    } else {
        const DWORD attributes = m_path[0] ? GetFileAttributesW(m_path) : INVALID_FILE_ATTRIBUTES;
        // An empty start path, or one that no longer exists, falls back to the root.
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            lstrcpynW(m_path, u"\\", MAX_PATH);
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            WCHAR* slash = wcsrchr(m_path, u'\\');
            if (slash) {
                lstrcpynW(keptName, slash + 1, MAX_PATH);
                // Cuts the path down to its folder: "\Music\a.mp3" becomes "\Music", while
                // "\a.mp3" becomes "\" because a leading backslash is kept.
                slash[slash == m_path ? 1 : 0] = 0;
            }
        }
    }
    m_list->FillFolder(m_path, m_filter, FileListControl::kClear | FileListControl::kFolders | FileListControl::kPlayButtons);
    UpdatePathLabel();
    // Comes last because UpdatePathLabel has just cleared the selection. A file that the filter
    // leaves out is not found, and then no row is selected.
    if (keptName[0]) {
        const int row = m_list->GetPool().FindEntry(m_path, keptName);
        if (row >= 0) {
            m_list->SelectRange(row, -1, 1);
            m_list->EnsureVisible(row, 1, 1);
        }
    }
}

void FileChooser::UpdatePathLabel() {
    if (m_pathLabel) {
        if (!m_path || !m_path[0] || (m_path[0] == u'\\' && !m_path[1])) {
            WCHAR text[64] = {};
            LoadResString(4321, text, 64, nullptr);
            m_pathLabel->SetText(text);
        } else {
            m_pathLabel->SetText(m_path);
        }
    }
    // Happens on each call, so a caller that wants a row selected has to select it afterwards.
    if (m_list) {
        m_list->SelectRange(-1, -1, 0);
        m_list->ModifyViewFlags(0, kHidePreview, 0);
    }
}

void FileChooser::OpenFolder(const FileEntry* entry) {
    WCHAR path[MAX_PATH];
    // The entry's folder ends in a backslash, so "\Music\" and "Rock" join to "\Music\Rock". The
    // entry lives in the list's pool, which FillFolder empties, so its strings have to be read
    // before that call.
    swprintf(path, MAX_PATH, u"%s%s", entry->folder ? entry->folder : u"", entry->name);
    lstrcpynW(m_path, path, MAX_PATH);
    BeforeFolderChange();
    m_list->FillFolder(m_path, m_filter, FileListControl::kClear | FileListControl::kFolders | FileListControl::kPlayButtons);
    UpdatePathLabel();
}

bool FileChooser::OnItemActivate(int, FileEntry* entry, POINT) {
    if (!entry || entry->IsSpecial()) return false;
    m_homeView = false;
    if (!entry->IsFolder()) return true;
    OpenFolder(entry);
    return false;
}

void FileChooser::DrawRowExtra(ListDisplayInfo*, const RECT*) {}
void FileChooser::OnSelectionChange(int, int) {}
// Called when m_path already names the new folder but the list still holds the old rows.
void FileChooser::BeforeFolderChange() {}

LRESULT FileChooser::OnNotify(UINT code, LPARAM argument, DWORD flag) {
    if (code == 6 && flag == FileListControl::kId && argument && m_list) {
        auto* n = reinterpret_cast<ListNotification*>(argument);
        switch (n->code) {
        case LIST_ACTIVATE:
        case LIST_DOUBLE_TAP: {
            FileEntry* entry = m_list->GetEntry(n->item);
            if (!entry) return 0;
            // Opening a folder empties the pool that holds entry, so entry must not be used after
            // this call.
            const bool chosen = OnItemActivate(n->item, entry, n->point);
            UpdateHost();
            // Posted, so the list's notification returns before the dialog ends. IDOK then works
            // from the selected row, not from the entry that was tapped.
            if (chosen && m_host) m_host->PostMessage(WM_COMMAND, IDOK, 0);
            return 0;
        }
        case LIST_SELECTING:
            // The index the list still reports is passed on as the old row; selecting the same row
            // again is not reported.
            if ((n->newState & LIST_STATE_SELECTED) && n->item != m_list->GetSelectedIndex())
                OnSelectionChange(n->item, m_list->GetSelectedIndex());
            return 0;
        default: return 0;
        }
    }
    return Dialog::OnNotify(code, argument, flag);
}

BOOL FileChooser::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
    case FILECHOOSER_OK_TAB: {
        if (m_homeView || !m_list) {
            EndDialog(IDCANCEL);
            return 1;
        }
        FileEntry* selected = m_list->GetEntry(m_list->GetSelectedIndex());
        if (selected && selected->IsSpecial()) selected = nullptr;
        // With a filter the result has to be a file, so OK without a selected file ends as a
        // cancel.
        if (m_filter) {
            if (!selected || selected->IsFolder()) {
                EndDialog(IDCANCEL);
                return 1;
            }
        } else if (!selected || !selected->IsFolder()) {
            // In a folder chooser, no selected folder means the one on show: with "\Music" open,
            // OK gives "\Music", or "\Music\Rock" when the row Rock is selected.
            const DWORD a = GetFileAttributesW(m_path);
            EndDialog(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? IDOK : IDCANCEL);
            return 1;
        }
        WCHAR path[MAX_PATH];
        swprintf(path, MAX_PATH, u"%s%s", selected->folder ? selected->folder : u"", selected->name);
        lstrcpynW(m_path, path, MAX_PATH);
        EndDialog(IDOK);
        return 1;
    }
    case IDCANCEL:
    case 8:
    case kCommandBack:
        EndDialog(IDCANCEL);
        return 1;
    case FILECHOOSER_HOME:
        Refresh(0);
        UpdateHost();
        return 1;
    case FILECHOOSER_BACK_TAB: {
        WCHAR* slash = m_path ? wcsrchr(m_path, u'\\') : nullptr;
        // Only a path longer than "\" has a parent to go to; from the root or the home view this
        // tab does the same as Home.
        if (!m_homeView && m_path && wcslen(m_path) > 1 && slash) {
            slash[slash == m_path ? 1 : 0] = 0;
            BeforeFolderChange();
            m_list->FillFolder(m_path, m_filter, FileListControl::kClear | FileListControl::kFolders);
            UpdatePathLabel();
            UpdateHost();
            return Dialog::OnCommand(wParam, lParam);
        }
        Refresh(0);
        UpdateHost();
        return 1;
    }
    default: return Dialog::OnCommand(wParam, lParam);
    }
}

UINT FileChooser::Run() {
    HostWindow* host = Framework().GetCurrentHostWindow();
    // A dialog that cannot start gives the same code as one the user cancelled.
    if (!host || !GetLayoutNode()) return IDCANCEL;
    return DoModal(host->GetActiveElement(), BindingTable(), 1);
}
