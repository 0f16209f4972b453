#include "ftpshell/FtpTransfer.h"

#include "ftpshell/FtpClient.h"

int FtpTransfer::Read(void* buffer, DWORD size, int* error) {
    *error = 0;
    if (!m_open || m_done || size == 0) return 0;
    FtpSocket* data = m_client->DataConnection();
    int n = 0;
    if (m_fullIo) {
        n = RecvAll(data, buffer, static_cast<int>(size), error);
        if (!*error && n < static_cast<int>(size)) m_done = true;
    } else {
        n = SocketIo(false, data, buffer, static_cast<int>(size), error);
        if (n == 0) m_done = true;
    }
    if (*error) return 0;
    m_position += static_cast<uint64_t>(n);
    if (m_size != kUnknownSize && m_position >= m_size) m_done = true;
    // The server closed the connection before the size it announced.
    if (m_done && m_size != kUnknownSize && m_position < m_size) *error = ERROR_HANDLE_EOF;
    return n;
}

int FtpTransfer::Write(const void* buffer, DWORD size, int* error) {
    *error = 0;
    if (!m_open) {
        *error = kFtpNotPossible;
        return 0;
    }
    // Every byte goes out, or the error says why not: a full socket is waited
    // for (up to the client's time-out), never counted as written.
    const int n = SendAll(m_client->DataConnection(), buffer, static_cast<int>(size), error);
    if (!*error && n < static_cast<int>(size)) *error = WSAECONNRESET;
    m_position += static_cast<uint64_t>(n > 0 ? n : 0);
    return n;
}
