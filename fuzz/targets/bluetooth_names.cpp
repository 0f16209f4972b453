// Bluetooth device names as devices in range announce them (up to 248 bytes
// each, meant to be UTF-8, anything in fact): the inquiry's answers packed
// into the caller's buffer by the name-space lookup, and the OBEX transport
// the sending dialog makes of each. Input: the names, one per line. Each
// answer fits its buffer, a buffer too small is told the size it needs, and
// every device is answered with its name and address.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/bluetooth.h"
#include "platform/utf.h"
#include "platform/wstring.h"
#include "sharing/BtObexTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    std::vector<platform::ScriptedBluetoothDevice> devices;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0; start <= size && devices.size() < 32;) {
        size_t end = start;
        while (end < size && text[end] != '\n') ++end;
        // As the radio hands them over: at most 248 bytes, cut at a zero byte.
        const size_t length = strnlen(text + start, std::min<size_t>(end - start, 248));
        devices.push_back({platform::Utf8ToUtf16(text + start, length), 0x0010'2030'4050ull + devices.size()});
        start = end + 1;
    }
    platform::ScriptBluetoothInquiry(devices);
    WSAQUERYSETW restrictions{};
    restrictions.dwSize = sizeof restrictions;
    restrictions.dwNameSpace = NS_BTH;
    HANDLE lookup = nullptr;
    if (WSALookupServiceBeginW(&restrictions, LUP_CONTAINERS, &lookup) != 0) __builtin_trap();
    constexpr size_t kBuffer = 16384;
    auto buffer = std::make_unique<ULONGLONG[]>(kBuffer / sizeof(ULONGLONG));
    auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer.get());
    size_t answered = 0;
    for (;;) {
        DWORD small = sizeof(WSAQUERYSETW);
        if (WSALookupServiceNextW(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &small, results) == 0) __builtin_trap();
        if (WSAGetLastError() == WSA_E_NO_MORE) break;
        if (small <= sizeof(WSAQUERYSETW) || small > kBuffer) __builtin_trap();
        DWORD length = small;
        if (WSALookupServiceNextW(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &length, results) != 0) __builtin_trap();
        const auto& expected = devices[answered];
        const WCHAR* name = results->lpszServiceInstanceName;
        const auto* end = reinterpret_cast<const BYTE*>(results) + small;
        if (!name || reinterpret_cast<const BYTE*>(name + expected.name.size() + 1) > end ||
            std::u16string(name) != expected.name)
            __builtin_trap();
        if (results->dwNumberOfCsAddrs != 1 || !results->lpcsaBuffer ||
            reinterpret_cast<SOCKADDR_BTH*>(results->lpcsaBuffer[0].RemoteAddr.lpSockaddr)->btAddr != expected.address)
            __builtin_trap();
        BtObexTransport transport(name, static_cast<DWORD>(expected.address), static_cast<DWORD>(expected.address >> 32));
        if (wcscmp(transport.GetDeviceName(), name) != 0) __builtin_trap();
        ++answered;
    }
    WSALookupServiceEnd(lookup);
    if (answered != devices.size()) __builtin_trap();
    platform::ClearScriptedBluetoothInquiry();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("phones", std::string("Anna's phone\nCar kit\nDrucker Büro\n\xE6\x89\x8B\xE6\x9C\xBA"));
    seeds.Add("invalid-utf8", std::string("\xFF\xFE bad\n\xC3\n") + std::string(248, 'x') + "tail");
}
