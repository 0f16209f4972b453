/*
 * Loads a picture item's pixels into a surface, from the parent folder's thumbnail cache when that
 * is possible and otherwise by decoding the file. LoadImage drives the steps: it adjusts the
 * options, tries the cache, falls back to the stream, and then stores the size and frame facts it
 * was given. A negative width in the options marks a thumbnail request throughout.
 */
#include "library/ImageFileItem.h"
#include "library/src/PropertyLock.h"

#include "base/Stream.h"
#include "imaging/BorderTrim.h"
#include "library/BrowserServices.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/FolderItem.h"
#include "library/FolderThumbCache.h"
#include "library/ThumbnailFit.h"

namespace {
constexpr UINT32 kLoadFastScale = 0x40;
constexpr UINT32 kLoadReduce = 0x100;
}

DWORD ImageFileItem::LoadFromFolderCache(FolderItem* folder, ImageSurface* surface, ImageLoadOptions* options)
{
    DWORD caching = CachingFlags();
    if (!(caching & BrowserSettings::kCacheOn) || !(caching & BrowserSettings::kCacheThumbnails))
        return IMG_E_CANNOTCREATE;
    // A stored size below 5 counts as no thumbnail. It is tested after AttachCacheEntry, so that
    // anything this call changes in the record is seen.
    if (!folder->AttachCacheEntry(this) || m_record.thumbnailSize < 5) return IMG_E_CANNOTCREATE;
    FolderThumbCache* cache = folder->GetThumbCache(FALSE);
    if (!cache) return IMG_E_CANNOTCREATE;
    cache->Lock();
    Stream* stream = cache->Open(FALSE);
    DWORD status = stream ? ReadItemThumbnail(stream, surface, this, options) : IMG_E_CANNOTCREATE;
    cache->Unlock();
    // A failed read sets the size to 0, which the test above takes for no thumbnail. An abort says
    // nothing about the stored data, so the size stays.
    if (status != 0 && status != IMG_E_ABORTED) m_record.thumbnailSize = 0;
    return status;
}

void ImageFileItem::AdjustDecodeOptions(ImageLoadOptions* options)
{
    if (options && options->width < 0 && (ThumbnailFlags() & kThumbnailsUseReduceFlag))
        options->flags = (options->flags & ~kLoadFastScale) | kLoadReduce;
}

bool ImageFileItem::TryFolderCache(ImageSurface* surface, ImageLoadOptions* options)
{
    FileItem* parent = GetParent();
    const bool thumbnailRequest = options && options->width < 0;
    // Other loads ask the cache only while the item has not been looked up; thumbnail requests may
    // ask each time.
    if (!parent || parent->m_kind != kItemFolder || !(m_cacheLink == kCacheNotLooked || thumbnailRequest)) return false;
    return LoadFromFolderCache(static_cast<FolderItem*>(parent), surface, options) == 0;
}

void ImageFileItem::TakeDecodedFacts(DWORD surfaceFlags, const ImageFileInfo* info)
{
    if (info && info->width > 0 && info->height > 0 && m_thumbnailLock.Lock()) {
        // A frame count is kept only when bit 0 of the surface flags is set and there are at least
        // two frames; otherwise 0 is stored.
        m_frameCount = (surfaceFlags & 1) && info->frameCount >= 2 ? info->frameCount : 0;
        m_record.facts.width = info->width;
        m_record.facts.height = info->height;
        m_record.facts.bitsPerPixel = static_cast<BYTE>(info->bitsPerPixel);
        m_thumbnailLock.Unlock();
    }
}

DWORD ImageFileItem::LoadImage(ImageSurface* surface, ImageLoadOptions* options)
{
    bool thumbnailRequest = options && options->width < 0;
    AdjustDecodeOptions(options);
    ImageFileInfo local{};
    bool usingLocal = false;
    // The lent record lives in this stack frame, so each return below first takes the pointer back
    // out of the caller's options.
    if (options && !options->record && m_record.facts.width == 0) {
        options->record = &local;
        usingLocal = true;
    }
    bool fromCache = TryFolderCache(surface, options);
    // The width was 0 when the record was lent. If it is known after the cache read, the local
    // record is withdrawn and cannot overwrite it.
    if (fromCache && usingLocal && m_record.facts.width) {
        options->record = nullptr;
        usingLocal = false;
    }
    Stream* stream = nullptr;
    if (!fromCache) {
        // The path is read under the item's lock: a lock another thread held
        // too long is a busy moment, not a file that cannot be read.
        {
            // The probe lives only in this block, so it has ended before the stream is opened.
            PropertyLock probe(this);
            if (probe.Refused()) {
                if (usingLocal) options->record = nullptr;
                return IMG_E_LOCKED;
            }
        }
        stream = OpenStream();
        // A surface that already holds a bitmap is refused, not decoded over.
        DWORD status = !stream || surface->HasBitmap() ? IMG_E_CANNOTCREATE
                                                       : surface->LoadFromStream(stream, m_name, options, TRUE);
        if (status == 0 && thumbnailRequest && (ThumbnailFlags() & kThumbnailsTrimBorders)) TrimUniformBorders(surface);
        if (status != 0) {
            if (usingLocal) options->record = nullptr;
            ReleaseStream(stream);
            return status;
        }
    }
    if (options && options->record) TakeDecodedFacts(surface->GetFlags(), static_cast<const ImageFileInfo*>(options->record));
    if (usingLocal) options->record = nullptr;
    ReleaseStream(stream);
    return 0;
}
