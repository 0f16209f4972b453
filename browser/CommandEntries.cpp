// The failure answers of the entry functions whose work is not part of the
// program yet: nothing is done, the user's data and marks stay as they are.
// Each definition goes when the code that owns the entry lands.
#include "browser/CommandEntries.h"

#include "browser/MainBrowserWnd.h"

SlideShow* CreateSlideShow(ImageViewer*) { return nullptr; }
BOOL SetSlideShowState(SlideShow*, int, BOOL) { return 0; }
int GetSlideShowState(SlideShow* show) { return show ? 2 : -1; }
void ShowSlideShowMenu(SlideShow*) {}
void OnSlideShowMusicState(SlideShow*, int) {}
void DestroySlideShow(SlideShow*) {}

BOOL RunClearCacheDlg(MainBrowserWnd*, const WCHAR*) { return 0; }
BOOL RunFullOptionsDlg(MainBrowserWnd*, DWORD*, DWORD*) { return 0; }
BOOL RunOptionsDlgAtPage(MainBrowserWnd*, int, DWORD*) { return 0; }

BOOL TakeCameraPicture(MainBrowserWnd*, WCHAR*) { return 0; }

BOOL SendByBeam(MainBrowserWnd*, DynArray*) { return 0; }
BOOL SendByBluetooth(MainBrowserWnd*, DynArray*) { return 0; }
// Until the send options dialog exists: confirmed, nothing changed.
BOOL RunSendOptionsDialog(MainBrowserWnd*, ImageExportOptions*, ImageItem*, WCHAR*) { return 1; }

// The Save Album dialog of the browser's services: no album is saved (as a
// cancelled dialog).
bool MainBrowserWnd::RunSaveAlbumDlg(HWND, AlbumSettings*, WCHAR*) { return false; }
