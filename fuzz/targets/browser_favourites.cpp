// The browser's favourites as stored in the registry: the input sets the
// count and numbered values of any type and length under "RecentFiles", then
// the list is read, every entry fetched, one added and one removed. What is
// read back stays within a path's length and the list's cap.

#include <cstdio>
#include <string>
#include <vector>

#include "base/StringList.h"
#include "browser/RecentFileList.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// The same key has to be the one kFavoritesKey leads RecentFileList to in Check, or the list would
// not see the values stored here.
const WCHAR kKey[] = u"Software\\ZUVEX\\Zuvex Marovel\\Favorites\\RecentFiles";

// Records of [value: 0 = "FCount", n = "File(n-1)"][type][length][bytes].
void Apply(const uint8_t* data, size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    size_t at = 0;
    while (at + 3 <= size) {
        // Selectors 0 to 31 wrap around, so 1 gives File0, 31 gives File30 and 32 gives FCount
        // again.
        const int which = data[at] % 32;
        const DWORD type = data[at + 1] % 8;
        // The length byte counts units of four bytes, which lets one byte describe up to 1020: 11
        // means 44 bytes.
        size_t length = data[at + 2] * 4u;
        at += 3;
        // A last record that promises more than is left is cut to the remaining bytes, so at never
        // passes size.
        if (length > size - at) length = size - at;
        WCHAR name[16];
        if (which == 0)
            lstrcpyW(name, u"FCount");
        else
            swprintf(name, 16, u"File%d", which - 1);
        RegSetValueExW(key, name, 0, type, data + at, static_cast<DWORD>(length));
        at += length;
    }
    RegCloseKey(key);
}

void Check() {
    RecentFileList list;
    list.Init(TRUE, kFavoritesKey);
    if (list.GetLoadedEntries().GetCount() > RecentFileList::kMaximumCount) __builtin_trap();
    WCHAR path[MAX_PATH];
    int count = 0;
    // The loop ends at the first index GetEntry refuses, so count is then the number of entries
    // fetched.
    for (; list.GetEntry(count, path, nullptr); ++count)
        if (wcsnlen(path, MAX_PATH) >= MAX_PATH) __builtin_trap();
    if (count > RecentFileList::kMaximumCount) __builtin_trap();
    // The path goes in with a trailing backslash and is expected back without it, as the first
    // entry.
    list.Add(u"\\My Documents\\Trip\\", FALSE);
    StringList stored;
    list.Load(&stored, FALSE);
    if (stored.GetCount() < 1 || stored.GetCount() > RecentFileList::kMaximumCount) __builtin_trap();
    if (wcscmp(stored.GetString(0), u"\\My Documents\\Trip") != 0) __builtin_trap();
    list.Remove(u"\\My Documents\\Trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    fuzz::UseScratchDevice();
    // The registry file is deleted before the reload, so that values of an earlier input do not
    // mix with this one's.
    std::remove((fuzz::ScratchDirectory() + "/device/.registry").c_str());
    platform::ReloadRegistry();
    Apply(data, size);
    Check();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    std::vector<uint8_t> input;
    // Packs a text as a record for Apply: little-endian UTF-16 with a terminator, zero-padded to a
    // multiple of four because of the length unit.
    auto add = [&](uint8_t which, uint8_t type, const std::u16string& text) {
        std::vector<uint8_t> bytes;
        for (char16_t c : text) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        while (bytes.size() % 4) bytes.push_back(0);
        input.push_back(which);
        input.push_back(type);
        input.push_back(static_cast<uint8_t>(bytes.size() / 4));
        input.insert(input.end(), bytes.begin(), bytes.end());
    };
    // An FCount record of one unit, holding the little-endian number 3 for the three texts that
    // follow.
    input = {0, REG_DWORD, 1, 3, 0, 0, 0};
    add(1, REG_SZ, u"\\Storage Card\\Photos\t");
    add(2, REG_SZ, u"&1 \\My Documents\\");
    add(3, REG_SZ, u"\\");
    seeds.Add("three", input);
}
