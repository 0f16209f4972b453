/*
 * Drives the Winsock-style calls over real loopback sockets and checks their results and WSA error
 * codes. The first test follows one connection to an in-process HTTP peer from a non-blocking
 * connect through a request and its answer to writing after the peer has closed. The second
 * provokes errors one at a time. WSAGetLastError is read straight after the failing call, before
 * another call can replace the code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sockets.h"
#include "platform/testing/HttpTestPeer.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

namespace {

// Takes the port in host byte order; htons turns it round for the address.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(port);
    return a;
}

TEST(Sockets, NonBlockingConnectThenTalkToAPeer) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    // The answer echoes the target and closes the connection, because the read loop below ends
    // only when recv stops returning data.
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        a.body = "hello " + r.target;
        a.headers = {{"Connection", "close"}};
        a.contentLength = -1;
        return a;
    });
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    sockaddr_in to = Loopback(peer.Port());
    // A loopback connect may succeed at once. Otherwise it must report WSAEWOULDBLOCK, and select
    // waits up to five seconds for the socket to become writable.
    if (connect(s, reinterpret_cast<SOCKADDR*>(&to), sizeof to) == SOCKET_ERROR) {
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval wait{5, 0};
        ASSERT_EQ(select(s + 1, nullptr, &writable, nullptr, &wait), 1);
    }
    // Asking again reports the connection (Linux may first confirm it once).
    if (connect(s, reinterpret_cast<SOCKADDR*>(&to), sizeof to) == 0) {
        EXPECT_EQ(connect(s, reinterpret_cast<SOCKADDR*>(&to), sizeof to), SOCKET_ERROR);
    }
    EXPECT_EQ(WSAGetLastError(), WSAEISCONN);
    u_long off = 0;
    // Blocking again, so that recv waits for the answer instead of failing with WSAEWOULDBLOCK.
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &off), 0);

    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(s, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
    std::string answer;
    char buffer[512];
    long n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);     // closed by the peer
    EXPECT_NE(answer.find("\r\n\r\nhello /x"), std::string::npos);

    // Writing to a closed connection is an error, not a signal.
    long sent = 0;
    // The first sends can still succeed, since the local stack learns of the peer's reset only
    // afterwards; the loop stops at the first failure.
    for (int i = 0; i < 50 && sent >= 0; ++i) sent = send(s, request.data(), static_cast<int>(request.size()), 0);
    EXPECT_EQ(sent, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(Sockets, ErrorsAreWsaCodes) {
    const uint16_t port = [] {
        // The peer is destroyed when the lambda returns, which leaves a port number that nobody
        // listens on.
        HttpTestPeer gone;
        return gone.Port();
    }();
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(port);
    EXPECT_EQ(connect(s, reinterpret_cast<SOCKADDR*>(&to), sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    u_long waiting = 7;
    EXPECT_EQ(ioctlsocket(s, 12345, &waiting), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WSASetLastError(WSAENETDOWN);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
}

}  // namespace
