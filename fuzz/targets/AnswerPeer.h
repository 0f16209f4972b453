/*
 * Plays the web server for a reader that fetches its answer over HTTP. A target calls SetAnswer
 * with the input and then lets the reader connect to Port on loopback; a detached thread serves
 * one connection at a time and sends the stored bytes unchanged, so status line and headers come
 * from the input too. m_lock guards the answer, which the two sides share.
 */
#pragma once
// A loopback HTTP peer of the fuzz process for targets whose reader takes an
// answer from the network: every connection is answered with the current
// input as the whole answer, then closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/internet.h"

namespace fuzz {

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
        // sin_port is left 0, so the system picks a free port and getsockname reads back which
        // one.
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
                // Copied out so that the lock is not held during a slow send, which would block
                // SetAnswer.
                answer = m_answer;
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(connection, SHUT_WR);
            // Reads until the client closes or 2 seconds pass without data: closing with unread
            // bytes would make TCP send a reset, which can cost the client the end of the answer.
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

inline AnswerPeer& Peer()
{
    // Never deleted, since the detached thread uses the object until the process ends.
    static AnswerPeer* peer = new AnswerPeer;
    return *peer;
}

}  // namespace fuzz
