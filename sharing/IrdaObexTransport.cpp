/*
 * Connects an IrDA socket to a device chosen by its 4-byte id and a service name built from the
 * LSAP selector, then gives the socket to ObexTransport for the OBEX session.
 */
#include "sharing/IrdaObexTransport.h"

#include <cstdio>
#include <cstring>

#include "platform/irda.h"

IrdaObexTransport::IrdaObexTransport(const WCHAR* name, DWORD lsapSelector, const BYTE deviceId[4])
    : ObexTransport(name), m_lsapSelector(lsapSelector) {
    std::memcpy(m_deviceId, deviceId, sizeof m_deviceId);
}

ULONGLONG IrdaObexTransport::GetAddress() {
    // Byte 0 is the lowest: the id 01 02 03 04 gives 0x04030201.
    return static_cast<ULONGLONG>(m_deviceId[0]) | (static_cast<ULONGLONG>(m_deviceId[1]) << 8) |
           (static_cast<ULONGLONG>(m_deviceId[2]) << 16) | (static_cast<ULONGLONG>(m_deviceId[3]) << 24);
}

bool IrdaObexTransport::Open() {
    // A transport that already has a socket refuses, so the open one is not replaced and leaked.
    if (GetSocket() != INVALID_SOCKET) return false;
    const SOCKET s = socket(AF_IRDA, SOCK_STREAM, 0);
    if (s != INVALID_SOCKET) {
        SOCKADDR_IRDA address{};
        address.irdaAddressFamily = AF_IRDA;
        std::memcpy(address.irdaDeviceID, m_deviceId, sizeof m_deviceId);
        // Selector 5 gives the service name "LSAP-SEL5".
        std::snprintf(address.irdaServiceName, sizeof address.irdaServiceName, "LSAP-SEL%d",
                      static_cast<int>(m_lsapSelector));
        if (connect(s, &address, sizeof address) != 0) {
            closesocket(s);
            return false;
        }
        AttachSocket(s);
    }
    // Without a socket the OBEX CONNECT sees a closed transport and fails.
    return Connect();
}
