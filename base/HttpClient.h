#pragma once
// A small HTTP GET client for http:// and https:// addresses (TLS with the
// server's certificate verified): the caller chooses the access type; the send is guarded by a helper thread with a time limit and a
// read that times out is tried once more.

#include "platform/internet.h"
#include "platform/types.h"

class HttpClient {
public:
    HttpClient(DWORD timeoutMs, DWORD accessType, DWORD openFlags);
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Opens a session and a connection to the address's host on the given
    // port (not the address's); only http:// and https:// addresses.
    BOOL Connect(const WCHAR* url, INTERNET_PORT port, const WCHAR* user, const WCHAR* password);
    // GET of the path; 1 for a 200 answer.
    BOOL SendRequest(const WCHAR* objectPath);
    BOOL Read(void* buffer, DWORD count, DWORD* read);
    void Close();

    LONG GetContentLength() const { return m_contentLength; }
    const WCHAR* GetHostName() const { return m_hostName; }
    const WCHAR* GetUrlPath() const { return m_urlPath; }

private:
    void CloseRequest();

    HINTERNET m_session = nullptr;
    HINTERNET m_connection = nullptr;
    HINTERNET m_request = nullptr;
    DWORD m_accessType;
    DWORD m_openFlags;
    DWORD m_connectTimeout;
    DWORD m_receiveTimeout;
    WCHAR m_hostName[64] = {};
    WCHAR m_urlPath[128] = {};
    LONG m_contentLength = 0;
    bool m_secure = false;
};
