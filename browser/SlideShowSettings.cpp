// The registry side of the slideshow settings (declared with the record in
// imaging/ViewerServices.h).
#include <cstring>

#include "base/RegKey.h"
#include "browser/AppSettings.h"
#include "imaging/ViewerServices.h"

BOOL SlideShowSettings::LoadSave(SlideShowSettings* saved, const WCHAR* subkey, BOOL save) {
    if (save && saved && std::memcmp(this, saved, sizeof *this) == 0) return TRUE;
    if (!save) SetDefaults();
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    BOOL ok = key.Open(subkey ? subkey : u"SlideShow", save);
    if (ok) {
        struct { const WCHAR* name; DWORD* value; } const values[] = {
            {u"Effect", &Effect}, {u"SlideRepeat", &SlideRepeat}, {u"SlideInFullScreen", &SlideInFullScreen},
            {u"SlideDelay", &SlideDelay}, {u"SlideDirection", &SlideDirection}};
        for (const auto& v : values) {
            // A missing value keeps the default.
            if (!RegKey::LoadSaveDword(&key, v.name, v.value, save) && save) ok = FALSE;
        }
        key.Close();
    }
    if (saved && (ok || !save)) *saved = *this;
    return ok;
}
