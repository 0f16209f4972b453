/*
 * Reads and writes a fixed block through one moving position that stays between the start and the
 * capacity. The block never grows, so calls reaching past its end are cut short.
 */
#include "base/MemoryStream.h"

#include <cstdlib>
#include <cstring>

MemoryStream::MemoryStream(void* block, DWORD size, void* ownedBlock)
    : m_start(static_cast<BYTE*>(block)), m_current(static_cast<BYTE*>(block)),
      m_owned(ownedBlock), m_capacity(size) {}

// The owned block must come from malloc or be null; the stream's own start may be a different
// address.
MemoryStream::~MemoryStream() { std::free(m_owned); }

DWORD MemoryStream::Read(void* buffer, DWORD count) {
    const LONG available = static_cast<LONG>(m_capacity - Tell());
    // The signed tests also turn away counts of 0x80000000 and more.
    if (static_cast<LONG>(count) < 1 || available < 1) return 0;
    const DWORD n = count < static_cast<DWORD>(available) ? count : static_cast<DWORD>(available);
    std::memcpy(buffer, m_current, n);
    m_current += n;
    return n;
}

DWORD MemoryStream::Write(const void* buffer, DWORD count) {
    const DWORD room = m_capacity - Tell();
    const DWORD n = count < room ? count : room;
    if (n) std::memcpy(m_current, buffer, n);
    m_current += n;
    // The size follows the last write, not the furthest: 50 bytes written, a seek to 10 and 5 more
    // give 15.
    m_written = static_cast<LONG>(m_current - m_start);
    return n;
}

DWORD MemoryStream::Seek(LONG offset, int origin) {
    LONGLONG target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<LONGLONG>(Tell()) + offset; break;
    // Counts back from the end: capacity 100 and offset 10 lead to 90.
    case 2: target = static_cast<LONGLONG>(m_capacity) - offset; break;
    default: target = 0; break;
    }
    if (target < 0) target = 0;
    if (target > m_capacity) target = m_capacity;
    m_current = m_start + target;
    return Tell();
}

DWORD MemoryStream::GetSize() {
    return m_written < 0 ? m_capacity : static_cast<DWORD>(m_written);
}

BOOL MemoryStream::IsEndOfStream() {
    // Measured against the capacity, not the written size.
    return static_cast<LONG>(Tell()) >= static_cast<LONG>(m_capacity);
}
