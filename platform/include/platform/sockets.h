#pragma once
// Sockets: the POSIX calls (socket, connect, send, recv, select, setsockopt,
// getsockopt, shutdown, gethostbyname, inet_addr, ...) under their own names,
// plus what the Winsock interface adds: start-up and clean-up, closesocket,
// ioctlsocket, the per-thread socket error with its WSA codes, and the
// SOCKET type. Sockets never raise SIGPIPE. Unlike Winsock, select needs a
// real first argument (the highest socket + 1, or FD_SETSIZE).

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>

#include "platform/types.h"

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
typedef sockaddr SOCKADDR;
typedef sockaddr_in SOCKADDR_IN;
typedef hostent HOSTENT;
typedef unsigned long u_long;

#define MAKEWORD_WINSOCK(a, b) MAKEWORD(a, b)
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

// Socket errors
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAENOPROTOOPT 10042
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001

#define SD_RECEIVE SHUT_RD
#define SD_SEND SHUT_WR
#define SD_BOTH SHUT_RDWR

int WSAStartup(WORD version, LPWSADATA data);
int WSACleanup();
// The error of the calling thread's last failed socket call, as a WSA code.
int WSAGetLastError();
void WSASetLastError(int error);
int closesocket(SOCKET s);
// FIONBIO (nonzero *argument = non-blocking) and FIONREAD (bytes waiting).
int ioctlsocket(SOCKET s, long command, u_long* argument);

namespace platform {
// The WSA code of an errno value.
int WsaErrorFromErrno(int error);
}  // namespace platform
