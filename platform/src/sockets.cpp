/*
 * Provides Winsock calls on top of POSIX sockets. Failing calls leave their reason in errno, and
 * WSAGetLastError translates it only when asked, using a per-thread value when errno is 0. Both
 * are per thread, so one thread's failure does not show up in another. Closing a socket first runs
 * a hook that lets other code drop what it keeps for that socket.
 */
#include "platform/sockets.h"

#include "sockets_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {
thread_local int t_socketError = 0;
std::atomic<void (*)(SOCKET)> g_closeHook{nullptr};

void IgnoreBrokenPipes() {
    // By default, writing to a connection whose peer has gone would end the process with SIGPIPE.
    // When ignored, the write fails with EPIPE instead, which is reported as WSAECONNRESET.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}
}  // namespace

namespace platform {

void SetSocketCloseHook(void (*hook)(SOCKET)) { g_closeHook = hook; }

int WsaErrorFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;      // a non-blocking connect under way
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    // Codes without a counterpart above are reported as an invalid argument.
    default: return WSAEINVAL;
    }
}

}  // namespace platform

int WSAStartup(WORD version, LPWSADATA data) {
    IgnoreBrokenPipes();
    if (!data) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    // The requested version is echoed back whatever it is; no version is refused.
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 1024;
    return 0;
}

int WSACleanup() { return 0; }

// Socket calls report through errno; WSASetLastError's value stands until
// the next failing call sets errno again.
int WSAGetLastError() { return errno ? platform::WsaErrorFromErrno(errno) : t_socketError; }

void WSASetLastError(int error) {
    t_socketError = error;
    // A leftover errno would hide the value just set, because WSAGetLastError looks at errno
    // first. Setting 0 therefore clears both.
    errno = 0;
}

int closesocket(SOCKET s) {
    // The hook must run before the close: afterwards the system may give the same number to a new
    // socket. Loading the pointer once makes the test and the call use the same hook.
    if (auto hook = g_closeHook.load()) hook(s);
    return ::close(s) == 0 ? 0 : SOCKET_ERROR;
}

int ioctlsocket(SOCKET s, long command, u_long* argument) {
    if (!argument) {
        errno = EFAULT;
        return SOCKET_ERROR;
    }
    if (command == static_cast<long>(FIONBIO)) {
        int flags = ::fcntl(s, F_GETFL, 0);
        // F_SETFL replaces the whole set of flags, so the current ones are read first and only
        // O_NONBLOCK is changed.
        if (flags < 0 || ::fcntl(s, F_SETFL, *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) < 0)
            return SOCKET_ERROR;
        return 0;
    }
    if (command == static_cast<long>(FIONREAD)) {
        // The system call writes an int, which can be narrower than the caller's u_long, so it
        // goes through a local.
        int n = 0;
        if (::ioctl(s, FIONREAD, &n) < 0) return SOCKET_ERROR;
        *argument = static_cast<u_long>(n);
        return 0;
    }
    errno = EINVAL;
    return SOCKET_ERROR;
}
