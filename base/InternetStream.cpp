/*
 * Reads, writes and positions the body of the connection's current request. The request is looked
 * up on each call, so the stream follows the connection when it opens another one, and does
 * nothing useful while there is none.
 */
#include "base/InternetStream.h"

InternetStream::InternetStream(HttpConnection* connection, BOOL owned) : m_connection(connection), m_owned(owned) {}

InternetStream::~InternetStream() {
    if (m_owned) delete m_connection;
}

UINT_PTR InternetStream::GetHandle() { return reinterpret_cast<UINT_PTR>(Request()); }

DWORD InternetStream::Read(void* buffer, DWORD count) {
    DWORD got = 0;
    if (!Request() || !buffer || count == 0) return 0;
    if (!InternetReadFile(Request(), buffer, count, &got)) got = 0;
    // A failed read counts as 0 bytes and so marks the end too. Calls turned away above leave the
    // mark alone.
    if (got < count) m_endSeen = true;
    return got;
}

DWORD InternetStream::Write(const void* buffer, DWORD count) {
    DWORD written = 0;
    if (!Request() || !InternetWriteFile(Request(), buffer, count, &written)) return 0;
    return written;
}

DWORD InternetStream::Seek(LONG offset, int origin) {
    if (!Request()) return 0xFFFFFFFFu;
    return InternetSetFilePointer(Request(), offset, nullptr, static_cast<DWORD>(origin), 0);
}

DWORD InternetStream::Tell() {
    if (!Request()) return 0;
    // Moving by 0 from the current position (origin 1) answers the position without changing it.
    return InternetSetFilePointer(Request(), 0, nullptr, 1, 0);
}

DWORD InternetStream::GetSize() {
    return m_connection ? static_cast<DWORD>(m_connection->GetContentLength()) : 0xFFFFFFFFu;
}

BOOL InternetStream::IsEndOfStream() {
    // An unknown length of 0xFFFFFFFF becomes -1 here.
    const LONG size = static_cast<LONG>(GetSize());
    if (size < 0) return m_endSeen;
    return static_cast<LONG>(Tell()) >= size;
}
