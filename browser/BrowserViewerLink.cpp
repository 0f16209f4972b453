// The browser's calls into the viewer: opening an entry, following the
// current picture, the export settings of the shown picture. Without a
// viewer page the browser answers for itself.
#include "browser/MainBrowserWnd.h"
#include "browser/ThumbListView.h"
#include "library/ImageItem.h"

void MainBrowserWnd::ViewerOpenItem(ImageItem*, BOOL) {}

DWORD MainBrowserWnd::ViewerFillExportOptions(ImageExportOptions*) { return 0; }

ImageItem* MainBrowserWnd::GetViewerItem() { return nullptr; }

BOOL MainBrowserWnd::OpenItemInViewer(int index, BOOL, DWORD) {
    if (!m_list) return 0;
    const int count = m_collection.GetCount();
    const int selected = m_list->GetSelectionFirst();
    int target = selected;
    if (index == -1)
        target = selected <= 0 ? count - 1 : selected - 1;
    else if (index == -2)
        target = selected < 0 || selected >= count - 1 ? 0 : selected + 1;
    else if (index >= 0 && index < count)
        target = index;
    if (target != selected && target >= 0 && target < count) m_list->SelectWithNotify(target, nullptr);
    if (target < 0 || target >= count) return 0;
    // The viewer page is made on first use by the viewer's own code; until it exists nothing opens.
    if (!m_viewer) return 0;
    m_loader.LockShared();
    m_currentIndex = target;
    m_loader.UnlockShared();
    return 1;
}

BOOL MainBrowserWnd::OpenFileInViewer(ImageItem* item, int animate, DWORD flags) {
    const int index = m_collection.IndexOf(item, 0, m_collection.GetCount());
    if (index < 0) return 0;
    return OpenItemInViewer(index, animate, flags);
}

int MainBrowserWnd::OnPictureLoaded(int index) {
    if (!m_viewer) return 0;
    (void)index;
    return 0;
}

Element* MainBrowserWnd::GetViewer() const { return nullptr; }

void MainBrowserWnd::RelayoutViewer(int) {}
