/*
 * Moves the slideshow's five values between a settings record and the registry, with one table of
 * names and addresses serving both directions.
 */
#include <cstring>

#include "browser/SlideShowSettings.h"

#include "base/RegKey.h"
#include "browser/AppSettings.h"

BOOL LoadSaveSlideShowSettings(SlideShowSettings* settings, SlideShowSettings* saved, const WCHAR* subkey, BOOL save) {
    if (save && saved && std::memcmp(settings, saved, sizeof *settings) == 0) return TRUE;
    if (!save) settings->SetDefaults();
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    BOOL ok = key.Open(subkey ? subkey : u"SlideShow", save);
    if (ok) {
        struct { const WCHAR* name; DWORD* value; } const values[] = {
            {u"Effect", &settings->Effect}, {u"SlideRepeat", &settings->SlideRepeat},
            {u"SlideInFullScreen", &settings->SlideInFullScreen}, {u"SlideDelay", &settings->SlideDelay},
            {u"SlideDirection", &settings->SlideDirection}};
        for (const auto& v : values) {
            // A missing value keeps the default.
            if (!RegKey::LoadSaveDword(&key, v.name, v.value, save) && save) ok = FALSE;
        }
        key.Close();
    }
    // A load takes the snapshot even when the key doesn't open, so plain defaults count as
    // unchanged. A failed save leaves the old snapshot, so the next save isn't skipped as equal.
    if (saved && (ok || !save)) *saved = *settings;
    return ok;
}
