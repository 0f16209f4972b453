/*
 * Fetches an object with an HTTP or HTTPS GET through WinINet, using three nested handles:
 * session, connection and request. Connect must succeed before SendRequest, and SendRequest before
 * Read. The send blocks, so it runs on a thread of its own while SendRequest waits for it up to
 * the receive timeout. A status other than 200 drops the request but keeps the connection, so
 * another SendRequest can follow.
 */
#include "base/HttpClient.h"

#include "base/HttpConnection.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace {

const WCHAR kAgent[] = u"Zuvex HTTP Agent";

// Sends the request it is given: exit code 1 sent, 0 failed. It touches
// nothing but that handle, so it may be abandoned.
DWORD HttpClientSendThreadProc(LPVOID request) {
    // An exception that left the thread procedure would end the process, so it becomes exit code
    // 0, a failed send.
    try {
        return HttpSendRequestW(static_cast<HINTERNET>(request), nullptr, 0, nullptr, 0) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

HttpClient::HttpClient(DWORD timeoutMs, DWORD accessType, DWORD openFlags)
    : m_accessType(accessType), m_openFlags(openFlags), m_connectTimeout(timeoutMs), m_receiveTimeout(timeoutMs) {}

HttpClient::~HttpClient() { Close(); }

void HttpClient::CloseRequest() {
    if (m_request) InternetCloseHandle(m_request);
    m_request = nullptr;
    m_contentLength = 0;
}

void HttpClient::Close() {
    // Handles close from the inside out: the request was opened on the connection, and the
    // connection on the session.
    CloseRequest();
    if (m_connection) InternetCloseHandle(m_connection);
    m_connection = nullptr;
    if (m_session) InternetCloseHandle(m_session);
    m_session = nullptr;
    m_hostName[0] = 0;
}

BOOL HttpClient::Connect(const WCHAR* url, INTERNET_PORT port, const WCHAR* user, const WCHAR* password) {
    Close();
    if (!url) return FALSE;
    m_session = InternetOpenW(kAgent, m_accessType, nullptr, nullptr, m_openFlags);
    if (!m_session) return FALSE;
    URL_COMPONENTSW parts{};
    // Given buffers and their lengths in characters, InternetCrackUrlW copies the host and path
    // into the members; it fails when a part does not fit.
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = m_hostName;
    parts.dwHostNameLength = 64;
    parts.lpszUrlPath = m_urlPath;
    parts.dwUrlPathLength = 128;
    if (!InternetCrackUrlW(url, 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        Close();
        // Close clears the host name but not the path, which InternetCrackUrlW may already have
        // filled.
        m_urlPath[0] = 0;
        return FALSE;
    }
    // https goes over TLS with the server's certificate verified.
    m_secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    DWORD timeout = m_connectTimeout;
    // Set on the session before the connection is opened, so that the connection inherits it.
    InternetSetOptionW(m_session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    // The port is the caller's; one written in the URL is not used.
    m_connection = InternetConnectW(m_session, m_hostName, port, user, password, INTERNET_SERVICE_HTTP,
                                    m_secure ? INTERNET_FLAG_SECURE : 0, 0);
    if (!m_connection) {
        Close();
        return FALSE;
    }
    return TRUE;
}

BOOL HttpClient::SendRequest(const WCHAR* objectPath) {
    if (!m_connection) return FALSE;
    if (m_request) {
        CloseRequest();
        Sleep(100);
    }
    m_request = HttpOpenRequestW(m_connection, u"GET", objectPath, u"HTTP/1.1", nullptr, nullptr,
                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                                     (m_secure ? INTERNET_FLAG_SECURE : 0),
                                 0);
    if (!m_request) return FALSE;

    HANDLE thread = CreateThread(nullptr, 0, HttpClientSendThreadProc, m_request, 0, nullptr);
    if (!thread) {
        CloseRequest();
        return FALSE;
    }
    // With a receive timeout of 8000 ms the two waits take at most 8000 + 4000 = 12000 ms.
    if (WaitForSingleObject(thread, m_receiveTimeout) != WAIT_OBJECT_0) {
        // Closing the request ends the blocked send; a thread that still
        // does not end is abandoned.
        CloseRequest();
        if (WaitForSingleObject(thread, m_receiveTimeout / 2) != WAIT_OBJECT_0) TerminateThread(thread, 0);
        CloseHandle(thread);
        return FALSE;
    }
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    // CloseRequest sets m_request to null, which makes the next line answer FALSE for a failed
    // send.
    if (code != 1) CloseRequest();
    if (!m_request) return FALSE;

    DWORD status = 0, size = sizeof status;
    // The number flag makes WinINet store the status as a DWORD instead of text.
    if (!HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status != 200) {
        CloseRequest();
        return FALSE;
    }
    m_contentLength = PrepareBodyReads(m_request, m_receiveTimeout);
    return TRUE;
}

// Needs a request left open by SendRequest. A read that timed out is tried once more after the
// receive timeout is set again; other errors answer FALSE at once. TRUE with *read = 0 marks the
// end of the body.
BOOL HttpClient::Read(void* buffer, DWORD count, DWORD* read) {
    if (InternetReadFile(m_request, buffer, count, read)) return TRUE;
    if (GetLastError() != ERROR_INTERNET_TIMEOUT) return FALSE;
    DWORD timeout = m_receiveTimeout;
    InternetSetOptionW(m_request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    return InternetReadFile(m_request, buffer, count, read);
}
