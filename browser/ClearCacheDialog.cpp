/*
 * Lets the user tick the kinds of cached files and notes to delete, then runs the deletion inside
 * the same modal dialog. ClearCachePage binds its check rows to one shared flag word, which
 * RunCleanup hands to ClearCacheFiles. During the walk OnFolder is called back with the folder's
 * path, shows it and pumps messages, so that the Abort command can set m_abort while RunCleanup is
 * still on the stack. After the walk the browser's thumbnails are asked for again and the dialog
 * closes itself.
 */
#include "browser/ClearCacheDialog.h"

#include <new>

#include "base/MessagePump.h"
#include "base/ResourceStrings.h"
#include "browser/ClearCache.h"
#include "browser/CommandEntries.h"
#include "browser/MainBrowserWnd.h"
#include "gui/BindingEntry.h"
#include "gui/TextElement.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/LoaderThread.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kCheckRow = 0x80000000 | ITEM_CHECK_BOUND | ITEM_CHECKBOX;
// What an entry renews after the clean-up: thumbnails, rotations and the
// other cached state, never its notes, voice note, colours or drawing.
constexpr DWORD kCachedState = ImageItem::kResetState | ImageItem::kResetImage | ImageItem::kResetZoom |
                               ImageItem::kResetRotation | ImageItem::kResetViewPosition |
                               ImageItem::kResetDimensions;

BindingEntry g_table[] = {
    {2073, "Title", LISTDIALOG_TITLE_ID, 0, 0, nullptr},
    {2073, "Path", LISTDIALOG_PATH_ID, 0, 0, nullptr},
    {2048, "RootBar", LISTDIALOG_ROOT_BAR_ID, 0, 0, nullptr},
    {2048, "Progress", CLEARCACHE_PROGRESS, 0, 0, nullptr},
    {2073, "Action", CLEARCACHE_ACTION, 1444, 0, nullptr},
    {2073, "Folder", CLEARCACHE_FOLDER, 0, 0, nullptr},
    {2070, "OK", IDOK, 15000, 0, nullptr},
    {2070, "Abort", CLEARCACHE_ABORT, 15004, 0, nullptr},
    {2070, "Cancel", IDCANCEL, 15003, 0, nullptr},
    {2052, nullptr, LISTDIALOG_LIST_ID, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

}  // namespace

DWORD& ClearCacheFlags() {
    // Static storage keeps the address valid after a dialog has closed; the check rows are given a
    // pointer to this word.
    static DWORD flags = CLEAR_FOLDER_CACHE | CLEAR_IMAGE_CACHE;
    return flags;
}

void ClearCachePage::Fill() {
    if (GetItemCount() == 0) {
        static const UINT kRows[][2] = {{1438, 1439}, {1440, 1441}, {1442, 1443}, {1545, 1546}, {1547, 1548}};
        // The bit doubles from row to row, so the rows must keep the order of the CLEAR_
        // constants: the third gets 4, CLEAR_NOTES_FILES, and the fifth 16, CLEAR_EXIF_NOTES.
        DWORD bit = 1;
        for (const auto& row : kRows) {
            AddItem(row[0], row[1], kCheckRow, &ClearCacheFlags(), bit, -1);
            bit <<= 1;
        }
    }
    if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
}

ClearCacheDlg::ClearCacheDlg(MainBrowserWnd* browser, const WCHAR* folder)
    : ListDialog("ClearCacheDlg", 1250, folder && folder[0] ? 0 : 4321, new (std::nothrow) ClearCachePage),
      m_browser(browser) {
    if (folder) lstrcpynW(m_folder, folder, MAX_PATH);
    ModifyStyle(0, DIALOG_HIDE_CLOSE, 0);
}

ClearCacheDlg::~ClearCacheDlg() = default;

BindingEntry* ClearCacheDlg::BindingTable() { return g_table; }

void ClearCacheDlg::OnCreate(Element* parent) {
    ListDialog::OnCreate(parent);
    // The second title line names the folder (or "My Device", a string of the title record).
    if (m_folder[0] && GetPathLabel()) GetPathLabel()->SetText(m_folder);
    if (Element* abort = FindById(CLEARCACHE_ABORT)) abort->Show(0);
    if (Element* progress = FindById(CLEARCACHE_PROGRESS)) progress->Show(0);
}

int ClearCacheDlg::OnFolder(const WCHAR* folder, void* context) {
    auto* dialog = static_cast<ClearCacheDlg*>(context);
    if (!dialog) return 0;
    if (dialog->m_progressLabel) dialog->m_progressLabel->SetText(folder);
    dialog->UpdateHost();
    PumpMessages();   // the Abort button is heard
    return dialog->m_abort ? 1 : 0;
}

void ClearCacheDlg::RunCleanup() {
    LoaderThread* loader = m_browser ? m_browser->GetLoader() : nullptr;
    if (loader) loader->Cancel(TRUE, FALSE);
    // OnFolder pumps messages during the walk, so a visible OK could start a second clean-up
    // inside this one, and Cancel could end the dialog under it.
    for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)})
        if (Element* e = FindById(id)) e->Show(0);
    if (Element* abort = FindById(CLEARCACHE_ABORT)) abort->Show(1);
    if (GetList()) GetList()->Show(0);
    if (Element* progress = FindById(CLEARCACHE_PROGRESS)) progress->Show(1);
    // Held for the walk alone; if the layout has no such label, the pointer is null and OnFolder
    // skips the text.
    m_progressLabel = dynamic_cast<TextElement*>(FindById(CLEARCACHE_FOLDER));
    UpdateHost();
    m_result = ClearCacheFiles(m_folder[0] ? m_folder : nullptr, ClearCacheFlags(), &ClearCacheDlg::OnFolder, this);
    m_progressLabel = nullptr;
    if (m_browser) {
        ItemCollection* items = m_browser->GetCollection();
        // The -1 of a stopped walk passes this test too, since folders visited before the stop may
        // already have been cleaned.
        if (m_result != 0) {
            for (int i = 0; i < items->GetCount(); ++i)
                if (ImageItem* item = items->GetItem(i)) item->ResetState(kCachedState);
        }
        // Requested even when the result is 0, because the loader was cancelled before the walk.
        if (loader && items->GetCount() > 0) loader->Request(LoaderThread::kThumbnailWalk, 0, FALSE);
    }
    // An aborted run also ends with IDOK, so RunClearCacheDlg answers true for it; m_result is
    // then -1.
    EndDialog(IDOK);
}

BOOL ClearCacheDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    // Sets just the flag; the OnFolder call that pumped this command then answers 1, which stops
    // the walk before that folder is cleaned.
    case CLEARCACHE_ABORT: m_abort = true; return 1;
    case IDOK: RunCleanup(); return 1;
    default: return ListDialog::OnCommand(wParam, lParam);
    }
}

BOOL RunClearCacheDlg(MainBrowserWnd* browser, const WCHAR* folder) {
    if (!browser) return 0;
    ClearCacheDlg dialog(browser, folder);
    // The page is allocated with nothrow, so it can be missing; the dialog is then not run.
    if (!dialog.GetLayoutNode() || !dialog.GetFirstPage()) return 0;
    return dialog.DoModal(browser, ClearCacheDlg::BindingTable(), 1) == IDOK;
}
