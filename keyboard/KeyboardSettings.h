#pragma once
#include "platform/types.h"

// The keyboard's settings as one fixed record, shared through the registry
// by the keyboard and its options program. Both compare records byte for
// byte to see a change, so the layout (632 bytes, no gaps) is fixed.
struct KeyboardSettings {
    static constexpr int kPrimaryLangLength = 48;
    static constexpr int kSecondaryLangsLength = 256;

    WCHAR primaryLang[kPrimaryLangLength] = {};        // language file name without ".csv"
    WCHAR secondaryLangs[kSecondaryLangsLength] = {};  // up to three names separated by ","
    DWORD setAsDefaultIM = 1;   // the keyboard becomes the input method at start-up
    DWORD flags = 0;            // carried through; nothing depends on it
    DWORD tapNtfMode = 1;       // 0 none, 1 vibration, 2 and above the tap sound
    DWORD previewMode = 1;      // 0 off, 1 above the key, 2 centred above the keyboard
    DWORD gestureMode = 1;      // 0 off, 1 page sliding and swipe up, 2 four swipes
    DWORD skinHash = 0;         // hash of the skin's name; a change reloads the skin

    // Reads the record from the settings key, or writes every field to it
    // (the key is created when writing). A missing value leaves its field as
    // it was. False when the key cannot be opened or a value not be written.
    bool Transfer(bool write);

    bool operator==(const KeyboardSettings& other) const;
    bool operator!=(const KeyboardSettings& other) const { return !(*this == other); }
};

static_assert(sizeof(KeyboardSettings) == 632, "the record's layout is shared by two programs");
