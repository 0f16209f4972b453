/*
 * Asks a component server for a version number or a file and, when told to, puts the file in place
 * of the old one. SendCommand builds the query and passes it to SendRequest, which returns success
 * only with m_request still open; GetVersion and Download then read the response header from that
 * handle and close the request themselves. Download writes under a temporary name next to the
 * target. ReplaceWithDownloadedFile and DeleteDownloadTempFile find that file again by deriving
 * the same name from the target path.
 */
#include "base/UpdateClient.h"

#include <cstdlib>
#include <string>

#include "base/FileUtils.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace {

const WCHAR kDefaultScript[] = u"/_ext_app/getcomponent.aspx";
const WCHAR kResponseHeader[] = u"Zuvex-Response-Code";
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
// Used when a step failed but left m_lastError at 0, because 0 from Download means success.
constexpr DWORD kNoAnswer = 1201;
constexpr DWORD kRefused = ERROR_ACCESS_DENIED;     // 5
constexpr DWORD kCancelled = 12000;
constexpr DWORD kBlock = 32768;

// The lock and the host string are function-local statics, built on first use, so a static
// initialiser elsewhere may already set the default host.
platform::CriticalSection& HostLock() {
    static platform::CriticalSection lock;
    return lock;
}
std::u16string& DefaultHost() {
    static std::u16string host = u"components.zuvex.com";
    return host;
}

// The limit counts the terminator: with MAX_PATH at 260, a target of 255 characters gives 259 and
// fits, while one of 256 gives 260 and is refused.
bool TempPath(const WCHAR* target, std::u16string* temp) {
    if (!target) return false;
    *temp = target;
    *temp += u".$$$";
    if (temp->size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

const WCHAR* SkipSpaces(const WCHAR* p) {
    while (platform::IsSpaceW(*p)) ++p;
    return p;
}

// "OK %d.%d": both numbers must be there.
bool ParseVersion(const WCHAR* text, int* major, int* minor) {
    // For "OK 4.05" this yields 4 and 5, which GetVersion turns into 405. Spaces after "OK" are
    // optional and text after the second number is ignored. The outputs are written only when both
    // numbers were read.
    if (text[0] != u'O' || text[1] != u'K') return false;
    const WCHAR* p = SkipSpaces(text + 2);
    WCHAR* end = nullptr;
    long a = wcstol(p, &end, 10);
    if (end == p || *end != u'.') return false;
    p = end + 1;
    long b = wcstol(p, &end, 10);
    if (end == p) return false;
    *major = static_cast<int>(a);
    *minor = static_cast<int>(b);
    return true;
}

}  // namespace

UpdateClient::UpdateClient(const WCHAR* host, INTERNET_PORT port, DWORD timeoutMs) : WebRequest(timeoutMs) {
    SetHost(host ? host : GetDefaultHost());
    // SendCommand asks for a secure connection each time, so the plain port would not fit.
    m_port = port == INTERNET_DEFAULT_HTTP_PORT ? static_cast<INTERNET_PORT>(INTERNET_DEFAULT_HTTPS_PORT) : port;
}

UpdateClient::~UpdateClient() = default;

void UpdateClient::SetDefaultHost(const WCHAR* host) {
    platform::SectionLock guard(HostLock());
    DefaultHost() = host ? host : u"components.zuvex.com";
}

const WCHAR* UpdateClient::GetDefaultHost() {
    platform::SectionLock guard(HostLock());
    return DefaultHost().c_str();
}

BOOL UpdateClient::SendCommand(const WCHAR* command, const WCHAR* component, int version, const WCHAR* scriptPath) {
    if (!component) return FALSE;
    std::u16string line = platform::Format(u"%s?Command=%s&Component=%s", scriptPath ? scriptPath : kDefaultScript,
                                           command, component);
    // Version 405 is sent as "4.05"; the two-digit minor part keeps it apart from 450, sent as
    // "4.50". Zero leaves the parameter out, as Download does.
    if (version != 0) line += platform::Format(u"&Version=%d.%02d", version / 100, version % 100);
    // Code and version answers come only over a verified connection.
    return SendRequest(line.c_str(), u"GET", HTTP_DEFAULT_ACCEPT_TYPES, kRequestFlags | INTERNET_FLAG_SECURE);
}

int UpdateClient::GetVersion(const WCHAR* component, int currentVersion, const WCHAR* scriptPath) {
    if (!SendCommand(u"GetVersion", component, currentVersion, scriptPath)) return 0;
    WCHAR answer[512];
    // HTTP_QUERY_CUSTOM uses one buffer both ways: it holds the header's name going in and its
    // value coming out. The size is in bytes, not characters.
    lstrcpynW(answer, kResponseHeader, 512);
    DWORD size = sizeof answer;
    int result = 0, major = 0, minor = 0;
    if (HttpQueryInfoW(m_request, HTTP_QUERY_CUSTOM, answer, &size, nullptr) && ParseVersion(answer, &major, &minor))
        result = major * 100 + minor;
    CloseRequest();
    return result;
}

DWORD UpdateClient::Download(const WCHAR* component, const WCHAR* targetPath, BOOL replace,
                             DownloadProgressCallback progress, DWORD_PTR context, const WCHAR* scriptPath) {
    std::u16string temp;
    if (!TempPath(targetPath, &temp)) return GetLastError();
    if (!SendCommand(u"Download", component, 0, scriptPath)) return m_lastError ? m_lastError : kNoAnswer;

    WCHAR answer[512];
    lstrcpynW(answer, kResponseHeader, 512);
    DWORD size = sizeof answer;
    if (!HttpQueryInfoW(m_request, HTTP_QUERY_CUSTOM, answer, &size, nullptr)) {
        CloseRequest();
        return m_lastError ? m_lastError : kNoAnswer;
    }
    // A positive length is required because the end of the download is judged by comparing the
    // bytes written with it.
    if (m_contentLength <= 0 || _wcsnicmp(answer, u"OK", 2) != 0) {
        CloseRequest();
        return m_lastError ? m_lastError : kRefused;
    }
    BYTE* buffer = static_cast<BYTE*>(std::malloc(kBlock));
    if (!buffer) {
        CloseRequest();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // CREATE_NEW fails on an existing file, so a leftover from an earlier attempt has to go first.
    DeleteFileW(temp.c_str());
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        const DWORD error = GetLastError();
        std::free(buffer);
        CloseRequest();
        return error ? error : ERROR_CANNOT_MAKE;
    }

    DWORD code = 0, total = 0;
    // Each pass reads what is available, up to one block, so a body of 70000 bytes takes at least
    // three passes (32768, 32768, 4464). Zero bytes available, or zero read, marks the end of the
    // body and leaves code at 0.
    for (;;) {
        DWORD available = 0;
        if (!InternetQueryDataAvailable(m_request, &available, 0, 0)) {
            code = GetLastError();
            break;
        }
        if (available == 0) break;
        DWORD got = 0;
        if (!InternetReadFile(m_request, buffer, available < kBlock ? available : kBlock, &got)) {
            code = GetLastError();
            break;
        }
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(file, buffer, got, &written, nullptr) || written != got) {
            code = GetLastError();
            if (code == 0) code = ERROR_WRITE_FAULT;
            break;
        }
        total += got;
        // The callback runs after the block is on disk and counted, so its total includes the
        // bytes just written.
        if (progress && progress(total, m_contentLength, context, got)) {
            code = kCancelled;
            break;
        }
    }
    // The file was opened without sharing, so it must be closed before it can be deleted or moved
    // below.
    CloseHandle(file);

    DWORD result = 0;
    // With 70000 bytes announced and 65536 written, the partial file is deleted and the target is
    // left alone. A complete file with replace off stays under its temporary name until
    // ReplaceWithDownloadedFile is called.
    if (total != static_cast<DWORD>(m_contentLength)) {
        DeleteFileW(temp.c_str());
        // A body that ended early is a failure even when no call reported one.
        result = code ? code : ERROR_INTERNET_CONNECTION_ABORTED;
    } else if (replace && !ReplaceWithDownloadedFile(targetPath)) {
        result = GetLastError();
        if (result == 0) result = ERROR_GEN_FAILURE;
    }
    std::free(buffer);
    CloseRequest();
    return result;
}

BOOL ReplaceWithDownloadedFile(const WCHAR* targetPath) {
    std::u16string temp;
    if (!TempPath(targetPath, &temp)) return FALSE;
    // Checked before the move, so that a missing download is reported without involving the
    // target.
    if (!FileExists(temp.c_str())) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return MoveFileReplace(temp.c_str(), targetPath);
}

BOOL DeleteDownloadTempFile(const WCHAR* targetPath) {
    std::u16string temp;
    if (!TempPath(targetPath, &temp)) return FALSE;
    return DeleteFileW(temp.c_str());
}
