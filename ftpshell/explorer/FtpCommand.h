#pragma once
// The command object of a selection of FTP items: its context-menu entries,
// which commands apply, and the commands themselves (sessions made, changed,
// connected, disconnected, renamed and deleted; remote files renamed,
// deleted, downloaded; remote folders made), each telling the host's window
// what to update.

#include "platform/types.h"
#include "shell/ShellCommand.h"

class FtpSession;
struct ShellItem;

// The module's commands.
constexpr UINT kCmdNewSession = 30301;
constexpr UINT kCmdModifySession = 30302;
constexpr UINT kCmdDownload = 30303;
constexpr UINT kCmdDownloadTo = 30304;
constexpr UINT kCmdDownloadInBackground = 30305;
constexpr UINT kCmdView = 30306;
constexpr UINT kCmdConnect = 30307;
constexpr UINT kCmdDisconnect = 30308;
// The host's commands that FTP items support.
constexpr UINT kCmdCopy = 30001;
constexpr UINT kCmdMove = 30002;
constexpr UINT kCmdRename = 30005;
constexpr UINT kCmdDelete = 30006;
constexpr UINT kCmdOpenItem = 30007;
constexpr UINT kCmdNewFolder = 30008;
constexpr UINT kCmdFind = 30014;
constexpr UINT kCmdFindFiles = 30015;

// Forgets the last download folder and the download options (the module's
// detach, and tests).
void ResetFtpCommandState();

// Flags from the host.
constexpr DWORD kFtpCommandQuiet = 0x2;         // send no change notices
constexpr DWORD kFtpCommandRenameFlag = 0x10;   // passed on to the host's rename prompt

class FtpCommand final : public ShellCommand {
public:
    FtpCommand(HWND owner, UINT count, ShellItem** items, DWORD flags)
        : m_owner(owner), m_count(count), m_items(items), m_flags(flags) {}

    HRESULT AddMenuItems(HMENU menu, UINT position, DWORD flags) override;
    HRESULT QueryCommand(UINT commandId, ShellItem* target, DWORD flags) override;
    HRESULT InvokeCommand(UINT commandId, ShellItem* target, DWORD flags) override;
    ULONG Release() override;

    // The error box of a failed remote operation: "File:" and the file name,
    // "Reason:" and the reason, optionally asking whether to go on.
    int ShowFtpError(UINT caption, const WCHAR* reason, bool ask, const WCHAR* fileName, bool stripPath);
    // Sends the owner window a change notice unless the host asked for none.
    void NotifyHost(DWORD event, const void* subject, UINT_PTR extra, DWORD flag);

private:
    ~FtpCommand() = default;

    ShellItem* First() const { return m_count && m_items ? m_items[0] : nullptr; }
    HRESULT Disconnect(ShellItem* target);
    HRESULT NewSession();
    HRESULT ModifySession(ShellItem* item);
    HRESULT DownloadTo();
    HRESULT Connect(ShellItem* target);
    HRESULT Rename();
    HRESULT RenameSession(ShellItem* item, FtpSession* session, const WCHAR* name);
    HRESULT Delete(ShellItem* target);
    HRESULT NewFolder(ShellItem* target);
    HRESULT Find(ShellItem* target);

    HWND m_owner;
    UINT m_count;
    ShellItem** m_items;
    DWORD m_flags;
};
