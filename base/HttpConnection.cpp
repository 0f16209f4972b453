/*
 * Brings the process-wide data connection online, opens an internet session through its proxy, and
 * opens a connection and requests on that session. The steps lean on each other: OpenRequest calls
 * Connect when its connection is missing or stale, and Connect and OpenUrl call OpenSession when
 * there is no session. Handles, host and agent belong to one object, while the data connection and
 * the probe address are shared by all objects under one lock. RunWithTimeout stands apart from the
 * class: it runs a procedure such as HttpSendRequestThreadProc on a helper thread, against a
 * handle the caller passes in.
 */
#include "base/HttpConnection.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/Connectivity.h"
#include "base/WaitCursor.h"
#include "platform/clock.h"
#include "platform/connmgr.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace {

const WCHAR kDefaultAgent[] = u"ZuvexInet";
const WCHAR kDefaultProbeAddress[] = u"http://www.zuvex.com/";
// One allowance for two waits in OpenSession: what the polling for the connection type uses up is
// taken off the first wait for the probe.
constexpr DWORD kProbeBudgetMs = 5000;
constexpr DWORD kPollMs = 250;

// The data connection shared by the process and the network index it was made for.
struct ProcessConnection {
    // Guards the fields below. OpenSession holds it while dialling and probing, so other threads
    // that need the shared connection wait that long.
    platform::CriticalSection lock;
    HANDLE handle = nullptr;
    // When the probe address maps to another index than this one, OpenSession gives the connection
    // up and dials again.
    DWORD networkIndex = 0;
    std::u16string probeAddress = kDefaultProbeAddress;
};
ProcessConnection& Process() {
    static ProcessConnection p;
    return p;
}

// The copy is released with std::free. Null comes back both for a null text and for failed memory,
// so callers check their input to tell the two apart.
WCHAR* CopyText(const WCHAR* text) {
    if (!text) return nullptr;
    size_t n = wcslen(text) + 1;
    WCHAR* copy = static_cast<WCHAR*>(std::malloc(n * sizeof(WCHAR)));
    if (copy) std::copy(text, text + n, copy);
    return copy;
}

// The proxy of the data connection: INTERNET_OPEN_TYPE_PROXY with its
// server, or INTERNET_OPEN_TYPE_DIRECT.
DWORD AskProxy(HANDLE connection, std::u16string* server) {
    // A missing connection or a failed query also counts as direct access, with an empty server
    // text.
    PROXY_CONFIG config{};
    config.dwType = CONNMGR_FLAG_PROXY_HTTP;
    server->clear();
    if (connection && SUCCEEDED(ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                                       reinterpret_cast<PBYTE>(&config), sizeof config))) {
        // The terminator is forced so that the assignment below cannot run past the array.
        config.szProxyServer[CMPROXY_PROXYSERVER_MAXSIZE - 1] = 0;
        *server = config.szProxyServer;
        return INTERNET_OPEN_TYPE_PROXY;
    }
    return INTERNET_OPEN_TYPE_DIRECT;
}

// A helper thread of ours: its handle, waited on and abandoned through the
// platform, closed with the object.
class HelperThread {
public:
    explicit HelperThread(HANDLE thread) : m_thread(thread) {}
    // Closing the handle does not end the thread; one that is still blocked runs on, which is why
    // the threads here own their data.
    ~HelperThread() {
        if (m_thread) CloseHandle(m_thread);
    }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    bool Started() const { return m_thread != nullptr; }
    // True when the thread ended within ms.
    bool Wait(DWORD ms) const { return m_thread && WaitForSingleObject(m_thread, ms) == WAIT_OBJECT_0; }
    // Meaningful only after Wait has answered true: a running thread reports STILL_ACTIVE, which
    // is not zero. Without a thread the answer is 0.
    DWORD Code() const {
        DWORD code = 0;
        return m_thread && GetExitCodeThread(m_thread, &code) ? code : 0;
    }

private:
    HANDLE m_thread;
};

// What the probe thread is given; the thread owns it.
struct ProbeRequest {
    // Borrowed from the connection object: closing it there makes a blocked probe return.
    HINTERNET session;
    std::u16string address;
};

// Opens the probe address on the session after 100 ms: 1 when it opened.
DWORD ProbeThreadProc(LPVOID parameter) {
    // Takes the record over first, so that it is freed however the thread leaves.
    std::unique_ptr<ProbeRequest> probe(static_cast<ProbeRequest*>(parameter));
    Sleep(100);
    HINTERNET request = InternetOpenUrlW(probe->session, probe->address.c_str(), nullptr, 0,
                                         INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0);
    if (request) InternetCloseHandle(request);
    return request ? 1 : 0;
}

// The result is never null, but it may hold no thread. Each Wait on it then fails at once, and
// OpenSession treats the probe as one that did not end.
std::unique_ptr<HelperThread> StartProbe(HINTERNET session, const std::u16string& address) {
    auto* probe = new ProbeRequest{session, address};
    HANDLE thread = CreateThread(nullptr, 0, ProbeThreadProc, probe, 0, nullptr);
    // Ownership passes only to a thread that exists.
    if (!thread) delete probe;
    return std::make_unique<HelperThread>(thread);
}

// What a guarded call's thread is given; the thread owns it, so that the
// handle it works on stays valid after the caller has closed and cleared its
// own copy, and the argument given to it is released when the call is done.
struct GuardedCall {
    InternetThreadProc procedure;
    HINTERNET handle;
    void* argument;
    void (*release)(void*);
    // With a null release the argument stays the caller's.
    ~GuardedCall() {
        if (release) release(argument);
    }
};

DWORD GuardedCallThreadProc(LPVOID parameter) {
    std::unique_ptr<GuardedCall> call(static_cast<GuardedCall*>(parameter));
    // An exception leaving a thread's entry function would end the whole program, so it becomes a
    // failure code instead.
    try {
        return call->procedure(&call->handle, call->argument);
    } catch (...) {
        return static_cast<DWORD>(-1);
    }
}

}  // namespace

HttpConnection::HttpConnection(DWORD timeoutMs) : m_timeout(timeoutMs) {}

HttpConnection::~HttpConnection() {
    CloseRequest();
    CloseHandles();
    std::free(m_host);
    std::free(m_userAgent);
}

void HttpConnection::CloseRequest() {
    if (m_request) InternetCloseHandle(m_request);
    m_request = nullptr;
}

// Children go before their parents: request, connection, session. The shared data connection is
// left alone; ReleaseProcessConnection gives that back.
void HttpConnection::CloseHandles() {
    CloseRequest();
    if (m_connection) InternetCloseHandle(m_connection);
    m_connection = nullptr;
    if (m_session) InternetCloseHandle(m_session);
    m_session = nullptr;
}

// The old text is freed before the new one is copied, so agent must not point into it. A session
// already open keeps its agent; the new one counts from the next OpenSession.
BOOL HttpConnection::SetUserAgent(const WCHAR* agent) {
    std::free(m_userAgent);
    m_userAgent = CopyText(agent);
    return agent == nullptr || m_userAgent != nullptr;
}

BOOL HttpConnection::SetHost(const WCHAR* host) {
    // Connect may be handed our own text; freeing it and copying again would be pointless.
    if (host == m_host) return TRUE;
    WCHAR* copy = CopyText(host);
    std::free(m_host);
    m_host = copy;
    return host == nullptr || copy != nullptr;
}

void HttpConnection::SetProbeAddress(const WCHAR* url) {
    platform::SectionLock guard(Process().lock);
    Process().probeAddress = url ? url : kDefaultProbeAddress;
}

// The pointer leads into the shared string and holds only until the next SetProbeAddress.
const WCHAR* HttpConnection::GetProbeAddress() {
    platform::SectionLock guard(Process().lock);
    return Process().probeAddress.c_str();
}

void HttpConnection::ReleaseProcessConnection() {
    platform::SectionLock guard(Process().lock);
    if (Process().handle) ConnMgrReleaseConnection(Process().handle, 0);
    Process().handle = nullptr;
}

// Reuses or dials the data connection, opens a session through its proxy and, only for a newly
// dialled connection, checks it with a probe thread. FALSE means that no session is open.
BOOL HttpConnection::OpenSession() {
    CloseHandles();
    ProcessConnection& process = Process();
    platform::SectionLock guard(process.lock);
    // A copy, because the lock is let go during the callback and the shared address may change
    // then.
    const std::u16string probe = process.probeAddress;

    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    DWORD index = 0;
    ConnMgrMapURL(probe.c_str(), &info.guidDestNet, &index);

    if (process.handle) {
        DWORD status = 0;
        // The old connection is kept only if it serves the same network and is still up.
        if (index != process.networkIndex || FAILED(ConnMgrConnectionStatus(process.handle, &status)) ||
            status != CONNMGR_STATUS_CONNECTED) {
            ConnMgrReleaseConnection(process.handle, 1);
            process.handle = nullptr;
        }
    }

    // Dialling and probing may take seconds; every way out puts the cursor back.
    const WaitCursor cursor(TRUE);
    bool isNew = false;
    if (!process.handle) {
        DWORD status = 0;
        // Dialling gets at least 25 seconds: a time-out of 10000 is raised to 25000, one of 60000
        // stays.
        HRESULT hr = ConnMgrEstablishConnectionSync(&info, &process.handle, std::max<DWORD>(m_timeout, 25000), &status);
        if (FAILED(hr) || status != CONNMGR_STATUS_CONNECTED) {
            if (process.handle) ConnMgrReleaseConnection(process.handle, 0);
            process.handle = nullptr;
            return FALSE;
        }
        isNew = true;
    }

    std::u16string proxy;
    DWORD access = AskProxy(process.handle, &proxy);
    process.networkIndex = index;

    // A changing proxy could send us round for ever; a few rounds are plenty.
    for (int round = 0; round < 4; ++round) {
        m_session = InternetOpenW(m_userAgent ? m_userAgent : kDefaultAgent, access,
                                  access == INTERNET_OPEN_TYPE_PROXY ? proxy.c_str() : nullptr, nullptr, 0);
        if (m_session) {
            DWORD timeout = m_timeout;
            InternetSetOptionW(m_session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
            m_lastActivity = GetTickCount();
        }
        // A reused connection, or a new one whose probe has already failed, is taken without a
        // check.
        if (!isNew || !m_session) return m_session != nullptr;

        // A new data connection: check that data gets through.
        std::unique_ptr<HelperThread> prober = StartProbe(m_session, probe);
        DWORD budget = kProbeBudgetMs;
        if (m_callback) {
            WCHAR description[128];
            int type = 0;
            DWORD waited = 0;
            for (;;) {
                type = GetConnectionType(description, 128);
                // Type 0 means not known yet, so it is asked again every 250 ms, for 5000 ms at
                // most.
                if (type != 0 || waited >= kProbeBudgetMs) break;
                Sleep(kPollMs);
                waited += kPollMs;
            }
            if (type == 2) {
                // The answer may take long, so other threads may use the shared connection
                // meanwhile. The lock must be held again before process is touched below.
                guard.Unlock();
                HideCursor();            // the callback may ask the user
                const int goOn = m_callback(0, description, this, m_callbackContext);
                BeginWaitCursor();
                guard.Lock();
                if (!goOn) {
                    CloseHandles();      // also ends the probe's call on the session
                    if (process.handle) ConnMgrReleaseConnection(process.handle, 0);
                    process.handle = nullptr;
                    return FALSE;
                }
            }
            // A type found on the third poll has cost 500 ms and leaves 4500 for the probe. The
            // time spent in the callback is not counted.
            budget = waited < kProbeBudgetMs ? kProbeBudgetMs - waited : 0;
        }
        // A probe that ends within the budget keeps the session; its exit code is read only after
        // the longer wait below.
        if (prober->Wait(budget)) break;

        std::u16string proxyNow;
        const DWORD accessNow = AskProxy(process.handle, &proxyNow);
        // The proxy settings may have changed while the connection came up. The session was opened
        // with the old ones, so it is closed, which also ends the probe, and the next round starts
        // with the new ones.
        if (accessNow != access || proxyNow != proxy) {
            CloseHandles();
            prober->Wait(500);
            access = accessNow;
            proxy = proxyNow;
            continue;
        }
        // With the proxy unchanged, the probe gets one more time-out, and now it must also have
        // succeeded.
        const bool ended = prober->Wait(m_timeout);
        if (ended && prober->Code() != 0) break;
        CloseHandles();
        if (!ended) prober->Wait(500);
        // The next round opens a fresh session and returns it unprobed. After the fourth round
        // there is no next one, and the result is FALSE.
        isNew = false;
    }
    return m_session != nullptr;
}

BOOL HttpConnection::Connect(const WCHAR* host, DWORD service, INTERNET_PORT port, DWORD flags, const WCHAR* user,
                             const WCHAR* password) {
    if (!host) return FALSE;
    // Host without regard to case, port and age decide reuse. The unsigned difference stays right
    // when the tick count wraps; with a time-out of 10000 a connection is fresh for 20000 ms.
    if (m_connection && m_host && _wcsicmp(m_host, host) == 0 && m_port == port &&
        GetTickCount() - m_lastActivity <= 2 * m_timeout)
        return TRUE;
    // The host text may be our own copy, which closing does not touch.
    CloseRequest();
    // Only the connection is replaced; an open session is kept and saves the dialling.
    if (m_connection) InternetCloseHandle(m_connection);
    m_connection = nullptr;
    if (!m_session && !OpenSession()) {
        CloseHandles();
        return FALSE;
    }
    m_connection = InternetConnectW(m_session, host, port, user, password, service, flags, 0);
    // The host copy is needed by OpenRequest to connect again, so failing to store it fails the
    // whole call.
    if (!m_connection || !SetHost(host)) {
        CloseHandles();
        return FALSE;
    }
    DWORD timeout = m_timeout;
    InternetSetOptionW(m_connection, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    m_service = static_cast<LONG>(service);
    m_port = port;
    m_lastActivity = GetTickCount();
    return TRUE;
}

// Works straight on the session; the connection and the stored host play no part and stay as they
// are.
BOOL HttpConnection::OpenUrl(const WCHAR* url, const WCHAR* headers, DWORD headerLength, DWORD flags) {
    if (!m_session && !OpenSession()) return FALSE;
    CloseRequest();
    m_request = InternetOpenUrlW(m_session, url, headers, headerLength, flags, 0);
    m_lastActivity = GetTickCount();
    if (!m_request) return FALSE;
    DWORD length = 0, size = sizeof length;
    // The number flag makes the service write a DWORD instead of text. Without the header the
    // length is -1, which InternetStream takes as unknown.
    m_contentLength = HttpQueryInfoW(m_request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)
                          ? static_cast<LONG>(length)
                          : -1;
    return TRUE;
}

// Opens the request without sending it. A connection must exist, or a host from an earlier
// Connect; otherwise the answer is FALSE.
BOOL HttpConnection::OpenRequest(const WCHAR* objectPath, const WCHAR* verb, LPCWSTR* acceptTypes, DWORD flags) {
    CloseRequest();
    if (!m_connection || GetTickCount() - m_lastActivity > 2 * m_timeout) {
        if (!m_host) return FALSE;
        // A stale connection is made again, not reused.
        if (m_connection) InternetCloseHandle(m_connection);
        m_connection = nullptr;
        WCHAR* host = CopyText(m_host);     // Connect replaces our copy
        if (!host) return FALSE;
        const BOOL ok = Connect(host, INTERNET_SERVICE_HTTP, m_port, INTERNET_FLAG_NO_CACHE_WRITE, nullptr, nullptr);
        std::free(host);
        if (!ok) return FALSE;
    }
    // The port decides here, not a scheme: for TLS on a port other than 443 the caller must pass
    // the flag itself.
    if (m_port == INTERNET_DEFAULT_HTTPS_PORT) flags |= INTERNET_FLAG_SECURE;
    static LPCWSTR defaultTypes[] = {u"*/*", nullptr};
    // Only the marker value is replaced; a null list is handed on as null.
    if (acceptTypes == HTTP_DEFAULT_ACCEPT_TYPES) acceptTypes = defaultTypes;
    m_request = HttpOpenRequestW(m_connection, verb ? verb : u"GET", objectPath, nullptr, nullptr, acceptTypes,
                                 flags, 0);
    m_lastActivity = GetTickCount();
    return m_request != nullptr;
}

DWORD RunWithTimeout(InternetThreadProc procedure, DWORD timeoutMs, HINTERNET* handle, void* argument,
                     void (*release)(void*)) {
    // The record holds its own copy of the handle value, so clearing the caller's variable below
    // does not disturb the thread.
    auto* call = new GuardedCall{procedure, *handle, argument, release};
    const HelperThread thread(CreateThread(nullptr, 0, GuardedCallThreadProc, call, 0, nullptr));
    if (!thread.Started()) {
        // No thread took the record, so it is deleted here, which also releases the argument.
        delete call;
        if (*handle) InternetCloseHandle(*handle);
        *handle = nullptr;
        return static_cast<DWORD>(-1);
    }
    if (!thread.Wait(timeoutMs + 100)) {
        // Closing the handle ends the blocked call; a thread that still does
        // not end is left to end on its own (it owns its record and frees it
        // then: a thread abandoned before it ran would never have).
        if (*handle) InternetCloseHandle(*handle);
        *handle = nullptr;
        thread.Wait(timeoutMs / 2);
        return static_cast<DWORD>(-1);
    }
    // The thread has ended, so this is the procedure's own result. On 0 the handle stays open for
    // the caller to go on with.
    const DWORD code = thread.Code();
    if (code != 0) {
        if (*handle) InternetCloseHandle(*handle);
        *handle = nullptr;
    }
    return code;
}

LONG PrepareBodyReads(HINTERNET request, DWORD receiveTimeoutMs) {
    DWORD length = 0, size = sizeof length;
    const LONG contentLength =
        HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)
            ? static_cast<LONG>(length)
            : -1;
    InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeoutMs, sizeof receiveTimeoutMs);
    return contentLength;
}

DWORD HttpSendRequestThreadProc(HINTERNET* handle, void* /*argument*/) {
    if (HttpSendRequestW(*handle, nullptr, 0, nullptr, 0)) return 0;
    const DWORD error = GetLastError();
    // RunWithTimeout reads 0 as success, so a failure without an error code must still answer
    // something else.
    return error ? error : static_cast<DWORD>(-1);
}
