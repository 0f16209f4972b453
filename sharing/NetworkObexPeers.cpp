/*
 * Turns a registry list of network peers into name, host and port records, and resolves a host to
 * an IPv4 address. ReadNetworkObexPeers fetches the raw value, ParseNetworkObexPeers splits it at
 * the null characters, and ParseNetworkObexPeer accepts or rejects each string. Resolving is a
 * separate step for the caller, so reading the list needs no name lookup.
 */
#include "sharing/NetworkObexPeers.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "platform/registry.h"
#include "platform/utf.h"
#include "sharing/TcpObexTransport.h"

bool ParseNetworkObexPeer(const WCHAR* entry, size_t length, NetworkObexPeer* peer) {
    const std::u16string text(entry, length);
    const size_t equals = text.find(u'=');
    // The first '=' ends the name, which must have 1 to 31 characters. A second '=' lands in the
    // address and fails the character check below.
    if (equals == std::u16string::npos || equals == 0 || equals > 31) return false;
    std::u16string address = text.substr(equals + 1);
    WORD port = OBEX_TCP_PORT;
    const size_t colon = address.rfind(u':');
    // "Desk=pc:8000" gives host "pc" and port 8000; "Desk=pc" keeps the default port.
    if (colon != std::u16string::npos) {
        const std::u16string digits = address.substr(colon + 1);
        // At most five digits keep the value at or below 99999, so it cannot overflow before the
        // range check.
        if (digits.empty() || digits.size() > 5) return false;
        unsigned long value = 0;
        for (WCHAR c : digits) {
            if (c < u'0' || c > u'9') return false;
            value = value * 10 + static_cast<unsigned long>(c - u'0');
        }
        if (value == 0 || value > 65535) return false;
        port = static_cast<WORD>(value);
        address.resize(colon);
    }
    if (address.empty() || address.size() > 253) return false;
    for (WCHAR c : address) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'.' || c == u'-';
        if (!allowed) return false;
    }
    // The output is written only after every check has passed; a rejected entry leaves *peer
    // untouched.
    peer->name = text.substr(0, equals);
    peer->host = platform::Utf16ToUtf8(address.data(), address.size());
    peer->port = port;
    return true;
}

std::vector<NetworkObexPeer> ParseNetworkObexPeers(const BYTE* data, size_t bytes) {
    std::vector<NetworkObexPeer> peers;
    // An odd last byte is dropped: 7 bytes give 3 characters. Copying also means that data needs
    // no WCHAR alignment.
    std::u16string all(bytes / sizeof(WCHAR), u'\0');
    if (!all.empty()) std::memcpy(all.data(), data, all.size() * sizeof(WCHAR));
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(u'\0', start);
        if (end == std::u16string::npos) end = all.size();
        if (end == start) break;        // the empty string that ends the list
        NetworkObexPeer peer;
        if (ParseNetworkObexPeer(all.data() + start, end - start, &peer)) peers.push_back(std::move(peer));
        start = end + 1;
    }
    return peers;
}

std::vector<NetworkObexPeer> ReadNetworkObexPeers() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, OBEX_PEERS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0, size = 0;
    std::vector<BYTE> data;
    if (RegQueryValueExW(key, OBEX_PEERS_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size > 0 && size <= 65536) {
        data.resize(size);
        // size goes in as the buffer's room and comes back as the bytes delivered, so the vector
        // is cut to the second answer in case the value shrank between the calls.
        if (RegQueryValueExW(key, OBEX_PEERS_VALUE, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            data.clear();
        else
            data.resize(size);
    }
    RegCloseKey(key);
    return ParseNetworkObexPeers(data.data(), data.size());
}

bool ResolveNetworkObexPeer(const NetworkObexPeer& peer, DWORD* address) {
    in_addr numeric{};
    if (inet_pton(AF_INET, peer.host.c_str(), &numeric) == 1) {
        *address = ntohl(numeric.s_addr);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for AF_INET alone is what makes the cast of ai_addr to sockaddr_in valid; the first
    // result is used.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(peer.host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    *address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}
