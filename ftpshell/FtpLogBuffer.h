#pragma once
// The connection log of an FTP client: a growable memory stream that becomes
// the user's error log.

#include <cstddef>

#include "platform/types.h"

class FtpLogBuffer {
public:
    FtpLogBuffer() = default;
    ~FtpLogBuffer() { Free(); }
    FtpLogBuffer(const FtpLogBuffer&) = delete;
    FtpLogBuffer& operator=(const FtpLogBuffer&) = delete;

    int Create(size_t initialSize = 5000);    // 0, or 8 when memory ran out
    void Free();
    bool IsCreated() const { return m_data != nullptr; }

    // Copies from the position up to the length; answers the bytes copied.
    size_t Read(void* buffer, size_t size);
    // Moves the position; a place beyond the length stops at the length and answers -1.
    long Seek(size_t position);
    size_t Tell() const { return m_position; }
    // Writes at the position, growing the buffer; 0, or 8 when memory ran out.
    int Write(const void* data, size_t size);

    const char* Data() const { return m_data; }
    size_t Length() const { return m_length; }

private:
    char* m_data = nullptr;
    size_t m_capacity = 0;
    size_t m_length = 0;
    size_t m_position = 0;
};
