// Values of the photo browser and its framework that other programs and
// copied registries set: the start pages' folder lists (and the camera's
// picture folders they are built from), the slideshow settings, the album
// music, the chosen skin, the saved screen rotation and the orientation
// sensors' values. Input: one byte choosing the value, one its registry type,
// then its bytes. Texts stay terminated within their buffers, paths within
// MAX_PATH, and the settings within what their users accept.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "browser/AlbumAudioSettings.h"
#include "browser/AppSettings.h"
#include "browser/FolderLists.h"
#include "browser/OrientationSensors.h"
#include "browser/SlideShowSettings.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/RegistryInput.h"
#include "fuzz/support/ScratchDevice.h"
#include "gui/DisplayRotation.h"
#include "gui/SkinFiles.h"
#include "library/BrowserServices.h"
#include "imaging/ViewerServices.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

using fuzz::Seed;

struct Value {
    HKEY root;
    const WCHAR* key;     // below kSettingsKey when relative is set
    bool relative;
    const WCHAR* name;
};

// The order is fixed by the branches in LLVMFuzzerTestOneInput: 0 to 4 are folder values, 5 to 8
// slideshow values, 9 is the skin and 10 the rotation. The seeds use the same numbers, so a row
// added or moved means changing both.
const Value kValues[] = {
    {HKEY_LOCAL_MACHINE, u"MyDocumentsDirs", true, u"Dir1"},
    {HKEY_LOCAL_MACHINE, u"CameraDirs", true, u"Dir2"},
    {HKEY_CURRENT_USER, u"Software\\Microsoft\\Pictures", false, u"StorageCardPath"},
    {HKEY_CURRENT_USER, u"Software\\Microsoft\\Pictures", false, u"LocalPath"},
    {HKEY_LOCAL_MACHINE, u"System\\Pictures\\Camera\\OEM\\PictureLocation", false, u"External"},
    {HKEY_LOCAL_MACHINE, u"SlideShow", true, u"SlideDelay"},
    {HKEY_LOCAL_MACHINE, u"SlideShow", true, u"SlideDirection"},
    {HKEY_LOCAL_MACHINE, u"SlideShow", true, u"SlideAudio"},
    {HKEY_LOCAL_MACHINE, u"SlideShow", true, u"SlideAudioFlags"},
    {HKEY_LOCAL_MACHINE, u"", true, u"Skin"},
    {HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", false, u"Angle"},
};
// One past the last row, here 11: the choice that has no registry value behind it.
constexpr int kOrientation = sizeof kValues / sizeof kValues[0];

void Start() {
    static const bool started = [] {
        fuzz::UseScratchDevice();
        const std::string root = fuzz::ScratchDirectory() + "/device";
        // A parent must stand before its subfolder in this list, because mkdir creates one level
        // at a time.
        for (const char* folder : {"/My Documents", "/DCIM", "/Pictures", "/Storage Card", "/Storage Card/DCIM"})
            ::mkdir((root + folder).c_str(), 0700);
        return true;
    }();
    (void)started;
}

std::u16string Path(const Value& v) {
    if (!v.relative) return v.key;
    // An empty relative key means the settings key itself; joining it as usual would leave a
    // trailing backslash. "SlideShow" becomes kSettingsKey, a backslash and "SlideShow".
    return *v.key ? std::u16string(kSettingsKey) + u"\\" + v.key : std::u16string(kSettingsKey);
}

void Store(const Value& v, DWORD type, const uint8_t* data, size_t size) {
    // Each input starts from nothing stored, so that lists are built anew.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingsKey);
    // Also clears the keys outside kSettingsKey, which the first call does not reach. Results are
    // ignored, since most of the keys need not exist.
    for (const Value& other : kValues) RegDeleteKeyW(other.root, Path(other).c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExW(v.root, Path(v).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, v.name, 0, type, data, static_cast<DWORD>(size));
    RegCloseKey(key);
}

void CheckText(const WCHAR* text, size_t capacity) {
    // wcsnlen gives capacity when there is no zero among the first capacity characters, so an
    // unterminated text is detected without reading past the buffer.
    if (wcsnlen(text, capacity) >= capacity) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return -1;
    Start();
    // Twelve choices in all: 11 is the orientation and 12 wraps to row 0.
    const int which = data[0] % (kOrientation + 1);
    if (which == kOrientation) {
        // The number takes four bytes after the two leading ones, hence at least six. The type
        // byte is not used in this case.
        if (size < 6) return 0;
        DWORD value;
        // Copied rather than read through a pointer, since data + 2 need not be aligned for a
        // DWORD.
        std::memcpy(&value, data + 2, sizeof value);
        // The same 32 bits go unsigned to one function and signed to the other, so 0xFFFFFFFF is
        // tried as -1 as well. Both must answer with -1 to 5.
        const int htc = HtcOrientationCode(value), samsung = SamsungOrientationCode(static_cast<int>(value));
        if (htc < -1 || htc > 5 || samsung < -1 || samsung > 5) __builtin_trap();
        return 0;
    }
    Store(kValues[which], data[1] % 8, data + 2, size - 2);
    if (which <= 4) {
        // All three kinds are asked for whichever of the five values was stored, as one list may
        // be built from another's source. A folder is checked only when the call reports success.
        for (int kind : {0, 1, 3})
            for (int index = 0; index < 3; ++index) {
                WCHAR folder[MAX_PATH];
                folder[0] = 0;
                if (LoadFolderList(kind, folder, index)) CheckText(folder, MAX_PATH);
            }
    } else if (which <= 8) {
        SlideShowSettings settings{}, stored{};
        LoadSaveSlideShowSettings(&settings, &stored, nullptr, FALSE);
        // Both structures must come out of the load identical; the comparison covers every byte,
        // padding included.
        if (std::memcmp(&settings, &stored, sizeof settings) != 0) __builtin_trap();
        SlideShowAudio audio;
        LoadSaveSlideShowAudio(&audio, FALSE);
        // No music at all is a valid outcome, so a null path is passed over.
        if (audio.musicPath) CheckText(audio.musicPath, MAX_PATH);
    } else if (which == 9) {
        WCHAR name[MAX_PATH];
        AccessSkinSetting(kSettingsKey, name, MAX_PATH, FALSE);
        // The result of the load is not looked at: the name must be terminated even when the
        // stored value is missing or unusable. It is checked before it is handed on to build the
        // package path.
        CheckText(name, MAX_PATH);
        WCHAR package[MAX_PATH];
        GetSkinPackagePath(package, name);
        CheckText(package, MAX_PATH);
    } else {
        const DWORD angle = GetDisplayRotation();
        // The remainder keeps the angle within 0 to 359 and makes the cast to int fit: 450 becomes
        // 90. It may still be no multiple of 90, which SetDisplayRotation has to cope with.
        SetDisplayRotation(static_cast<int>(angle % 360));
        // Ends at 0, so that a rotation does not stay in force for the next input.
        SetDisplayRotation(0);
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    const char16_t documents[] = u"\\My Documents";
    // sizeof counts the array's closing zero too, so the stored text is terminated.
    seeds.Add("documents-dir", Seed(0, REG_SZ, documents, sizeof documents));
    const char16_t camera[] = u"\\Storage Card\\DCIM";
    seeds.Add("camera-dir", Seed(1, REG_SZ, camera, sizeof camera));
    // The same folder as before but with a trailing backslash, as a second form of the path.
    const char16_t card[] = u"\\Storage Card\\DCIM\\";
    seeds.Add("pictures-card", Seed(2, REG_SZ, card, sizeof card));
    const char16_t local[] = u"\\Pictures";
    seeds.Add("pictures-local", Seed(3, REG_SZ, local, sizeof local));
    seeds.Add("camera-external", Seed(4, REG_SZ, local, sizeof local));
    const DWORD delay = 5, direction = 2, flags = 0x1001, angle = 90;
    seeds.Add("slide-delay", Seed(5, REG_DWORD, &delay, sizeof delay));
    seeds.Add("slide-direction", Seed(6, REG_DWORD, &direction, sizeof direction));
    const char16_t music[] = u"\\My Documents\\Music\\song.mp3";
    seeds.Add("slide-audio", Seed(7, REG_SZ, music, sizeof music));
    seeds.Add("slide-audio-flags", Seed(8, REG_DWORD, &flags, sizeof flags));
    const char16_t skin[] = u"Black";
    seeds.Add("skin", Seed(9, REG_SZ, skin, sizeof skin));
    // A full path where the seed before has a bare name, so both forms of the skin value reach
    // GetSkinPackagePath.
    const char16_t skinPath[] = u"\\Storage Card\\Skins\\Mine.zpk";
    seeds.Add("skin-path", Seed(9, REG_SZ, skinPath, sizeof skinPath));
    seeds.Add("rotation", Seed(10, REG_DWORD, &angle, sizeof angle));
    const DWORD sensor = 3;
    // 11 equals kOrientation; the type given here only fills the second byte.
    seeds.Add("orientation", Seed(11, REG_DWORD, &sensor, sizeof sensor));
}
