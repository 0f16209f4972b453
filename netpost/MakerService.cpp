/*
 * Builds what requests to the maker's web service have in common: its host and port, the query
 * that identifies device and product, and the code of the social service concerned.
 * BuildIdentityQuery has to run first, since IdentityQuery and DeviceIdText only return what it
 * stored. A caller then appends a ServiceCode and its encoded text to that query. The results
 * share one static record, so returned pointers stay valid only until the value behind them is
 * built again.
 */
#include "netpost/MakerService.h"

#include <cstring>
#include <string>

#include "netpost/Encodings.h"
#include "netpost/ServiceHttp.h"
#include "netpost/TokenStore.h"
#include "platform/deviceid.h"
#include "platform/modules.h"
#include "platform/shellui.h"
#include "platform/wstring.h"

namespace {

struct Identity {
    // Twenty id bytes give 28 Base64 characters, which leaves room for the terminator.
    WCHAR deviceId[32] = {};
    WCHAR extra[261] = {};
    std::u16string query;
    WCHAR host[256] = {};
    // The longest host of 255 characters gives 7 + 255 + 24 = 286, plus the terminator.
    WCHAR callback[300] = {};
};

Identity g_identity;

}  // namespace

// The function is looked up at run time, so the module still loads on a system without it. Where
// it exists its result is final, even a failure; the device id request below serves only systems
// that lack it.
HRESULT GetDeviceIdentity(const void* applicationData, DWORD length, DWORD version, BYTE* out, DWORD* outLength) {
    typedef HRESULT (*UniqueIdFunction)(const BYTE*, DWORD, DWORD, BYTE*, DWORD*);
    if (HMODULE core = LoadLibraryW(u"coredll.dll")) {
        auto function = reinterpret_cast<UniqueIdFunction>(GetProcAddress(core, "GetDeviceUniqueID"));
        HRESULT result = E_NOTIMPL;
        if (function) result = function(static_cast<const BYTE*>(applicationData), length, version, out, outLength);
        FreeLibrary(core);
        if (function) return result;
    }
    BYTE buffer[20] = {};
    DWORD first = 20;
    // The request expects the buffer to begin with its own size.
    std::memcpy(buffer, &first, sizeof first);
    DWORD returned = 0;
    if (KernelIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, buffer, sizeof buffer, &returned) && returned == 20 &&
        outLength && *outLength >= 20) {
        std::memcpy(out, buffer, 20);
        *outLength = 20;
        return S_OK;
    }
    return E_NOTIMPL;
}

int BuildIdentityQuery(const void* applicationData, DWORD length, const WCHAR* productCode, int productVersion,
                       const WCHAR* extraText) {
    // Too little application data leaves the previous query in place.
    if (!applicationData || length < 8) return 0;
    BYTE id[20] = {};
    DWORD idLength = sizeof id;
    // Without a usable id the query is still built, with twenty zero bytes in its place.
    if (FAILED(GetDeviceIdentity(applicationData, length, 1, id, &idLength)) || idLength != 20)
        std::memset(id, 0, sizeof id);
    char text[32];
    Base64Encode(id, sizeof id, text);
    for (int i = 0; i < 32; ++i) {
        g_identity.deviceId[i] = static_cast<unsigned char>(text[i]);
        if (!text[i]) break;
    }
    g_identity.extra[0] = 0;
    if (extraText) wcsncat(g_identity.extra, extraText, 260);
    WCHAR oem[32] = {};
    if (!SystemParametersInfoW(SPI_GETOEMINFO, 32, oem, 0)) oem[0] = 0;
    oem[31] = 0;
    std::u16string code = productCode ? productCode : u"";
    if (code.size() > 64) code.resize(64);
    // The fixed text takes 31 characters and two numbers at most 11 each, so 96 covers them and
    // the terminator with room to spare.
    const size_t size = 96 + wcslen(g_identity.deviceId) + wcslen(g_identity.extra) + wcslen(oem) + code.size();
    std::u16string query(size, u'\0');
    const int n = swprintf(query.data(), size, u"socialnet/?i=%s&e=%s&d=%s&p=%s&v=%i&w=%i&s=", g_identity.deviceId,
                           g_identity.extra, oem, code.c_str(), productVersion, kNetPostVersion);
    // Cuts the string to the length written; otherwise the unused zeros would stay part of it.
    query.resize(n > 0 ? static_cast<size_t>(n) : 0);
    g_identity.query = query;
    return 1;
}

const WCHAR* IdentityQuery() { return g_identity.query.c_str(); }
const WCHAR* DeviceIdText() { return g_identity.deviceId; }

const WCHAR* MakerServiceHost() {
    ReadNetPostSetting(u"WebServiceHost", u"www.zuvex.com", g_identity.host, 256);
    return g_identity.host;
}

WORD MakerServicePort() {
    const DWORD port = ReadNetPostSettingNumber(u"WebServicePort", 80);
    // Values outside the range fall back to 80 instead of being cut to 16 bits, where 70000 would
    // turn into 4464.
    return port > 0 && port < 65536 ? static_cast<WORD>(port) : 80;
}

// Continues the "&s=" at the end of the identity query: type 2 gives "&s=fc&q=", and the caller's
// text follows. An unknown type leaves the code empty but keeps the "q".
const WCHAR* ServiceCode(DWORD serviceType) {
    static const char16_t* const kCodes[] = {u"fb&q=", u"pw&q=", u"fc&q=", u"tw&q=",
                                              u"ms&q=", u"pb&q=", u"ft&q=", u"bn&q="};
    return serviceType < 8 ? kCodes[serviceType] : u"&q=";
}

const WCHAR* CallbackAddress() {
    swprintf(g_identity.callback, 300, u"http://%s/socialnet/callback.aspx", MakerServiceHost());
    return g_identity.callback;
}

// Every failure gives 0, so callers must treat 0 as no time at all.
DWORD FetchServiceTime() {
    ServiceRequest request{};
    request.host = MakerServiceHost();
    request.path = u"socialnet/timestamp.aspx";
    request.bodyType = BodyType::Raw;
    request.port = MakerServicePort();
    request.method = METHOD_GET;
    const WCHAR* answer = SendServiceRequest(request);
    if (!answer) return 0;
    while (*answer == u' ' || *answer == u'\t' || *answer == u'\r' || *answer == u'\n') ++answer;
    // wcstoull would accept a sign and wrap a negative number into a huge one, so the first
    // character must be a digit.
    if (*answer < u'0' || *answer > u'9') return 0;
    const unsigned long long value = wcstoull(answer, nullptr, 10);
    // A number beyond 32 bits is dropped, as cutting it would turn 4294967297 into 1.
    return value > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(value);
}
