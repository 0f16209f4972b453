/*
 * Asks for a name and makes a folder of that name inside the one folder a page shows. The
 * constructor prepares a full path that ends in a free name and remembers where the name begins.
 * On OK the typed text replaces only that tail, so the parent folder stays as it was. The base
 * class gets the OK command only after the folder was made or was found to exist.
 */
#include "browser/NewFolderDlg.h"

#include "base/FileUtils.h"
#include "base/ResourceStrings.h"
#include "browser/CommandEntries.h"
#include "browser/FileNameRules.h"
#include "browser/MainBrowserWnd.h"
#include "gui/EditElement.h"
#include "gui/HostWindow.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/shellui.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kErrorAlreadyExists = 183;

}  // namespace

NewFolderDlg::NewFolderDlg(ItemCollection* collection, const WCHAR* folder)
    : EditTextDlg(m_startName), m_collection(collection) {
    WCHAR name[64] = {};
    LoadResString(30008, name, 64, nullptr);
    // The first free name in the folder: "New Folder", "New Folder (1)", ...
    lstrcpynW(m_path, folder ? folder : u"", MAX_PATH);
    // An emptied path fails the leading-backslash test in CreateTypedFolder, so without a free
    // start name no folder is made.
    if (!MakeUniqueName(m_path, MAX_PATH, name, nullptr)) m_path[0] = 0;
    const WCHAR* slash = wcsrchr(m_path, u'\\');
    // Index of the first character after the last backslash: \A\New Folder gives 3.
    // CreateTypedFolder writes from here on.
    m_nameOffset = slash ? static_cast<int>(slash + 1 - m_path) : 0;
    lstrcpynW(m_startName, m_path + m_nameOffset, MAX_PATH);
}

bool NewFolderDlg::CreateTypedFolder(const WCHAR* typed) {
    if (!m_collection || !typed || m_path[0] != u'\\' || m_nameOffset < 1) return false;
    WCHAR name[MAX_PATH];
    lstrcpynW(name, typed, MAX_PATH);
    TrimBlanks(name);
    if (!IsPlainFileName(name)) {
        // The folder is made in the shown folder only.
        ShowFileNameRefused(1598);
        return false;
    }
    const size_t n = wcslen(name);
    // The 1 is the terminator: at an offset of 250 a name of 9 characters just fits into 260, one
    // of 10 is refused.
    if (!n || static_cast<size_t>(m_nameOffset) + n + 1 > MAX_PATH) return false;
    wcscpy(m_path + m_nameOffset, name);
    if (m_collection->CreateFolder(m_path)) return true;
    return GetLastError() == kErrorAlreadyExists;
}

BOOL NewFolderDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) != IDOK) return EditTextDlg::OnCommand(wParam, lParam);
    SetFocus();
    WCHAR typed[MAX_PATH];
    lstrcpynW(typed, GetTypedText(), MAX_PATH);
    // A refused name returns before the base sees IDOK, and the focus goes back to the edit for
    // another try.
    if (!CreateTypedFolder(typed)) {
        if (EditElement* edit = GetEdit()) edit->SetFocus();
        return 1;
    }
    SipShowIM(0);
    return EditTextDlg::OnCommand(wParam, lParam);
}

BOOL RunNewFolderDlg(MainBrowserWnd* browser, ItemCollection* collection) {
    if (!browser || !collection || collection->GetFolderArrayCount() != 1) return 0;
    ImageItem* folder = collection->GetFolderAt(0);
    WCHAR path[MAX_PATH] = {};
    if (!folder || folder->m_kind != kItemFolder || !folder->GetProperty(ImageItem::kPropertyPath, path, 0) || !path[0])
        return 0;
    NewFolderDlg dialog(collection, path);
    HWND owner = browser->GetHost() ? browser->GetHost()->GetHandle() : nullptr;
    return RunEditTextDlg(&dialog, owner, 1598, 1599) == IDOK;
}
