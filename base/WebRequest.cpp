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
        DWORD length = 0;
        size = sizeof length;
        m_contentLength = HttpQueryInfoW(m_request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                                         nullptr)
                              ? static_cast<LONG>(length)
                              : -1;
        DWORD timeout = m_timeout;
        InternetSetOptionW(m_request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
        return TRUE;
    }
    CloseRequest();
    return FALSE;
}
