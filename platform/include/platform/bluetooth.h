#pragma once
// Bluetooth: RFCOMM stream sockets of the AF_BTH family with their
// SOCKADDR_BTH addresses (connecting with port 0 finds the channel of the
// address's service class through the peer's service directory), device
// inquiry through the name-space lookup calls (NS_BTH), and the radio-mode
// calls BthGetMode / BthSetMode of the system's module "BthUtil.dll". All on
// the host's Bluetooth stack through its sockets; on a host without an
// adapter the calls fail as a device without a radio does.

#include <string>
#include <vector>

#include "platform/sockets.h"
#include "platform/types.h"

// The family is the host's, so that socket(AF_BTH, SOCK_STREAM,
// BTHPROTO_RFCOMM) makes a real RFCOMM socket.
#define AF_BTH AF_BLUETOOTH
#define BTHPROTO_RFCOMM 3
#define NS_BTH 16

typedef ULONGLONG BT_ADDR;

struct SOCKADDR_BTH {
    USHORT addressFamily;
    BT_ADDR btAddr;
    GUID serviceClassId;
    ULONG port;               // RFCOMM channel; 0 = found through serviceClassId
};

// The OBEX Object Push service class.
inline constexpr GUID OBEXObjectPushServiceClass_UUID = {
    0x00001105, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// Connects an RFCOMM socket to a device (the C++ overload for Bluetooth
// addresses; other addresses go to the POSIX call).
int connect(SOCKET s, const SOCKADDR_BTH* address, int length);

// Name-space lookup (device inquiry).
struct BLOB {
    ULONG cbSize;
    BYTE* pBlobData;
};
struct SOCKET_ADDRESS {
    SOCKADDR* lpSockaddr;
    INT iSockaddrLength;
};
struct CSADDR_INFO {
    SOCKET_ADDRESS LocalAddr;
    SOCKET_ADDRESS RemoteAddr;
    INT iSocketType;
    INT iProtocol;
};
struct WSAQUERYSETW {
    DWORD dwSize;
    WCHAR* lpszServiceInstanceName;
    GUID* lpServiceClassId;
    void* lpVersion;
    WCHAR* lpszComment;
    DWORD dwNameSpace;
    GUID* lpNSProviderId;
    WCHAR* lpszContext;
    DWORD dwNumberOfProtocols;
    void* lpafpProtocols;
    WCHAR* lpszQueryString;
    DWORD dwNumberOfCsAddrs;
    CSADDR_INFO* lpcsaBuffer;
    DWORD dwOutputFlags;
    BLOB* lpBlob;
};
// The inquiry a lookup with LUP_CONTAINERS makes (the query set's blob).
struct BTH_QUERY_DEVICE {
    ULONG LAP;                // 0x9E8B33: general inquiry
    BYTE length;              // in units of 1.28 s
    BYTE num_responses;       // 0 = no limit
};

#define LUP_CONTAINERS 0x0002
#define LUP_RETURN_NAME 0x0010
#define LUP_RETURN_ADDR 0x0100
#define WSA_E_NO_MORE 10110
#define WSASERVICE_NOT_FOUND 10108

// With NS_BTH and LUP_CONTAINERS: runs the inquiry; Next gives one device a
// call (its name, and one CSADDR_INFO whose remote address is the device's
// SOCKADDR_BTH, all inside the caller's buffer) until WSA_E_NO_MORE.
// Without an adapter Begin fails with WSASERVICE_NOT_FOUND.
int WSALookupServiceBeginW(WSAQUERYSETW* restrictions, DWORD controlFlags, HANDLE* lookup);
int WSALookupServiceNextW(HANDLE lookup, DWORD controlFlags, DWORD* bufferLength, WSAQUERYSETW* results);
int WSALookupServiceEnd(HANDLE lookup);

// Radio modes.
#ifndef ERROR_SERVICE_DOES_NOT_EXIST
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#endif
#define BTH_POWER_OFF 0
#define BTH_CONNECTABLE 1
#define BTH_DISCOVERABLE 2
// 0 on success; ERROR_SERVICE_DOES_NOT_EXIST without an adapter.
int BthGetMode(DWORD* mode);
int BthSetMode(DWORD mode);

namespace platform {

// Makes "BthUtil.dll" loadable with the two radio calls (programs that
// switch the radio do this at start).
void RegisterBluetoothRadioModule();

// Tests: the devices the next inquiries find instead of the adapter's
// (each answer's name and address), and how long an inquiry takes (real
// milliseconds). ClearScriptedBluetoothInquiry goes back to the adapter.
struct ScriptedBluetoothDevice {
    std::u16string name;
    BT_ADDR address;
};
void ScriptBluetoothInquiry(std::vector<ScriptedBluetoothDevice> devices, DWORD durationMs = 0);
void ClearScriptedBluetoothInquiry();

}  // namespace platform
