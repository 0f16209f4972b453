// What the browser loads when: thumbnails of the visible rows first, the
// current picture and the one after it, a fitted substitute while a picture
// loads; the loader's callbacks, repaints of new thumbnails, the memory cap,
// and the picture and index sources the viewer and the list read.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/Allocator.h"
#include "base/PrivateHeap.h"
#include "browser/MainBrowserWnd.h"
#include "browser/SlideShow.h"
#include "browser/ThumbListView.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImagingContext.h"
#include "library/FileItem.h"
#include "library/FolderItem.h"
#include "library/ImageItem.h"
#include "library/ItemFactory.h"
#include "library/ThumbnailJob.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/rect.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kStateShowable = 0x20000001;   // a picture with a warning that still shows
constexpr DWORD kStatusCancelled = 0x2000000F;
constexpr DWORD kSmallFreeTarget = 0x300000;   // the thumbnail cap less 3 MB
// FreeThumbnails(0) goes to work once the process allocator holds more than this, even while the
// thumbnail cap is not yet reached.
constexpr SIZE_T kProcessShare = 0x1400000;    // 20 MB

// A null item counts as not showable, so callers may pass the result of a failed lookup straight
// in.
bool Showable(const ImageItem* item) { return item && (item->m_state == 0 || item->m_state == kStateShowable); }

// A rectangle of the picture's aspect centred in a box of the given size.
RECT FitCentered(LONG pictureWidth, LONG pictureHeight, LONG boxWidth, LONG boxHeight) {
    RECT r{0, 0, boxWidth, boxHeight};
    // With any dimension unknown or empty the whole box is returned, which also keeps the
    // divisions below from dividing by zero.
    if (pictureWidth <= 0 || pictureHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return r;
    // The tighter side decides the scale. A 400 by 200 picture in a 100 by 100 box gives min(0.25,
    // 0.5) = 0.25, so 100 by 50, placed at top 25.
    const double scale = std::min(static_cast<double>(boxWidth) / pictureWidth, static_cast<double>(boxHeight) / pictureHeight);
    // Very long or thin pictures would round to a side of 0; each side keeps at least one pixel.
    const LONG w = std::max<LONG>(1, std::lround(pictureWidth * scale));
    const LONG h = std::max<LONG>(1, std::lround(pictureHeight * scale));
    r.left = (boxWidth - w) / 2;
    r.top = (boxHeight - h) / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

// False for a null item, an item without a name and a name whose format has no record.
bool FormatHasFlag(const ImageItem* item, DWORD flag) {
    const ImageFormatRecord* format = item && item->m_name ? GetImageFormatRecord(item->m_name) : nullptr;
    return format && (format->flags & flag);
}

}  // namespace

// ---- Callbacks of the loader thread -------------------------------------------------

INT_PTR MainBrowserWnd::OnLoaderCallback(UINT code, void* argument, INT_PTR value) {
    // The meaning of argument and value depends on the code: a request record for the decoding
    // codes, an index packed into the pointer for kMayLoad, an index in value for the two property
    // queries.
    switch (code) {
    case LoaderThread::kDecodeThumbnail:
        return LoadThumbnailEntry(static_cast<LoaderThumbnailRequest*>(argument), nullptr);
    case LoaderThread::kBeginThumbnail: return BeginThumbnailEntry(static_cast<LoaderThumbnailRequest*>(argument));
    case LoaderThread::kEndThumbnail: return EndThumbnailEntry(static_cast<LoaderThumbnailRequest*>(argument));
    case LoaderThread::kDecodePicture: return LoadPictureEntry(static_cast<LoaderPictureRequest*>(argument));
    case LoaderThread::kPictureJob: {
        // The queued picture is taken and cleared under one lock, so a request queued by
        // RequestPicture or SelectPicture is handed out once; -1 tells the loader that nothing
        // waits.
        m_loader.LockShared();
        const int queued = m_queuedIndex;
        m_queuedIndex = -1;
        m_loader.UnlockShared();
        return queued;
    }
    case LoaderThread::kMayLoad: {
        const int index = static_cast<int>(reinterpret_cast<INT_PTR>(argument));
        BrowserSettings* settings = &m_settings.browser;
        // Below the cap every entry may load. At or above it, entries outside the visible range
        // are refused, while visible ones are let through after an attempt to free others,
        // whatever that attempt yields.
        if (PictureMemory() < BrowserSettingsStore::GetThumbMemoryCap(settings)) return 1;
        int first = 0, last = -1, count = 0;
        m_loader.GetVisibleEntries(&first, &last, &count);
        if (index < first || index > last) return 0;
        // The visible rows keep loading: thumbnails elsewhere make room.
        FreeThumbnails(0);
        return 1;
    }
    case LoaderThread::kNeedsThumbnail:
    case LoaderThread::kNeedsSecondPass: {
        int first = 0, last = -1, count = 0;
        m_loader.GetVisibleEntries(&first, &last, &count);
        // The index comes from the loader and may lie past the count it was given, so it is
        // checked before the collection is asked.
        if (value < 0 || value >= count) return 0;
        DWORD out = 0;
        m_collection.GetItemProperty(static_cast<int>(value),
                                     code == LoaderThread::kNeedsThumbnail ? ItemCollection::kPropertyNeedsThumbnail
                                                                           : ItemCollection::kPropertyPreviewStale,
                                     &out);
        return out;
    }
    case LoaderThread::kBatchReady:
        // Posted rather than sent: the loader thread goes on at once, and the painting runs later
        // on the window's own thread.
        PostMessageW(GetWindow(), WM_COMMAND, kCmdPaintThumbnails, 0);
        return 1;
    case LoaderThread::kProgress:
        PostMessageW(GetWindow(), WM_COMMAND, kCmdLoaderProgress, value);
        PostMessageW(GetWindow(), WM_COMMAND, kCmdPaintThumbnails, 0);
        return 1;
    default: return 0;
    }
}

namespace {

// What an Allocator holds: its own blocks and those of its private heap.
SIZE_T BytesHeld(Allocator* allocator) {
    // A missing allocator counts as holding nothing, and so does a missing private heap below.
    if (!allocator) return 0;
    PrivateHeap* heap = allocator->GetHeap();
    return allocator->GetBytesInUse() + (heap ? heap->GetBytesInUse() : 0);
}

}  // namespace

DWORD MainBrowserWnd::PictureMemory() const {
    // The total is clamped before the cast; without that a total just above 4 GB would wrap to a
    // small number and look far below the cap.
    return static_cast<DWORD>(std::min<SIZE_T>(BytesHeld(GetDefaultAllocator()), 0xFFFFFFFFu));
}

// Fills the options shared by the loader's requests and by direct reloads. False means a null
// request or an index outside the loader's current count, and the callers then decode nothing.
bool MainBrowserWnd::PrepareThumbnailRequest(LoaderThumbnailRequest* request, const SIZE* size) {
    if (!request) return false;
    int first = 0, last = -1, count = 0;
    m_loader.GetVisibleEntries(&first, &last, &count);
    if (request->index < 0 || request->index >= count) return false;
    SIZE cell{0, 0};
    if (size)
        cell = *size;
    else if (m_list)
        m_list->GetThumbCellSize(&cell);
    // The mark is set for a visible row but not cleared for others, so a caller that set it
    // beforehand, as ReloadThumbnail does, keeps it.
    if (request->index >= first && request->index <= last) request->visible = 1;
    m_progressTick = GetTickCount();
    ImageLoadOptions& options = request->options;
    options.size = sizeof(ImageLoadOptions);
    options.flags |= 0x8000;
    options.allocator = GetDefaultAllocator();
    // One of the bits 4 and 8 is chosen by the browser setting; 0x2040 is added in both cases.
    options.flags |= ((m_settings.browser.ReadFlags() & 0x2) ? 4u : 8u) | 0x2040;
    // Negative bounds ask the codec to fit inside the cell.
    options.width = -cell.cx;
    options.height = -cell.cy;
    options.background = 0xFFFFFF;
    return true;
}

// Leaves the mark that PaintNewThumbnails looks for on its next pass. A surface without a bitmap
// gets no mark, so callers need not check first whether the decode succeeded.
void MainBrowserWnd::MarkThumbnailNew(int index) {
    if (ImageSurface* thumbnail = m_collection.LockThumbnail(index)) {
        if (thumbnail->HasBitmap()) thumbnail->SetFlags((thumbnail->GetFlags() & ~kThumbMarks) | kThumbNew);
        // The unlock stands outside the bitmap test because the lock was taken in either case.
        m_collection.GetItem(index)->UnlockSurface(thumbnail);
    }
}

// A null size means the list's present cell size. The result is the collection's load status, or 0
// when the request was refused before any decoding.
DWORD MainBrowserWnd::LoadThumbnailEntry(LoaderThumbnailRequest* request, const SIZE* size) {
    if (!PrepareThumbnailRequest(request, size)) return 0;
    const DWORD status = m_collection.LoadThumbnail(request->index, &request->options);
    MarkThumbnailNew(request->index);
    return status;
}

// Answers 0 without a job, 2 when Prepare took the work on, and 1 when there is nothing left for
// EndThumbnailEntry. In the case of 2 the mark waits for Finish, since the pixels are not in place
// yet.
INT_PTR MainBrowserWnd::BeginThumbnailEntry(LoaderThumbnailRequest* request) {
    if (!request || !request->job) return 0;
    if (!PrepareThumbnailRequest(request, nullptr)) return 1;
    if (request->job->Prepare(&m_collection, request->index, request->options)) return 2;
    MarkThumbnailNew(request->index);
    return 1;
}

DWORD MainBrowserWnd::EndThumbnailEntry(LoaderThumbnailRequest* request) {
    if (!request || !request->job) return 0;
    const DWORD status = request->job->Finish(&m_collection);
    MarkThumbnailNew(request->index);
    return status;
}

// Decodes on the calling thread and returns when the thumbnail is finished. The loader is
// cancelled first so that the two do not work on the collection side by side.
DWORD MainBrowserWnd::ReloadThumbnail(int index, const SIZE* size) {
    m_loader.Cancel(TRUE, FALSE);
    LoaderThumbnailRequest request{};
    request.index = index;
    request.visible = 1;
    ImageLoadOptions::Init(&request.options);
    // The abort flag is cleared after the cancel and before the decode, because a flag left set
    // tells a running load to stop, as OnPictureProgress shows.
    SetImageAbortFlag(0);
    return LoadThumbnailEntry(&request, size);
}

// Returns -1 when the item is not in the collection, otherwise the load status as an int.
int MainBrowserWnd::RefreshItemThumbnail(ImageItem* item, DWORD) {
    const int index = m_collection.IndexOf(item, 0, m_collection.GetCount());
    if (index < 0) return -1;
    // The old pixels are dropped and the lock given back before the reload starts, so a failed
    // reload does not leave the outdated thumbnail on show.
    if (ImageSurface* thumbnail = m_collection.LockThumbnail(index)) {
        thumbnail->Release(TRUE);
        item->UnlockSurface(thumbnail);
    }
    const DWORD status = ReloadThumbnail(index, nullptr);
    if (m_list) m_list->InvalidateItem(index, 0);
    return static_cast<int>(status);
}

DWORD MainBrowserWnd::LoadPictureEntry(LoaderPictureRequest* request) {
    if (!request) return 0;
    int first = 0, last = -1, count = 0;
    m_loader.GetVisibleEntries(&first, &last, &count);
    // The index is checked again at decode time, as the list may have changed since the request
    // was made.
    if (request->index < 0 || request->index >= count) return 0;
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.allocator = GetDefaultAllocator();
    // The screen size is the bound for a fitted decode. With VFlags bit 0x20 the 0x100 flag is
    // set, and PrepareImageLoad then doubles it: 1920 by 1080 becomes 3840 by 2160.
    options.width = GetSystemMetrics(SM_CXSCREEN);
    options.height = GetSystemMetrics(SM_CYSCREEN);
    options.progress = &MainBrowserWnd::OnPictureProgress;
    options.progressContext = this;
    const ViewerSettings& viewer = m_settings.viewer;
    options.background = viewer.BkgColor;
    if (viewer.VFlags & 0x20) options.flags |= 0x120;
    if (viewer.VFlags & 0x4) options.flags |= 0x400;
    // The tick is set 800 ms into the future, so OnPictureProgress stays silent during that time
    // and quick loads show no progress at all.
    m_progressTick = GetTickCount() + 800;
    PrepareImageLoad(&options, (viewer.VFlags & 0x8) || request->full, 0);
    const DWORD status = m_collection.LoadImage(request->index, &options);
    // A cancelled load reports progress -1 instead of a finished picture. Every other status,
    // failures included, is posted as loaded, so the receiver has to look at the item's state.
    if (status == kStatusCancelled)
        PostMessageW(GetWindow(), WM_COMMAND, kCmdPictureProgress, -1);
    else
        PostMessageW(GetWindow(), WM_COMMAND, kCmdPictureLoaded, request->index);
    return status;
}

BOOL MainBrowserWnd::OnPictureProgress(UINT code, const LONG* record, void*, void* context) {
    auto* browser = static_cast<MainBrowserWnd*>(context);
    // Progress is reported just for the picture the user is looking at; a neighbour loaded ahead
    // stays silent. The test of record[1] also protects the division below.
    if (browser && (code == 1 || code == 2) && record && record[1] > 0 && browser->IsLoadingCurrent()) {
        const DWORD now = GetTickCount();
        // The signed difference stays right when the tick counter wraps: now = 5 and a tick of
        // 0xFFFFFFFB give 10, not a huge negative step.
        if (static_cast<LONG>(now - browser->m_progressTick) > 0) {
            // Widened before multiplying, since record[0] * 100 would overflow 32 bits from about
            // 21.5 million on.
            PostMessageW(browser->GetWindow(), WM_COMMAND, kCmdPictureProgress,
                         static_cast<LPARAM>(static_cast<long long>(record[0]) * 100 / record[1]));
            // At least half a second passes between two progress messages.
            browser->m_progressTick = now + 500;
        }
    }
    // Answering 0 stops the decode, so the abort flag takes effect at the next progress call,
    // whether or not a message was posted.
    return GetImageAbortFlag() ? 0 : 1;
}

void MainBrowserWnd::PrepareImageLoad(ImageLoadOptions* options, BOOL fullSize, BOOL force) {
    // Bits 1 and 8 exclude each other: both are cleared here, then 8 is set for a fitted load or 1
    // for full size.
    options->flags &= ~DWORD{0x9};
    options->flags |= 0x8000;
    options->allocator = GetDefaultAllocator();
    if (!fullSize) {
        options->flags |= 8;
        // Bounds given by the caller are kept; the screen size stands in when the width is 0.
        if (options->width == 0) {
            options->width = GetSystemMetrics(SM_CXSCREEN);
            options->height = GetSystemMetrics(SM_CYSCREEN);
        }
    } else {
        options->flags |= 1;
    }
    // Forcing sets 0x100 as well, so a forced load also gets the doubled bounds below.
    if (force)
        options->flags |= 0x130;
    else if (m_settings.viewer.VFlags & 0x10)
        options->flags |= 0x10;
    // Runs last because it must see both the caller's 0x100 and the forced one, and the final
    // bounds: 800 by 600 is asked for as 1600 by 1200. Bounds of 0 stay 0.
    if (options->flags & 0x100) {
        options->width *= 2;
        options->height *= 2;
        options->flags |= 0x20;
    }
}

DWORD MainBrowserWnd::LoadItemImage(int index, const SIZE* bounds, ImageProgressCallback routine, void* context,
                                    BOOL force) {
    // The loader is stopped first, since the decode below runs on the calling thread and stores
    // its result in the same collection.
    m_loader.Cancel(TRUE, FALSE);
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.flags = 0x120;
    if (bounds) {
        options.width = bounds->cx;
        options.height = bounds->cy;
    }
    options.progress = routine;
    options.progressContext = context;
    // Null bounds ask for the full size. The 0x120 set above survives the call, so given bounds
    // are doubled.
    PrepareImageLoad(&options, bounds == nullptr, force);
    return m_collection.LoadImage(index, &options);
}

// Decodes into the caller's surface rather than the item's own image. Whatever the surface held is
// released first, even if the load then fails.
DWORD MainBrowserWnd::LoadItemImageInto(ImageSurface* surface, ImageItem* item, ImageLoadOptions* options, BOOL fullSize) {
    if (!surface || !item || !options) return IMG_E_LOCKED;
    PrepareImageLoad(options, fullSize, 0);
    surface->Release(TRUE);
    return item->LoadImage(surface, options);
}

// ---- The loader's picture jobs --------------------------------------------------------

int MainBrowserWnd::RequestPicture(int index) {
    const int loading = static_cast<int>(m_loader.GetInfo(3));
    if (loading == m_currentIndex) {
        if (index != m_currentIndex) {
            m_loader.LockShared();
            m_queuedIndex = index;
            m_loader.UnlockShared();
        }
    } else if (loading != index) {
        m_loader.Request(2, index, FALSE);
    }
    return loading;
}

// The index is copied under the lock because the loader thread calls this through
// OnPictureProgress while the window may change it. An unset index of -1 never counts as loading.
bool MainBrowserWnd::IsLoadingCurrent() {
    m_loader.LockShared();
    const int current = m_currentIndex;
    m_loader.UnlockShared();
    return current != -1 && current == static_cast<int>(m_loader.GetInfo(3));
}

// ---- Repaints ----------------------------------------------------------------------------

BOOL MainBrowserWnd::PaintNewThumbnails(BOOL force) {
    // Thumbnails finished while the page is hidden keep their marks and are picked up by a later
    // call.
    if (!m_list || !IsCurrentPage() || !IsVisible()) return 0;
    int first = 0, last = -1;
    GetVisibleRange(&first, &last);
    bool changed = false;
    for (int i = first; i <= last; ++i) {
        ImageSurface* thumbnail = m_collection.LockThumbnail(i);
        if (!thumbnail) continue;
        const DWORD flags = thumbnail->GetFlags();
        if (flags & kThumbMarks) {
            // The mark is replaced under the surface lock, the same lock under which
            // MarkThumbnailNew sets it, so neither change overwrites the other.
            thumbnail->SetFlags((flags & ~kThumbMarks) | kThumbPainted);
            m_list->InvalidateItem(i, 0);
            changed = true;
        }
        m_collection.GetItem(i)->UnlockSurface(thumbnail);
    }
    // With force the host is updated even if no thumbnail changed.
    if (!changed && !force) return 0;
    UpdateHost();
    return 1;
}

BOOL MainBrowserWnd::RestartThumbnails(BOOL clearMarks) {
    const int count = m_collection.GetCount();
    if (clearMarks && count > 0) {
        for (int i = 0; i < count; ++i) {
            ImageItem* item = m_collection.GetItem(i);
            // Items without pixels are passed over before locking, which keeps the walk over a
            // large folder cheap.
            if (!item || !item->HasThumbnailPixels()) continue;
            if (ImageSurface* thumbnail = item->LockThumbnail()) {
                thumbnail->SetFlags(thumbnail->GetFlags() & ~kThumbMarks);
                item->UnlockSurface(thumbnail);
            }
        }
    }
    int first = 0, last = -1;
    GetVisibleRange(&first, &last);
    // The geometry goes to the loader before the walk is requested, so that the walk starts with
    // the present rows; it begins at the first visible one.
    if (m_list) m_list->UpdateLoaderGeometry();
    return m_loader.Request(LoaderThread::kThumbnailWalk, first, FALSE);
}

void MainBrowserWnd::ReloadAllThumbnails() {
    // The order matters: the loader must have stopped before the thumbnails it may be writing are
    // released, and the walk starts after both.
    m_loader.Cancel(TRUE, FALSE);
    m_collection.ReleaseThumbnails();
    RestartThumbnails(0);
}

// ---- Memory ---------------------------------------------------------------------------------

SIZE_T MainBrowserWnd::FreeThumbnails(SIZE_T bytes) {
    const DWORD cap = BrowserSettingsStore::GetThumbMemoryCap(&m_settings.browser);
    if (bytes == 0) {
        Allocator* process = GetCurrentAllocator();
        const SIZE_T processBytes = BytesHeld(process);
        if (PictureMemory() < cap && processBytes <= kProcessShare) return 0;
        // The automatic amount is nearly the whole cap, so that the next clean-up is far off: a
        // cap of 32 MB asks for 29 MB. A cap of 3 MB or less asks for 1 MB.
        bytes = cap > kSmallFreeTarget ? cap - kSmallFreeTarget : 0x100000;
    }
    int first = 0, last = -1, count = 0;
    // The rows on screen and the entry the loader decodes are never freed.
    m_loader.GetVisibleEntries(&first, &last, &count);
    const int writing = static_cast<int>(m_loader.GetInfo(3));
    // The loader's count may differ from the collection's, so the smaller one bounds the walk.
    count = std::min(count, m_collection.GetCount());
    auto candidate = [&](int i) {
        if (i >= first && i <= last) return false;
        if (i == writing) return false;
        // Starts at 1 so that a failed property query leaves the item out.
        DWORD needs = 1;
        return m_collection.GetItemProperty(i, ItemCollection::kPropertyNeedsThumbnail, &needs) && needs == 0 &&
               m_collection.GetItem(i)->HasThumbnailPixels();
    };
    // A look at the owners without taking the locks: items in use by any thread, this one
    // included, are passed over instead of waited for.
    auto locksFree = [&](int i) {
        ImageItem* item = m_collection.GetItem(i);
        return item->m_imageLock.ownerThreadId == 0 && item->m_thumbnailLock.ownerThreadId == 0;
    };
    SIZE_T freed = 0;
    for (int walk = 0; walk < count && freed < bytes;) {
        int found = -1;
        for (int i = walk; i < count; ++i)
            if (candidate(i)) {
                found = i;
                break;
            }
        if (found < 0) break;
        // The slowest-to-make thumbnails stay; among the rest the quickest to remake (above 300 ms) goes first.
        int chosen = -1;
        DWORD best = 0xFFFFFFFFu;
        for (int i = found; i < count; ++i) {
            if (!candidate(i) || !locksFree(i)) continue;
            const DWORD time = m_collection.GetItem(i)->m_thumbnailLoadTime;
            // With candidates 3, 7 and 9 that took 100, 900 and 400 ms, 9 goes first, then 7.
            // After that none is above 300 ms, and the first candidate, 3, goes.
            if (time > 300 && time < best) {
                best = time;
                chosen = i;
            }
        }
        if (chosen < 0) chosen = found;
        bool freedOne = false;
        // Tested again because the fallback to the first candidate did not look at its locks.
        if (locksFree(chosen)) {
            DWORD size = 0;
            if (m_collection.FreeThumbnail(chosen, &size) == 0) {
                freed += size;
                // The pixels are checked rather than trusting the status. If they were still
                // there, the same entry would be chosen again and the walk would never advance.
                freedOne = !m_collection.GetItem(chosen)->HasThumbnailPixels();
            }
        }
        // The first candidate is looked at again when another one went in its
        // place; else it was freed or cannot be, and the walk moves past it.
        walk = chosen != found && freedOne ? found : found + 1;
    }
    return freed;
}

// Level 1 frees decoded pictures, level 2 thumbnails, level 3 both and then compacts the heap. A
// negative size stands for 16 MB. The result tells whether a picture or thumbnail went; compaction
// alone does not count.
BOOL MainBrowserWnd::FreeMemoryLevel(SSIZE_T bytes, int level) {
    if (bytes < 0) bytes = 16 * 1024 * 1024;
    SSIZE_T remaining = bytes;
    bool any = false;
    if (level == 1 || level == 3) {
        const int count = m_collection.GetCount();
        // A running slideshow keeps the picture it shows next (preloaded).
        const int slideNext = m_slideShow ? m_slideShow->NextIndex() : -1;
        // This loop does not stop at the wanted size: every picture not spared below is freed, and
        // the size matters just for the thumbnails afterwards.
        for (int i = 0; i < count; ++i) {
            if (i == m_currentIndex || i == slideNext) continue;
            // Without a slideshow, level 1 also keeps both neighbours of the current picture, so
            // that paging stays quick. Level 3 gives them up.
            if (level == 1 && !m_slideShow && (i == m_currentIndex - 1 || i == m_currentIndex + 1)) continue;
            ImageItem* item = m_collection.GetItem(i);
            if (level != 3 && item == m_exportedItem) continue;
            DWORD size = 0;
            if (item && item->m_image && item->m_image->HasBitmap() && m_collection.FreeImage(i, &size) == 0 && size) {
                remaining -= size;
                any = true;
            }
        }
    }
    if (level == 2 || level == 3) {
        // The remainder can be negative when the pictures freed more than was asked. The floor of
        // 2 MB keeps the cast to unsigned meaningful and avoids 0, which would switch
        // FreeThumbnails to its automatic mode.
        const SIZE_T wanted = static_cast<SIZE_T>(std::max<SSIZE_T>(remaining, 2 * 1024 * 1024));
        if (FreeThumbnails(wanted)) any = true;
    }
    if (level == 3) {
        if (Allocator* allocator = GetDefaultAllocator()) allocator->CompactHeap();
    }
    return any;
}

int MainBrowserWnd::FreeMemory(SIZE_T bytes) { return FreeMemoryLevel(static_cast<SSIZE_T>(bytes), 3); }

// Without all the size is 0: pictures are freed as usual at levels 1 and 3, and thumbnails down to
// the 2 MB minimum at levels 2 and 3.
void MainBrowserWnd::FreeMemory(BOOL all, int level) { FreeMemoryLevel(all ? -1 : 0, level); }

// The extra 256 KB leaves some room beyond the allocation that ran short.
int MainBrowserWnd::OnLowMemory(SIZE_T bytes) { return FreeMemoryLevel(static_cast<SSIZE_T>(bytes + 256 * 1024), 3); }

BOOL MainBrowserWnd::OnLowMemory(int level, SIZE_T bytes) {
    MainBrowserWnd* browser = GetLive();
    // Memory can run short while no browser window exists; then nothing is freed.
    if (!browser) return 0;
    return browser->FreeMemoryLevel(static_cast<SSIZE_T>(bytes + 256 * 1024), level);
}

// ---- Picture source ---------------------------------------------------------------------------

int MainBrowserWnd::ResolvePictureKey(int key) {
    // Key 0 is returned unchecked, so the result may be -1 or a folder's index; callers test the
    // item themselves.
    if (key == 0) return m_currentIndex;
    const int count = m_collection.GetCount();
    int index = m_currentIndex;
    for (;;) {
        // The whole key is added on each turn until a picture is met. From index 0 with key 1, a
        // folder at 1 is skipped and a picture at 2 returned. Key 2 from index 5 looks at 7, 9 and
        // so on. Leaving the list gives -1.
        index += key;
        if (index < 0 || index >= count) return -1;
        ImageItem* item = m_collection.GetItem(index);
        if (!item) return -1;
        if (item->m_kind == kItemPicture) return index;
    }
}

// Offers the best picture at hand: the decoded image, then the fitted substitute, then the
// thumbnail. An item's own surface is returned locked and must go back through ReleasePicture.
PictureRecord* MainBrowserWnd::GetPicture(int key, double zoom) {
    const int index = ResolvePictureKey(key);
    ImageItem* item = index >= 0 ? m_collection.GetItem(index) : nullptr;
    if (!Showable(item)) return nullptr;
    if (ImageSurface* image = item->LockImage()) {
        if (image->HasBitmap()) {
            LONG size[2] = {0, 0};
            item->GetProperty(ImageItem::kPropertyDimensions, size, 0);
            const double ratio = size[0] > 0 ? static_cast<double>(image->GetWidth()) / size[0] : 1.0;
            // Asks for the full size when the current picture is zoomed beyond its decoded pixels.
            // A 4000 pixel wide picture decoded at 1000 has ratio 0.25: zoom 0.5 gives 2 and
            // triggers the request, zoom 0.2 gives 0.8 and does not.
            if (!(m_slideShow || key != 0 || zoom <= 0 || ratio >= 1.0 || zoom / ratio <= 1.0))
                m_loader.Request(LoaderThread::kFullSize | 2, index, FALSE);
            return reinterpret_cast<PictureRecord*>(image);
        }
        item->UnlockSurface(image);
    }
    // The substitute is reused as long as it belongs to this index, which saves another scaled
    // copy on each repaint.
    if (m_fittedIndex == index && m_fitted.HasBitmap()) {
        RequestPicture(index);
        return reinterpret_cast<PictureRecord*>(&m_fitted);
    }
    ImageSurface* thumbnail = item->LockThumbnail();
    if (!thumbnail) return nullptr;
    if (!thumbnail->HasBitmap() && !FormatHasFlag(item, 0x800000)) {
        item->UnlockSurface(thumbnail);
        // An item with a warning or error state is not decoded again here, so repeated calls do
        // not repeat a failing load.
        if (item->m_state != 0) return nullptr;
        ReloadThumbnail(index, nullptr);
        thumbnail = item->LockThumbnail();
        if (!thumbnail) return nullptr;
    }
    // Comes after the possible ReloadThumbnail, which cancels the loader and would take this
    // request with it.
    RequestPicture(index);
    bool copied = false;
    if (thumbnail->HasBitmap()) {
        LONG size[2] = {0, 0};
        if (!item->GetProperty(ImageItem::kPropertyDimensions, size, 0)) {
            item->UnlockSurface(thumbnail);
            return nullptr;
        }
        const LONG tw = thumbnail->GetWidth(), th = std::abs(thumbnail->GetHeight());
        const RECT fit = FitCentered(size[0], size[1], tw, th);
        const LONG fw = fit.right - fit.left, fh = fit.bottom - fit.top;
        // Differences under 3 pixels pass as rounding, and the thumbnail itself is returned, still
        // locked. A 4000 by 3000 picture fits a 160 by 121 thumbnail as 160 by 120, which is close
        // enough; a 160 by 160 one is 40 rows off and gets a copy.
        if (std::abs(fw - tw) < 3 && std::abs(fh - th) < 3) return reinterpret_cast<PictureRecord*>(thumbnail);
        m_fitted.Release(TRUE);
        copied = thumbnail->CreateFittedCopy(&m_fitted, fw, fh, 8, 1, nullptr) == 0;
    }
    item->UnlockSurface(thumbnail);
    if (!copied) return nullptr;
    m_fittedIndex = index;
    return reinterpret_cast<PictureRecord*>(&m_fitted);
}

// Resolves the key anew to find the item whose lock is given back, so it has to run before the
// current index moves.
void MainBrowserWnd::ReleasePicture(int key, PictureRecord* record) {
    const int index = ResolvePictureKey(key);
    ImageItem* item = index >= 0 ? m_collection.GetItem(index) : nullptr;
    auto* surface = reinterpret_cast<ImageSurface*>(record);
    // The fitted substitute belongs to the browser and was returned without an item lock, so there
    // is nothing to unlock.
    if (item && surface && surface != &m_fitted) item->UnlockSurface(surface);
}

BOOL MainBrowserWnd::GetPictureInfo(int key, PictureInfo* info) {
    if (!info) return 0;
    const int index = ResolvePictureKey(key);
    ImageItem* item = index >= 0 ? m_collection.GetItem(index) : nullptr;
    if (item && item->m_kind == kItemPicture && Showable(item)) {
        LONG size[2] = {item->m_record.facts.width, item->m_record.facts.height};
        // The stored facts may not hold the size yet; the property is asked when the width is 0.
        if (size[0] == 0) item->GetProperty(ImageItem::kPropertyDimensions, size, 0);
        UnpackColorSettings(item->m_record.colors, &info->colorSettings);
        info->width = size[0];
        info->height = size[1];
        info->rotation = m_settings.viewer.ResolveRotation(item->m_record.facts.rotation);
        info->zoom = m_settings.viewer.ResolveZoom(static_cast<double>(item->m_zoom));
        return 1;
    }
    // Without a showable picture the record is reset, but the focus survives, and size and zoom
    // are 1 so that the caller can divide by them.
    const INT32 focusX = info->focusX, focusY = info->focusY;
    *info = PictureInfo{};
    info->focusX = focusX;
    info->focusY = focusY;
    info->zoom = 1.0;
    info->width = 1;
    info->height = 1;
    return 0;
}

int MainBrowserWnd::SelectPicture(int key, int animate) {
    const int index = ResolvePictureKey(key);
    ImageItem* item = SetCurrentItem(index, animate);
    if (item && !(item->m_image && item->m_image->HasBitmap())) m_loader.Request(2, index, FALSE);
    // Resolved a second time because SetCurrentItem moved the current index: from 4 with key 1, 5
    // becomes current and 6 is queued and returned. -1 means the list ends in that direction, and
    // nothing is queued.
    const int next = ResolvePictureKey(key);
    m_loader.LockShared();
    m_queuedIndex = next;
    m_loader.UnlockShared();
    return next;
}

BOOL MainBrowserWnd::IsPicture(int key, int) {
    const int index = ResolvePictureKey(key);
    // Relies on the collection keeping its folders ahead of the pictures. An unresolved key, -1,
    // fails the first test.
    return index >= m_collection.GetFolderCount() && index < m_collection.GetCount();
}

ImageItem* MainBrowserWnd::SetCurrentItem(int index, BOOL animate) {
    if (m_list && index >= 0) m_list->SelectRange(index, -1, 1);
    // Without a viewer the list selection still moves, but the current index stays as it was and
    // null is returned.
    if (!m_viewer) return nullptr;
    // The loader thread reads this index in IsLoadingCurrent, so it is written under the shared
    // lock.
    m_loader.LockShared();
    m_currentIndex = index;
    m_loader.UnlockShared();
    ImageItem* item = m_collection.GetItem(index);
    ViewerOpenItem(item, animate);
    return item;
}

// ---- List index source ----------------------------------------------------------------------

int MainBrowserWnd::GetItemCount() {
    if (m_loading || !m_list) return 0;
    const int count = m_collection.GetCount();
    const int cells = m_list->ListControl::GetRowsPerPage() * m_list->ListControl::GetItemsPerRow();
    // A list that fits on one page reports 0. With 4 rows of 5 cells, 20 items give 0 and 21 give
    // 21.
    return count > cells ? count : 0;
}

UINT32 MainBrowserWnd::GetIndexKind() {
    const DWORD mode = m_collection.GetSortMode();
    UINT32 kind = 0;
    switch (mode & ItemCollection::kSortKeyMask) {
    case ItemCollection::kSortByType: kind = kExtensions; break;
    case ItemCollection::kSortByName: kind = kNames; break;
    case ItemCollection::kSortByDate: kind = kDates; break;
    // Any other sort key has no index, and the descending bit is left out too, so 0 stays
    // unambiguous.
    default: return 0;
    }
    return kind | ((mode & ItemCollection::kSortDescending) ? kDescending : 0);
}

// The kind decides what the pointer refers to: a text for names and extensions, a file time for
// dates. It points into the item, so it must not outlive it.
const void* MainBrowserWnd::GetKey(int index, UINT32 kind) {
    ImageItem* item = m_collection.GetItem(index);
    if (!item || !item->m_name) return nullptr;
    switch (kind & 15) {
    case kNames: return item->m_name;
    case kDates: return &item->m_record.facts.fileTime;
    case kExtensions: {
        const WCHAR* dot = wcsrchr(item->m_name, u'.');
        // Without a dot the pointer goes to the name's terminator, an empty text rather than null.
        // For "a.tar.gz" the key is "gz".
        return dot ? dot + 1 : item->m_name + wcslen(item->m_name);
    }
    default: return nullptr;
    }
}

BOOL MainBrowserWnd::IsContainer(int index, UINT32) {
    ImageItem* item = m_collection.GetItem(index);
    return item && item->m_kind != kItemPicture;
}

// ---- Small operations the library and sharing call ------------------------------------------

ImageItem* MainBrowserWnd::AddOrRefreshFileItem(ImageItem*, const WCHAR* savedPath, BOOL* added) {
    if (added) *added = 0;
    if (!savedPath) return nullptr;
    const WCHAR* slash = wcsrchr(savedPath, u'\\');
    if (!slash || !slash[1]) return nullptr;
    WCHAR folder[MAX_PATH] = {};
    const int length = static_cast<int>(slash - savedPath);
    if (length >= MAX_PATH) return nullptr;
    // lstrcpynW counts the terminator, hence the + 1: for "C:\Pics\a.jpg" the slash is at 7 and 8
    // characters give "C:\Pics".
    lstrcpynW(folder, savedPath, length + 1);
    // A path such as "\a.jpg" leaves an empty folder, which stands for the root.
    if (!folder[0]) lstrcpynW(folder, u"\\", MAX_PATH);
    FileItem* parent = m_collection.GetFolderItem(folder, FALSE);
    if (!parent) return nullptr;
    const int existing = m_collection.FindItemByPath(savedPath, parent);
    if (existing >= 0) {
        ImageItem* item = m_collection.GetItem(existing);
        // The file was written anew, so an earlier load error no longer applies and Showable
        // accepts the item again.
        item->m_state = 0;
        // The folder's preview was made from the old contents and must not be used any longer.
        if (parent->m_kind == kItemFolder) parent->DeletePreviewCache();
        return item;
    }
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(savedPath, &data);
    if (find == INVALID_HANDLE_VALUE) return nullptr;
    FindClose(find);
    FileItem* item = CreateItemForFile(data.cFileName, &data, parent, &m_collection);
    if (parent->m_kind == kItemFolder) parent->DeletePreviewCache();
    if (!item || !m_collection.AddItem(item)) return nullptr;
    if (added) *added = 1;
    return item;
}

DWORD MainBrowserWnd::GetItemExportInfo(ImageItem* item, ImageExportOptions* out) {
    if (!item || !out) return IMG_E_LOCKED;
    DWORD status = 0;
    // For the picture open in the viewer the viewer supplies the settings; for other items they
    // come from the item's stored record.
    if (m_viewer && item == GetViewerItem()) {
        status = ViewerFillExportOptions(out);
    } else {
        UnpackColorSettings(item->m_record.colors, &out->colorSettings);
        ItemDrawing drawing{};
        // The caller gets a pointer to this block, so it has to outlive the call. The next call on
        // the same thread that finds a drawing overwrites it, so use the result before then.
        static thread_local DrawingBlock block;
        if (item->GetProperty(ImageItem::kPropertyDrawing, &drawing, 0) && drawing.data) {
            block.data = drawing.data;
            block.size = drawing.length;
            out->drawing = &block;
        } else {
            out->drawing = nullptr;
        }
        const int rotation = m_settings.viewer.ResolveRotation(item->m_record.facts.rotation);
        // A negative result of ResolveRotation is exported as no rotation.
        out->rotation = rotation < 0 ? 0 : rotation;
        LONG size[2] = {0, 0};
        if (item->GetProperty(ImageItem::kPropertyDimensions, size, 0)) {
            out->sourceWidth = size[0];
            out->sourceHeight = size[1];
        } else {
            // The colours, drawing and rotation are filled in even so; just the source size is
            // missing.
            status = IMG_E_LOCKED;
        }
    }
    out->flags |= ImageExportOptions::kFromItem;
    return status;
}

bool IsAlbumEntry(ImageItem* item) {
    FileItem* parent = item ? item->GetParent() : nullptr;
    return parent && parent->m_kind == kItemAlbum;
}

ImageSurface* MainBrowserWnd::LookupSkinPicture(const char* name, ImageSurface** cache, bool* looked) {
    // A separate flag is needed because null is a valid cached answer: a skin without this picture
    // is searched once, not on every paint.
    if (*looked) return *cache;
    Skin* skin = Framework().GetCurrentSkin();
    // The flag is still unset here, so the search is tried again once a skin is loaded.
    if (!skin) return nullptr;
    *looked = true;
    LayoutNode* root = m_node ? m_node : FindSkinLayout(skin, "MainWnd");
    LayoutNode* node = nullptr;
    // Anywhere in the page's layout.
    std::function<LayoutNode*(LayoutNode*)> find = [&](LayoutNode* from) -> LayoutNode* {
        for (LayoutNode* child = from ? from->firstChild : nullptr; child; child = child->nextSibling) {
            if ((child->type & 0xFFF) == ThumbListView::kPictureKind && child->name && strcasecmp(child->name, name) == 0)
                return child;
            // Each child is tested before its own subtree, and that before the next sibling, so
            // the first match in layout order wins.
            if (LayoutNode* deeper = find(child)) return deeper;
        }
        return nullptr;
    };
    node = find(root);
    *cache = node && node->content ? skin->GetEntryBitmap(node->content, 0) : nullptr;
    return *cache;
}

ImageSurface* MainBrowserWnd::GetImageFrame(RECT* inner) {
    ImageSurface* frame = LookupSkinPicture("imgframe", &m_frameImage, &m_frameImageLooked);
    const int b = GetSystemMetrics(SM_CXBORDER);
    if (inner) {
        // The height is taken as an absolute value, since a surface may carry a negative one. With
        // a border of 1 a 50 by 60 frame gives an inner area from 3, 3 to 47, 57; without a frame
        // a 40 by 40 area stands in.
        if (frame) {
            *inner = RECT{0, 0, frame->GetWidth(), std::abs(frame->GetHeight())};
            InflateRect(inner, -3 * b, -3 * b);
        } else {
            *inner = RECT{0, 0, 40 * b, 40 * b};
        }
    }
    return frame;
}

ImageSurface* MainBrowserWnd::GetFolderImage() { return LookupSkinPicture("folder", &m_folderImage, &m_folderImageLooked); }

SIZE* MainBrowserWnd::GetThumbnailSize(SIZE* out) {
    if (!out) return out;
    *out = SIZE{0, 0};
    // Without a list the size stays 0 by 0.
    if (m_list) m_list->GetThumbCellSize(out);
    return out;
}

bool MainBrowserWnd::IsIconViewRequest(const SIZE* requested) {
    const int b = GetSystemMetrics(SM_CXBORDER);
    // This one size is refused in every view mode. With a border of 1 it is -60 by -47, negative
    // like the bounds PrepareThumbnailRequest builds.
    if (requested && requested->cx == -60 * b && requested->cy == -47 * b) return false;
    return m_list && m_list->GetViewModeIndex() < ThumbListView::kModeIcons;
}
