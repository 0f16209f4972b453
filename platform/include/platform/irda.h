#pragma once
// Infrared: IrDA stream sockets (AF_IRDA) with their SOCKADDR_IRDA
// addresses, and the IrLMP socket options that list the devices in range
// (IRLMP_ENUMDEVICES) and ask a device's IAS database (IRLMP_IAS_QUERY).
// The host's kernel has no IrDA stack (Linux dropped it), so sockets of the
// family cannot be made, and the calls on IrDA addresses and options fail
// as on a device without an infrared port.

#include "platform/sockets.h"
#include "platform/types.h"

// AF_IRDA is the host's value (from the system's socket header).
#define SOL_IRLMP 0xFF
#define IRLMP_ENUMDEVICES 0x10
#define IRLMP_IAS_QUERY 0x12
#define IAS_ATTRIB_INT 1

struct SOCKADDR_IRDA {
    USHORT irdaAddressFamily;
    BYTE irdaDeviceID[4];
    char irdaServiceName[25];
};

struct IRDA_DEVICE_INFO {
    BYTE irdaDeviceID[4];
    char irdaDeviceName[22];
    BYTE irdaDeviceHints1;
    BYTE irdaDeviceHints2;
    BYTE irdaCharSet;
};

struct DEVICELIST {
    ULONG numDevice;
    IRDA_DEVICE_INFO Device[1];
};

struct IAS_QUERY {
    BYTE irdaDeviceID[4];
    char irdaClassName[61];
    char irdaAttribName[61];
    int irdaAttribType;
    union {
        int irdaAttribInt;
        struct {
            int Len;
            BYTE OctetSeq[32];
        } irdaAttribOctetSeq;
        struct {
            int Len;
            BYTE CharSet;
            BYTE UsrStr[256];
        } irdaAttribUsrStr;
    } irdaAttribute;
};

// Connects an IrDA socket to a device's service (the C++ overload for IrDA
// addresses); fails with WSAEAFNOSUPPORT on this host.
int connect(SOCKET s, const SOCKADDR_IRDA* address, int length);
// Socket options with Winsock's argument types: SOL_IRLMP requests fail
// with WSAENOPROTOOPT on this host, other levels go to the POSIX call.
int getsockopt(SOCKET s, int level, int name, char* value, int* length);
