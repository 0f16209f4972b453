/*
 * Presents one byte range of another stream as a stream of its own, sharing that stream's
 * position.
 */
#include "library/AlbumEntryStream.h"

DWORD AlbumEntryStream::Read(void* buffer, DWORD count)
{
    DWORD at = m_inner->Tell();
    if (at < m_start || at >= m_end) return 0;
    DWORD left = m_end - at;
    return m_inner->Read(buffer, count < left ? count : left);
}

DWORD AlbumEntryStream::Seek(LONG offset, int origin)
{
    if (origin == 0) {
        m_inner->Seek(static_cast<LONG>(m_start + static_cast<DWORD>(offset)), 0);
    } else if (origin == 2) {
        // For a range of 1000 to 1500, offset -10 seeks to 1490 and the answer is 490.
        m_inner->Seek(static_cast<LONG>(m_end + static_cast<DWORD>(offset)), 0);
    } else {
        m_inner->Seek(offset, origin);
    }
    return m_inner->Tell() - m_start;
}

DWORD AlbumEntryStream::Peek(const BYTE** data, DWORD* length)
{
    DWORD at = m_inner->Tell();
    DWORD got = m_inner->Peek(data, length);
    if (!got) return 0;
    DWORD left = at >= m_start && at < m_end ? m_end - at : 0;
    // Bytes from m_end on belong to other data, so the length is cut.
    if (length && *length > left) *length = left;
    return left ? got : 0;
}
