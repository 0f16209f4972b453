// The connection manager stand-in: a data connection is a kernel object that
// remembers nothing but that it was made; whether it is up, and through which
// kind of network, is what the host (or the test's simulation) says now.

#include "platform/connmgr.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/wstring.h"

const GUID IID_ConnPrv_IProxyExtension = {0xAF96B0BD, 0xA481, 0x482C, {0xA0, 0x94, 0xA8, 0x44, 0x87, 0x67, 0xA0, 0xC0}};
const GUID IID_DestNetInternet = {0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};

namespace {

// What the test has set. Host means that the machine's own interfaces are asked; the other kinds
// are taken as they stand. Under Host, a description or proxy given here still wins over what the
// machine reports.
struct Simulation {
    platform::NetworkKind kind = platform::NetworkKind::Host;
    std::u16string description;
    std::u16string proxy;
};

// One mutex guards both Current() and Counts(). It is not recursive, so it must not be held across
// a call to Resolve().
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
Simulation& Current() {
    static Simulation s;
    return s;
}
platform::ConnectionManagerCounts& Counts() {
    static platform::ConnectionManagerCounts c;
    return c;
}

class DataConnection : public platform::KernelObject {};

// The network as it stands: kind, description and proxy.
Simulation Resolve() {
    Simulation s;
    {
        // The state is copied under the lock, and the machine is then asked without holding it.
        std::lock_guard<std::mutex> guard(Lock());
        s = Current();
    }
    if (s.kind != platform::NetworkKind::Host) return s;
    s.kind = platform::NetworkKind::None;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            // An interface without an address has a null ifa_addr, so that test has to come before
            // the family is read below.
            if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP) ||
                !(a->ifa_flags & IFF_RUNNING))
                continue;
            if (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6) continue;
            s.kind = platform::NetworkKind::Network;
            // The first usable interface gives the name and ends the scan.
            if (s.description.empty()) s.description = platform::FromUtf8(a->ifa_name);
            break;
        }
        freeifaddrs(list);
    }
    if (s.proxy.empty()) {
        const char* env = std::getenv("http_proxy");
        // An empty lower-case variable counts as unset, so the upper-case one gets its turn.
        if (!env || !*env) env = std::getenv("HTTP_PROXY");
        if (env && *env) {
            std::string p = env;
            if (p.compare(0, 7, "http://") == 0) p.erase(0, 7);
            while (!p.empty() && p.back() == '/') p.pop_back();
            s.proxy = platform::FromUtf8(p);
        }
    }
    return s;
}

void SetDword(HKEY key, const WCHAR* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The system's state values that describe the connections now up; written
// only when they change (each change rewrites the registry file).
void Publish(const Simulation& s) {
    {
        // What was last written. The device root is part of it, because another root means another
        // registry to fill. lastKind starts as Host, which Resolve() does not return, so the first
        // call gets past the comparison below.
        static std::mutex lock;
        static std::string lastRoot;
        static platform::NetworkKind lastKind = platform::NetworkKind::Host;
        static std::u16string lastDescription;
        std::lock_guard<std::mutex> guard(lock);
        const std::string root = platform::DeviceRoot();
        if (root == lastRoot && s.kind == lastKind && s.description == lastDescription) return;
        lastRoot = root;
        lastKind = s.kind;
        lastDescription = s.description;
    }
    HKEY root = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Connections", 0, nullptr, 0, KEY_WRITE, nullptr, &root,
                        nullptr) != ERROR_SUCCESS)
        return;
    SetDword(root, u"Count", s.kind == platform::NetworkKind::None ? 0 : 1);
    const struct {
        const WCHAR* name;
        platform::NetworkKind kind;
    } kinds[] = {{u"Desktop", platform::NetworkKind::Desktop},
                 {u"Network", platform::NetworkKind::Network},
                 {u"Cellular", platform::NetworkKind::Cellular}};
    // The kinds that are down are written too; otherwise a change from Network to Cellular would
    // leave the old count and description under Network.
    for (const auto& k : kinds) {
        HKEY sub = nullptr;
        if (RegCreateKeyExW(root, k.name, 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr) != ERROR_SUCCESS) continue;
        const bool up = s.kind == k.kind;
        SetDword(sub, u"Count", up ? 1 : 0);
        if (up) {
            // The size is in bytes and includes the terminating zero: "eth0" gives (4 + 1) * 2 =
            // 10.
            RegSetValueExW(sub, u"Descriptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(s.description.c_str()),
                           static_cast<DWORD>((s.description.size() + 1) * sizeof(WCHAR)));
        } else {
            RegDeleteValueW(sub, u"Descriptions");
        }
        RegCloseKey(sub);
    }
    RegCloseKey(root);
}

}  // namespace

// Any URL leads to the one internet network at index 0; the text of the URL is not looked at.
HRESULT ConnMgrMapURL(LPCWSTR url, GUID* network, DWORD* index) {
    if (!url || !network) return E_INVALIDARG;
    *network = IID_DestNetInternet;
    if (index) *index = 0;
    return S_OK;
}

HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD /*timeoutMs*/,
                                       DWORD* status) {
    if (!info || !connection) return E_INVALIDARG;
    *connection = nullptr;
    // The network is asked and published before the outcome is decided, so the registry values
    // follow a failed attempt as well. On failure the handle stays null and the counts are
    // untouched.
    const Simulation s = Resolve();
    Publish(s);
    if (s.kind == platform::NetworkKind::None) {
        if (status) *status = CONNMGR_STATUS_CONNECTIONFAILED;
        return E_FAIL;
    }
    *connection = platform::MakeHandle(std::make_shared<DataConnection>());
    if (status) *status = CONNMGR_STATUS_CONNECTED;
    // Taken this late because Resolve() above locks the same mutex.
    std::lock_guard<std::mutex> guard(Lock());
    ++Counts().established;
    ++Counts().open;
    return S_OK;
}

// The answer comes from the network as it is now, not from the handle, so one connection can go
// from connected to disconnected and back.
HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status) {
    if (!status || !platform::LookupHandleAs<DataConnection>(connection)) return E_INVALIDARG;
    const Simulation s = Resolve();
    Publish(s);
    *status = s.kind == platform::NetworkKind::None ? CONNMGR_STATUS_DISCONNECTED : CONNMGR_STATUS_CONNECTED;
    return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache) {
    // Checking the type first keeps a handle of another kind from being closed and counted here.
    if (!platform::LookupHandleAs<DataConnection>(connection)) return E_INVALIDARG;
    CloseHandle(connection);
    std::lock_guard<std::mutex> guard(Lock());
    ++Counts().released;
    // A zero cache argument is counted separately as well as in the total.
    if (!cache) ++Counts().releasedUncached;
    --Counts().open;
    return S_OK;
}

// Answers one request, the HTTP proxy query. The caller fills in dwType before the call; the
// server name and the enable flag come back in the same structure.
HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD* /*index*/, DWORD /*msg1*/,
                               DWORD /*msg2*/, PBYTE params, ULONG paramSize) {
    if (!provider || !(*provider == IID_ConnPrv_IProxyExtension)) return E_NOTIMPL;
    if (!params || paramSize < sizeof(PROXY_CONFIG)) return E_INVALIDARG;
    if (!platform::LookupHandleAs<DataConnection>(connection)) return E_INVALIDARG;
    auto* config = reinterpret_cast<PROXY_CONFIG*>(params);
    if (config->dwType != CONNMGR_FLAG_PROXY_HTTP) return E_NOTIMPL;
    const Simulation s = Resolve();
    // A name as long as the limit is refused too, which leaves room for the terminating zero.
    if (s.kind == platform::NetworkKind::None || s.proxy.empty() ||
        s.proxy.size() >= CMPROXY_PROXYSERVER_MAXSIZE)
        return E_FAIL;
    config->dwEnable = TRUE;
    // The copy below writes no terminator; the zeroed array supplies it.
    std::memset(config->szProxyServer, 0, sizeof config->szProxyServer);
    std::copy(s.proxy.begin(), s.proxy.end(), config->szProxyServer);
    return S_OK;
}

namespace platform {

// Replaces all three values at once. The registry follows at the next call that publishes, not
// here.
void SimulateNetwork(NetworkKind kind, const std::u16string& description, const std::u16string& proxy) {
    std::lock_guard<std::mutex> guard(Lock());
    Current() = Simulation{kind, description, proxy};
}

ConnectionManagerCounts GetConnectionManagerCounts() {
    std::lock_guard<std::mutex> guard(Lock());
    return Counts();
}

}  // namespace platform
