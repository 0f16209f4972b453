// The failure answers of the entry functions whose work is not part of the
// program yet: nothing is done, the user's data and marks stay as they are.
// Each definition goes when the code that owns the entry lands.
#include "browser/CommandEntries.h"

#include "browser/MainBrowserWnd.h"
#include "browser/SlideShow.h"

// The sound-file chooser (declared in browser/SlideShow.h): nothing chosen.
BOOL RunFileBrowser(HWND, WCHAR*) { return 0; }

BOOL RunClearCacheDlg(MainBrowserWnd*, const WCHAR*) { return 0; }
BOOL RunFullOptionsDlg(MainBrowserWnd*, DWORD*, DWORD*) { return 0; }
BOOL RunOptionsDlgAtPage(MainBrowserWnd*, int, DWORD*) { return 0; }

BOOL TakeCameraPicture(MainBrowserWnd*, WCHAR*) { return 0; }

BOOL SendByBeam(MainBrowserWnd*, DynArray*) { return 0; }
BOOL SendByBluetooth(MainBrowserWnd*, DynArray*) { return 0; }
// Until the send options dialog exists: confirmed, nothing changed.
BOOL RunSendOptionsDialog(MainBrowserWnd*, ImageExportOptions*, ImageItem*, WCHAR*) { return 1; }
BOOL ShowUploadDialog(MainBrowserWnd*, ItemCollection*, DynArray*) { return 0; }

// The Save Album dialog of the browser's services: no album is saved (as a
// cancelled dialog).
bool MainBrowserWnd::RunSaveAlbumDlg(HWND, AlbumSettings*, WCHAR*) { return false; }
