/*
 * Serves reads, writes and seeks from either an FTP transfer or a block of memory, depending on
 * whether m_transfer is set. Each of these calls resets m_error first, so GetLastError speaks of
 * the latest one.
 */
#include "ftpshell/explorer/FtpStream.h"

#include <cstring>

#include "ftpshell/FtpDriver.h"

FtpStream::~FtpStream() {
    if (m_transfer && m_driver) m_driver->CloseFile(m_transfer);
    else delete m_transfer;
}

ULONG FtpStream::AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_references, 1, __ATOMIC_ACQ_REL)); }

ULONG FtpStream::Release() {
    // The count is kept in a local because the object may be gone when it is returned.
    const LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_ACQ_REL);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

DWORD FtpStream::Read(void* buffer, DWORD count) {
    m_error = 0;
    if (!buffer) return 0;
    if (m_transfer) {
        int error = 0;
        const int n = m_transfer->Read(buffer, count, &error);
        m_error = static_cast<DWORD>(error);
        // An error also answers 0 bytes; only m_error tells it from the end of the file.
        return n > 0 ? static_cast<DWORD>(n) : 0;
    }
    const size_t left = m_length > m_position ? m_length - m_position : 0;
    // With 10 bytes left, a request for 20 gets 10 and the next one 0.
    const size_t n = count < left ? count : left;
    if (n) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return static_cast<DWORD>(n);
}

DWORD FtpStream::Write(const void* buffer, DWORD count) {
    m_error = 0;
    // The memory form is read-only, and so is a stream whose transfer was taken.
    if (!m_transfer) {
        m_error = kFtpNotPossible;
        return 0xFFFFFFFFu;
    }
    int error = 0;
    const int n = m_transfer->Write(buffer, count, &error);
    m_error = static_cast<DWORD>(error);
    if (error) return 0xFFFFFFFFu;
    return static_cast<DWORD>(n);
}

DWORD FtpStream::Seek(DWORD position) {
    m_error = 0;
    if (m_transfer) {
        const int64_t at = m_transfer->Seek(position);
        if (at < 0) {
            m_error = ERROR_NEGATIVE_SEEK;
            return 0xFFFFFFFFu;
        }
        return static_cast<DWORD>(at);
    }
    // Positions past the end are clamped to it, which keeps m_position within m_length.
    m_position = position < m_length ? position : m_length;
    return static_cast<DWORD>(m_position);
}
