// The socket procedures on loopback: how a data connection ends.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "ftpshell/FtpSockets.h"

namespace {

// An upload the server has not read yet when the client shuts down, and a
// server that writes to the client meanwhile (as a TLS server does with late
// session tickets or its close alert): every byte and the clean end must
// still reach the server, not a reset that drops the unsent rest.
TEST(FtpSockets, ShutdownKeepsTheUploadThePeerHasNotReadYet) {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    const int small = 4096;   // a small window keeps most of the upload on the client's side
    setsockopt(listening, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);

    FtpSocket client;
    ASSERT_EQ(SocketOpen(address.sin_addr.s_addr, ntohs(address.sin_port), &client, 5000, nullptr), 0);
    const int server = ::accept(listening, nullptr, nullptr);
    ASSERT_GE(server, 0);
    timeval wait{5, 0};
    setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const int large = 1 << 20;   // the whole upload fits in the client's buffer: no send blocks
    setsockopt(client.socket, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);

    std::string upload(256 * 1024, '\0');
    for (size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<char>(i * 31 + i / 997);
    int error = 0;
    ASSERT_EQ(SendAll(&client, upload.data(), static_cast<int>(upload.size()), &error),
              static_cast<int>(upload.size()));
    ASSERT_EQ(SocketShutdown(&client), 0);

    ASSERT_EQ(::send(server, "t", 1, MSG_NOSIGNAL), 1);
    std::string received;
    char block[16384];
    ssize_t n = 0;
    while ((n = ::recv(server, block, sizeof block, 0)) > 0) received.append(block, static_cast<size_t>(n));
    EXPECT_EQ(n, 0) << "errno " << errno;   // the client's end of stream, not a reset
    EXPECT_EQ(received.size(), upload.size());
    EXPECT_TRUE(received == upload);

    SocketClose(&client);
    ::close(server);
    ::close(listening);
}

}  // namespace
