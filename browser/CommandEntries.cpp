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
BOOL RunNewFolderDlg(MainBrowserWnd*, ItemCollection*) { return 0; }
BOOL RunRenameDlg(MainBrowserWnd*, int) { return 0; }
BOOL RunPropertiesDlg(MainBrowserWnd*, int) { return 0; }
BOOL EditItemNotes(MainBrowserWnd*, ImageItem*) { return 0; }
BOOL RunNotesDlgForSeveral(MainBrowserWnd*, ImageNotes*) { return 0; }

BOOL RunSelectionOperation(MainBrowserWnd*, MainBrowserWnd*, DynArray*, UINT, const WCHAR*) { return 0; }
BOOL SendByBeam(MainBrowserWnd*, DynArray*) { return 0; }
BOOL SendByBluetooth(MainBrowserWnd*, DynArray*) { return 0; }
BOOL SendByEmail(MainBrowserWnd*, DynArray*, BOOL) { return 0; }
BOOL ShowUploadDialog(MainBrowserWnd*, ItemCollection*, DynArray*) { return 0; }
BOOL SetAsContactPicture(MainBrowserWnd*, int) { return 0; }
BOOL SetAsWallpaperCommand(MainBrowserWnd*, int) { return 0; }
BOOL ShowImagePosition(ImageItem*) { return 0; }
BOOL AcquireGpsFix(double*) { return 0; }

// The Save Album dialog and the page cache clean-up of the browser's
// services: no album is saved (as a cancelled dialog) and no cache is deleted.
bool MainBrowserWnd::RunSaveAlbumDlg(HWND, AlbumSettings*, WCHAR*) { return false; }
void MainBrowserWnd::DeletePageCacheFile(int) {}
