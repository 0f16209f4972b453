/*
 * Pushes files to one OBEX device over a connected stream socket, one request and one answer at a
 * time. A derived class attaches the socket, then Connect learns the peer's packet size, StartPut
 * names an object and announces its length, and Write sends the data through SendBody until that
 * length is reached. These requests go through Exchange, which sends a whole packet before it
 * reads the answer. An invalid m_socket marks the transport as closed and makes further sends
 * fail.
 */
#include "sharing/ObexTransport.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/threads.h"
#include "platform/wstring.h"
#include "sharing/ObexResponseReader.h"

DWORD ObexTransport::s_responseTimeout = 30000;

ObexTransport::ObexTransport(const WCHAR* deviceName) {
    // _wcsdup allocates with malloc, so the destructor has to release the name with free, not
    // delete.
    m_deviceName = _wcsdup(deviceName ? deviceName : u"???");
}

ObexTransport::~ObexTransport() {
    if (m_socket != INVALID_SOCKET) Disconnect();
    std::free(m_deviceName);
}

// The count starts at 0, so whoever takes a new transport must call AddRef before the first
// Release; a Release at 0 would give -1 and delete nothing.
ULONG ObexTransport::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG ObexTransport::Release() {
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

DWORD ObexTransport::Read(void*, DWORD) { return 0; }
DWORD ObexTransport::Seek(DWORD) { return static_cast<DWORD>(-1); }
DWORD ObexTransport::Tell() { return static_cast<DWORD>(-1); }
HANDLE ObexTransport::GetHandle() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(m_socket)); }
DWORD ObexTransport::GetLastError() { return 0; }

void ObexTransport::CloseSocket() {
    if (m_socket == INVALID_SOCKET) return;
    shutdown(m_socket, SD_BOTH);
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

bool ObexTransport::SendAll(const BYTE* data, size_t size) {
    if (m_socket == INVALID_SOCKET) return false;
    while (size > 0) {
        // send may take only part of the data, so the loop moves on by what was accepted.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent = send(m_socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads exactly one response, in as many receives as its length takes, and
// never past its end; each receive waits at most s_responseTimeout.
bool ObexTransport::ReceiveResponse(BYTE* responseCode, WORD* peerMaxPacket) {
    if (m_socket == INVALID_SOCKET) return false;
    ObexResponseReader reader;
    BYTE buffer[1024];
    while (reader.GetState() == ObexResponseReader::State::NeedMore) {
        pollfd p{m_socket, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(s_responseTimeout)) <= 0) return false;
        size_t want = reader.Missing();
        if (want > sizeof buffer) want = sizeof buffer;
        const ssize_t got = recv(m_socket, buffer, want, 0);
        if (got <= 0) return false;        // the peer went away mid-response
        reader.Feed(buffer, static_cast<size_t>(got), nullptr);
    }
    if (reader.GetState() != ObexResponseReader::State::Complete) return false;
    *responseCode = reader.Code();
    // A CONNECT answer carries version, flags and the peer's maximum packet length.
    if (peerMaxPacket && reader.Length() >= 7)
        *peerMaxPacket = static_cast<WORD>((reader.Kept()[5] << 8) | reader.Kept()[6]);
    return true;
}

bool ObexTransport::Exchange(const BYTE* packet, size_t size, BYTE* responseCode, WORD* peerMaxPacket) {
    return SendAll(packet, size) && ReceiveResponse(responseCode, peerMaxPacket);
}

bool ObexTransport::Connect() {
    if (m_socket == INVALID_SOCKET) {
        m_connected = 1;
        return false;
    }
    static const BYTE packet[7] = {OBEX_CONNECT, 0x00, 0x07, 0x10, 0x00, OBEX_MAX_PACKET >> 8, OBEX_MAX_PACKET & 0xFF};
    BYTE code = 0;
    WORD peerMax = 0;
    // The closed socket carries the failure to the return statement below.
    if (!Exchange(packet, sizeof packet, &code, &peerMax) || code != OBEX_RSP_SUCCESS) CloseSocket();
    // Packets to the peer never exceed what it can take (OBEX's floor is 255).
    m_peerMaxPacket = peerMax < OBEX_MIN_PACKET ? OBEX_MIN_PACKET : peerMax;
    m_connected = 1;
    return m_socket != INVALID_SOCKET;
}

bool ObexTransport::StartPut(const WCHAR* path, DWORD objectSize) {
    m_objectSize = objectSize;
    m_bytesSent = 0;
    if (m_socket == INVALID_SOCKET || !path) return false;
    const WCHAR* name = wcsrchr(path, u'\\');
    name = name ? name + 1 : path;
    // The name goes out with its terminating null: "a.jpg" gives n = 12, a header length of 15 and
    // a packet of 18 bytes.
    const size_t n = 2 * (wcslen(name) + 1);
    if (n + 6 > m_peerMaxPacket) {     // a name too long for the peer's packets
        CloseSocket();
        return false;
    }
    std::vector<BYTE> packet(n + 6);
    packet[0] = OBEX_PUT;
    packet[1] = static_cast<BYTE>((n + 6) >> 8);
    packet[2] = static_cast<BYTE>(n + 6);
    packet[3] = OBEX_HI_NAME;
    packet[4] = static_cast<BYTE>((n + 3) >> 8);
    packet[5] = static_cast<BYTE>(n + 3);
    for (size_t i = 0; i * 2 < n; ++i) {
        const WORD c = htons(static_cast<WORD>(name[i]));
        std::memcpy(&packet[6 + 2 * i], &c, 2);
    }
    BYTE code = 0;
    if (!Exchange(packet.data(), packet.size(), &code) || code != OBEX_RSP_CONTINUE) {
        CloseSocket();
        return false;
    }
    // An empty object gets no Write; OBEX still needs the final packet with
    // its (empty) End-of-Body, or the peer never completes the object.
    return objectSize != 0 || SendBody(packet.data(), 0);
}

// The bytes go out in as many body packets as the peer's packet size needs.
DWORD ObexTransport::Write(const void* buffer, DWORD count) {
    if (count > 0 && !buffer) return 0;
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    // Packet and header prefixes take six bytes. A peer at 255 leaves 249 for data, so 1024 bytes
    // go out as four packets of 249 and one of 28.
    const DWORD most = m_peerMaxPacket - 6u;
    DWORD done = 0;
    do {
        const DWORD n = count - done < most ? count - done : most;
        if (!SendBody(bytes + done, n)) return 0;
        done += n;
    } while (done < count);
    return count;
}

bool ObexTransport::SendBody(const BYTE* buffer, DWORD count) {
    // Added in 64 bits so that the sum cannot wrap. With 5000 announced and 4096 sent, a packet of
    // 904 is the final one.
    const bool final = static_cast<ULONGLONG>(m_bytesSent) + count >= m_objectSize;
    std::vector<BYTE> packet(count + 6);
    packet[0] = final ? OBEX_PUT_FINAL : OBEX_PUT;
    packet[1] = static_cast<BYTE>((count + 6) >> 8);
    packet[2] = static_cast<BYTE>(count + 6);
    packet[3] = final ? OBEX_HI_END_OF_BODY : OBEX_HI_BODY;
    packet[4] = static_cast<BYTE>((count + 3) >> 8);
    packet[5] = static_cast<BYTE>(count + 3);
    if (count) std::memcpy(&packet[6], buffer, count);
    BYTE code = 0;
    if (!Exchange(packet.data(), packet.size(), &code) ||
        code != (final ? OBEX_RSP_SUCCESS : OBEX_RSP_CONTINUE))
        return false;
    m_bytesSent += count;
    return true;
}

bool ObexTransport::Disconnect() {
    const SOCKET s = m_socket;
    if (s == INVALID_SOCKET) return true;
    if (m_connected) {
        static const BYTE packet[3] = {OBEX_DISCONNECT, 0x00, 0x03};
        BYTE code = 0;
        if (SendAll(packet, sizeof packet)) ReceiveResponse(&code, nullptr);   // the answer is not checked
    }
    // Cleared before the close, so that the destructor does not disconnect a second time.
    m_socket = INVALID_SOCKET;
    shutdown(s, SD_BOTH);
    return closesocket(s) == 0;
}
