#pragma once
// OBEX over infrared: the peer's OBEX service is reached on an IrDA socket
// at the LSAP selector its IAS database gave for "OBEX".

#include "sharing/ObexTransport.h"

class IrdaObexTransport : public ObexTransport {
public:
    IrdaObexTransport(const WCHAR* name, DWORD lsapSelector, const BYTE deviceId[4]);

    bool Open() override;
    // The 4-byte device id in the low half.
    ULONGLONG GetAddress() override;

private:
    DWORD m_lsapSelector;
    BYTE m_deviceId[4];
};
