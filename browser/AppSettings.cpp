/*
 * Moves the settings blocks and save profiles between memory and the registry, and publishes the
 * live settings to the rest of the program. Loading a block puts defaults in place, reads the
 * stored values over them and keeps a copy of the result. A save compares against that copy,
 * writes only when something differs, and renews the copy only when the writing succeeded.
 * Constructing the settings object loads both blocks before anything is published; the MMS and
 * Email profiles wait for LoadSaveProfile. Destroying it saves first, then withdraws the pointers.
 */
#include "browser/AppSettings.h"

#include <atomic>
#include <cstring>

#include "base/RegKey.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/wstring.h"

const WCHAR kSettingsKey[] = u"Software\\ZUVEX\\Zuvex Marovel\\";
const WCHAR kSaveProfilesKey[] = u"Software\\ZUVEX\\Zuvex Marovel\\SaveUpload";

namespace {

// Null until the constructor has loaded the blocks and again once the destructor has saved them,
// so users of the getters must allow for null.
std::atomic<AppSettings*> g_app{nullptr};
std::atomic<ViewerSettings*> g_viewer{nullptr};

// The blocks as last read or written; a save compares against them.
BrowserSettings g_storedBrowser;
ViewerSettings g_storedViewer;

const WCHAR kBrowserKey[] = u"Browser";
const WCHAR kViewerKey[] = u"Viewer";

// One table of these serves both directions. The pointers are borrowed: the variables must outlive
// the TransferDwords call.
struct DwordValue {
    const WCHAR* name;
    DWORD* value;
};

// Reads or writes the listed values of an open key; false when a write failed.
bool TransferDwords(RegKey* key, const DwordValue* values, size_t count, BOOL save) {
    // The loop goes on after a failed write, so the remaining values still get written. A failed
    // read does not affect the result.
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        if (save) {
            if (!key->SetDword(values[i].name, *values[i].value)) ok = false;
        } else {
            key->GetDword(values[i].name, values[i].value);
        }
    }
    return ok;
}

// Field by field: the record has padding that a byte compare would read.
bool SameOptions(const ImageExportOptions& a, const ImageExportOptions& b) {
    // A stored field added to ImageExportOptions must be added here too, or a change to it alone
    // would pass as unchanged and not be saved.
    return a.sourceWidth == b.sourceWidth && a.sourceHeight == b.sourceHeight && a.scale == b.scale &&
           a.flags == b.flags && a.resizeMode == b.resizeMode && a.customWidth == b.customWidth &&
           a.customHeight == b.customHeight &&
           std::memcmp(&a.colorSettings, &b.colorSettings, sizeof a.colorSettings) == 0 &&
           a.drawing == b.drawing && a.crop.left == b.crop.left && a.crop.top == b.crop.top &&
           a.crop.right == b.crop.right && a.crop.bottom == b.crop.bottom && a.jpegQuality == b.jpegQuality &&
           a.opacity == b.opacity && a.rotation == b.rotation;
}

// The free-memory figure is not stored: it never makes a block differ.
bool SameBrowser(const BrowserSettings& a, const BrowserSettings& b) {
    // The copy takes over b's figure, so a difference in free memory alone compares as equal while
    // every other byte still counts.
    BrowserSettings probe = a;
    probe.freeMemory = b.freeMemory;
    return std::memcmp(&probe, &b, sizeof probe) == 0;
}

}  // namespace

// ---- Viewer block

BOOL ViewerSettings::LoadSave(BOOL save) {
    if (save && std::memcmp(this, &g_storedViewer, sizeof *this) == 0) return 0;
    // Defaults go in before the reading, so a missing key still leaves a complete block. Example:
    // with no key, Transparency stays 50, and an immediate save finds no difference and returns 0.
    if (!save) SetDefaults();
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    if (key.Open(kViewerKey, save)) {
        const DwordValue values[] = {
            {u"BkgColor", &BkgColor},
            {u"VFlags", &VFlags},
            {u"Transparency", &Transparency},
            {u"GammaCorrection", &GammaCorrection},
            {u"RotationMode", &RotationMode},
            {u"ZoomMode", &ZoomMode},
            {u"GifAnimationMode", &GifAnimationMode},
            {u"CtrlAnimDuration", &CtrlAnimDuration},
            {u"DblClickZoomDuration", &DblClickZoomDuration},
        };
        const bool ok = TransferDwords(&key, values, sizeof values / sizeof values[0], save);
        key.Close();
        if (save && !ok) return 0;  // stays unsaved: the next save tries again
    } else if (save) {
        return 0;
    }
    g_storedViewer = *this;
    return 1;
}

// Document mode is tested first and overrides ZoomMode; ZoomMode 2 gives 1.0 whether or not small
// images are enlarged. Example: the default VFlags 0x1870 contains neither 0x100 nor 0x200, so
// ZoomMode 0 gives -1; with 0x100 added it gives -3.
double ViewerSettings::ResolveZoom(double zoom) const {
    if (zoom != -100.0) return zoom;
    const bool enlarge = (VFlags & kEnlargeSmallImages) != 0;
    if (VFlags & kDocumentMode) return enlarge ? -6.0 : -5.0;
    if (ZoomMode == 2) return 1.0;
    if (ZoomMode == 1) return enlarge ? -4.0 : -2.0;
    return enlarge ? -3.0 : -1.0;
}

// For -3, document mode means no turn. RotationMode 3 and 4 are quarter turns that go on to the
// normalising line, while 1 and 2 become -1 and -2, or 0 on a square screen.
int ViewerSettings::ResolveRotation(int angle) const {
    if (angle == -1 || angle == -2) return angle;
    if (angle == -3) {
        if (VFlags & kDocumentMode) return 0;
        switch (RotationMode) {
        case 3: angle = 90; break;
        case 4: angle = -90; break;
        case 1:
        case 2: {
            // Worked out once per run: turning the screen swaps width and height but cannot change
            // whether they are equal.
            static const bool square = GetSystemMetrics(SM_CXSCREEN) == GetSystemMetrics(SM_CYSCREEN);
            return square ? 0 : -static_cast<int>(RotationMode);
        }
        default: return 0;
        }
    }
    // The remainder of a negative angle is negative, hence the added 360. Example: -90 becomes
    // 270, and 450 becomes 90.
    return ((angle % 360) + 360) % 360;
}

// ---- Browser block

void BrowserSettingsStore::SetDefaults(BrowserSettings* settings) {
    // The figure is measured at start, not stored, so it has to be carried across the reset for
    // GetThumbMemoryCap.
    const DWORD memory = settings->freeMemory;
    *settings = BrowserSettings();
    settings->freeMemory = memory;
}

BOOL BrowserSettingsStore::LoadSave(BrowserSettings* s, BOOL save) {
    if (save && SameBrowser(*s, g_storedBrowser)) return 0;
    if (!save) SetDefaults(s);
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    if (key.Open(kBrowserKey, save)) {
        // The loader thread reads these three while we run: read into locals.
        DWORD caching = s->ReadCaching(), timeout = s->ReadThumbCachingTimeout(), flags = s->ReadFlags();
        // Signed, but stored as a DWORD: -5 is written as 0xFFFFFFFB and cast back to -5 on
        // reading.
        DWORD gamma = static_cast<DWORD>(s->DisplayGamma);
        const DwordValue values[] = {
            {u"Caching", &caching},
            {u"ThumbCachingTimeout", &timeout},
            {u"ThumbCacheMem", &s->ThumbCacheMem},
            {u"AskToAssociate", &s->AskToAssociate},
            {u"ShowFlags", &s->ShowFlags},
            {u"NotSupportedAccessories", &s->NotSupportedAccessories},
            {u"Flags", &flags},
            {u"OpenBrowser", &s->OpenBrowser},
            {u"ListViewMode", &s->ListViewMode},
            {u"ListBrowseMode", &s->ListBrowseMode},
            {u"DisplayGamma", &gamma},
        };
        bool ok = TransferDwords(&key, values, sizeof values / sizeof values[0], save);
        if (save) {
            // The call stands before the &&, so the string is written even when an earlier value
            // failed.
            ok = key.SetString(u"OpenBrowserFolder", s->lastFolder) && ok;
            ok = key.SetString(u"DefEmailAccount", s->emailAccount) && ok;
        } else {
            key.GetString(u"OpenBrowserFolder", s->lastFolder, MAX_PATH);
            key.GetString(u"DefEmailAccount", s->emailAccount, 64);
            s->WriteCaching(caching);
            s->WriteThumbCachingTimeout(timeout);
            s->WriteFlags(flags);
            const INT32 g = static_cast<INT32>(gamma);
            // Out-of-range values fall back to 0 instead of the nearest limit: 128 becomes 0, not
            // 127.
            s->DisplayGamma = g < -127 || g > 127 ? 0 : g;
            if (s->AskToAssociate) s->firstRun = 1;
        }
        key.Close();
        if (save && !ok) return 0;  // stays unsaved: the next save tries again
    } else if (save) {
        return 0;
    } else {
        // Set before the copy is taken below, so this flag alone does not make the next save
        // write.
        s->firstRun = 1;
    }
    g_storedBrowser = *s;
    return 1;
}

DWORD BrowserSettingsStore::GetThumbMemoryCap(const BrowserSettings* s) {
    // The product needs 64 bits: 50 percent of 128 MB is 6710886400 before the division, and the
    // share of 64 MB is then capped at 8 MB. Ten percent of 64 MB gives 6710886 bytes, below the
    // cap.
    const unsigned long long share = static_cast<unsigned long long>(s->ThumbCacheMem) * s->freeMemory / 100;
    return share < 0x800000ull ? static_cast<DWORD>(share) : 0x800000u;
}

void BrowserSettingsStore::SetLastFolder(BrowserSettings* s, const WCHAR* value) {
    if (s->OpenBrowser != 0) {
        s->lastFolder[0] = 0;
        return;
    }
    if (!value || !value[0]) return;
    // A path that does not exist leaves the remembered folder as it was. Location codes start with
    // an asterisk and are not files, so they skip the check.
    if (value[0] != u'*' && GetFileAttributesW(value) == INVALID_FILE_ATTRIBUTES) return;
    wcsncpy(s->lastFolder, value, MAX_PATH - 1);
    s->lastFolder[MAX_PATH - 1] = 0;
}

// ---- Save profiles

BOOL LoadSaveProfile(SaveProfile* p, BOOL save) {
    if (!p->name) {
        p->loaded = 1;
        return 0;
    }
    // Options that were never loaded must not overwrite the ones in the registry.
    if (save && !p->loaded) return 0;
    p->loaded = 1;
    ImageExportOptions& o = p->options;
    // A save takes the run-time bits out of o.flags for the compare and the writing. Every way out
    // of a save from here on must put fullFlags back, or the running program loses them.
    const DWORD fullFlags = o.flags;
    if (save) {
        o.flags &= ~BrowserSettings::kRunTimeProfileBits;
        if (SameOptions(o, p->stored)) {
            o.flags = fullFlags;
            return 0;
        }
    }
    RegKey key(kSaveProfilesKey, HKEY_LOCAL_MACHINE);
    bool ok = false;
    if (key.Open(p->name, save)) {
        DWORD resize = o.resizeMode, customW = static_cast<DWORD>(o.customWidth),
              customH = static_cast<DWORD>(o.customHeight), quality = static_cast<DWORD>(o.jpegQuality);
        // The trailing spaces belong to the value name; trimming them would lose touch with
        // profiles already stored.
        const DwordValue values[] = {
            {u"Flags", &o.flags}, {u"Resize", &resize}, {u"CustomW", &customW},
            {u"CustomH", &customH}, {u"JpegQ  ", &quality},
        };
        ok = TransferDwords(&key, values, sizeof values / sizeof values[0], save);
        float percent = static_cast<float>(o.scale);
        DWORD size = sizeof percent;
        if (save) {
            ok = key.SetBinary(u"fPerc  ", reinterpret_cast<const BYTE*>(&percent), &size) && ok;
        } else {
            BYTE raw[sizeof(float)];
            // The scale is kept as the raw bytes of a float; a value of any other size leaves it
            // unchanged.
            if (key.QueryValue(u"fPerc  ", raw, &size) && size == sizeof raw) {
                std::memcpy(&percent, raw, sizeof percent);
                o.scale = percent;
            }
            o.flags &= ~BrowserSettings::kRunTimeProfileBits;
            o.resizeMode = resize;
            o.customWidth = static_cast<INT32>(customW);
            o.customHeight = static_cast<INT32>(customH);
            o.jpegQuality = static_cast<INT32>(quality);
        }
        key.Close();
    }
    if (save && !ok) {
        o.flags = fullFlags;
        return 0;  // stays unsaved: the next save tries again
    }
    // Copied while the run-time bits are still out, because the next save compares without them.
    p->stored.CopyFrom(o);
    if (save) o.flags = fullFlags;
    return 1;
}

// ---- The settings object

AppSettings::AppSettings() : mms(18), email(22) {
    // Measured before the Browser block is loaded, since its defaults only carry the figure over.
    MEMORYSTATUS memory{};
    GlobalMemoryStatus(&memory);
    browser.freeMemory = memory.dwAvailPhys;
    viewer.LoadSave(FALSE);
    save.loaded = 1;
    BrowserSettingsStore::LoadSave(&browser, FALSE);
    save.name = u"Save";
    mms.name = u"MMS";
    email.name = u"Email";
    mms.options.resizeMode = 4;
    mms.options.jpegQuality = 75;
    // Published after the loading, so whoever gets a pointer finds the blocks filled.
    g_app.store(this);
    SetBrowserSettings(&browser);
    g_viewer.store(&viewer);
}

AppSettings::~AppSettings() {
    Save();
    g_app.store(nullptr);
    SetBrowserSettings(nullptr);
    g_viewer.store(nullptr);
}

bool AppSettings::Save() {
    bool wrote = false;
    // Each part is tried whatever became of the one before. False can mean that nothing changed or
    // that the writing failed.
    if (email.loaded && LoadSaveProfile(&email, TRUE)) wrote = true;
    if (mms.loaded && LoadSaveProfile(&mms, TRUE)) wrote = true;
    if (BrowserSettingsStore::LoadSave(&browser, TRUE)) wrote = true;
    if (viewer.LoadSave(TRUE)) wrote = true;
    return wrote;
}

AppSettings* GetAppSettings() { return g_app.load(); }
ViewerSettings* GetViewerSettings() { return g_viewer.load(); }
