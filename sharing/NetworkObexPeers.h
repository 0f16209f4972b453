#pragma once
// The OBEX peers on the network that discovery offers beside the devices in
// radio range: HKLM "Software\ZUVEX\Zuvex Marovel\OBEX", value
// "NetworkPeers" (REG_MULTI_SZ), one "Name=host" or "Name=host:port" per
// string (port 650 when none). Malformed entries are passed over.

#include <string>
#include <vector>

#include "platform/types.h"

#define OBEX_PEERS_KEY u"Software\\ZUVEX\\Zuvex Marovel\\OBEX"
#define OBEX_PEERS_VALUE u"NetworkPeers"

struct NetworkObexPeer {
    std::u16string name;
    std::string host;          // an IPv4 address or a host name
    WORD port = 0;
};

// One entry of the value; false when it is not of the form above.
bool ParseNetworkObexPeer(const WCHAR* entry, size_t length, NetworkObexPeer* peer);
// The entries of a REG_MULTI_SZ block of `bytes` bytes (need not be terminated).
std::vector<NetworkObexPeer> ParseNetworkObexPeers(const BYTE* data, size_t bytes);
// Reads the setting; empty when it is missing.
std::vector<NetworkObexPeer> ReadNetworkObexPeers();
// The host's IPv4 address in host order; false when it cannot be resolved.
bool ResolveNetworkObexPeer(const NetworkObexPeer& peer, DWORD* address);
