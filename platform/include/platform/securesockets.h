#pragma once
// Secure sockets: TLS (OpenSSL) on a connected stream socket. A socket is
// made secure with SetSocketSecure; with SSL_FLAG_DEFER_HANDSHAKE it stays a
// plain socket until WSAIoctl SO_SSL_PERFORM_HANDSHAKE runs the client
// handshake on it (explicit TLS on a connection already in use), otherwise
// the handshake runs on the first SecureSend or SecureRecv. The server's
// chain is verified against the system's certificate store plus the
// authority named by the device setting HKLM "Comm\Security" value
// "RootCertificateFile" (a device path of a PEM file). A validation hook, when
// installed, decides on the certificate; without one the chain must verify
// and, when a peer name was set, the certificate must be issued for it.
//
// The operations on a secure socket go through SecureSend, SecureRecv and
// SecureShutdown (plain send, recv and shutdown while no handshake ran), and
// closesocket releases the TLS state. The SO_ and SSL_ values are our own.

#include "platform/sockets.h"

#define SO_SECURE 0x2001
#define SO_SEC_SSL 0x2004

#define SSL_FLAG_DEFER_HANDSHAKE 0x0008

// WSAIoctl codes
#define SO_SSL_SET_FLAGS 0x7C010001u
#define SO_SSL_SET_PEERNAME 0x7C010002u
#define SO_SSL_SET_VALIDATE_CERT_HOOK 0x7C010008u
#define SO_SSL_PERFORM_HANDSHAKE 0x7C01000Du
// Ours: the handshake offers to resume the TLS session of another, protected
// socket (in: that SOCKET), as FTP servers ask of data connections.
#define SO_SSL_SET_SESSION_SOURCE 0x7C010101u

// Answers of a validation hook
#define SSL_ERR_OKAY 0
#define SSL_ERR_FAILED 2
#define SSL_ERR_BAD_LEN 3
#define SSL_ERR_BAD_TYPE 4
#define SSL_ERR_BAD_DATA 5
#define SSL_ERR_NO_CERT 6
#define SSL_ERR_BAD_SIG 7
#define SSL_ERR_CERT_EXPIRED 8
#define SSL_ERR_CERT_REVOKED 9
#define SSL_ERR_CERT_UNKNOWN 10
#define SSL_ERR_SIGNATURE 11

// Certificate types and flags given to the hook
#define SSL_CERT_X509 1
#define SSL_CERT_FLAG_ISSUER_UNKNOWN 0x0001

// The socket error of a handshake whose certificate was refused.
#define SEC_E_CERT_UNKNOWN static_cast<int>(0x80090327u)

struct BLOB {
    DWORD cbSize;
    BYTE* pBlobData;
};
typedef BLOB* LPBLOB;

// chain[0] is the server's certificate (DER), then its issuers as sent.
typedef int (*SSLVALIDATECERTFUNC)(DWORD type, LPVOID argument, DWORD chainLength, LPBLOB chain,
                                   DWORD flags);
struct SSLVALIDATECERTHOOK {
    SSLVALIDATECERTFUNC HookFunc;
    LPVOID pvArg;
};

// SO_SSL_SET_FLAGS (in: DWORD), SO_SSL_SET_PEERNAME (in: the host name, 8-bit,
// also sent as the server name), SO_SSL_SET_VALIDATE_CERT_HOOK (in:
// SSLVALIDATECERTHOOK), SO_SSL_SET_SESSION_SOURCE (in: SOCKET),
// SO_SSL_PERFORM_HANDSHAKE (no input). Overlapped I/O
// is not supported (must be null). SOCKET_ERROR with the socket error set on
// failure: WSAEINVAL for a socket that is not secure or an unknown code,
// SEC_E_CERT_UNKNOWN for a refused certificate, WSAECONNABORTED for a failed
// handshake, WSAETIMEDOUT when it did not end within 15 seconds.
int WSAIoctl(SOCKET s, DWORD code, LPVOID input, DWORD inputLength, LPVOID output,
             DWORD outputLength, LPDWORD bytesReturned, LPVOID overlapped, LPVOID completion);

namespace platform {

// setsockopt(s, SOL_SOCKET, SO_SECURE, SO_SEC_SSL) of the device (the name
// setsockopt belongs to the POSIX call here). 0, or SOCKET_ERROR.
int SetSocketSecure(SOCKET s);
bool IsSocketSecure(SOCKET s);
// True once the handshake on the socket has succeeded.
bool IsSocketProtected(SOCKET s);

// send, recv and shutdown of a socket that may be secure. A receive of 0
// bytes is the end of the stream (the peer's close alert or its close);
// WSAEWOULDBLOCK means the socket's time-out passed or it is non-blocking.
int SecureSend(SOCKET s, const char* buffer, int length, int flags);
int SecureRecv(SOCKET s, char* buffer, int length, int flags);
// Sends the close alert on a protected socket (waiting up to 15 seconds for
// room to send it), then shuts it down. SD_BOTH also refuses what the peer
// sends later: the system answers such data with a reset, which discards what
// we sent and the peer has not read yet; a sender that expects the peer to go
// on talking (a TLS peer may still send session tickets or its own alert)
// shuts down SD_SEND only.
int SecureShutdown(SOCKET s, int how);

// True when the DER certificate is issued for host (a DNS name, matched
// against its names with wildcards, or a dotted IPv4 address).
bool CertificateMatchesHost(const BLOB* certificate, const char* host);

}  // namespace platform
