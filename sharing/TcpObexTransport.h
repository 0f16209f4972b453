#pragma once
// OBEX over TCP/IP (port 650 by default): a device on the network, listed
// by the network-peers setting, reached like an infrared or Bluetooth one.

#include "sharing/ObexTransport.h"

#define OBEX_TCP_PORT 650

class TcpObexTransport : public ObexTransport {
public:
    // The IPv4 address and port in host order.
    TcpObexTransport(const WCHAR* name, DWORD address, WORD port);

    bool Open() override;
    // The address in the high half's low word pair, the port below it.
    ULONGLONG GetAddress() override;

    // How long the TCP connect may take (milliseconds).
    static DWORD s_connectTimeout;

private:
    DWORD m_address;
    WORD m_port;
};
