/*
 * Opens the TCP connection for an OBEX push and hands the socket to the base class, whose Connect
 * then does the OBEX handshake. If no socket could be made, Connect finds none attached and
 * reports the failure.
 */
#include "sharing/TcpObexTransport.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

DWORD TcpObexTransport::s_connectTimeout = 10000;

TcpObexTransport::TcpObexTransport(const WCHAR* name, DWORD address, WORD port)
    : ObexTransport(name), m_address(address), m_port(port) {}

ULONGLONG TcpObexTransport::GetAddress() { return (static_cast<ULONGLONG>(m_address) << 16) | m_port; }

bool TcpObexTransport::Open() {
    if (GetSocket() != INVALID_SOCKET) return false;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s != INVALID_SOCKET) {
        SOCKADDR_IN address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(m_address);
        address.sin_port = htons(m_port);
        // A connect that cannot hang: non-blocking, bounded wait, blocking again.
        u_long on = 1, off = 0;
        ioctlsocket(s, FIONBIO, &on);
        bool connected = connect(s, reinterpret_cast<SOCKADDR*>(&address), sizeof address) == 0;
        if (!connected && errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // Writability only says that the attempt is over; SO_ERROR tells whether it succeeded.
            connected = ::poll(&p, 1, static_cast<int>(s_connectTimeout)) == 1 &&
                        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ioctlsocket(s, FIONBIO, &off);
        if (!connected) {
            closesocket(s);
            return false;
        }
        const int yes = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        AttachSocket(s);
    }
    return Connect();
}
