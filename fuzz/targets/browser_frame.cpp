// What the photo browser's frame reads from outside: the file associations
// under HKEY_CLASSES_ROOT (values of any type and length in an extension's
// key and its class's keys), the device's colour scheme, and the path a
// second start hands over. The associations are read, taken over and given
// back; every colour is asked for; the hand-over bytes are decoded.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/FileAssociations.h"
#include "browser/SingleInstance.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

struct Target {
    HKEY root;
    const WCHAR* key;
    const WCHAR* value;   // null = the key's default value
};

// Inputs choose a row by its index, and the seeds below use fixed indices (0, 1, 3, 4, 5 and 6). A
// row inserted in the middle would make them store their values elsewhere, and a changed row count
// shifts what larger bytes select.
const Target kTargets[] = {
    {HKEY_CLASSES_ROOT, u".jpg", nullptr},
    {HKEY_CLASSES_ROOT, u".jpg", u"ZuvexMVBackup"},
    {HKEY_CLASSES_ROOT, u".jpg", u"ZuvexTypeBackup"},
    {HKEY_CLASSES_ROOT, u".jpg", u"Content Type"},
    {HKEY_CLASSES_ROOT, u"Zuvex_jpgfile\\Shell\\Open\\Command", nullptr},
    {HKEY_CLASSES_ROOT, u"jpegfile\\Shell\\Open\\Command", nullptr},
    {HKEY_LOCAL_MACHINE, u"System\\GWE", u"SysColor"},
};
constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];

void UseScratchDevice() {
    // The static initialiser runs its lambda once per process. The mkdir results are ignored,
    // since the folders may remain from an earlier run.
    static const bool ready = [] {
        const std::string root = fuzz::ScratchDirectory() + "/device";
        ::mkdir(root.c_str(), 0700);
        ::mkdir((root + "/Program Files").c_str(), 0700);
        ::mkdir((root + "/Program Files/Marovel").c_str(), 0700);
        // An empty program file is enough here. It is placed in the folder of the program that
        // Check registers.
        if (FILE* f = std::fopen((root + "/Program Files/Marovel/marovel").c_str(), "wb")) std::fclose(f);
        platform::SetDeviceRoot(root);
        return true;
    }();
    (void)ready;
}

// Records of [target index][type][length][bytes]; what follows the last
// record is the hand-over text.
size_t Apply(const uint8_t* data, size_t size) {
    size_t at = 0;
    // 0xFF is tested before the modulo, otherwise it would select row 3 (255 % 7). Other bytes
    // wrap, so 7 means row 0 again.
    while (at + 3 <= size && data[at] != 0xFF) {
        const Target& t = kTargets[data[at] % kTargetCount];
        const DWORD type = data[at + 1] % 8;
        // Here the length is in plain bytes, up to 255. An odd one leaves a stored text ending in
        // half a character.
        size_t length = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        HKEY key = nullptr;
        if (RegCreateKeyExW(t.root, t.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, t.value, 0, type, data + at, static_cast<DWORD>(length));
            RegCloseKey(key);
        }
        at += length;
    }
    // Skips the 0xFF marker. If the records end because only one or two bytes are left, the first
    // of them is skipped as well; with nothing left the result is size and the hand-over text is
    // empty.
    return at < size ? at + 1 : size;
}

void Check(const uint8_t* rest, size_t restSize) {
    WCHAR program[MAX_PATH];
    program[MAX_PATH - 1] = 0;
    if (GetAssociatedProgram(u"picture.jpg", program) && wcsnlen(program, MAX_PATH) >= MAX_PATH) __builtin_trap();
    // The first lookup sees only the input's values. Registering then works on top of whatever
    // backup values the input left, the second lookup reads the result, and the removal has to
    // cope with the same values, so the order matters.
    RegisterAssociation(u".jpg", u"\\Program Files\\Marovel\\marovel.exe", 104);
    if (GetAssociatedProgram(u".jpg", program) && wcsnlen(program, MAX_PATH) >= MAX_PATH) __builtin_trap();
    RemoveAssociation(u".jpg");
    // A colour uses the low 24 bits, so the top byte must be zero even where the stored SysColor
    // value is too short to reach the index.
    for (int i = 0; i <= COLOR_STATICTEXT; ++i)
        if (GetSysColor(i) > 0xFFFFFF) __builtin_trap();
    WCHAR path[MAX_PATH];
    // A path that is accepted must be non-empty and terminated; a refusal is always allowed.
    if (DecodeHandedOverPath(reinterpret_cast<const char*>(rest), restSize, path, MAX_PATH) &&
        (path[0] == 0 || wcsnlen(path, MAX_PATH) >= MAX_PATH))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    UseScratchDevice();
    // Deleted first and reloaded afterwards, so no association from the previous input survives
    // into this one.
    std::remove((fuzz::ScratchDirectory() + "/device/.registry").c_str());
    platform::ReloadRegistry();
    const size_t rest = Apply(data, size);
    Check(data + rest, size - rest);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    std::vector<uint8_t> input;
    auto add = [&](uint8_t target, uint8_t type, const std::u16string& text) {
        input.push_back(target);
        input.push_back(type);
        // The length includes the terminator: the 8 characters of "jpegfile" give 18 bytes. A text
        // may have at most 126 characters before the byte overflows.
        input.push_back(static_cast<uint8_t>((text.size() + 1) * 2));
        for (char16_t c : text) {
            input.push_back(static_cast<uint8_t>(c));
            input.push_back(static_cast<uint8_t>(c >> 8));
        }
        input.push_back(0);
        input.push_back(0);
    };
    add(0, REG_SZ, u"jpegfile");
    add(3, REG_SZ, u"image/jpeg");
    add(5, REG_SZ, u"\"\\Program Files\\Viewer\\pimg.exe\" %1");
    // Ends the records; the path after it is added as single bytes, not as UTF-16.
    input.push_back(0xFF);
    const std::string path = "\\My Documents\\x.jpg";
    input.insert(input.end(), path.begin(), path.end());
    seeds.Add("associated", input);
    input.clear();
    add(0, REG_SZ, u"Zuvex_jpgfile");
    add(1, REG_SZ, u"");
    add(4, REG_SZ, u"pimg.exe %1");
    // Nine colours of four bytes each reach just up to COLOR_WINDOWTEXT, which is index 8; its
    // first byte, at offset 32, is the only one set.
    std::vector<uint8_t> scheme(4 * 9, 0);
    scheme[4 * COLOR_WINDOWTEXT] = 0xFF;
    input.push_back(6);
    input.push_back(REG_BINARY);
    input.push_back(static_cast<uint8_t>(scheme.size()));
    input.insert(input.end(), scheme.begin(), scheme.end());
    seeds.Add("taken_over_dark", input);
}
