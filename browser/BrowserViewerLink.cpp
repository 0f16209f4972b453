// The browser's calls into the viewer: opening an entry (the viewer is made
// on first use), following the current picture, a loaded picture reaching
// the viewer, the export settings of the shown picture.
#include <algorithm>
#include <cstdlib>

#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/SlideShow.h"
#include "browser/ThumbListView.h"
#include "gui/FocusManager.h"
#include "gui/HostWindow.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImagingStatus.h"
#include "library/ImageItem.h"
#include "platform/rect.h"
#include "platform/shellui.h"

namespace {

constexpr UINT kViewerCommand = 19002;
constexpr UINT32 kFormatThumbnailFromPicture = 0x800000;   // the format makes its thumbnail from the picture

}  // namespace

void MainBrowserWnd::ViewerOpenItem(ImageItem* item, BOOL animate) {
    if (m_viewer && item) m_viewer->OpenItem(item, animate);
}

void MainBrowserWnd::ViewerReleaseItem() {
    // ClearPage calls this before it frees the items, so the viewer never keeps a pointer into the
    // old page. A viewer without an item is left as it is.
    if (m_viewer && m_viewer->GetCurrentItem()) m_viewer->Close();
}

DWORD MainBrowserWnd::ViewerFillExportOptions(ImageExportOptions* out) {
    // The result is 0 on success; no viewer and a viewer that cannot fill the options both give
    // IMG_E_LOCKED.
    return m_viewer && m_viewer->FillExportOptions(out) ? 0 : IMG_E_LOCKED;
}

ImageItem* MainBrowserWnd::GetViewerItem() { return m_viewer ? m_viewer->GetCurrentItem() : nullptr; }

Element* MainBrowserWnd::GetViewer() const { return m_viewer; }

void MainBrowserWnd::RelayoutViewer(int mode) {
    if (m_viewer) m_viewer->Relayout(mode);
}

// Opens an entry by row, or steps from the selected one: -1 is the previous, -2 the next, and both
// wrap. With 5 entries and row 4 selected, -2 gives 0; with row 0 selected, -1 gives 4. Any other
// index out of range means the selection itself. It returns 0 when no entry can be shown.
BOOL MainBrowserWnd::OpenItemInViewer(int index, BOOL animate, DWORD activateFlags) {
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
    // The list's selection moves along with the viewer, so the next step with -1 or -2 starts from
    // the picture shown.
    if (target != selected && target >= 0 && target < count) m_list->SelectWithNotify(target, nullptr);
    if (target < 0 || target >= count) return 0;
    ImageItem* item = m_collection.GetItem(target);
    if (!item) return 0;
    if (!m_viewer) {
        m_viewer = CreateImageViewer(this, kViewerCommand, 1);
        if (!m_viewer) return 0;
        m_viewer->SetItemSource(this);
    }
    // The loader shares this index, so it is changed under the lock, and before the viewer is told
    // to show the item.
    m_loader.LockShared();
    m_currentIndex = target;
    m_loader.UnlockShared();
    // A running thumbnail job is stopped so that it does not hold up the picture; other jobs go
    // on.
    if (m_loader.GetInfo(5) == LoaderThread::kJobThumbnails) m_loader.Cancel(TRUE, FALSE);
    // Read before the item opens and used twice below, so both decisions rest on the state at the
    // time of the call.
    const bool viewerCurrent = m_host && m_host->GetActiveElement() == m_viewer;
    if (animate) {
        RECT from{};
        m_list->GetItemRect(target, &from, ListControl::kPicture);
        SIZE thumbnail{};
        item->GetThumbnailSize(&thumbnail);
        if (thumbnail.cx > 0 && thumbnail.cy > 0) {
            // The picture grows out of the thumbnail as it is drawn in its cell.
            const LONG cx = (from.left + from.right) / 2, cy = (from.top + from.bottom) / 2;
            // The thumbnail's size is limited to the cell and centred in it. A cell of 100 by 80
            // at the origin with a 60 by 80 thumbnail has its centre at 50,40 and gives left 20,
            // top 0, right 80, bottom 80. Without a thumbnail the animation starts from the whole
            // picture area of the cell.
            const LONG w = std::min<LONG>(thumbnail.cx, from.right - from.left);
            const LONG h = std::min<LONG>(thumbnail.cy, from.bottom - from.top);
            from = RECT{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
        }
        m_viewer->AnimateOpen(item, &from);
    } else {
        m_viewer->GoToItem(item, !viewerCurrent);
    }
    if (!viewerCurrent && m_host) {
        SipShowIM(SIPF_OFF);
        m_host->GetFocusManager().SetActiveElement(m_viewer, activateFlags, 1);
    }
    return 1;
}

BOOL MainBrowserWnd::OpenFileInViewer(ImageItem* item, int animate, DWORD flags) {
    // An item that is not on the current page has no row and gives 0.
    const int index = m_collection.IndexOf(item, 0, m_collection.GetCount());
    if (index < 0) return 0;
    return OpenItemInViewer(index, animate, flags);
}

int MainBrowserWnd::OnPictureLoaded(int index) {
    if (!m_viewer) return 0;
    // Progress is reset first, even if the item is gone or the viewer is hidden by now.
    m_viewer->SetProgress(-1);
    ImageItem* item = m_collection.GetItem(index);
    if (!item || !m_viewer->IsVisible()) return 0;
    const ImageFormatRecord* format = item->m_name ? GetImageFormatRecord(item->m_name) : nullptr;
    // The thumbnail is made from the decoded bitmap while that is in memory, and only for formats
    // with this flag whose item has no thumbnail pixels yet.
    if (!item->HasThumbnailPixels() && format && (format->flags & kFormatThumbnailFromPicture) && item->m_image &&
        item->m_image->HasBitmap()) {
        SIZE cell{0, 0};
        if (m_list) m_list->GetThumbCellSize(&cell);
        item->RebuildThumbnail(cell, nullptr, nullptr, 1000);
    }
    // Slideshows come with their own next-picture rules; without one the shown picture updates.
    if (m_slideShow)
        m_slideShow->OnPictureLoaded(index);
    else if (item == m_viewer->GetCurrentItem())
        m_viewer->SetItem(item, 1);
    return 1;
}
