/*
 * Two unchecked cursors over a byte array, one for writing and one for reading. Every call moves
 * the cursor by what it handled, so fields must be taken in the order of the layout, and the
 * caller must make sure the array is long enough.
 */
#pragma once
// Little-endian fields of the album container, written into and read from
// byte arrays one field at a time.
#include <cstring>

#include "base/LittleEndian.h"
#include "platform/types.h"

namespace album_bytes {

class Writer {
public:
    explicit Writer(BYTE* at) : m_start(at), m_at(at) {}
    void U8(UINT8 v) { *m_at++ = v; }
    // The low byte goes first whatever the machine's own order: 0x1234 is stored as 34 12.
    void U16(UINT16 v) { U8(static_cast<BYTE>(v)); U8(static_cast<BYTE>(v >> 8)); }
    void U32(UINT32 v) { U16(static_cast<UINT16>(v)); U16(static_cast<UINT16>(v >> 16)); }
    void Bytes(const void* data, size_t n) { std::memcpy(m_at, data, n); m_at += n; }
    void Zero(size_t n) { std::memset(m_at, 0, n); m_at += n; }
    // Counts from the start, not from the cursor, and Offset follows it, even backwards.
    void Seek(size_t offset) { m_at = m_start + offset; }
    size_t Offset() const { return static_cast<size_t>(m_at - m_start); }

private:
    BYTE* m_start;
    BYTE* m_at;
};

class Reader {
public:
    explicit Reader(const BYTE* at) : m_start(at), m_at(at) {}
    UINT8 U8() { return *m_at++; }
    UINT16 U16() { UINT16 v = ReadLe16(m_at); m_at += 2; return v; }
    UINT32 U32() { UINT32 v = ReadLe32(m_at); m_at += 4; return v; }
    void Bytes(void* data, size_t n) { std::memcpy(data, m_at, n); m_at += n; }
    void Skip(size_t n) { m_at += n; }
    void Seek(size_t offset) { m_at = m_start + offset; }
    size_t Offset() const { return static_cast<size_t>(m_at - m_start); }

private:
    const BYTE* m_start;
    const BYTE* m_at;
};

}  // namespace album_bytes
