/*
 * Carries the Winsock Bluetooth calls and the radio mode calls over to the Linux Bluetooth stack.
 * A lookup does all its searching in WSALookupServiceBeginW, from a script if one is set and
 * otherwise by a radio inquiry; WSALookupServiceNextW then hands out one device a call, and
 * WSALookupServiceEnd frees the state. The connect overload turns a Bluetooth address into an
 * RFCOMM one and asks the device's service directory for the channel when the caller names none.
 * The script is the state the calls share, guarded by its own lock.
 */
#include "platform/bluetooth.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/modules.h"
#include "platform/utf.h"

namespace {

// An inquiry result set in advance; durationMs is how long the lookup blocks before giving it.
struct Script {
    std::vector<platform::ScriptedBluetoothDevice> devices;
    DWORD durationMs = 0;
};
std::mutex g_scriptLock;
// Unset means the radio is asked. A script with an empty device list is still a script, and its
// lookup succeeds with no devices.
std::optional<Script> g_script;

// What a lookup handle points to: the full list found at the start and the index of the device to
// report next. The caller owns it until WSALookupServiceEnd.
struct Lookup {
    std::vector<platform::ScriptedBluetoothDevice> devices;
    size_t next = 0;
};

// The lowest byte goes first: 0x112233445566 gives b[0] = 0x66 and b[5] = 0x11. FromBdaddr is the
// exact reverse.
bdaddr_t ToBdaddr(BT_ADDR address) {
    bdaddr_t b{};
    for (int i = 0; i < 6; ++i) b.b[i] = static_cast<uint8_t>(address >> (8 * i));
    return b;
}

BT_ADDR FromBdaddr(const bdaddr_t& b) {
    BT_ADDR address = 0;
    for (int i = 0; i < 6; ++i) address |= static_cast<BT_ADDR>(b.b[i]) << (8 * i);
    return address;
}

// The devices in range, asked of the first adapter; false without one.
bool Inquire(const BTH_QUERY_DEVICE& query, std::vector<platform::ScriptedBluetoothDevice>* found) {
    const int device = hci_get_route(nullptr);
    if (device < 0) return false;
    const int socket = hci_open_dev(device);
    if (socket < 0) return false;
    // The access code also travels lowest byte first: 0x9E8B33 becomes 33 8B 9E.
    const uint8_t lap[3] = {static_cast<uint8_t>(query.LAP), static_cast<uint8_t>(query.LAP >> 8),
                            static_cast<uint8_t>(query.LAP >> 16)};
    // A count of 0 in the query means no limit of the caller's, so the call gets 255.
    const int most = query.num_responses ? query.num_responses : 255;
    inquiry_info* answers = nullptr;
    // With answers null the library allocates the array, which is freed below. The flush drops
    // results cached by earlier inquiries. On failure count is negative and the loop does not run.
    const int count = hci_inquiry(device, query.length, most, lap, &answers, IREQ_CACHE_FLUSH);
    for (int i = 0; i < count; ++i) {
        char name[249] = {};
        // A device that does not give its name within 5000 ms is still listed, with an empty one.
        // Names are asked one after another, so each silent device can add that wait to the
        // lookup.
        if (hci_read_remote_name(socket, &answers[i].bdaddr, sizeof name - 1, name, 5000) < 0) name[0] = 0;
        found->push_back({platform::Utf8ToUtf16(name, std::strlen(name)), FromBdaddr(answers[i].bdaddr)});
    }
    std::free(answers);
    ::close(socket);
    return count >= 0;
}

// The RFCOMM channel of a service class in the device's service directory; 0 when none.
int FindChannel(const bdaddr_t& device, const GUID& serviceClass) {
    // An all-zero local address leaves the choice of adapter to the system.
    bdaddr_t any{};
    sdp_session_t* session = sdp_connect(&any, &device, SDP_RETRY_IF_BUSY);
    if (!session) return 0;
    uint8_t bytes[16];
    // The directory wants the UUID with its high byte first, so the three integer fields are taken
    // apart by shifts: a Data1 of 0x00001101 becomes 00 00 11 01. Data4 is already in byte order
    // and is copied as it is.
    bytes[0] = static_cast<uint8_t>(serviceClass.Data1 >> 24);
    bytes[1] = static_cast<uint8_t>(serviceClass.Data1 >> 16);
    bytes[2] = static_cast<uint8_t>(serviceClass.Data1 >> 8);
    bytes[3] = static_cast<uint8_t>(serviceClass.Data1);
    bytes[4] = static_cast<uint8_t>(serviceClass.Data2 >> 8);
    bytes[5] = static_cast<uint8_t>(serviceClass.Data2);
    bytes[6] = static_cast<uint8_t>(serviceClass.Data3 >> 8);
    bytes[7] = static_cast<uint8_t>(serviceClass.Data3);
    std::memcpy(bytes + 8, serviceClass.Data4, 8);
    uuid_t uuid;
    sdp_uuid128_create(&uuid, bytes);
    sdp_list_t* search = sdp_list_append(nullptr, &uuid);
    // The high 16 bits are the first attribute and the low 16 the last, so this asks for 0x0000 to
    // 0xFFFF, every attribute.
    uint32_t range = 0x0000FFFF;
    sdp_list_t* attributes = sdp_list_append(nullptr, &range);
    sdp_list_t* records = nullptr;
    int channel = 0;
    if (sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attributes, &records) == 0) {
        // The walk ends at the first record that yields an RFCOMM channel.
        for (sdp_list_t* r = records; r && channel == 0; r = r->next) {
            auto* record = static_cast<sdp_record_t*>(r->data);
            sdp_list_t* protocols = nullptr;
            if (sdp_get_access_protos(record, &protocols) == 0) {
                const int port = sdp_get_proto_port(protocols, RFCOMM_UUID);
                if (port > 0) channel = port;
                // protocols is a list of lists: the inner ones go first, as freeing the outer list
                // alone would leak them.
                for (sdp_list_t* p = protocols; p; p = p->next)
                    sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
                sdp_list_free(protocols, nullptr);
            }
        }
        sdp_list_free(records, reinterpret_cast<sdp_free_func_t>(sdp_record_free));
    }
    // These two lists point at uuid and range on the stack, so only their nodes are freed.
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    sdp_close(session);
    return channel;
}

// Runs one control request on a short-lived raw HCI socket. The request's errno is kept across
// close, which may change it, because BthSetMode tests it for EALREADY.
int HciControl(unsigned long request, void* argument) {
    const int control = ::socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_HCI);
    if (control < 0) return -1;
    const int result = ::ioctl(control, request, argument);
    const int error = errno;
    ::close(control);
    errno = error;
    return result;
}

}  // namespace

int connect(SOCKET s, const SOCKADDR_BTH* address, int length) {
    if (!address || length < static_cast<int>(sizeof(SOCKADDR_BTH)) || address->addressFamily != AF_BTH) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    sockaddr_rc target{};
    target.rc_family = AF_BLUETOOTH;
    target.rc_bdaddr = ToBdaddr(address->btAddr);
    int channel = static_cast<int>(address->port);
    // Port 0 means the caller knows only the service class, so the channel is looked up, which
    // opens a separate connection to the device first.
    if (channel == 0) channel = FindChannel(target.rc_bdaddr, address->serviceClassId);
    // RFCOMM channels run from 1 to 30. A failed lookup gives 0 and ends here too, so a missing
    // service is reported as a refused connection.
    if (channel <= 0 || channel > 30) {
        WSASetLastError(WSAECONNREFUSED);
        return SOCKET_ERROR;
    }
    target.rc_channel = static_cast<uint8_t>(channel);
    return ::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ? 0 : SOCKET_ERROR;
}

// Blocks until the search is over. Only device searches in the Bluetooth name space are taken, and
// the handle is written only on success.
int WSALookupServiceBeginW(WSAQUERYSETW* restrictions, DWORD controlFlags, HANDLE* lookup) {
    if (!restrictions || !lookup || restrictions->dwNameSpace != NS_BTH || !(controlFlags & LUP_CONTAINERS)) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // The query used when the caller's blob is absent or too short: 8 is the inquiry length, in
    // HCI units of 1.28 seconds, so about ten seconds, with no limit on answers.
    BTH_QUERY_DEVICE query{0x9E8B33, 8, 0};
    if (restrictions->lpBlob && restrictions->lpBlob->pBlobData &&
        restrictions->lpBlob->cbSize >= sizeof(BTH_QUERY_DEVICE))
        std::memcpy(&query, restrictions->lpBlob->pBlobData, sizeof query);
    auto state = std::make_unique<Lookup>();
    std::optional<Script> script;
    {
        // The script is copied out so that the sleep below runs without the lock and does not hold
        // up a change of script.
        std::lock_guard<std::mutex> guard(g_scriptLock);
        script = g_script;
    }
    if (script) {
        if (script->durationMs) std::this_thread::sleep_for(std::chrono::milliseconds(script->durationMs));
        state->devices = script->devices;
    } else if (!Inquire(query, &state->devices)) {
        WSASetLastError(WSASERVICE_NOT_FOUND);
        return SOCKET_ERROR;
    }
    // The caller's limit is applied here as well, since a scripted list has not been through the
    // inquiry's own limit.
    if (query.num_responses && state->devices.size() > query.num_responses) state->devices.resize(query.num_responses);
    *lookup = state.release();
    return 0;
}

int WSALookupServiceNextW(HANDLE lookup, DWORD controlFlags, DWORD* bufferLength, WSAQUERYSETW* results) {
    auto* state = static_cast<Lookup*>(lookup);
    if (!state || !bufferLength || !results) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (state->next >= state->devices.size()) {
        WSASetLastError(WSA_E_NO_MORE);
        return SOCKET_ERROR;
    }
    const auto& device = state->devices[state->next];
    // The record, one address block with two addresses, then the name.
    const size_t fixed = sizeof(WSAQUERYSETW) + sizeof(CSADDR_INFO) + 2 * sizeof(SOCKADDR_BTH);
    // The one added to the name's length is for its terminating zero.
    const size_t needed = fixed + (device.name.size() + 1) * sizeof(WCHAR);
    // The needed size is reported and next stays where it is, so the caller can repeat the call
    // with a larger buffer and get the same device.
    if (*bufferLength < needed) {
        *bufferLength = static_cast<DWORD>(needed);
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    auto* base = reinterpret_cast<BYTE*>(results);
    // Clearing the record leaves the pointers null and the address count 0 for whatever
    // controlFlags does not ask for.
    std::memset(base, 0, needed);
    auto* block = reinterpret_cast<CSADDR_INFO*>(base + sizeof(WSAQUERYSETW));
    auto* local = reinterpret_cast<SOCKADDR_BTH*>(base + sizeof(WSAQUERYSETW) + sizeof(CSADDR_INFO));
    auto* remote = local + 1;
    auto* name = reinterpret_cast<WCHAR*>(base + fixed);
    results->dwSize = sizeof(WSAQUERYSETW);
    results->dwNameSpace = NS_BTH;
    if (controlFlags & LUP_RETURN_NAME) {
        // The pointers in the record lead into the caller's own buffer, so they hold only while
        // that buffer does and break if the bytes are moved.
        std::memcpy(name, device.name.c_str(), (device.name.size() + 1) * sizeof(WCHAR));
        results->lpszServiceInstanceName = name;
    }
    if (controlFlags & LUP_RETURN_ADDR) {
        // The local side carries only its family; its address stays zero.
        local->addressFamily = AF_BTH;
        remote->addressFamily = AF_BTH;
        remote->btAddr = device.address;
        block->LocalAddr = {reinterpret_cast<SOCKADDR*>(local), sizeof(SOCKADDR_BTH)};
        block->RemoteAddr = {reinterpret_cast<SOCKADDR*>(remote), sizeof(SOCKADDR_BTH)};
        block->iSocketType = SOCK_STREAM;
        block->iProtocol = BTHPROTO_RFCOMM;
        results->dwNumberOfCsAddrs = 1;
        results->lpcsaBuffer = block;
    }
    ++state->next;
    return 0;
}

// The handle must not be used again after this; a null one does nothing.
int WSALookupServiceEnd(HANDLE lookup) {
    delete static_cast<Lookup*>(lookup);
    return 0;
}

// Returns its error code directly rather than through WSASetLastError. An adapter that is down is
// off; one that is up is discoverable if it answers inquiries (HCI_ISCAN) and connectable if not.
int BthGetMode(DWORD* mode) {
    if (!mode) return ERROR_INVALID_PARAMETER;
    const int device = hci_get_route(nullptr);
    hci_dev_info info{};
    if (device < 0 || hci_devinfo(device, &info) < 0) return ERROR_SERVICE_DOES_NOT_EXIST;
    if (!hci_test_bit(HCI_UP, &info.flags)) *mode = BTH_POWER_OFF;
    else *mode = hci_test_bit(HCI_ISCAN, &info.flags) ? BTH_DISCOVERABLE : BTH_CONNECTABLE;
    return 0;
}

int BthSetMode(DWORD mode) {
    const int device = hci_get_route(nullptr);
    if (device < 0) return ERROR_SERVICE_DOES_NOT_EXIST;
    // These requests take the adapter's number itself in place of a pointer.
    if (mode == BTH_POWER_OFF)
        return HciControl(HCIDEVDOWN, reinterpret_cast<void*>(static_cast<uintptr_t>(device))) < 0 ? ERROR_GEN_FAILURE : 0;
    // The adapter has to be up before its scan mode can be set; EALREADY means it was up and is no
    // failure.
    if (HciControl(HCIDEVUP, reinterpret_cast<void*>(static_cast<uintptr_t>(device))) < 0 && errno != EALREADY)
        return ERROR_GEN_FAILURE;
    hci_dev_req request{};
    request.dev_id = static_cast<uint16_t>(device);
    // Page scan lets devices that know the address connect, and inquiry scan lets others find it.
    // Any mode but off and discoverable ends up as connectable.
    request.dev_opt = mode == BTH_DISCOVERABLE ? (SCAN_PAGE | SCAN_INQUIRY) : SCAN_PAGE;
    return HciControl(HCISETSCAN, &request) < 0 ? ERROR_GEN_FAILURE : 0;
}

namespace platform {

void RegisterBluetoothRadioModule() {
    // The functions are offered by name and untyped, so whoever fetches them must cast back to
    // these exact signatures.
    RegisterBuiltinModule(u"BthUtil.dll", {{"BthGetMode", reinterpret_cast<void*>(&BthGetMode)},
                                          {"BthSetMode", reinterpret_cast<void*>(&BthSetMode)}});
}

void ScriptBluetoothInquiry(std::vector<ScriptedBluetoothDevice> devices, DWORD durationMs) {
    std::lock_guard<std::mutex> guard(g_scriptLock);
    // Replaces any earlier script; a lookup already begun keeps the list it copied.
    g_script = Script{std::move(devices), durationMs};
}

void ClearScriptedBluetoothInquiry() {
    std::lock_guard<std::mutex> guard(g_scriptLock);
    // Lookups begun from now on ask the adapter again.
    g_script.reset();
}

}  // namespace platform
