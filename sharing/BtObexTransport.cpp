/*
 * Connects an RFCOMM socket to the peer's 64-bit Bluetooth address, hands it to ObexTransport and
 * then lets Connect() open the OBEX session.
 */
#include "sharing/BtObexTransport.h"

BtObexTransport::BtObexTransport(const WCHAR* name, DWORD addressLow, DWORD addressHigh)
    : ObexTransport(name), m_address((static_cast<BT_ADDR>(addressHigh) << 32) | addressLow) {}

bool BtObexTransport::Open() {
    if (GetSocket() != INVALID_SOCKET) return false;
    const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    if (s != INVALID_SOCKET) {
        SOCKADDR_BTH address{};
        address.addressFamily = AF_BTH;
        address.btAddr = m_address;
        address.serviceClassId = OBEXObjectPushServiceClass_UUID;
        address.port = 0;
        if (connect(s, &address, sizeof address) != 0) {
            // The base class does not have the socket yet, so it must be closed here.
            closesocket(s);
            return false;
        }
        AttachSocket(s);
    }
    return Connect();
}
