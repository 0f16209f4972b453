#pragma once
// An HTTP connection that remembers the result of its last guarded call and
// the status of its last answer.

#include "base/HttpConnection.h"

class WebRequest : public HttpConnection {
public:
    explicit WebRequest(DWORD timeoutMs);
    ~WebRequest() override;

    // Opens the request and sends it through RunWithTimeout; 1 only for a
    // 200 answer (its content length is then read), otherwise the request
    // is closed and 0 answered.
    BOOL SendRequest(const WCHAR* objectPath, const WCHAR* verb, LPCWSTR* acceptTypes, DWORD flags);

    DWORD GetLastRequestError() const { return m_lastError; }
    DWORD GetStatus() const { return m_status; }

protected:
    DWORD m_lastError = 0;
    DWORD m_status = 0;
};
