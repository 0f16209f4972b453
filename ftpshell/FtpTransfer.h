#pragma once
// A file download or upload over the client's data connection, read and
// written by the module's streams in the caller's blocks.

#include <cstdint>

#include "platform/types.h"

class FtpClient;

class FtpTransfer {
public:
    static constexpr uint64_t kUnknownSize = UINT64_MAX;

    FtpTransfer(FtpClient* client, uint64_t size, DWORD attributes, bool fullIo)
        : m_client(client), m_size(size), m_attributes(attributes), m_fullIo(fullIo) {}

    // The bytes received into buffer. A connection that ends before a known
    // size was reached answers its last bytes with *error ERROR_HANDLE_EOF.
    int Read(void* buffer, DWORD size, int* error);
    // Sends all the bytes, waiting while the socket is full; the bytes sent,
    // with *error set when they are fewer.
    int Write(const void* buffer, DWORD size, int* error);
    // Only the current position is accepted; anything else -1.
    int64_t Seek(uint64_t position) const { return position == m_position ? static_cast<int64_t>(position) : -1; }
    uint64_t Tell() const { return m_position; }

    // For the client: the data connection belongs to this transfer.
    void Start(bool read) { m_open = true; m_done = !read; }
    bool HasData() const { return m_open; }
    bool Done() const { return m_done; }
    uint64_t Size() const { return m_size; }
    DWORD Attributes() const { return m_attributes; }
    FtpClient* Client() const { return m_client; }

private:
    FtpClient* m_client;
    uint64_t m_position = 0;
    uint64_t m_size;
    DWORD m_attributes;
    bool m_fullIo;
    bool m_open = false;
    bool m_done = false;
};
