#pragma once
// One HTTP session, connection and request, brought online through the
// connection manager with the proxy of the data connection. The connection
// is reused while it is fresh (2 x the time-out since the last activity);
// blocking calls of the internet service run on a helper thread with a time
// limit (RunWithTimeout), so that a dead network never holds the caller.

#include "platform/internet.h"
#include "platform/types.h"

class HttpConnection;

// Asked before a cellular connection is used: (0, the connection's
// description, the connection object, context) -> nonzero to go on.
typedef int (*ConnectivityCallback)(int reserved, const WCHAR* description, HttpConnection* connection,
                                    DWORD_PTR context);

// Accept types argument meaning the list "*/*".
#define HTTP_DEFAULT_ACCEPT_TYPES (reinterpret_cast<LPCWSTR*>(static_cast<intptr_t>(-1)))

class HttpConnection {
public:
    explicit HttpConnection(DWORD timeoutMs);
    virtual ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void CloseHandles();
    BOOL OpenSession();
    BOOL Connect(const WCHAR* host, DWORD service, INTERNET_PORT port, DWORD flags, const WCHAR* user,
                 const WCHAR* password);
    BOOL OpenUrl(const WCHAR* url, const WCHAR* headers, DWORD headerLength, DWORD flags);
    BOOL OpenRequest(const WCHAR* objectPath, const WCHAR* verb, LPCWSTR* acceptTypes, DWORD flags);
    void CloseRequest();

    BOOL SetUserAgent(const WCHAR* agent);     // null = the default agent
    void SetConnectivityCallback(ConnectivityCallback callback, DWORD_PTR context) {
        m_callback = callback;
        m_callbackContext = context;
    }

    HINTERNET GetSession() const { return m_session; }
    HINTERNET GetConnection() const { return m_connection; }
    HINTERNET GetRequest() const { return m_request; }
    LONG GetContentLength() const { return m_contentLength; }
    DWORD GetTimeout() const { return m_timeout; }
    const WCHAR* GetHost() const { return m_host; }
    INTERNET_PORT GetPort() const { return m_port; }

    // The public address whose destination network decides the data
    // connection, and which is opened to check a new one (a setting).
    static void SetProbeAddress(const WCHAR* url);
    static const WCHAR* GetProbeAddress();
    // Gives the process-wide data connection back (at exit, and for tests).
    static void ReleaseProcessConnection();

protected:
    BOOL SetHost(const WCHAR* host);

    HINTERNET m_session = nullptr;
    HINTERNET m_connection = nullptr;
    HINTERNET m_request = nullptr;
    LONG m_contentLength = -1;
    DWORD m_timeout;
    LONG m_service = -1;
    DWORD m_lastActivity = 0;
    WCHAR* m_userAgent = nullptr;
    WCHAR* m_host = nullptr;
    INTERNET_PORT m_port = 0;
    ConnectivityCallback m_callback = nullptr;
    DWORD_PTR m_callbackContext = 0;
};

// A blocking call of the internet service on the handle: 0 on success, the
// last error on failure (-1 when that is 0).
typedef DWORD (*InternetThreadProc)(HINTERNET* handle, void* argument);

// Runs the procedure on a thread of its own and waits timeout + 100 ms. A
// call still running then is ended by closing the handle (cleared), given
// timeout / 2 ms more and left to end on its own: the result is (DWORD)-1.
// Any other failure also closes and clears the handle and answers the code.
// With release, the argument belongs to the call: it is released once the
// procedure has returned (which may be after the time-out), or at once when
// no thread could be started. Without, it must stay valid until the thread
// ends, or be null.
DWORD RunWithTimeout(InternetThreadProc procedure, DWORD timeoutMs, HINTERNET* handle, void* argument,
                     void (*release)(void* argument) = nullptr);

DWORD HttpSendRequestThreadProc(HINTERNET* handle, void* argument);
// For a request answered 200: its content length (-1 when the answer names
// none), after giving its body reads the receive time-out.
LONG PrepareBodyReads(HINTERNET request, DWORD receiveTimeoutMs);
