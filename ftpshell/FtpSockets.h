#pragma once
// The FTP client's socket procedures: connects and accepts with time-outs,
// bounded sends and receives, and the secure-socket set-up every socket
// gets (TLS switched on with the handshake deferred until asked for).

#include <cstdint>

#include "platform/securesockets.h"
#include "platform/types.h"

// A control or data connection.
struct FtpSocket {
    uint32_t tag = 0;
    SOCKET socket = INVALID_SOCKET;
    uint32_t reserved = 0;
};

constexpr int kFtpConnectSeconds = 15;
constexpr int kFtpIoChunk = 32000;           // bytes per send or recv
constexpr DWORD kFtpWouldBlockMs = 1500;     // retries of a call that would block

// address in network order. The record holds the socket on success; the
// answer is 0 or the socket error. ioTimeoutMs bounds every later blocking
// send and receive on the socket.
int SocketOpen(uint32_t address, uint16_t port, FtpSocket* record, DWORD ioTimeoutMs,
               const char* hostName);
int SocketListen(FtpSocket* record, sockaddr_in* address, const char* hostName);
int SocketAccept(SOCKET listening, sockaddr_in* address, int seconds, SOCKET* accepted);
// One send or receive of at most 32000 bytes: the bytes moved, 0 for a
// closed connection, -1 with *error set.
int SocketIo(bool send, FtpSocket* record, void* buffer, int size, int* error);
// Repeat SocketIo until all bytes moved, an error, or a closed connection.
int SendAll(FtpSocket* record, const void* buffer, int size, int* error);
int RecvAll(FtpSocket* record, void* buffer, int size, int* error);
// Ends our direction (the close alert first on a protected socket); what the
// peer still sends can arrive until SocketClose. 0 or the socket error.
int SocketShutdown(FtpSocket* record);
void SocketClose(FtpSocket* record);

// Makes the socket secure with a deferred handshake; the certificate is then
// accepted only when its chain verifies and it is issued for hostName (kept
// by the caller for the socket's life). Failures leave a plain socket.
void SecureSocketSetup(SOCKET s, const char* hostName);
// Runs the TLS handshake, offering to resume the session of resumeFrom (a
// protected control connection) when given; 0 or the socket error.
int SocketHandshake(FtpSocket* record, SOCKET resumeFrom = INVALID_SOCKET);
void SetSocketIoTimeout(SOCKET s, DWORD milliseconds);
