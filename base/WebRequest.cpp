/*
 * Sends HTTP requests under a time limit and keeps the outcome in m_lastError and m_status.
 * SendRequest opens and sends in one call. An upload needs a request that is already open, then
 * SendRequestEx, the caller's own writes and EndRequest, in that order. RunWithTimeout receives
 * the address of m_request, so the handle is tested again after each such call.
 */
#include "base/WebRequest.h"

#include <cstring>
#include <new>

#include "platform/clock.h"

WebRequest::WebRequest(DWORD timeoutMs) : HttpConnection(timeoutMs) { m_port = INTERNET_DEFAULT_HTTP_PORT; }

WebRequest::~WebRequest() = default;

BOOL WebRequest::SendRequest(const WCHAR* objectPath, const WCHAR* verb, LPCWSTR* acceptTypes, DWORD flags) {
    if (!OpenRequest(objectPath, verb, acceptTypes, flags)) {
        const DWORD error = GetLastError();
        // Zero means success in m_lastError, so a failure without an error code is stored as -1.
        m_lastError = error ? error : static_cast<DWORD>(-1);
        return FALSE;
    }
    m_lastError = RunWithTimeout(HttpSendRequestThreadProc, m_timeout, &m_request, nullptr);
    m_lastActivity = GetTickCount();
    if (!m_request) return FALSE;
    DWORD status = 0, size = sizeof status;
    // A failed query counts as status 0, which takes the closing path below.
    if (!HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) status = 0;
    m_status = status;
    if (status == 200) {
        m_contentLength = PrepareBodyReads(m_request, m_timeout);
        return TRUE;
    }
    // m_status survives the close, so a caller can still tell a 404 from a 500.
    CloseRequest();
    return FALSE;
}

namespace {

struct SendExArguments {
    INTERNET_BUFFERSA buffers;
};

DWORD SendRequestExThreadProc(HINTERNET* handle, void* argument) {
    auto* args = static_cast<SendExArguments*>(argument);
    if (HttpSendRequestExA(*handle, &args->buffers, nullptr, 0, 0)) return 0;
    const DWORD error = GetLastError();
    return error ? error : static_cast<DWORD>(-1);
}

DWORD EndRequestThreadProc(HINTERNET* handle, void*) {
    if (HttpEndRequestW(*handle, nullptr, 0, 0)) return 0;
    const DWORD error = GetLastError();
    return error ? error : static_cast<DWORD>(-1);
}

}  // namespace

BOOL WebRequest::SendRequestEx(const char* headers, const void* firstBuffer, DWORD firstLength, DWORD totalLength) {
    if (!m_request) {
        m_lastError = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        return FALSE;
    }
    // The helper thread may outlive a time-out: it owns its copy of the record.
    auto* args = new (std::nothrow) SendExArguments{};
    if (!args) {
        m_lastError = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    args->buffers.dwStructSize = sizeof args->buffers;
    // The narrow form of the buffer record is used so that the header block needs no conversion.
    args->buffers.lpcszHeader = headers;
    args->buffers.dwHeadersLength = headers ? static_cast<DWORD>(std::strlen(headers)) : 0;
    args->buffers.dwHeadersTotal = args->buffers.dwHeadersLength;
    args->buffers.lpvBuffer = const_cast<void*>(firstBuffer);
    args->buffers.dwBufferLength = firstBuffer ? firstLength : 0;
    // With a first buffer of 100 bytes, a total of 5000 leaves 4900 for the caller to write, while
    // a total of 0 announces just the 100.
    args->buffers.dwBufferTotal = totalLength ? totalLength : args->buffers.dwBufferLength;
    // A call left running after its time-out may still read the record: the
    // call releases it when it is done (it was kept for good before, whenever
    // the answer was -1).
    m_lastError = RunWithTimeout(SendRequestExThreadProc, m_timeout, &m_request, args,
                                 [](void* record) { delete static_cast<SendExArguments*>(record); });
    m_lastActivity = GetTickCount();
    // Callers of the upload methods see a time-out code instead of -1, including when the call
    // failed without giving an error code.
    if (m_lastError == static_cast<DWORD>(-1)) m_lastError = ERROR_INTERNET_TIMEOUT;
    return m_lastError == 0 && m_request != nullptr;
}

BOOL WebRequest::EndRequest() {
    if (!m_request) {
        m_lastError = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        return FALSE;
    }
    m_lastError = RunWithTimeout(EndRequestThreadProc, m_timeout, &m_request, nullptr);
    m_lastActivity = GetTickCount();
    if (m_lastError == static_cast<DWORD>(-1)) m_lastError = ERROR_INTERNET_TIMEOUT;
    if (m_lastError != 0 || !m_request) return FALSE;
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) status = 0;
    m_status = status;
    // Unlike SendRequest, this succeeds for any status and leaves the request open, so the caller
    // must look at GetStatus.
    return TRUE;
}
