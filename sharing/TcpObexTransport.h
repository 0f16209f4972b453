#pragma once
// OBEX over TCP/IP (port 650 by default): a device on the network, listed
// by the network-peers setting, reached like an infrared or Bluetooth one.

#include "sharing/ObexTransport.h"

#define OBEX_TCP_PORT 650
// Set in the addresses of network devices, which no Bluetooth or infrared
// address has: a chooser listing both kinds never takes one for the other.
#define OBEX_TCP_ADDRESS_FLAG (1ull << 63)

class TcpObexTransport : public ObexTransport {
public:
    // The IPv4 address and port in host order.
    TcpObexTransport(const WCHAR* name, DWORD address, WORD port);

    bool Open() override;
    // OBEX_TCP_ADDRESS_FLAG, the IPv4 address above bit 16, the port below it.
    ULONGLONG GetAddress() override;

    // How long the TCP connect may take (milliseconds).
    static DWORD s_connectTimeout;

private:
    DWORD m_address;
    WORD m_port;
};
