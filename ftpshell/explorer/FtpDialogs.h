#pragma once
// The module's dialogs as the commands call them: the session dialog and the
// Download To dialog. The dialogs are installed by the module when its user
// interface is built; without them both answer "cancelled".

#include "ftpshell/explorer/DownloadOptions.h"
#include "platform/types.h"

class FtpCommand;
class FtpSession;
struct ShellItem;

class FtpDialogs {
public:
    virtual ~FtpDialogs() = default;
    // 1 when the user confirmed the session's settings (they are then saved), 0 when cancelled.
    virtual BOOL RunSessionDialog(HWND owner, FtpSession* session, BOOL isNew) = 0;
    // 1 when the user chose "Download"; folder holds 260 characters.
    virtual BOOL RunDownloadTo(HWND owner, WCHAR* folder, DownloadOptions* options) = 0;
    // The Find window on the target folder; 0 when it could not be opened.
    virtual BOOL RunFind(ShellItem* target, FtpCommand* command) = 0;
};

// Installs the dialogs (null: none); the caller keeps ownership.
void SetFtpDialogs(FtpDialogs* dialogs);
FtpDialogs* GetFtpDialogs();
