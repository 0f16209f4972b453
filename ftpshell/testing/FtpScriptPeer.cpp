/*
 * Runs a small FTP control server on a background thread and leaves the answers to a handler given
 * by the test. Serve accepts one client, sends the greeting, cuts the input into lines, records
 * each line and passes it to the handler, which answers through Reply and the data calls. A
 * transfer starts with ReplyPassive, whose listener AcceptData then uses. The sockets and the TLS
 * state have no lock, so those calls belong on the peer's thread; the recorded commands are locked
 * because the test reads them from outside.
 */
#include "ftpshell/testing/FtpScriptPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cstdio>

#include "ftpshell/testing/FtpTestServer.h"

namespace ftptesting {

namespace {

// Port 0 in the zeroed address lets the system pick a free port, which getsockname reads back, so
// several peers can run side by side.
int ListenLoopback(uint16_t* port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s, 4);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    *port = ntohs(a.sin_port);
    return s;
}

// Waits up to 5 s (real time) for a connection, polling the stop flag.
int AcceptWithin(int listening, const std::atomic<bool>& stop) {
    for (int i = 0; i < 500 && !stop; ++i) {
        pollfd p{listening, POLLIN, 0};
        if (::poll(&p, 1, 10) == 1) return ::accept(listening, nullptr, nullptr);
    }
    return -1;
}

void SendAllBytes(int s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE, which
        // would end the process by default.
        const ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

FtpScriptPeer::FtpScriptPeer(std::string greeting, Handler handler)
    : m_greeting(std::move(greeting)), m_handler(std::move(handler)) {
    // Listening starts before the thread, so Port() is valid and a client can connect as soon as
    // the constructor returns.
    m_listen = ListenLoopback(&m_port);
    m_thread = std::thread([this] { Serve(); });
}

FtpScriptPeer::~FtpScriptPeer() {
    m_stop = true;
    // The thread must be gone before the TLS objects and sockets it uses are released.
    m_thread.join();
    if (m_tls) SSL_free(static_cast<SSL*>(m_tls));
    if (m_tlsContext) SSL_CTX_free(static_cast<SSL_CTX*>(m_tlsContext));
    for (int s : {m_listen, m_control, m_dataListen, m_held})
        if (s >= 0) ::close(s);
}

bool FtpScriptPeer::StartTls() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // Stored at once so that the destructor frees it after a failure too.
    m_tlsContext = ctx;
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, FtpTestServer::ServerCertificateFile().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, FtpTestServer::ServerKeyFile().c_str(), SSL_FILETYPE_PEM) != 1)
        return false;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, m_control);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return false;
    }
    // Set only after the handshake, because it switches Reply and ReceiveControl over to TLS.
    m_tls = ssl;
    return true;
}

long FtpScriptPeer::ReceiveControl(char* buffer, size_t size) {
    if (m_tls) return SSL_read(static_cast<SSL*>(m_tls), buffer, static_cast<int>(size));
    return ::recv(m_control, buffer, size, 0);
}

std::vector<std::string> FtpScriptPeer::Commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

void FtpScriptPeer::Reply(const std::string& raw) {
    if (m_tls) SSL_write(static_cast<SSL*>(m_tls), raw.data(), static_cast<int>(raw.size()));
    else SendAllBytes(m_control, raw);
}

void FtpScriptPeer::ReplyPassive(const char* format) {
    if (m_dataListen >= 0) ::close(m_dataListen);
    uint16_t port = 0;
    m_dataListen = ListenLoopback(&port);
    char text[120];
    // The port goes out as two bytes: 50000 becomes 195 and 80, since 195 * 256 + 80 = 50000.
    std::snprintf(text, sizeof text - 2, format ? format : "227 Entering Passive Mode (127,0,0,1,%u,%u)",
                  port >> 8, port & 0xFF);
    Reply(std::string(text) + "\r\n");
}

// The listener is closed after one accept, even one that timed out, so each transfer needs its own
// ReplyPassive.
int FtpScriptPeer::AcceptData() {
    if (m_dataListen < 0) return -1;
    const int s = AcceptWithin(m_dataListen, m_stop);
    ::close(m_dataListen);
    m_dataListen = -1;
    return s;
}

void FtpScriptPeer::SendData(const std::string& bytes) {
    const int s = AcceptData();
    if (s < 0) return;
    SendAllBytes(s, bytes);
    ::close(s);
}

std::string FtpScriptPeer::ReceiveData() {
    const int s = AcceptData();
    std::string out;
    char buffer[4096];
    ssize_t n;
    while (s >= 0 && (n = ::recv(s, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<size_t>(n));
    if (s >= 0) ::close(s);
    return out;
}

void FtpScriptPeer::HoldData() {
    m_held = AcceptData();
    if (m_held >= 0) {
        // A small receive buffer fills soon, so a client that keeps sending stalls early.
        int small = 4096;
        ::setsockopt(m_held, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
}

bool FtpScriptPeer::Standard(const std::string& line) {
    const std::string word = line.substr(0, line.find(' '));
    if (word == "USER") Reply("331 Password please\r\n");
    else if (word == "PASS") Reply("230 Logged in\r\n");
    else if (word == "OPTS") Reply("200 UTF8 on\r\n");
    else if (word == "PWD") Reply("257 \"/\" is the folder\r\n");
    else if (word == "CWD") Reply("250 Changed\r\n");
    else if (word == "TYPE") Reply("200 Type set\r\n");
    else if (word == "PASV") ReplyPassive();
    else return false;
    return true;
}

void FtpScriptPeer::Serve() {
    m_control = AcceptWithin(m_listen, m_stop);
    if (m_control < 0) return;
    Reply(m_greeting);
    std::string pending;
    char buffer[1024];
    while (!m_stop) {
        pollfd p{m_control, POLLIN, 0};
        // Bytes that OpenSSL has already taken off the socket no longer show in poll, which alone
        // would leave them waiting.
        const bool buffered = m_tls && SSL_pending(static_cast<SSL*>(m_tls)) > 0;
        if (!buffered && ::poll(&p, 1, 10) != 1) continue;
        const long n = ReceiveControl(buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t lf;
        // One read may bring several commands or part of one: "USER a\r\nPA" yields "USER a" and
        // keeps "PA" for the next read.
        while ((lf = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            {
                // Released before the handler runs, since a handler that calls Commands() would
                // otherwise deadlock.
                std::lock_guard<std::mutex> guard(m_lock);
                m_commands.push_back(line);
            }
            m_handler(*this, line);
        }
    }
}

}  // namespace ftptesting
