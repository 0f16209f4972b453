// The HTTP answer and its headers as the HTTP client service reads them: a
// loopback peer of this process sends the input as the whole answer to a GET,
// and the request's status, headers and body are read through the usual calls.
// Redirects are not followed (no request may leave this machine).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/support/Fuzz.h"
#include "platform/internet.h"

namespace {

// Answers each connection with the current input, then closes it.
class AnswerPeer {
public:
    AnswerPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            __builtin_trap();
        m_port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();   // lives as long as the process
    }

    INTERNET_PORT Port() const { return m_port; }

    void SetAnswer(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_answer.assign(reinterpret_cast<const char*>(data), size);
    }

private:
    void Serve()
    {
        for (;;) {
            int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) continue;
            timeval wait{2, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                answer = m_answer;
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(connection, SHUT_WR);
            while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(connection);
        }
    }

    int m_listener = -1;
    INTERNET_PORT m_port = 0;
    std::mutex m_lock;
    std::string m_answer;
};

AnswerPeer& Peer()
{
    static AnswerPeer* peer = new AnswerPeer;
    return *peer;
}

void QueryAll(HINTERNET request)
{
    DWORD number = 0, size = sizeof number;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr);
    size = sizeof number;
    HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr);
    for (DWORD level : {DWORD{HTTP_QUERY_STATUS_TEXT}, DWORD{HTTP_QUERY_RAW_HEADERS_CRLF},
                        DWORD{HTTP_QUERY_CONTENT_TYPE}, DWORD{HTTP_QUERY_LOCATION}}) {
        WCHAR text[256];
        size = sizeof text;
        HttpQueryInfoW(request, level, text, &size, nullptr);
        WCHAR tiny[2];
        size = sizeof tiny;
        HttpQueryInfoW(request, level, tiny, &size, nullptr);
    }
    for (DWORD index = 0; index < 3;) {
        WCHAR custom[128] = u"Zuvex-Response-Code";
        size = sizeof custom;
        DWORD before = index;
        if (!HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, custom, &size, &index) || index == before) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return -1;
    AnswerPeer& peer = Peer();
    peer.SetAnswer(data, size);
    HINTERNET session = InternetOpenW(u"fuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    DWORD timeout = 3000;
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    HINTERNET connection = InternetConnectW(session, u"127.0.0.1", peer.Port(), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/update?Command=GetVersion", nullptr, nullptr,
                                         nullptr, INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
    if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
        QueryAll(request);
        char body[4096];
        DWORD total = 0;
        for (;;) {
            DWORD read = 0;
            if (!InternetReadFile(request, body, sizeof body, &read) || read == 0) break;
            total += read;
            if (total > (1u << 20)) break;
        }
    }
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
    if (session) InternetCloseHandle(session);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("ok.http", std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
                                     "Zuvex-Response-Code: 1.23\r\n\r\nhello"));
    seeds.Add("redirect.http", std::string("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"));
    seeds.Add("chunked.http", std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Folded: a\r\n b\r\n\r\n"
                                          "4\r\nabcd\r\n0\r\n\r\n"));
    seeds.Add("interim.http", std::string("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 404 Not Found\r\n"
                                          "Zuvex-Response-Code: 7\r\nZuvex-Response-Code: 8\r\n\r\n"));
}
