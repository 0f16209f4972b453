// The keyboard's values in the registry, which its options program and
// anyone else may write: a phrase key's text (binary, any length, with its
// "$DATE[...]" and "$TIME[...]" pictures expanded on the manual clock), the
// settings record's values, and the install folder "InstlDir". Input: one
// byte choosing the value, one its registry type (for the record, the value
// name), then its bytes. Texts stay terminated within their buffers and the
// record's texts are zero-filled after their end.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/RegistryInput.h"
#include "fuzz/support/ScratchDevice.h"
#include "keyboard/KeyboardRegistry.h"
#include "keyboard/KeyboardSettings.h"
#include "keyboard/PhraseStore.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

using fuzz::Store;
using fuzz::Seed;

const WCHAR* const kRecordValues[] = {u"Flags", u"PrimaryLang", u"SecondaryLangs", u"SkinHash",
                                      u"TapNtfMode", u"PreviewMode", u"GestureMode", u"SetAsDefaultIM"};

void Start() {
    static const bool started = [] {
        fuzz::UseScratchDevice();
        platform::UseManualClock();
        const std::string root = fuzz::ScratchDirectory() + "/device";
        ::mkdir((root + "/Program Files").c_str(), 0700);
        ::mkdir((root + "/Program Files/Zuvex Typello").c_str(), 0700);
        ::mkdir((root + "/Keyboard").c_str(), 0700);
        return true;
    }();
    (void)started;
}

void CheckText(const WCHAR* text, size_t capacity, bool zeroFilled) {
    const size_t length = wcsnlen(text, capacity);
    if (length >= capacity) __builtin_trap();
    if (zeroFilled)
        for (size_t i = length; i < capacity; ++i)
            if (text[i]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return -1;
    Start();
    const int which = data[0] % 3;
    const uint8_t* value = data + 2;
    const size_t length = size - 2;
    if (which == 0) {
        const std::u16string store = std::u16string(kKeyboardSettingsKey) + u"\\" + kKeyboardPhrasesSubKey;
        Store(store.c_str(), u"7", data[1] % 8, value, length);
        for (int capacity : {1, 8, 300}) {
            std::u16string buffer(static_cast<size_t>(capacity), u'x');
            const int read = ReadPhrase(7, buffer.data(), capacity, TRUE, nullptr);
            if (read < 0 || static_cast<size_t>(read) > length / 2 + 1) __builtin_trap();
            CheckText(buffer.data(), static_cast<size_t>(capacity), false);
        }
    } else if (which == 1) {
        Store(kKeyboardSettingsKey, kRecordValues[(data[1] >> 3) % 8], data[1] % 8, value, length);
        KeyboardSettings settings;
        if (!settings.Transfer(false)) __builtin_trap();
        CheckText(settings.primaryLang, KeyboardSettings::kPrimaryLangLength, true);
        CheckText(settings.secondaryLangs, KeyboardSettings::kSecondaryLangsLength, true);
        KeyboardSettings again;
        again.Transfer(false);
        if (again != settings) __builtin_trap();
    } else {
        Store(kKeyboardInstallKey, kKeyboardInstallDirValue, data[1] % 8, value, length);
        WCHAR folder[MAX_PATH];
        const bool found = GetKeyboardInstallDir(folder);
        CheckText(folder, MAX_PATH, false);
        if (!found || GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) __builtin_trap();
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    const char16_t phrase[] = u"Sent on $DATE[dddd, d MMMM yyyy] at $TIME[HH:mm:ss tt]";
    seeds.Add("phrase", Seed(0, REG_BINARY, phrase, sizeof phrase));
    const char16_t unclosed[] = u"$DATE[yyyy $TIME[";
    seeds.Add("phrase-unclosed", Seed(0, REG_BINARY, unclosed, sizeof unclosed));
    const char16_t lang[] = u"English_US";
    seeds.Add("primary-lang", Seed(1, 1 << 3 | REG_SZ, lang, sizeof lang));
    const char16_t langs[] = u"German,French,Polish";
    seeds.Add("secondary-langs", Seed(1, 2 << 3 | REG_SZ, langs, sizeof langs));
    const DWORD mode = 2;
    seeds.Add("preview-mode", Seed(1, 5 << 3 | REG_DWORD, &mode, sizeof mode));
    const char16_t folder[] = u"\\Keyboard";
    seeds.Add("install-dir", Seed(2, REG_SZ, folder, sizeof folder));
}
