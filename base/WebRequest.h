#pragma once
// An HTTP connection that remembers the result of its last guarded call and
// the status of its last answer.

#include "base/HttpConnection.h"
#include "platform/clock.h"

class WebRequest : public HttpConnection {
public:
    explicit WebRequest(DWORD timeoutMs);
    ~WebRequest() override;

    // Opens the request and sends it through RunWithTimeout; 1 only for a
    // 200 answer (its content length is then read), otherwise the request
    // is closed and 0 answered.
    BOOL SendRequest(const WCHAR* objectPath, const WCHAR* verb, LPCWSTR* acceptTypes, DWORD flags);

    // Starts a request whose body is the first buffer followed by what the
    // caller writes with InternetWriteFile, totalLength bytes in all (0 =
    // the first buffer's length); the narrow header block goes as it stands.
    // Runs through RunWithTimeout; 1/0, the error kept.
    BOOL SendRequestEx(const char* headers, const void* firstBuffer, DWORD firstLength, DWORD totalLength);
    // Ends the body and waits for the answer's header block; 1/0, the error
    // and the answer's status kept.
    BOOL EndRequest();

    DWORD GetLastRequestError() const { return m_lastError; }
    // Forgets when the connection was last used, so that the next request
    // connects anew.
    void ClearLastUse() { m_lastActivity = GetTickCount() - 2 * m_timeout - 1; }
    DWORD GetStatus() const { return m_status; }

protected:
    DWORD m_lastError = 0;
    DWORD m_status = 0;
};
