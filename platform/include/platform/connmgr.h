#pragma once
// The connection manager: chooses the data connection a destination needs,
// brings it up and tells its proxy. This stand-in reports the host's network
// (any interface that is up, besides loopback, counts as a local network;
// the proxy comes from the environment's http_proxy); tests make it report
// no connection, a cradle, a local network or a cellular one. Establishing a
// connection and asking its status also write the system's state values
// under HKEY_LOCAL_MACHINE "System\State\Connections" ("Count", and
// "Count" and "Descriptions" of the subkeys "Desktop", "Network" and
// "Cellular").

#include <string>

#include "platform/types.h"

#define CONNMGR_PARAM_GUIDDESTNET 0x1
#define CONNMGR_FLAG_PROXY_HTTP 0x1
#define CONNMGR_PRIORITY_USERINTERACTIVE 0x8000

#define CONNMGR_STATUS_UNKNOWN 0x00
#define CONNMGR_STATUS_CONNECTED 0x10
#define CONNMGR_STATUS_DISCONNECTED 0x20
#define CONNMGR_STATUS_CONNECTIONFAILED 0x21
#define CONNMGR_STATUS_WAITINGCONNECTION 0x40

struct CONNMGR_CONNECTIONINFO {
    DWORD cbSize;            // sizeof(CONNMGR_CONNECTIONINFO)
    DWORD dwParams;
    DWORD dwFlags;
    DWORD dwPriority;
    BOOL bExclusive;
    BOOL bDisabled;
    GUID guidDestNet;
    HWND hWnd;
    UINT uMsg;
    LPARAM lParam;
    ULONG ulMaxCost;
    ULONG ulMinRcvBw;
    ULONG ulMaxConnLatency;
};

#define CMPROXY_PROXYSERVER_MAXSIZE 256
#define CMPROXY_USERNAME_MAXSIZE 32
#define CMPROXY_PASSWORD_MAXSIZE 32
#define CMPROXY_PROXYOVERRIDE_MAXSIZE 64
#define CMPROXY_EXTRAINFO_MAXSIZE 256

// Answer of the proxy query (1288 bytes).
struct PROXY_CONFIG {
    DWORD dwType;            // CONNMGR_FLAG_PROXY_HTTP
    BOOL dwEnable;
    WCHAR szProxyServer[CMPROXY_PROXYSERVER_MAXSIZE];
    WCHAR szUsername[CMPROXY_USERNAME_MAXSIZE];
    WCHAR szPassword[CMPROXY_PASSWORD_MAXSIZE];
    WCHAR szProxyOverride[CMPROXY_PROXYOVERRIDE_MAXSIZE];
    WCHAR szExtraInfo[CMPROXY_EXTRAINFO_MAXSIZE];
};

// {AF96B0BD-A481-482C-A094-A8448767A0C0}: the proxy provider of ConnMgrProviderMessage.
extern const GUID IID_ConnPrv_IProxyExtension;
// {436EF144-B4FB-4863-A041-8F905A62C572}: the public Internet as destination network.
extern const GUID IID_DestNetInternet;

HRESULT ConnMgrMapURL(LPCWSTR url, GUID* network, DWORD* index);
HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD timeoutMs,
                                       DWORD* status);
HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status);
// cache != 0 keeps the data connection up for a later request.
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);
HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD* index, DWORD msg1, DWORD msg2,
                               PBYTE params, ULONG paramSize);

namespace platform {

enum class NetworkKind {
    Host,       // look at the host's interfaces (the default)
    None,       // no data connection can be made
    Desktop,    // the desktop cradle ("USB")
    Network,    // a local network (Wi-Fi or wired)
    Cellular,   // a cellular data connection
};

// What the connection manager reports from now on: the kind, its description
// (the name shown to the user) and the proxy "host:port" of the connection
// (empty = direct). With Host, an empty proxy means the environment's.
void SimulateNetwork(NetworkKind kind, const std::u16string& description = u"",
                     const std::u16string& proxy = u"");

// Counts since the start, for tests of connection handling.
struct ConnectionManagerCounts {
    int established = 0;     // successful ConnMgrEstablishConnectionSync calls
    int released = 0;
    int releasedUncached = 0;
    int open = 0;            // connection handles not yet released
};
ConnectionManagerCounts GetConnectionManagerCounts();

}  // namespace platform
