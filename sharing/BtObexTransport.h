#pragma once
// OBEX over Bluetooth: an RFCOMM socket aimed at the peer's OBEX Object
// Push service (the channel is found through the service class).

#include "platform/bluetooth.h"
#include "sharing/ObexTransport.h"

class BtObexTransport : public ObexTransport {
public:
    BtObexTransport(const WCHAR* name, DWORD addressLow, DWORD addressHigh);

    bool Open() override;
    ULONGLONG GetAddress() override { return m_address; }

private:
    BT_ADDR m_address;
};
