/*
 * Connects library code to the browser object and holds the settings it shares. The static
 * callbacks get the browser as an untyped context pointer and pass the call on to its methods,
 * answering 0 without one. The settings classes likewise leave storage and dialogs to the browser
 * and only prepare defaults and key names.
 */
#include "library/BrowserServices.h"

#include <atomic>
#include <new>
#include <utility>

#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/display.h"
#include "platform/wstring.h"

namespace {

// Atomic so that one thread can swap the pointer while others read it; the object behind it is not
// guarded.
std::atomic<BrowserSettings*> g_settings{nullptr};

const WCHAR kAlbumsKey[] = u"Albums";

// The album picture size preset that suits the screen.
DWORD AlbumPresetForScreen() {
    // Sorting the sides makes portrait and landscape give the same preset: 640 by 480 and 480 by
    // 640 both yield 6.
    int shortSide = GetSystemMetrics(SM_CXSCREEN), longSide = GetSystemMetrics(SM_CYSCREEN);
    if (shortSide > longSide) std::swap(shortSide, longSide);
    if (shortSide == 480) return longSide == 640 ? 6 : 7;
    if (shortSide == 240) return longSide == 320 ? 4 : 5;
    return 0;
}

}  // namespace

BrowserServices* GetItemHost(const ImageItem* item) {
    return item && item->m_pool ? item->m_pool->GetHost() : nullptr;
}

BrowserSettings* GetBrowserSettings() { return g_settings.load(); }
void SetBrowserSettings(BrowserSettings* settings) { g_settings.store(settings); }

INT_PTR BrowserServices::LoaderCallback(UINT code, void* argument, void* browser, INT_PTR value) {
    if (!browser) return 0;
    return static_cast<BrowserServices*>(browser)->OnLoaderCallback(code, argument, value);
}

int BrowserServices::OnLowMemory(int, SIZE_T bytes, void* context) {
    auto* browser = static_cast<BrowserServices*>(context);
    if (!browser) return 0;
    // Asks for 256 KB more than the failed request needs.
    return browser->FreeMemory(bytes + 0x40000);
}

SlideShowAudio::~SlideShowAudio() { delete[] musicPath; }

BOOL SlideShowAudio::SetMusicPath(const WCHAR* path) {
    // The old path is freed before the new one is read, so path must not point into musicPath. A
    // null or empty path just clears it.
    delete[] musicPath;
    musicPath = nullptr;
    if (!path || !path[0]) return TRUE;
    const size_t length = wcslen(path);
    musicPath = new (std::nothrow) WCHAR[length + 1];
    if (!musicPath) return FALSE;
    wcscpy(musicPath, path);
    return TRUE;
}

AlbumSettings::AlbumSettings() {
    slideShow.SetDefaults();
    slideShowStored.SetDefaults();
}

BOOL AlbumSettings::LoadSave(BrowserServices* browser, BOOL save) {
    // Once loaded, a further load is a no-op that keeps changes in memory; a save always goes
    // through.
    if (!save && loaded) return TRUE;
    // The defaults are set before the browser is asked, so that a load can replace them.
    if (!loaded) {
        profile.options.resizeMode = AlbumPresetForScreen();
        profile.options.flags |= ImageExportOptions::kNeverEnlarge;
    }
    profile.name = kAlbumsKey;
    slideShowSubkey = kAlbumsKey;
    audio.subkey = kAlbumsKey;
    if (browser) browser->LoadSaveAlbumSettings(this, save);
    loaded = 1;
    return TRUE;
}

BOOL FolderSettings::Load(BrowserServices* browser, int pageKind, WCHAR* buffer, int index) {
    if (pageKind != 0 && pageKind != 1 && pageKind != 3) return FALSE;
    return browser ? browser->LoadFolderSetting(pageKind, buffer, index) : FALSE;
}

bool RunSaveAlbumDlg(BrowserServices* browser, HWND owner, AlbumSettings* settings, WCHAR* path) {
    return browser && browser->RunSaveAlbumDlg(owner, settings, path);
}
