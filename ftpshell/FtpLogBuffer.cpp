/*
 * Keeps one heap block with a position that reads and writes share, so text just written is read
 * back only after a Seek. The position never passes the length, which leaves no unwritten gap in
 * the data. Create must succeed before Write does, and a Write that grows the block can move it,
 * making an earlier Data pointer stale.
 */
#include "ftpshell/FtpLogBuffer.h"

#include <cstdlib>
#include <cstring>

int FtpLogBuffer::Create(size_t initialSize) {
    Free();
    m_data = static_cast<char*>(std::malloc(initialSize ? initialSize : 1));
    if (!m_data) return ERROR_NOT_ENOUGH_MEMORY;
    m_capacity = initialSize ? initialSize : 1;
    return 0;
}

void FtpLogBuffer::Free() {
    std::free(m_data);
    m_data = nullptr;
    m_capacity = m_length = m_position = 0;
}

size_t FtpLogBuffer::Read(void* buffer, size_t size) {
    if (!m_data || m_position >= m_length) return 0;
    const size_t n = size < m_length - m_position ? size : m_length - m_position;
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
}

long FtpLogBuffer::Seek(size_t position) {
    if (position > m_length) {
        m_position = m_length;
        return -1;
    }
    m_position = position;
    return static_cast<long>(position);
}

int FtpLogBuffer::Write(const void* data, size_t size) {
    if (!m_data) return ERROR_NOT_ENOUGH_MEMORY;
    const size_t needed = m_position + size;
    if (needed > m_capacity) {
        // Rounds up to the next multiple of 128 above the need: 5000 bytes give 40 * 128 = 5120.
        const size_t capacity = (needed / 128 + 1) * 128;
        char* grown = static_cast<char*>(std::realloc(m_data, capacity));
        // The old block and its contents survive a failed realloc, since m_data is replaced only
        // afterwards.
        if (!grown) return ERROR_NOT_ENOUGH_MEMORY;
        m_data = grown;
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_position, data, size);
    m_position += size;
    if (m_position > m_length) m_length = m_position;
    return 0;
}
