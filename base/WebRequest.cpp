#include "base/WebRequest.h"

#include "platform/clock.h"

WebRequest::WebRequest(DWORD timeoutMs) : HttpConnection(timeoutMs) { m_port = INTERNET_DEFAULT_HTTP_PORT; }

WebRequest::~WebRequest() = default;

BOOL WebRequest::SendRequest(const WCHAR* objectPath, const WCHAR* verb, LPCWSTR* acceptTypes, DWORD flags) {
    if (!OpenRequest(objectPath, verb, acceptTypes, flags)) {
        const DWORD error = GetLastError();
        m_lastError = error ? error : static_cast<DWORD>(-1);
        return FALSE;
    }
    m_lastError = RunWithTimeout(HttpSendRequestThreadProc, m_timeout, &m_request, nullptr);
    m_lastActivity = GetTickCount();
    if (!m_request) return FALSE;
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) status = 0;
    m_status = status;
    if (status == 200) {
        m_contentLength = PrepareBodyReads(m_request, m_timeout);
        return TRUE;
    }
    CloseRequest();
    return FALSE;
}
