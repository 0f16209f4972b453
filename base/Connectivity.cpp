/*
 * Works out the connection kind by reading registry counters, without touching the network. The
 * parent key's count is read first, and when it is zero or unreadable no subkey is opened.
 * Otherwise the subkeys are tried in a fixed order, and the first with a nonzero count decides the
 * result and supplies the description.
 */
#include "base/Connectivity.h"

#include <string>

#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

const WCHAR kConnections[] = u"System\\State\\Connections";

bool ReadCount(HKEY key, DWORD* count) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        size != sizeof value)
        return false;
    *count = value;
    return true;
}

// Nonzero "Count" of the subkey; its "Descriptions" text goes to the buffer.
bool SubkeyIsUp(HKEY connections, const WCHAR* name, WCHAR* description, int capacity) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(connections, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD count = 0;
    // A missing count, or one that is not four bytes long, is treated as no connection.
    const bool up = ReadCount(key, &count) && count != 0;
    if (up && description && capacity > 0) {
        // The text may be longer than the buffer: it is cut to fit.
        DWORD size = 0, type = 0;
        description[0] = 0;
        if (RegQueryValueExW(key, u"Descriptions", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_MULTI_SZ)) {
            // The extra zero unit ends the text even if the stored value has no terminator. Of a
            // REG_MULTI_SZ only the first string is copied.
            std::u16string text(size / sizeof(WCHAR) + 1, u'\0');
            if (RegQueryValueExW(key, u"Descriptions", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
                ERROR_SUCCESS)
                lstrcpynW(description, text.c_str(), capacity);
        }
    }
    RegCloseKey(key);
    return up;
}

}  // namespace

int GetConnectionType(WCHAR* description, int capacity) {
    if (description && capacity > 0) description[0] = 0;
    HKEY connections = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConnections, 0, KEY_READ, &connections) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    int type = 0;
    if (ReadCount(connections, &count) && count != 0) {
        // The order settles ties: with both cradle and network up, the result is 1.
        if (SubkeyIsUp(connections, u"Desktop", nullptr, 0)) {
            if (description && capacity > 0) lstrcpynW(description, u"USB", capacity);
            type = 1;
        } else if (SubkeyIsUp(connections, u"Network", description, capacity)) {
            type = 3;
        } else if (SubkeyIsUp(connections, u"Cellular", description, capacity)) {
            type = 2;
        } else {
            type = 4;
        }
    }
    RegCloseKey(connections);
    return type;
}
