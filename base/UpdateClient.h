#pragma once
// The client of the maker's component service: asks for the newest version
// of a component and downloads it. Both commands answer through the header
// "Zuvex-Response-Code". Everything goes over TLS with the certificate
// checked: a download replaces the old component only when the whole file
// arrived with the announced length.

#include "base/WebRequest.h"

// Download progress: (bytes so far, content length, context, bytes just
// written) -> nonzero to cancel.
typedef int (*DownloadProgressCallback)(DWORD total, LONG contentLength, DWORD_PTR context, DWORD written);

class UpdateClient : public WebRequest {
public:
    // host null = the service's default host. Port 80, the service's plain
    // port, means its secure port 443.
    UpdateClient(const WCHAR* host, INTERNET_PORT port, DWORD timeoutMs);
    ~UpdateClient() override;

    // The newest version (major x 100 + minor), or 0 when nothing newer is known.
    int GetVersion(const WCHAR* component, int currentVersion, const WCHAR* scriptPath);
    // 0, or: a service or system error, 1201 no answer from the service, 5
    // refused (no "OK" or no content), 8 no memory, 12000 cancelled.
    DWORD Download(const WCHAR* component, const WCHAR* targetPath, BOOL replace, DownloadProgressCallback progress,
                   DWORD_PTR context, const WCHAR* scriptPath);

    // The service's default host (a setting).
    static void SetDefaultHost(const WCHAR* host);
    static const WCHAR* GetDefaultHost();

private:
    BOOL SendCommand(const WCHAR* command, const WCHAR* component, int version, const WCHAR* scriptPath);
};

// Moves the downloaded file (the target's path with ".$$$" appended) onto the
// target. The old target is put aside until the new file is in place and
// restored when the move fails; one that cannot be deleted goes to the
// delete-later folder.
BOOL ReplaceWithDownloadedFile(const WCHAR* targetPath);
// Deletes the downloaded file of the target.
BOOL DeleteDownloadTempFile(const WCHAR* targetPath);
