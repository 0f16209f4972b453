#pragma once
// The photo browser's settings: the "Browser" and "Viewer" blocks and the
// save profiles, kept in the registry under one key. Each block is read once
// and written back only when it differs from what was last read or written.
#include "library/BrowserServices.h"
#include "platform/types.h"

// The key every block is a subkey of.
extern const WCHAR kSettingsKey[];
// The key the save and upload profiles are subkeys of.
extern const WCHAR kSaveProfilesKey[];

// The viewer's settings block "Viewer", ten words in stored order.
struct ViewerSettings {
    static constexpr DWORD kEnlargeSmallImages = 0x100;
    static constexpr DWORD kDocumentMode = 0x200;

    DWORD BkgColor = 0;
    DWORD VFlags = 0x1870;
    DWORD Transparency = 50;
    DWORD GammaCorrection = 18;
    DWORD RotationMode = 0;
    DWORD ZoomMode = 0;
    DWORD GifAnimationMode = 0;
    DWORD reserved = 700;
    DWORD CtrlAnimDuration = 200;
    DWORD DblClickZoomDuration = 1500;

    void SetDefaults() { *this = ViewerSettings(); }
    // Reads (save 0) or writes (save 1) the block. Saving touches the
    // registry only when the record differs from the copy last read or
    // written; 1 when the block was read or written.
    BOOL LoadSave(BOOL save);
    // The zoom to use for -100 ("automatic"); other zooms unchanged.
    double ResolveZoom(double zoom) const;
    // The rotation to use for -3 ("automatic"), normalised to 0-359; -1 and
    // -2 (turn by the picture's aspect) unchanged.
    int ResolveRotation(int angle) const;
};

// Reading and writing of the "Browser" block and its helpers.
namespace BrowserSettingsStore {
void SetDefaults(BrowserSettings* settings);
BOOL LoadSave(BrowserSettings* settings, BOOL save);
// min(ThumbCacheMem percent of the free memory, 8 MB).
DWORD GetThumbMemoryCap(const BrowserSettings* settings);
// Remembers the page to reopen: a location code ("*A" ...) or an existing
// file or folder; cleared when the program starts elsewhere.
void SetLastFolder(BrowserSettings* settings, const WCHAR* value);
}  // namespace BrowserSettingsStore

// Reads or writes one named profile under kSaveProfilesKey. Run-time flag
// bits (24-31) are never stored.
BOOL LoadSaveProfile(SaveProfile* profile, BOOL save);

// The settings object of the program: built at start (loads the blocks),
// saved and unregistered when destroyed.
class AppSettings {
public:
    AppSettings();
    virtual ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // Writes the "Email" and "MMS" profiles when loaded and changed, then the
    // "Browser" and "Viewer" blocks when changed; true when anything was
    // written. A block that could not be written is tried again next time.
    bool Save();

    BrowserSettings browser;
    ViewerSettings viewer;
    SaveProfile save{ImageExportOptions::kDerivedNames};
    SaveProfile mms;
    SaveProfile email;
    WORD reserved = 0;
};

AppSettings* GetAppSettings();
ViewerSettings* GetViewerSettings();
