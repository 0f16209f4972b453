#pragma once
// The FTP fuzz targets' server: a socket from which the input can be read to
// its end (one side of a socket pair, the other side already shut).

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The readable end, or -1; *peer is the other end, to close afterwards.
inline int ServerBytes(const uint8_t* data, size_t size, int* peer) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
    size = std::min<size_t>(size, 65536);     // what a socket pair holds without a reader
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(pair[1], data + written, size - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);
    *peer = pair[1];
    return pair[0];
}
