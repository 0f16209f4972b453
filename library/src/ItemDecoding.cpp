// Decoding an entry's thumbnail or full-size picture into a temporary surface
// and moving it into the item under the item's lock.
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/ThumbnailFit.h"
#include "platform/clock.h"

namespace {
constexpr UINT32 kLoadFullQuality = 0x1;
}

// Leaves the item's own surfaces alone: the result goes into the caller's surface, which is
// emptied first. A load error is passed on unchanged, and the fitting step runs only after a
// successful load.
DWORD ItemCollection::DecodeEntry(int index, ImageSurface* surface, ImageLoadOptions* options)
{
    ImageItem* item = GetItem(index);
    if (!item) return IMG_E_NOTHING;
    surface->Release(TRUE);
    DWORD status = item->LoadImage(surface, options);
    if (status != 0) return status;
    return FitDecodedThumbnail(surface, options, ThumbnailFlags());
}

DWORD ItemCollection::LoadThumbnail(int index, ImageLoadOptions* options)
{
    ImageItem* item = GetItem(index);
    if (!item) return IMG_E_LOCKED;
    ImageSurface made;
    DWORD started = GetTickCount();
    DWORD status = DecodeEntry(index, &made, options);
    // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32 ms.
    return StoreThumbnail(index, item, status, &made, GetTickCount() - started);
}

DWORD ItemCollection::StoreThumbnail(int index, ImageItem* item, DWORD status, ImageSurface* made, DWORD elapsed)
{
    if (status != 0) {
        // An aborted or locked load is not a property of the file, so it leaves the item's state
        // alone and the thumbnail can be asked for again.
        if (status != IMG_E_ABORTED && status != IMG_E_LOCKED) item->SetProperty(ImageItem::kPropertyState, status, 0);
        return status;
    }
    if (!made->HasBitmap()) return 0;
    // The list may have changed since the decode began, so the pixels are stored only if the index
    // still names the same item.
    if (GetItem(index) != item) return IMG_E_LOCKED;
    ImageSurface* thumbnail = item->LockThumbnail();
    if (!thumbnail) return IMG_E_LOCKED;
    thumbnail->Release(TRUE);
    thumbnail->MoveFrom(made);
    bool fromCache = item->m_cacheLink != ImageItem::kCacheNotLooked && item->m_cacheLink != ImageItem::kCacheNone &&
                     item->m_record.thumbnailSize;
    // A thumbnail that came from the cache is given a load time of 1 in place of the measured one.
    item->m_thumbnailLoadTime = fromCache ? 1 : elapsed;
    item->UnlockSurface(thumbnail);
    return 0;
}

// A missing picture is always loaded while the state is 0. One already there is decoded again only
// for a full-quality request, and only if its size differs from the recorded one: 800x600 pixels
// for a 1600x1200 file give true.
bool ItemCollection::NeedsImageLoad(ImageItem* item, const ImageLoadOptions* options)
{
    if (item->m_state != 0) return false;
    if (!item->m_image || !item->m_image->HasBitmap()) return true;
    if (!options || !(options->flags & kLoadFullQuality)) return false;
    if (item->m_flags & (ImageItem::kFlagImageComplete | ImageItem::kFlagFullDecodeFailed)) return false;
    SIZE size;
    item->GetImageSize(&size);
    return size.cx != item->m_record.facts.width || size.cy != item->m_record.facts.height;
}

DWORD ItemCollection::LoadImage(int index, ImageLoadOptions* options)
{
    ImageItem* item = GetItem(index);
    // Having nothing to load returns 0, the same as a successful load.
    if (!item || !options || !NeedsImageLoad(item, options)) return 0;
    ImageSurface made;
    DWORD status = DecodeEntry(index, &made, options);
    if (status == 0) {
        ImageSurface* image = item->LockImage();
        if (!image) return IMG_E_LOCKED;
        // Both flags are set afresh for the new pixels. A 1600x1200 file decoded to 800x600
        // without the quality flag stays incomplete, so a later full-quality request decodes it
        // again.
        item->m_flags &= ~(ImageItem::kFlagImageComplete | ImageItem::kFlagFullDecodeFailed);
        if ((made.GetWidth() == item->m_record.facts.width && made.GetHeight() == item->m_record.facts.height) ||
            (options->flags & kLoadFullQuality))
            item->m_flags |= ImageItem::kFlagImageComplete;
        image->Release(TRUE);
        image->MoveFrom(&made);
        item->UnlockSurface(image);
        return 0;
    }
    // An aborted decode and a busy item lock say nothing about the file: the
    // picture is asked for again, not marked as failed for good.
    if (status != IMG_E_ABORTED && status != IMG_E_LOCKED) {
        // This stops NeedsImageLoad from repeating the failed full decode while a smaller picture
        // stays in place. The state takes the error only when there is no picture at all, and a
        // nonzero state blocks every later load.
        if (options->flags & kLoadFullQuality) item->m_flags |= ImageItem::kFlagFullDecodeFailed;
        if (!item->m_image || !item->m_image->HasBitmap()) item->m_state = status;
    }
    return status;
}
