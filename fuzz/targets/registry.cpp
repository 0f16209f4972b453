// The registry file: the input as the device's ".registry", read by the
// registry calls (every key and value walked), then one change written back.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

// Makes the device folder and sets it as the device root on the first call only; later calls
// return the same string. A registry call made before the first Root() would not yet be looking at
// this folder, which is why the entry point goes through ClearRoot() and WriteFile() first.
const std::string& Root()
{
    static const std::string root = [] {
        std::string r = fuzz::ScratchDirectory() + "/device";
        ::mkdir(r.c_str(), 0700);
        platform::SetDeviceRoot(r);
        return r;
    }();
    return root;
}

// Removes what the last input left (a damaged file is put aside under a new name).
void ClearRoot()
{
    if (DIR* dir = ::opendir(Root().c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // unlink takes away files only, so a folder left in the root would stay, and a failed
            // removal is passed over.
            if (name != "." && name != "..") ::unlink((Root() + "/" + name).c_str());
        }
        ::closedir(dir);
    }
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    // The bytes go to a neighbouring name and are then renamed over the target, so the target's
    // name never stands for a half-written file.
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) __builtin_trap();
    // An empty input still leaves an empty file, as fopen has already created it.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
}

void ReadValues(HKEY key)
{
    for (DWORD i = 0; i < 256; ++i) {
        WCHAR name[300];
        // The call overwrites both lengths with what it found, so they are set back to the full
        // buffer sizes on each round.
        DWORD nameLength = 300, type = 0;
        BYTE data[512];
        DWORD dataSize = sizeof data;
        LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) break;
        // Any other error, such as a value of more than 512 bytes, skips that value and goes on to
        // the next index; only the end of the list stops the loop early.
        if (r == ERROR_SUCCESS) {
            // The second read, by name, gets the whole buffer size again, because dataSize now
            // holds the length of the value just read.
            DWORD again = sizeof data;
            RegQueryValueExW(key, name, nullptr, &type, data, &again);
        }
    }
}

// Walks the tree below a root without recursion, at most a few thousand keys.
void Walk(HKEY root)
{
    // Handles still to be visited. Each one except the root was opened here and must be closed
    // exactly once: after its visit, or in the last loop when the limit of 4000 leaves some over.
    std::vector<HKEY> open{root};
    int visited = 0;
    while (!open.empty() && visited < 4000) {
        HKEY key = open.back();
        open.pop_back();
        ++visited;
        ReadValues(key);
        // Starts at 0, so a failed query simply means no subkeys are walked.
        DWORD subKeys = 0, values = 0, maxName = 0, maxValueName = 0, maxValue = 0;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxName, nullptr, &values, &maxValueName,
                         &maxValue, nullptr, nullptr);
        for (DWORD i = 0; i < subKeys && i < 64; ++i) {
            WCHAR name[300];
            DWORD length = 300;
            if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
            HKEY child = nullptr;
            if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) open.push_back(child);
        }
        if (key != root) RegCloseKey(key);
    }
    for (HKEY key : open)
        if (key != root) RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    ClearRoot();
    WriteFile(Root() + "/.registry", data, size);
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) Walk(root);
    HKEY key = nullptr;
    // Runs after the walks, so they see the input as it was given, without this key.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        const DWORD one = 1;
        RegSetValueExW(key, u"Runs", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        RegCloseKey(key);
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    // The registry's own writer makes the seed: a small tree of every value type.
    platform::SetDeviceRoot(fuzz::ScratchDirectory());
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\marovel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const DWORD lang = 0x0409;
    RegSetValueExW(key, u"LangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lang), sizeof lang);
    const char16_t skin[] = u"Default \"zpk\"\\\n";
    RegSetValueExW(key, u"Skin", 0, REG_SZ, reinterpret_cast<const BYTE*>(skin), sizeof skin);
    // Six units: "a", 0, "bc", 0 and the literal's own closing 0, which is the empty string that
    // ends the list.
    const char16_t multi[] = u"a\0bc\0";
    RegSetValueExW(key, u"Paths", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
    const BYTE blob[] = {1, 2, 0xFF};
    RegSetValueExW(key, u"Blob", 0, REG_BINARY, blob, sizeof blob);
    // 77 is none of the REG_ types, and only the first two bytes of the blob are stored.
    RegSetValueExW(key, u"Odd", 0, 77, blob, 2);
    // A null name sets the key's default value; 14 bytes are the six characters of %TEMP% and the
    // closing zero, two bytes each.
    RegSetValueExW(key, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(u"%TEMP%"), 14);
    RegCloseKey(key);
    // Three nested keys, with a percent sign in the first name and a tab in the second.
    RegCreateKeyExW(HKEY_CURRENT_USER, u"A%b\\C\td\\E", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
    std::string text;
    // The file lies directly in the scratch folder, since the root was set there above and not to
    // the "device" folder of Root().
    if (FILE* f = std::fopen((fuzz::ScratchDirectory() + "/.registry").c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    seeds.Add("tree.registry", text);
    seeds.Add("empty.registry", std::string("SUITE REGISTRY 1\n"));
}
