// The few commands and menu entries the browser's pages need until the
// browser's menus and commands are built: Home, Back and Browse from the tab
// bar, the loader's repaint messages, and no item menus. The menus and
// commands replace this file.
#include "browser/MainBrowserWnd.h"
#include "browser/ThumbListView.h"
#include "platform/windows.h"

BOOL MainBrowserWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case 1104:   // Home
        ClearHistory();
        Navigate(kPageHome, nullptr, FALSE, nullptr);
        return 1;
    case 1118:   // Back
    case 7006:
        GoBack();
        return 1;
    case 1411:   // Browse
        ClearHistory();
        Navigate(kPageDeviceRoot, u"\\", TRUE, nullptr);
        return 1;
    case kCmdPaintThumbnails: PaintNewThumbnails(0); return 1;
    case kCmdRepaintThumbnails: PaintNewThumbnails(HIWORD(wParam)); return 1;
    case kCmdPictureLoaded: OnPictureLoaded(static_cast<int>(lParam)); return 1;
    default: return Dialog::OnCommand(wParam, lParam);
    }
}

UINT MainBrowserWnd::ShowItemMenu(ImageItem*, BOOL) { return 0; }
int MainBrowserWnd::ExecuteItemCommand(UINT, ImageItem*) { return 0; }
void MainBrowserWnd::CollectItems(DynArray*, const DynArray*, BOOL) {}
bool MainBrowserWnd::SetItemMarks(const DynArray*, BOOL) { return false; }
bool MainBrowserWnd::RunSaveAlbumDlg(HWND, AlbumSettings*, WCHAR*) { return false; }
void MainBrowserWnd::DeletePageCacheFile(int) {}
LRESULT MainBrowserWnd::OnFileChange(const FILECHANGEINFO*) { return 0; }
