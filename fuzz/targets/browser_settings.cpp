// The browser's settings as stored in the registry: the input sets values of
// any type and length in the "Browser", "Viewer" and "MMS" keys, then the
// settings object loads them, the MMS profile is loaded and its output size
// computed, and the object saves at the end.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/AppSettings.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

struct Target {
    const WCHAR* key;
    const WCHAR* value;
};

// The seeds pick rows by index, so new rows belong at the end. The two trailing spaces in the last
// two names are part of the value names, and trimming them would store different values.
const Target kTargets[] = {
    {u"Software\\ZUVEX\\Zuvex Marovel\\Browser", u"Flags"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\Browser", u"Caching"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\Browser", u"DisplayGamma"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\Browser", u"ThumbCacheMem"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\Browser", u"OpenBrowserFolder"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\Browser", u"DefEmailAccount"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\Viewer", u"VFlags"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\Viewer", u"RotationMode"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\MMS", u"Flags"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\MMS", u"Resize"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\MMS", u"CustomW"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\MMS", u"CustomH"},
    {u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\MMS", u"JpegQ  "},
    {u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload\\MMS", u"fPerc  "},
};
constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];

void UseScratchDevice() {
    // Runs once per process; a folder that already exists makes mkdir fail, which is ignored.
    static const bool ready = [] {
        const std::string root = fuzz::ScratchDirectory() + "/device";
        ::mkdir(root.c_str(), 0700);
        platform::SetDeviceRoot(root);
        return true;
    }();
    (void)ready;
}

// Records of [target index][type][length][bytes].
void Apply(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 3 <= size) {
        // Target bytes wrap around the 14 rows, so 14 selects row 0 again. The same row may come
        // up several times, and the later record then replaces the earlier value.
        const Target& t = kTargets[data[at] % kTargetCount];
        const DWORD type = data[at + 1] % 8;
        size_t length = data[at + 2];
        at += 3;
        // Cuts a last record to the bytes that are there, which keeps both the read and at within
        // size.
        if (length > size - at) length = size - at;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, t.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExW(key, t.value, 0, type, data + at, static_cast<DWORD>(length));
            RegCloseKey(key);
        }
        at += length;
    }
}

void Check() {
    // Constructing the object is what loads the stored values, so Apply must have run before. It
    // is destroyed when Check returns, after the change made on the last line.
    AppSettings settings;
    const BrowserSettings& b = settings.browser;
    if (b.DisplayGamma < -127 || b.DisplayGamma > 127) __builtin_trap();
    if (wcsnlen(b.lastFolder, MAX_PATH) >= MAX_PATH || wcsnlen(b.emailAccount, 64) >= 64) __builtin_trap();
    LoadSaveProfile(&settings.mms, FALSE);
    // No stored number may bring the top byte of the flags in: 0x01000002 would trap here.
    if (settings.mms.options.flags & 0xFF000000u) __builtin_trap();
    // The source size is fixed, so the result varies only with the loaded profile.
    const SIZE source{1600, 1200};
    double scale = 0;
    int rotation = 0;
    RECT crop{}, rect{};
    if (ComputeOutputSize(&settings.mms.options, &source, &scale, &rotation, &crop, &rect)) {
        // The stored percentage can be any bit pattern, including infinity or NaN, which must not
        // reach the scale. Zero is accepted.
        if (!std::isfinite(scale) || scale < 0) __builtin_trap();
    }
    settings.viewer.ResolveRotation(-3);
    // Flipping the lowest bit makes the quality differ from the loaded one whatever that was. It
    // comes after the size is computed, so that the computation uses the loaded options.
    settings.mms.options.jpegQuality ^= 1;   // something to write back
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    UseScratchDevice();
    // The old registry file goes before the reload, so each input is judged on its own values.
    std::remove((fuzz::ScratchDirectory() + "/device/.registry").c_str());
    platform::ReloadRegistry();
    Apply(data, size);
    Check();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    std::vector<uint8_t> input;
    auto add = [&](uint8_t target, uint8_t type, std::vector<uint8_t> bytes) {
        input.push_back(target);
        input.push_back(type);
        input.push_back(static_cast<uint8_t>(bytes.size()));
        input.insert(input.end(), bytes.begin(), bytes.end());
    };
    add(0, REG_DWORD, {0x1C, 0xE1, 0xA8, 0x00});
    // Little-endian 0xFFFFFF38 is -200 as a signed number, below the -127 that Check accepts, so
    // the seed starts with a value that must be brought into range.
    add(2, REG_DWORD, {0x38, 0xFF, 0xFF, 0xFF});
    add(4, REG_SZ, {'*', 0, 'B', 0, 0, 0});
    add(9, REG_DWORD, {2, 0, 0, 0});
    // These four bytes are 0.5 as a little-endian float.
    add(13, REG_BINARY, {0x00, 0x00, 0x00, 0x3F});
    seeds.Add("profile", input);
}
