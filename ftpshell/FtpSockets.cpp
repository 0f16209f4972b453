/*
 * Opens, accepts, protects and drives the sockets of FTP connections, reporting failures as socket
 * error codes. SocketOpen and SocketListen bind a socket, prepare it for TLS and store it in the
 * caller's record only when every checked step succeeded. The handshake waits until
 * SocketHandshake is called, so a connection can carry plain text first. SendAll and RecvAll loop
 * over SocketIo, which bounds each call in size and limits its retries. SocketShutdown ends
 * sending but keeps the socket, so SocketClose must still follow.
 */
#include "ftpshell/FtpSockets.h"

#include <cstring>

#include "platform/clock.h"

namespace {

// Accepts the server's certificate only when its chain verified and it is
// issued for the host the client connected to.
int ValidateServerCertificate(DWORD type, LPVOID argument, DWORD chainLength, LPBLOB chain, DWORD flags) {
    const char* host = static_cast<const char*>(argument);
    if (type != SSL_CERT_X509 || !chainLength || !chain || !host) return SSL_ERR_FAILED;
    // Nonzero flags report trouble found while checking the chain, so the host comparison runs
    // only for a chain that verified. The first certificate in the chain is the server's own.
    if (flags != 0) return SSL_ERR_CERT_UNKNOWN;
    return platform::CertificateMatchesHost(&chain[0], host) ? SSL_ERR_OKAY : SSL_ERR_CERT_UNKNOWN;
}

// Callers take 0 for success, so a failure that left no error code is given WSAEINVAL.
int LastError() {
    const int e = WSAGetLastError();
    return e ? e : WSAEINVAL;
}

void SetBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
}

int BindAny(SOCKET s) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(s, reinterpret_cast<SOCKADDR*>(&any), sizeof any) == 0 ? 0 : LastError();
}

// Connects in non-blocking mode so that select, not the system's own much longer limit, decides
// how long to wait. Blocking mode is restored on success and failure alike.
int SocketConnect(SOCKET s, const sockaddr_in& to, int seconds) {
    SetBlocking(s, false);
    int error = 0;
    if (connect(s, reinterpret_cast<const SOCKADDR*>(&to), sizeof to) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(s, &writable);
            timeval wait{seconds, 0};
            if (select(s + 1, nullptr, &writable, nullptr, &wait) == 1) {
                // A socket turns writable when the attempt ends, also when it was refused, so
                // SO_ERROR has to tell the two apart.
                int soError = 0;
                socklen_t length = sizeof soError;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length);
                error = soError ? platform::WsaErrorFromErrno(soError) : 0;
            } else {
                error = WSAETIMEDOUT;
            }
        } else if (error == WSAEISCONN) {
            error = 0;
        }
    }
    SetBlocking(s, true);
    return error;
}

}  // namespace

void SetSocketIoTimeout(SOCKET s, DWORD milliseconds) {
    // Splits the milliseconds into whole seconds and microseconds: 1500 becomes 1 and 500000.
    timeval t{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

void SecureSocketSetup(SOCKET s, const char* hostName) {
    if (platform::SetSocketSecure(s) != 0) return;
    // The hook carries the host name pointer itself, which ValidateServerCertificate reads during
    // the later handshake. The hook therefore has to be in place before SocketHandshake runs.
    SSLVALIDATECERTHOOK hook{ValidateServerCertificate, const_cast<char*>(hostName)};
    WSAIoctl(s, SO_SSL_SET_VALIDATE_CERT_HOOK, &hook, sizeof hook, nullptr, 0, nullptr, nullptr, nullptr);
    DWORD flags = SSL_FLAG_DEFER_HANDSHAKE;
    WSAIoctl(s, SO_SSL_SET_FLAGS, &flags, sizeof flags, nullptr, 0, nullptr, nullptr, nullptr);
    if (hostName)
        WSAIoctl(s, SO_SSL_SET_PEERNAME, const_cast<char*>(hostName), static_cast<DWORD>(std::strlen(hostName) + 1),
                 nullptr, 0, nullptr, nullptr, nullptr);
}

int SocketHandshake(FtpSocket* record, SOCKET resumeFrom) {
    // The session source must be set before the handshake starts. Some FTP servers accept a
    // protected data connection only when it resumes the control connection's session.
    if (resumeFrom != INVALID_SOCKET)
        WSAIoctl(record->socket, SO_SSL_SET_SESSION_SOURCE, &resumeFrom, sizeof resumeFrom, nullptr, 0, nullptr,
                 nullptr, nullptr);
    if (WSAIoctl(record->socket, SO_SSL_PERFORM_HANDSHAKE, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr) == 0)
        return 0;
    return LastError();
}

int SocketOpen(uint32_t address, uint16_t port, FtpSocket* record, DWORD ioTimeoutMs, const char* hostName) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return LastError();
    int error = BindAny(s);
    if (!error) {
        SecureSocketSetup(s, hostName);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        // The port arrives in host order and is converted here, unlike the address.
        to.sin_port = htons(port);
        error = SocketConnect(s, to, kFtpConnectSeconds);
    }
    if (error) {
        closesocket(s);
        return error;
    }
    int on = 1;
    // Turns off Nagle's algorithm, so short writes such as commands are not held back waiting for
    // an acknowledgement.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetSocketIoTimeout(s, ioTimeoutMs);
    record->socket = s;
    return 0;
}

int SocketListen(FtpSocket* record, sockaddr_in* address, const char* hostName) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return LastError();
    int error = BindAny(s);
    if (!error) {
        SecureSocketSetup(s, hostName);
        if (listen(s, 5) != 0) error = LastError();
    }
    socklen_t length = sizeof *address;
    if (!error && getsockname(s, reinterpret_cast<SOCKADDR*>(address), &length) != 0) error = LastError();
    if (error) {
        closesocket(s);
        return error;
    }
    record->socket = s;
    return 0;
}

// Waits for one connection and leaves the listening socket open for its owner to close. The caller
// also owns the accepted socket.
int SocketAccept(SOCKET listening, sockaddr_in* address, int seconds, SOCKET* accepted) {
    *accepted = INVALID_SOCKET;
    // Should the peer vanish between select and accept, a blocking accept would hang past the
    // time-out.
    SetBlocking(listening, false);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listening, &readable);
    timeval wait{seconds, 0};
    int error = 0;
    if (select(listening + 1, &readable, nullptr, nullptr, &wait) != 1) {
        error = WSAETIMEDOUT;
    } else {
        socklen_t length = sizeof *address;
        SOCKET s = accept(listening, reinterpret_cast<SOCKADDR*>(address), &length);
        if (s == INVALID_SOCKET) error = LastError();
        else *accepted = s;
    }
    SetBlocking(listening, true);
    // On some systems an accepted socket inherits the listener's non-blocking mode, so it is set
    // back explicitly.
    if (*accepted != INVALID_SOCKET) SetBlocking(*accepted, true);
    return error;
}

int SocketIo(bool send, FtpSocket* record, void* buffer, int size, int* error) {
    *error = 0;
    if (size > kFtpIoChunk) size = kFtpIoChunk;
    const DWORD start = GetTickCount();
    for (;;) {
        const int n = send ? platform::SecureSend(record->socket, static_cast<const char*>(buffer), size, 0)
                           : platform::SecureRecv(record->socket, static_cast<char*>(buffer), size, 0);
        if (n >= 0) return n;
        const int e = WSAGetLastError();
        if (e != WSAEWOULDBLOCK) {
            *error = e ? e : WSAEINVAL;
            return -1;
        }
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. The time spent inside the calls counts too, so one long wait can use up the whole
        // allowance.
        if (GetTickCount() - start >= kFtpWouldBlockMs) {
            *error = ERROR_TIMEOUT;
            return -1;
        }
        Sleep(1);
    }
}

namespace {
// Answers the bytes moved even after a failure, so callers compare the count with size. A short
// count with *error still 0 means the connection closed. Moving 70000 bytes takes at least three
// calls, of up to 32000, 32000 and 6000.
int MoveAll(bool send, FtpSocket* record, void* buffer, int size, int* error) {
    *error = 0;
    int moved = 0;
    char* p = static_cast<char*>(buffer);
    while (moved < size) {
        const int n = SocketIo(send, record, p + moved, size - moved, error);
        if (n <= 0) break;
        moved += n;
    }
    return moved;
}
}  // namespace

int SendAll(FtpSocket* record, const void* buffer, int size, int* error) {
    return MoveAll(true, record, const_cast<void*>(buffer), size, error);
}

int RecvAll(FtpSocket* record, void* buffer, int size, int* error) {
    return MoveAll(false, record, buffer, size, error);
}

int SocketShutdown(FtpSocket* record) {
    if (record->socket == INVALID_SOCKET) return 0;
    // Only our direction ends: a TLS server may still send on the data connection
    // (session tickets written late, its close alert), and data arriving after a
    // shutdown of both directions is answered with a reset that throws away the
    // end of an upload the server has not read yet.
    return platform::SecureShutdown(record->socket, SD_SEND) == 0 ? 0 : LastError();
}

void SocketClose(FtpSocket* record) {
    if (record->socket != INVALID_SOCKET) closesocket(record->socket);
    // Resetting the handle makes a second close harmless and keeps a reused handle number from
    // being closed by mistake.
    record->socket = INVALID_SOCKET;
}
