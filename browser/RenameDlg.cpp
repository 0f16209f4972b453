/*
 * Renames one browser item by running the selection operation on its index alone. RunRenameDlg
 * finds the item and opens the dialog, whose constructor splits the name into the shown text and
 * an extension. On OK, OnCommand hands the typed text to ApplyName, which joins the two again and
 * starts the rename. The item must outlive the dialog, which keeps only a pointer to it.
 */
#include "browser/RenameDlg.h"

#include "browser/CommandEntries.h"
#include "browser/FileNameRules.h"
#include "browser/MainBrowserWnd.h"
#include "gui/EditElement.h"
#include "gui/HostWindow.h"
#include "library/ImageItem.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kRenameCommand = 30005;
// Cuts the tail so that text and its terminator stay within MAX_PATH: with 257 characters used, 2
// more fit.
void Append(WCHAR* text, const WCHAR* tail) {
    const size_t used = wcslen(text);
    if (used + 1 < MAX_PATH) wcsncat(text, tail, MAX_PATH - used - 1);
}

}  // namespace

RenameDlg::RenameDlg(MainBrowserWnd* browser, ImageItem* item, int index)
    : EditTextDlg(m_shownName), m_browser(browser), m_item(item), m_index(index) {
    if (item && item->m_name) lstrcpynW(m_shownName, item->m_name, MAX_PATH);
    // Folders keep their whole name: a dot in a folder's name is no extension.
    WCHAR* dot = item && item->m_kind != kItemFolder ? wcsrchr(m_shownName, u'.') : nullptr;
    // The last dot splits the name: "a.b.jpg" shows "a.b" and keeps ".jpg".
    if (dot) {
        lstrcpynW(m_extension, dot, MAX_PATH);
        *dot = 0;
    }
}

bool RenameDlg::ApplyName(const WCHAR* typed) {
    if (!m_item || !m_item->m_name || !typed) return false;
    WCHAR name[MAX_PATH];
    lstrcpynW(name, typed, MAX_PATH);
    TrimBlanks(name);
    if (!IsPlainFileName(name)) {
        // Only a plain name in the item's own folder is taken.
        ShowFileNameRefused(1433);
        return false;
    }
    if (!name[0]) return false;
    // A dot anywhere counts as an extension: for a JPG, "b" becomes "b.jpg" while "b.png" stays as
    // typed.
    if (m_extension[0] && !wcschr(name, u'.')) Append(name, m_extension);
    if (m_item->m_kind != kItemFolder) {
        const WCHAR* oldDot = wcsrchr(m_item->m_name, u'.');
        if (!oldDot) return false;
        if (!wcschr(name, u'.')) Append(name, oldDot);
    }
    if (_wcsicmp(name, m_item->m_name) == 0) return true;
    DynArray selection;
    // The operation works on a list of indexes, so the item goes in as a list of one.
    const DynSlot slot = static_cast<DynSlot>(m_index);
    if (!selection.AddValue(&slot)) return false;
    return RunSelectionOperation(m_browser, m_browser, &selection, kRenameCommand, name) != 0;
}

BOOL RenameDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) != IDOK) return EditTextDlg::OnCommand(wParam, lParam);
    // The field gives up the focus first, so that its text is read back.
    SetFocus();
    WCHAR typed[MAX_PATH];
    lstrcpynW(typed, GetTypedText(), MAX_PATH);
    // On failure the base never sees the OK, so the dialog stays open for another try.
    if (!ApplyName(typed)) {
        if (EditElement* edit = GetEdit()) edit->SetFocus();
        return 1;
    }
    return EditTextDlg::OnCommand(wParam, lParam);
}

BOOL RunRenameDlg(MainBrowserWnd* browser, int index) {
    ImageItem* item = browser ? browser->GetCollection()->GetItem(index) : nullptr;
    if (!item || !item->m_name) return 0;
    RenameDlg dialog(browser, item, index);
    HWND owner = browser->GetHost() ? browser->GetHost()->GetHandle() : nullptr;
    return RunEditTextDlg(&dialog, owner, 1433, 1434) == IDOK;
}
