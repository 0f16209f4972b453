#pragma once
// Whether the name "localhost" leads to this machine's IPv4 loopback address.
// A test that connects to a peer on 127.0.0.1 uses the address; only a test
// that is about the name itself (a certificate issued for it, a host name in
// a setting) asks here first, since a machine without the usual hosts entry
// (a bare root file system) has no such name.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform::testing {

inline bool LocalhostIsLoopback() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", nullptr, &hints, &found) != 0 || !found) return false;
    bool loopback = false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (a->ai_family == AF_INET && ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK) loopback = true;
    }
    freeaddrinfo(found);
    return loopback;
}

}  // namespace platform::testing
