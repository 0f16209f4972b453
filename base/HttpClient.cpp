#include "base/HttpClient.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/HttpConnection.h"
#include "platform/clock.h"
#include "platform/wstring.h"

namespace {

const WCHAR kAgent[] = u"Zuvex HTTP Agent";

// The send's outcome, shared with its thread, which may outlive the wait.
struct SendState {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    DWORD code = 0;        // 1 sent, 0 failed
};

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
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = m_hostName;
    parts.dwHostNameLength = 64;
    parts.lpszUrlPath = m_urlPath;
    parts.dwUrlPathLength = 128;
    if (!InternetCrackUrlW(url, 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTP) {
        Close();
        m_urlPath[0] = 0;
        return FALSE;
    }
    DWORD timeout = m_connectTimeout;
    InternetSetOptionW(m_session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    m_connection = InternetConnectW(m_session, m_hostName, port, user, password, INTERNET_SERVICE_HTTP, 0, 0);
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
                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION, 0);
    if (!m_request) return FALSE;

    auto state = std::make_shared<SendState>();
    const HINTERNET request = m_request;
    bool started = true;
    try {
        std::thread([state, request] {
            DWORD code = 0;
            try {
                code = HttpSendRequestW(request, nullptr, 0, nullptr, 0) ? 1 : 0;
            } catch (...) {
                code = 0;
            }
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->done = true;
                state->code = code;
            }
            state->changed.notify_all();
        }).detach();
    } catch (...) {
        started = false;
    }
    if (!started) {
        CloseRequest();
        return FALSE;
    }
    std::unique_lock<std::mutex> guard(state->lock);
    if (!platform::WaitOnClock(guard, state->changed, m_receiveTimeout, [&] { return state->done; })) {
        guard.unlock();
        // Closing the request ends the blocked send; the thread is left to finish.
        CloseRequest();
        guard.lock();
        platform::WaitOnClock(guard, state->changed, m_receiveTimeout / 2, [&] { return state->done; });
        return FALSE;
    }
    const DWORD code = state->code;
    guard.unlock();
    if (code == 0) CloseRequest();
    if (!m_request) return FALSE;

    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status != 200) {
        CloseRequest();
        return FALSE;
    }
    m_contentLength = PrepareBodyReads(m_request, m_receiveTimeout);
    return TRUE;
}

BOOL HttpClient::Read(void* buffer, DWORD count, DWORD* read) {
    if (InternetReadFile(m_request, buffer, count, read)) return TRUE;
    if (GetLastError() != ERROR_INTERNET_TIMEOUT) return FALSE;
    DWORD timeout = m_receiveTimeout;
    InternetSetOptionW(m_request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    return InternetReadFile(m_request, buffer, count, read);
}
