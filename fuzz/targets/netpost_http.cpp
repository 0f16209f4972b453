// The web-services library's HTTP layer over whatever a service (or anyone
// between) answers: a loopback peer of this process sends the input as the
// whole HTTP answer. The answer text is read as the services read it, and
// the maker's service is asked for its time and for a signature. Answers
// are texts within the library's bound; a signature is at most 32 characters.
#include <cstdint>
#include <string>

#include "base/HttpConnection.h"
#include "base/WebRequest.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "fuzz/targets/AnswerPeer.h"
#include "netpost/FlickrService.h"
#include "netpost/MakerService.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "platform/connmgr.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// The static initializer runs its lambda on the first call only, so the probe address and the
// registry port keep the port the peer had then. Later inputs change nothing here but the answer
// the peer sends.
void Start(fuzz::AnswerPeer& peer) {
    static const bool started = [&peer] {
        fuzz::UseScratchDevice();
        platform::SimulateNetwork(platform::NetworkKind::Network, u"Fuzz LAN");
        // Static, so the pointer given to SetProbeAddress stays valid after the lambda returns.
        static const std::u16string probe =
            u"http://127.0.0.1:" + platform::FromUtf8(std::to_string(peer.Port())) + u"/probe";
        HttpConnection::SetProbeAddress(probe.c_str());
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\NetPost Settings", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        const char16_t host[] = u"127.0.0.1";
        // The size is in bytes and includes the terminating null: 10 characters, 20 bytes.
        RegSetValueExW(key, u"WebServiceHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host);
        const DWORD port = peer.Port();
        RegSetValueExW(key, u"WebServicePort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port);
        RegCloseKey(key);
        const char application[8] = "fuzzapp";
        BuildIdentityQuery(application, sizeof application, u"MRV", 100, u"");
        return true;
    }();
    (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return -1;
    fuzz::AnswerPeer& peer = fuzz::Peer();
    Start(peer);
    // The first byte only picks the case below. The answer must be set before a case sends its
    // request.
    peer.SetAnswer(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        ServiceRequest request{};
        request.host = u"127.0.0.1";
        request.path = u"services/rest";
        request.port = peer.Port();
        request.method = METHOD_GET;
        DWORD length = 0;
        const WCHAR* answer = SendServiceRequest(request, &length);
        // The reported length counts the terminating null, so a 5-character answer must give 6. A
        // null inside the text would make the two counts differ and trap.
        if (answer && (length != wcslen(answer) + 1 || length > size + 1)) __builtin_trap();
        break;
    }
    case 1:
        FetchServiceTime();
        break;
    default: {
        // No count is passed with the pairs; the null entry ends them.
        const NameValue pairs[] = {{u"api_key", u"k"}, {u"method", u"flickr.test"}, {nullptr, nullptr}};
        WCHAR signature[33];
        // The buffer has room for 32 characters and a null, and is read only after a positive
        // result.
        if (RequestRemoteSignature(pairs, signature) > 0 && wcslen(signature) > 32) __builtin_trap();
        break;
    }
    }
    // Closing the connection here keeps one input's leftover bytes from reaching the next. The
    // buffers are freed only after the switch, when the answer has been checked.
    netpost::Connection().CloseHandles();
    FreeResponseBuffers();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("answer", std::string(1, '\0') + "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                                                "Content-Length: 27\r\n\r\n<rsp stat=\"ok\">caf\xC3\xA9</rsp>");
    seeds.Add("time", std::string(1, '\1') + "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n 1765000000\r\n");
    // The body has 37 characters, five more than a signature may have, and no Content-Length, so
    // it ends when the connection closes.
    seeds.Add("signature", std::string(1, '\2') + "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
                                                   "0123456789abcdef0123456789abcdefEXTRA");
    // The explicit length of 25 keeps the nulls inside the UTF-16 text: 19 bytes of header, the FF
    // FE byte order mark and two characters.
    seeds.Add("utf16", std::string(1, '\0') + std::string("HTTP/1.1 200 OK\r\n\r\n\xFF\xFEh\0i\0", 25));
}
