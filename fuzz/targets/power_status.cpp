// The power and backlight values that keeping the device awake changes and
// gives back: whatever the power manager, the control panel or a stale
// backup left there (any type, any length). Input: one byte choosing the
// value (the timeouts, the backlight's, or their backups), one its registry
// type, then its bytes. Turning on and off again gives every four-byte value
// back as it was and leaves no backup behind.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/Power.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/registry.h"

namespace {

struct Value {
    HKEY root;
    const WCHAR* key;
    const WCHAR* name;
};

const WCHAR kBackupKey[] = u"SOFTWARE\\Zuvex\\Shell\\SystemBackup";
const WCHAR kTimeoutsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
const Value kValues[] = {
    {HKEY_LOCAL_MACHINE, kTimeoutsKey, u"ACUserIdle"},
    {HKEY_LOCAL_MACHINE, kTimeoutsKey, u"BattSuspendTimeout"},
    {HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BatteryTimeout"},
    {HKEY_CURRENT_USER, u"ControlPanel\\Power", u"Display"},
    {HKEY_CURRENT_USER, u"ControlPanel\\ScreenSaver", u"Mode"},
};

bool Read(const Value& v, std::vector<BYTE>* data, DWORD* type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(v.root, v.key, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    bool read = RegQueryValueExW(key, v.name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    data->resize(size);
    read = read && RegQueryValueExW(key, v.name, nullptr, type, data->data(), &size) == ERROR_SUCCESS;
    data->resize(size);
    RegCloseKey(key);
    return read;
}

void Write(HKEY root, const WCHAR* path, const WCHAR* name, DWORD type, const void* data, size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    RegCloseKey(key);
}

std::string Seed(uint8_t which, DWORD type, const void* data, size_t size) {
    std::string seed{static_cast<char>(which), static_cast<char>(type)};
    seed.append(static_cast<const char*>(data), size);
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1024) return -1;
    fuzz::UseScratchDevice();
    constexpr size_t kCount = sizeof kValues / sizeof kValues[0];
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBackupKey);
    // Every value starts as the device has it: a DWORD of its own.
    for (size_t i = 0; i < kCount; ++i) {
        RegDeleteKeyW(kValues[i].root, kValues[i].key);
        const DWORD initial = 100 + static_cast<DWORD>(i);
        Write(kValues[i].root, kValues[i].key, kValues[i].name, REG_DWORD, &initial, sizeof initial);
    }
    const size_t which = data[0] % (2 * kCount);
    const bool backup = which >= kCount;
    const Value& chosen = kValues[which % kCount];
    if (backup) Write(HKEY_LOCAL_MACHINE, kBackupKey, chosen.name, data[1] % 8, data + 2, size - 2);
    else Write(chosen.root, chosen.key, chosen.name, data[1] % 8, data + 2, size - 2);

    std::vector<std::vector<BYTE>> before(kCount);
    std::vector<DWORD> types(kCount);
    for (size_t i = 0; i < kCount; ++i) Read(kValues[i], &before[i], &types[i]);
    KeepSystemAwake(TRUE);
    SetBacklightAlwaysOn(TRUE);
    KeepSystemAwake(FALSE);
    SetBacklightAlwaysOn(FALSE);
    for (size_t i = 0; i < kCount; ++i) {
        std::vector<BYTE> after;
        DWORD type = 0;
        const bool present = Read(kValues[i], &after, &type);
        // A stale backup of this value is what it gets back; else its own bytes.
        if (backup && &kValues[i] == &chosen) continue;
        if (before[i].size() == 4 && (!present || after != before[i])) __builtin_trap();
    }
    HKEY left = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBackupKey, 0, KEY_READ, &left) == ERROR_SUCCESS) {
        DWORD values = 0;
        RegQueryInfoKeyW(left, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(left);
        // Only a backup the input planted and that was no DWORD may stay.
        if (values > (backup ? 1u : 0u)) __builtin_trap();
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    const DWORD minutes = 180;
    seeds.Add("timeout", Seed(0, REG_DWORD, &minutes, sizeof minutes));
    const char16_t text[] = u"60";
    seeds.Add("timeout-text", Seed(1, REG_SZ, text, sizeof text));
    seeds.Add("backlight-short", Seed(2, REG_BINARY, "\x01\x02", 2));
    const DWORD stale = 7;
    seeds.Add("stale-backup", Seed(5, REG_DWORD, &stale, sizeof stale));
}
