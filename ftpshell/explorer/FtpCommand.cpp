/*
 * Runs the context-menu commands for a selection of FTP items. AddMenuItems and QueryCommand
 * decide what is offered, and InvokeCommand routes an id to the private method that does the work.
 * Saved sessions are handled here through the registry and the session dialog, while downloads and
 * the deletion of remote items are handed to the host's file-operation engine. Methods that change
 * something usually finish with NotifyHost, so the owner window can update. The installed dialogs
 * and the last download folder are shared by all command objects.
 */
#include "ftpshell/explorer/FtpCommand.h"

#include <cstring>

#include "base/MessagePump.h"
#include "base/ResourceStrings.h"
#include "base/SystemInfo.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpDialogs.h"
#include "ftpshell/explorer/FtpFolder.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellChangeNotice.h"

namespace {

constexpr UINT kDeleteSessionText = 270, kAddInCaption = 27451, kFtpErrorCaption = 27443;
constexpr UINT kRenameErrorCaption = 215, kCreateFolderErrorCaption = 241;
constexpr UINT kFileText = 210, kReasonText = 214, kContinueText = 213;
constexpr UINT kNameExistsText = 27446;
constexpr int kMenuTextChars = 128;
constexpr int kMessageChars = 256;

// Kept between commands, so the next Download To dialog starts with the folder used last.
WCHAR g_downloadFolder[MAX_PATH] = {};
FtpDialogs* g_dialogs = nullptr;

bool IsSessionOrRoot(const ShellItem* item) { return IsFtpRoot(item) || IsFtpSessionItem(item); }

// The command id is also the id of its text. The position moves on with each insertion, so
// successive calls appear in the order they are made.
void InsertText(HMENU menu, UINT* position, UINT id) {
    WCHAR text[kMenuTextChars];
    LoadResString(id, text, kMenuTextChars, nullptr);
    InsertMenuW(menu, (*position)++, MF_BYPOSITION | MF_STRING, id, text);
}

// Opening the key for reading is the whole test; the handle is closed at once.
bool SessionKeyExists(const WCHAR* name) {
    HKEY key = nullptr;
    const std::u16string path = std::u16string(kFtpLocationsKey) + u"\\" + name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool DeleteSessionKey(const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    const bool deleted = RegDeleteKeyW(key, name) == ERROR_SUCCESS;
    RegCloseKey(key);
    return deleted;
}

}  // namespace

void ResetFtpCommandState() {
    g_downloadFolder[0] = 0;
    ResetDownloadOptions();
}

void SetFtpDialogs(FtpDialogs* dialogs) { g_dialogs = dialogs; }
FtpDialogs* GetFtpDialogs() { return g_dialogs; }

// There is no reference count: one Release ends the object, which must therefore come from new.
// The private destructor keeps it off the stack.
ULONG FtpCommand::Release() {
    delete this;
    return 0;
}

HRESULT FtpCommand::AddMenuItems(HMENU menu, UINT position, DWORD flags) {
    if (!menu) return 0;
    if (flags & SHELL_MENU_EMPTY_AREA) {
        InsertText(menu, &position, kCmdNewSession);
        InsertText(menu, &position, kCmdNewFolder);
        InsertMenuW(menu, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    }
    ShellItem* first = First();
    if (m_count == 1 && IsFtpRoot(first)) {
        // The root gets this entry alone; the early return skips the download check below.
        InsertText(menu, &position, kCmdNewSession);
        return 0;
    }
    if (m_count == 1 && IsFtpSessionItem(first)) {
        InsertText(menu, &position, kCmdModifySession);
        if (ItemSession(first) && ItemSession(first)->IsConnected()) InsertText(menu, &position, kCmdDisconnect);
    }
    // Asking QueryCommand keeps the menu in step with the rule for the command: the first item has
    // to be a remote file or folder.
    if (first && QueryCommand(kCmdDownload, nullptr, 0) == 0) InsertText(menu, &position, kCmdDownloadTo);
    return 0;
}

// Judges the selection by its first item. The count matters only for deleting, and the target only
// for opening and finding.
HRESULT FtpCommand::QueryCommand(UINT id, ShellItem* target, DWORD) {
    const ShellItem* first = First();
    const bool ftp = IsFtpItem(first);
    bool allowed = false;
    switch (id) {
        case kCmdCopy:
        case kCmdMove: allowed = ftp && !IsSessionOrRoot(first); break;
        case kCmdRename: allowed = ftp && !IsFtpRoot(first); break;
        // Delete removes a saved session only when it is the single item. A larger selection would
        // go to the host's engine, so one that starts with a session is refused.
        case kCmdDelete: allowed = ftp && !IsFtpRoot(first) && !(m_count > 1 && IsFtpSessionItem(first)); break;
        case kCmdOpenItem: allowed = !target || !IsFtpItem(target) || !IsFtpRoot(target); break;
        case kCmdNewFolder: allowed = true; break;
        case kCmdFind:
        case kCmdFindFiles: allowed = IsFtpItem(target); break;
        case kCmdNewSession:
        case kCmdModifySession:
        case kCmdConnect:
        case kCmdDisconnect: allowed = true; break;
        case kCmdDownload:
        case kCmdDownloadTo:
        case kCmdDownloadInBackground:
            allowed = ftp && (FtpType(first) == kFtpTypeFolder || FtpType(first) == kFtpTypeFile);
            break;
        default: break;
    }
    return allowed ? 0 : E_FAIL;
}

HRESULT FtpCommand::InvokeCommand(UINT id, ShellItem* target, DWORD) {
    // These four commands can do without a selection: they create something or act on the target.
    if (!First() && id != kCmdNewFolder && id != kCmdNewSession && id != kCmdConnect && id != kCmdDisconnect)
        return E_FAIL;
    switch (id) {
        case kCmdDisconnect: return Disconnect(target);
        case kCmdNewSession: return NewSession();
        case kCmdModifySession: return m_count == 1 && IsFtpSessionItem(First()) ? ModifySession(First()) : E_FAIL;
        case kCmdOpenItem:
            // Opening a single session item this way shows its settings, as the modify command
            // does.
            if (m_count == 1 && IsFtpSessionItem(First())) return ModifySession(First());
            return E_FAIL;
        case kCmdDownloadTo: return DownloadTo();
        case kCmdConnect: return Connect(target);
        case kCmdRename: return Rename();
        case kCmdDelete: return Delete(target);
        case kCmdNewFolder:
            // The root holds sessions, so a new folder there means a new session. The same goes
            // for a missing target.
            if (!target || IsFtpRoot(target)) return NewSession();
            return NewFolder(target);
        case kCmdFind:
        case kCmdFindFiles: return Find(target);
        default: return E_FAIL;
    }
}

void FtpCommand::NotifyHost(DWORD event, const void* subject, UINT_PTR extra, DWORD flag) {
    if (m_flags & kFtpCommandQuiet) return;
    ShellChangeNotice notice{sizeof(ShellChangeNotice), event, flag, subject, extra, kFtpItemClass};
    // SendMessageW returns only after the window has handled the notice. That is why the notice
    // can live on the stack and point at the caller's buffers; a posted message would outlive
    // them.
    SendMessageW(m_owner, SHELL_WM_CHANGE, 0, reinterpret_cast<LPARAM>(&notice));
}

// Builds the text piece by piece in one fixed buffer and returns the button pressed: IDYES or IDNO
// when asking, otherwise the answer of a plain OK box.
int FtpCommand::ShowFtpError(UINT caption, const WCHAR* reason, bool ask, const WCHAR* fileName, bool stripPath) {
    WCHAR text[kMessageChars + 1] = {};
    WCHAR part[kMessageChars];
    auto append = [&](const WCHAR* more) {
        const size_t used = wcslen(text);
        // The count given to lstrcpynW includes the terminator. With 250 characters used it is 7,
        // so 6 more are copied and the text ends at 256 with its terminator in the last element.
        // Longer pieces are cut.
        if (used < kMessageChars) lstrcpynW(text + used, more, static_cast<int>(kMessageChars - used + 1));
    };
    if (fileName) {
        const WCHAR* name = fileName;
        if (stripPath) {
            const WCHAR* slash = nullptr;
            // The last forward slash wins, and backslashes are searched only when there is none:
            // "\Site\docs\a.txt" becomes "a.txt", but "docs/a\b" becomes "a\b".
            for (const WCHAR* p = fileName; *p; ++p)
                if (*p == u'/') slash = p;
            if (!slash)
                for (const WCHAR* p = fileName; *p; ++p)
                    if (*p == u'\\') slash = p;
            if (slash) name = slash + 1;
        }
        append(LoadResString(kFileText, part, kMessageChars, nullptr));
        append(u":");
        append(name);
        append(u"\n");
    }
    append(LoadResString(kReasonText, part, kMessageChars, nullptr));
    if (reason) {
        append(u": ");
        append(reason);
    }
    // Below 200 characters at least 57 of the 256 remain for the question. A longer text goes
    // without it but still shows the Yes and No buttons.
    if (ask && wcslen(text) < 200) append(LoadResString(kContinueText, part, kMessageChars, nullptr));
    WCHAR title[kMenuTextChars];
    LoadResString(caption, title, kMenuTextChars, nullptr);
    return MessageBoxW(GetActiveWindow(), text, title, ask ? (MB_YESNO | MB_ICONERROR) : (MB_OK | MB_ICONERROR));
}

HRESULT FtpCommand::Disconnect(ShellItem* target) {
    // The selection takes precedence; the target counts only when nothing is selected.
    ShellItem* item = First() ? First() : target;
    if (!IsFtpItem(item) || !ItemSession(item)) return E_FAIL;
    ItemSession(item)->Disconnect();
    // No change notice is sent here. The icon is changed in the item itself and the focused window
    // is asked to repaint.
    item->iconIndex = kFtpIconSessionIdle;
    if (HWND focus = GetFocus()) InvalidateRect(focus, nullptr, TRUE);
    return 0;
}

HRESULT FtpCommand::NewSession() {
    if (!g_dialogs) return E_FAIL;
    // A blank record for the dialog to fill in. It is never put into the session list and is
    // deleted below whatever the user answers.
    FtpSession* session = new (std::nothrow) FtpSession(u"");
    if (!session) return E_FAIL;
    const BOOL confirmed = g_dialogs->RunSessionDialog(m_owner, session, TRUE);
    if (confirmed) {
        // Both notices are sent before the record is deleted, because the second one points at its
        // name.
        NotifyHost(SHELL_CHANGE_CONTENTS, u"\\", 0, 0);
        NotifyHost(SHELL_CHANGE_SHOW_FOLDER, session->Name(), 0, 0);
    }
    // The record served the dialog only; the session is loaded by name when listed.
    session->Disconnect();
    delete session;
    return confirmed ? 0 : E_FAIL;
}

HRESULT FtpCommand::ModifySession(ShellItem* item) {
    FtpSession* session = ItemSession(item);
    if (!session || !g_dialogs) return E_FAIL;
    if (!g_dialogs->RunSessionDialog(m_owner, session, FALSE)) return E_FAIL;
    NotifyHost(SHELL_CHANGE_CONTENTS, item->path, 0, 0);
    return 0;
}

HRESULT FtpCommand::DownloadTo() {
    ShellItem* first = First();
    if (!first || !ItemSession(first) || !g_dialogs) return E_FAIL;
    // The personal folder is only the first suggestion. If the lookup fails the buffer is emptied
    // again, so the dialog never starts with half a path.
    if (!g_downloadFolder[0] && !GetSpecialFolderPath(CSIDL_PERSONAL, g_downloadFolder)) g_downloadFolder[0] = 0;
    // The dialog edits a copy; the download itself does not use it.
    DownloadOptions options = *GetDownloadOptions();
    if (!g_dialogs->RunDownloadTo(m_owner, g_downloadFolder, &options)) return E_FAIL;
    ShellItem* local = nullptr;
    if (TheFileShellHost().CreateFilePidl(g_downloadFolder, &local) < 0 || !local) return E_FAIL;
    PumpMessages();
    ShellFileOpRequest request{};
    request.cbSize = sizeof request;
    request.operation = kCmdCopy;
    request.ownerWindow = m_owner;
    request.itemCount = m_count;
    // The engine works on the caller's own item array. Any result but 0 becomes E_FAIL below,
    // including the -1 given when the host lacks the engine.
    request.items = m_items;
    request.destination = local;
    const int result = TheFileShellHost().StreamOpp(&request);
    // The destination item was made by the host, so the host's allocator frees it, whether or not
    // the download worked.
    if (ShellAllocator* allocator = TheFileShellHost().Allocator()) allocator->Free(local);
    return result == 0 ? 0 : E_FAIL;
}

HRESULT FtpCommand::Connect(ShellItem* target) {
    if (!IsFtpSessionItem(target) || !ItemSession(target)) return E_FAIL;
    FtpSession* session = ItemSession(target);
    // Already connected counts as success and sends no notice.
    if (session->IsConnected()) return 0;
    if (session->Connect()) {
        ShowFtpError(kFtpErrorCaption, u"", false, nullptr, false);
        return E_FAIL;
    }
    target->iconIndex = kFtpIconSessionConnected;
    WCHAR path[128];
    // The notice carries a copy, so its text stays valid even if the item goes away while the
    // window handles it. Paths over 127 characters are cut.
    lstrcpynW(path, target->path, 128);
    NotifyHost(SHELL_CHANGE_CONTENTS, path, 0, 0);
    return 0;
}

HRESULT FtpCommand::RenameSession(ShellItem* item, FtpSession* session, const WCHAR* typed) {
    WCHAR name[kSessionNameChars];
    lstrcpynW(name, typed, kSessionNameChars);
    // The name becomes a registry key name, where a backslash would separate levels and put the
    // settings in a nested key.
    if (!name[0] || std::u16string(name).find(u'\\') != std::u16string::npos) return E_FAIL;
    WCHAR old[kSessionNameChars];
    lstrcpynW(old, session->Name(), kSessionNameChars);
    // Registry key names ignore case. Changing "Site" to "SITE" therefore keeps the same key: the
    // clash check must not reject it, and the deletion at the end must not remove the settings
    // just stored.
    const bool sameKey = _wcsicmp(old, name) == 0;
    if (!sameKey && SessionKeyExists(name)) {
        // Another saved location has that name: its settings are kept.
        WCHAR text[kMessageChars], title[kMenuTextChars];
        MessageBoxW(m_owner, LoadResString(kNameExistsText, text, kMessageChars, nullptr),
                    LoadResString(kFtpErrorCaption, title, kMenuTextChars, nullptr), MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return E_FAIL;
    // Stored under the new name first: the old key goes only once that worked.
    session->SetName(name);
    const bool stored = session->Store(key, 1, nullptr);
    RegCloseKey(key);
    if (!stored) {
        // The record takes its old name back, so it still matches the key that remains in the
        // registry.
        session->SetName(old);
        return E_FAIL;
    }
    if (!sameKey) DeleteSessionKey(old);
    // The item still carries the old name when the notice is sent; the new one travels in the
    // extra argument.
    NotifyHost(SHELL_CHANGE_RENAMED_FOLDER, item, reinterpret_cast<UINT_PTR>(session->Name()), 0);
    return 0;
}

HRESULT FtpCommand::Rename() {
    ShellItem* item = First();
    if (m_count != 1 || !IsFtpItem(item) || IsFtpRoot(item) || !ItemSession(item)) return E_FAIL;
    WCHAR name[MAX_PATH];
    // The prompt starts with the last part of the path and edits this buffer in place.
    lstrcpynW(name, item->path + item->nameOffset, MAX_PATH);
    if (TheFileShellHost().RenameDlg(m_owner, item, name, (m_flags & kFtpCommandRenameFlag) ? 1 : 0) < 0)
        return E_FAIL;
    FtpSession* session = ItemSession(item);
    if (IsFtpSessionItem(item)) return RenameSession(item, session, name);
    WCHAR path[FtpFolder::kPathChars];
    // With true as its last argument BuildFullPath gives the path that the session's calls take;
    // with false it gives the one used towards the host.
    if (!BuildFullPath(item, path, FtpFolder::kPathChars, true)) return E_FAIL;
    if (session->Rename(path, name)) {
        ShowFtpError(kRenameErrorCaption, u"", false, item->path, false);
        return E_FAIL;
    }
    NotifyHost(IsFolderItem(item) ? SHELL_CHANGE_RENAMED_FOLDER : SHELL_CHANGE_RENAMED_FILE, item,
               reinterpret_cast<UINT_PTR>(name), 0);
    return 0;
}

HRESULT FtpCommand::Delete(ShellItem* target) {
    ShellItem* first = First();
    if (m_count == 1 && IsFtpSessionItem(first)) {
        FtpSession* session = ItemSession(first);
        // The session's own name: the item may still show the name before a rename.
        const WCHAR* name = session ? session->Name() : first->path;
        WCHAR format[kMessageChars], text[kMessageChars + kSessionNameChars], title[kMenuTextChars];
        LoadResString(kDeleteSessionText, format, kMessageChars, nullptr);
        swprintf(text, kMessageChars + kSessionNameChars, format, name);
        LoadResString(kAddInCaption, title, kMenuTextChars, nullptr);
        const bool confirmed = MessageBoxW(m_owner, text, title, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
        if (confirmed) {
            // The name may point into the session record, so it is used before the session is
            // retired.
            DeleteSessionKey(name);
            // Gone from the list: a location saved later under the name is a new one.
            if (session) RetireSession(session);
        }
        NotifyHost(SHELL_CHANGE_CONTENTS, u"\\", 0, 0);
        return confirmed ? 0 : E_FAIL;
    }
    // Everything but a single session goes to the host's engine, with the target passed along as
    // the destination.
    ShellFileOpRequest request{};
    request.cbSize = sizeof request;
    request.operation = kCmdDelete;
    request.ownerWindow = m_owner;
    request.itemCount = m_count;
    request.items = m_items;
    request.destination = target;
    return TheFileShellHost().StreamOpp(&request) == 0 ? 0 : E_FAIL;
}

HRESULT FtpCommand::NewFolder(ShellItem* target) {
    FtpSession* session = ItemSession(target);
    if (!IsFtpItem(target) || !session) return E_FAIL;
    WCHAR path[FtpFolder::kPathChars];
    int n = BuildFullPath(target, path, FtpFolder::kPathChars, true);
    // A result of 0 has two meanings: with an empty buffer the target is the session's top folder,
    // with text in the buffer the path could not be built.
    if (!n && path[0]) return E_FAIL;
    if (n > 0) {
        // Leaves room for the separator and a name of MAX_PATH characters, since the prompt below
        // writes straight into the rest of this buffer.
        if (n >= FtpFolder::kPathChars - MAX_PATH - 1) return E_FAIL;
        path[n++] = u'\\';
        path[n] = 0;
    }
    // Points at the tail of the path, so the name typed in the prompt completes the remote path
    // without another copy.
    WCHAR* name = path + n;
    if (TheFileShellHost().MkDirDlg(m_owner, target, name) < 0 || !name[0]) return E_FAIL;
    // A folder is created by opening its path for writing with the directory attribute. No stream
    // is requested, so there is nothing to close.
    FtpInfo info{kFtpInfoAttributes, FILE_ATTRIBUTE_DIRECTORY, 0};
    if (session->OpenFile(path, kFtpWriteMode, &info, nullptr)) {
        ShowFtpError(kCreateFolderErrorCaption, u"", false, path, false);
        return E_FAIL;
    }
    WCHAR full[FtpFolder::kPathChars];
    const int m = BuildFullPath(target, full, FtpFolder::kPathChars, false);
    // The folder already exists on the server by now. If its full path does not fit, only the
    // notice is left out and the command still succeeds.
    if (!m || m + 1 + wcslen(name) >= static_cast<size_t>(FtpFolder::kPathChars)) return 0;
    full[m] = u'\\';
    wcscpy(full + m + 1, name);
    NotifyHost(SHELL_CHANGE_FOLDER_CREATED, full, 0, 0);
    return 0;
}

HRESULT FtpCommand::Find(ShellItem* target) {
    // A session can be searched only while connected, and the root not at all. Refusals, missing
    // dialogs and a window that fails to open all end in the same beep.
    const bool usable = IsFtpItem(target) && !IsFtpRoot(target) &&
                        (!IsFtpSessionItem(target) || (ItemSession(target) && ItemSession(target)->IsConnected()));
    if (!usable || !g_dialogs || !g_dialogs->RunFind(target, this)) {
        MessageBeep(MB_ICONHAND);
        return E_FAIL;
    }
    return 0;
}
