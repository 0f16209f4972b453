/*
 * Searches for OBEX devices on a worker thread and hands each one to a window as a heap-allocated
 * transport. Start creates the thread; each pass posts the network peers first, then runs the
 * Bluetooth or the infrared search, and pauses before the next. All results go through Post, which
 * also notices a stop request or a vanished window. The manual-reset stop event is shared by every
 * step, and Stop waits for the thread before resetting it. SetWindow has to come before Start,
 * because the thread reads the window once.
 */
#include "sharing/ObexDiscovery.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/handles.h"
#include "platform/irda.h"
#include "platform/threads.h"
#include "platform/wstring.h"
#include "sharing/BtObexTransport.h"
#include "sharing/IrdaObexTransport.h"
#include "sharing/NetworkObexPeers.h"
#include "sharing/TcpObexTransport.h"

DWORD ObexDiscovery::s_passPause = 1000;

namespace {

constexpr size_t kBufferSize = 16384;

// With the default wait of 0 this only polls; a longer wait doubles as a pause that a stop request
// cuts short.
bool Signalled(HANDLE event, DWORD wait = 0) { return WaitForSingleObject(event, wait) == WAIT_OBJECT_0; }

// A zeroed buffer of kBufferSize bytes, aligned for the records put in it.
std::unique_ptr<ULONGLONG[]> NewBuffer() {
    return std::unique_ptr<ULONGLONG[]>(new (std::nothrow) ULONGLONG[kBufferSize / sizeof(ULONGLONG)]());
}

}  // namespace

// Manual reset keeps the event set through all the checks of a pass until Stop clears it.
ObexDiscovery::ObexDiscovery(int kind) : m_kind(kind) { m_stop.Create(TRUE, FALSE, nullptr); }

// The thread works on this object's members, so it must have ended before they are destroyed.
ObexDiscovery::~ObexDiscovery() { Stop(); }

void ObexDiscovery::OnDeviceFound(ObexTransport* transport) { delete transport; }

// Returns false while a thread handle is held, even if that thread has ended by itself; Stop must
// be called before a new Start.
bool ObexDiscovery::Start() {
    if (m_thread) return false;
    // Running from here on, so that a Stop right after Start waits for the thread.
    m_running = true;
    m_thread = CreateThread(nullptr, 0, &ObexDiscovery::ThreadMain, this, 0, nullptr);
    if (!m_thread) m_running = false;
    return m_thread != nullptr;
}

void ObexDiscovery::Stop() {
    // The event is reset only after the thread has ended; an earlier reset could let the thread
    // miss the request and search on.
    m_stop.Set();
    if (m_thread) {
        HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        while (m_running) WaitForSingleObject(m_thread, 100);
        SetCursor(previous);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_stop.Reset();
}

DWORD ObexDiscovery::ThreadMain(void* self) {
    auto* discovery = static_cast<ObexDiscovery*>(self);
    const HANDLE stop = discovery->m_stop.GetHandle();
    const HWND window = discovery->m_window;
    const bool bluetooth = discovery->m_kind == OBEX_KIND_BLUETOOTH;
    for (;;) {
        if (!discovery->PostNetworkPeers(window, stop)) break;
        const bool again = bluetooth ? discovery->SearchBluetooth(window, stop) : discovery->SearchInfrared(window, stop);
        // A false result means the radio cannot search, which ends the thread instead of retrying.
        if (!again || Signalled(stop, s_passPause)) break;
    }
    discovery->m_running = false;
    return 0;
}

// Hands one transport (or 0 when it could not be made) to the window; false
// once the search must stop (stop asked, window gone).
bool ObexDiscovery::Post(HWND window, HANDLE stop, ObexTransport* transport) {
    // Owns the transport on entry: either the message carries it away or it is deleted here.
    if (Signalled(stop) || !IsWindow(window)) {
        delete transport;
        return false;
    }
    if (!PostMessageW(window, WM_OBEX_DEVICE, 0, reinterpret_cast<LPARAM>(transport))) {
        delete transport;        // nobody will receive it
        // A failed post with the window still there loses just this device, and the search goes
        // on.
        return IsWindow(window) != FALSE;
    }
    return true;
}

bool ObexDiscovery::PostNetworkPeers(HWND window, HANDLE stop) {
    for (const NetworkObexPeer& peer : ReadNetworkObexPeers()) {
        DWORD address = 0;
        if (Signalled(stop)) return false;
        // A peer that does not resolve is skipped in this pass and tried again in the next.
        if (!ResolveNetworkObexPeer(peer, &address)) continue;
        if (!Post(window, stop, new (std::nothrow) TcpObexTransport(peer.name.c_str(), address, peer.port))) return false;
    }
    return !Signalled(stop);
}

bool ObexDiscovery::SearchBluetooth(HWND window, HANDLE stop) {
    BTH_QUERY_DEVICE query{0x9E8B33, 4, 16};
    BLOB blob{sizeof query, reinterpret_cast<BYTE*>(&query)};
    WSAQUERYSETW restrictions{};
    restrictions.dwSize = sizeof restrictions;
    restrictions.dwNameSpace = NS_BTH;
    restrictions.lpBlob = &blob;
    HANDLE lookup = nullptr;
    // Failure to begin ends the whole discovery; later exits return true and leave the stop check
    // to ThreadMain.
    if (WSALookupServiceBeginW(&restrictions, LUP_CONTAINERS, &lookup) != 0) return false;
    if (!Signalled(stop)) {
        auto buffer = NewBuffer();
        if (buffer) {
            auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer.get());
            DWORD size = kBufferSize;
            while (WSALookupServiceNextW(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &size, results) == 0) {
                // The size is an in/out argument, so the full capacity is restored for the next
                // call.
                size = kBufferSize;
                BT_ADDR address = 0;
                if (results->dwNumberOfCsAddrs > 0 && results->lpcsaBuffer &&
                    results->lpcsaBuffer[0].RemoteAddr.lpSockaddr)
                    address = reinterpret_cast<SOCKADDR_BTH*>(results->lpcsaBuffer[0].RemoteAddr.lpSockaddr)->btAddr;
                // The address is passed as two halves: 0x001122334455 becomes low 0x22334455 and
                // high 0x0011.
                auto* transport = new (std::nothrow) BtObexTransport(
                    results->lpszServiceInstanceName, static_cast<DWORD>(address), static_cast<DWORD>(address >> 32));
                const bool goOn = Post(window, stop, transport);
                // Cleared so that no field of this record can be taken for part of the next one.
                std::memset(buffer.get(), 0, kBufferSize);
                if (!goOn) break;
            }
        }
    }
    WSALookupServiceEnd(lookup);
    return true;
}

bool ObexDiscovery::SearchInfrared(HWND window, HANDLE stop) {
    const SOCKET s = socket(AF_IRDA, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return false;
    auto buffer = NewBuffer();
    int size = static_cast<int>(kBufferSize);
    auto* list = reinterpret_cast<DEVICELIST*>(buffer.get());
    if (buffer && getsockopt(s, SOL_IRLMP, IRLMP_ENUMDEVICES, reinterpret_cast<char*>(list), &size) == 0) {
        // The list never claims more records than the buffer holds.
        const size_t fits = (kBufferSize - offsetof(DEVICELIST, Device)) / sizeof(IRDA_DEVICE_INFO);
        const size_t count = list->numDevice < fits ? list->numDevice : fits;
        for (size_t i = 0; i < count; ++i) {
            // Waits up to 1 ms before each device, so a stop request ends the loop between
            // queries.
            if (Signalled(stop, 1)) break;
            const IRDA_DEVICE_INFO& device = list->Device[i];
            IAS_QUERY query{};
            std::memcpy(query.irdaDeviceID, device.irdaDeviceID, 4);
            std::strcpy(query.irdaClassName, "OBEX");
            std::strcpy(query.irdaAttribName, "IrDA:TinyTP:LsapSel");
            int querySize = sizeof query;
            // Asks the device for the selector of its OBEX service; one that does not answer, or
            // answers with something other than an integer, is passed over.
            if (getsockopt(s, SOL_IRLMP, IRLMP_IAS_QUERY, reinterpret_cast<char*>(&query), &querySize) != 0) continue;
            if (query.irdaAttribType != IAS_ATTRIB_INT) continue;
            WCHAR name[32] = {};
            // The device name may fill its field without a terminator, so strnlen bounds it. The
            // call then writes no terminator either; the zeroed array and the line below supply
            // it.
            MultiByteToWideChar(CP_ACP, 0, device.irdaDeviceName,
                                static_cast<int>(strnlen(device.irdaDeviceName, sizeof device.irdaDeviceName)), name, 32);
            name[31] = 0;
            if (!Post(window, stop, new (std::nothrow) IrdaObexTransport(name, static_cast<DWORD>(query.irdaAttribute.irdaAttribInt),
                                                                        device.irdaDeviceID)))
                break;
        }
    }
    closesocket(s);
    return true;
}
