#pragma once
// One OBEX object-push connection to one device. It is a write stream: each
// object is one PUT (StartPut), its data goes out as Body packets (Write),
// and the packet that completes the announced size is the final one. The
// kinds of device (infrared, Bluetooth, network) open the socket (Open).

#include "platform/sockets.h"
#include "platform/types.h"
#include "shell/ShellStream.h"

// OBEX opcodes, headers and response codes this client speaks.
#define OBEX_CONNECT 0x80
#define OBEX_DISCONNECT 0x81
#define OBEX_PUT 0x02
#define OBEX_PUT_FINAL 0x82
#define OBEX_HI_NAME 0x01
#define OBEX_HI_BODY 0x48
#define OBEX_HI_END_OF_BODY 0x49
#define OBEX_RSP_CONTINUE 0x90
#define OBEX_RSP_SUCCESS 0xA0
#define OBEX_MAX_PACKET 0x0400
#define OBEX_MIN_PACKET 0x00FF        // the least packet size every OBEX peer takes

class ObexTransport : public ShellStream {
public:
    explicit ObexTransport(const WCHAR* deviceName);
    virtual ~ObexTransport();

    ULONG AddRef() override;
    ULONG Release() override;
    DWORD Read(void* buffer, DWORD count) override;
    DWORD Write(const void* buffer, DWORD count) override;
    DWORD Seek(DWORD position) override;
    DWORD Tell() override;
    HANDLE GetHandle() override;
    DWORD GetLastError() override;

    // Opens the socket, connects it and performs the OBEX CONNECT.
    virtual bool Open() = 0;
    // The device's address: what tells two postings of one device apart.
    virtual ULONGLONG GetAddress() = 0;

    bool Connect();
    bool StartPut(const WCHAR* path, DWORD objectSize);
    bool Disconnect();

    const WCHAR* GetDeviceName() const { return m_deviceName; }
    SOCKET GetSocket() const { return m_socket; }

    // How long one receive of a response may wait (milliseconds).
    static DWORD s_responseTimeout;

protected:
    // Takes a connected socket; the OBEX CONNECT has not yet been sent.
    void AttachSocket(SOCKET s) { m_socket = s; }
    void CloseSocket();

private:
    bool Exchange(const BYTE* packet, size_t size, BYTE* responseCode, WORD* peerMaxPacket = nullptr);
    bool SendBody(const BYTE* buffer, DWORD count);
    bool SendAll(const BYTE* data, size_t size);
    bool ReceiveResponse(BYTE* responseCode, WORD* peerMaxPacket);

    WCHAR* m_deviceName = nullptr;
    DWORD m_objectSize = 0;
    DWORD m_bytesSent = 0;
    LONG volatile m_refCount = 0;
    SOCKET m_socket = INVALID_SOCKET;
    BOOL m_connected = 0;
    WORD m_peerMaxPacket = OBEX_MIN_PACKET;   // from the peer's CONNECT answer
};
