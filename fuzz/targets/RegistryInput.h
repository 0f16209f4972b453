#pragma once
// What the settings targets share: a value stored under a fresh key, as
// another program or a copied registry may have left it, and the seed form
// "one byte choosing the value, one its registry type, then its bytes".
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace fuzz {

// Replaces HKEY_LOCAL_MACHINE\path with a key holding only the value name.
inline void Store(const WCHAR* path, const WCHAR* name, DWORD type, const uint8_t* data, size_t size) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, type, data, static_cast<DWORD>(size));
    RegCloseKey(key);
}

inline std::string Seed(uint8_t which, DWORD type, const void* data, size_t size) {
    std::string seed{static_cast<char>(which), static_cast<char>(type)};
    seed.append(static_cast<const char*>(data), size);
    return seed;
}

}  // namespace fuzz
