#include "library/ImageItem.h"

#include "base/FileUtils.h"
#include "base/Paths.h"
#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/FileItem.h"
#include "library/ItemCollection.h"
#include "library/ThumbnailFit.h"
#include "library/src/Text.h"
#include "platform/wstring.h"

volatile LONG g_ownChangePending = 0;

ImageItem::~ImageItem() = default;

void ImageItem::InitDefaults()
{
    m_record = AlbumEntryRecord{};
    m_record.recordLength = kAlbumRecordBytes;
    m_record.facts.rotation = kRotationAutomatic;
    m_zoom = -100.0f;
    m_viewX = 65535;
    m_viewY = 65535;
    m_pendingChanges = 0;
    m_nameHashKnown = false;
}

BOOL ImageItem::Rename(const WCHAR* newName, BOOL nameOnly)
{
    FileItem* parent = GetParent();
    if (!newName || !parent) return 0;
    if (m_name && wcsicmp(m_name, newName) == 0) return 0;
    g_ownChangePending = 1;
    if (!nameOnly) {
        WCHAR oldPath[MAX_PATH] = {};
        if (!GetProperty(kPropertyPath, oldPath, 0)) {
            g_ownChangePending = 0;
            return 0;
        }
        WCHAR newPath[MAX_PATH];
        library_text::Copy(newPath, MAX_PATH, oldPath);
        WCHAR* namePart = GetFileName(newPath);
        size_t room = MAX_PATH - static_cast<size_t>(namePart - newPath);
        if (!library_text::Copy(namePart, room, newName) || !MoveFileReplace(oldPath, newPath)) {
            g_ownChangePending = 0;
            return 0;
        }
    }
    ItemCollection* pool = parent->m_pool ? parent->m_pool : m_pool;
    WCHAR* copy = pool ? pool->StrDup(newName) : nullptr;
    if (copy) {
        m_name = copy;
        m_extension = const_cast<WCHAR*>(GetFileExtension(m_name));
        m_nameHashKnown = false;
    }
    g_ownChangePending = 0;
    return 1;
}

BOOL ImageItem::GetProperty(UINT id, void* out, UINT_PTR)
{
    switch (id) {
    case kPropertyState: *static_cast<DWORD*>(out) = m_state; return 1;
    case kPropertyFrameCount: *static_cast<DWORD*>(out) = m_frameCount; return 1;
    default: return 0;
    }
}

BOOL ImageItem::SetProperty(UINT id, UINT_PTR value, UINT_PTR)
{
    if (id != kPropertyState) return 0;
    m_state = static_cast<DWORD>(value);
    return 1;
}

void ImageItem::ResetState(DWORD mask)
{
    if (mask & kResetState) m_state = 0;
    if (mask & kResetImage) {
        FreeImage();
        m_flags &= ~(kFlagImageComplete | kFlagFullDecodeFailed);
    }
}

void ImageItem::Invalidate(DWORD)
{
    // The file changed: its pictures and facts are made again from the file.
    if (ImageSurface* thumbnail = LockThumbnail()) {
        ReleaseThumbnailPixels();
        m_record.facts.width = 0;
        m_record.facts.height = 0;
        m_record.thumbnailSize = 0;
        m_record.thumbnailOffset = 0;
        UnlockSurface(thumbnail);
    }
    ResetState(kResetState | kResetImage);
}

DWORD ImageItem::ReadImageInfo(ImageFileInfo* info, UINT32 tag)
{
    Stream* stream = OpenStream();
    if (!stream) return IMG_E_CANNOTCREATE;
    ImageFileInfo local{};
    ImageFileInfo* target = info ? info : &local;
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.allocator = GetDefaultAllocator();
    BOOL ok = ::ReadImageInfo(nullptr, stream, m_name, target, tag, &options);
    ReleaseStream(stream);
    if (!ok) return IMG_E_CANNOTCREATE;
    if (info) {
        m_record.facts.width = info->width;
        m_record.facts.height = info->height;
        m_record.facts.bitsPerPixel = static_cast<BYTE>(info->bitsPerPixel);
    }
    return 0;
}

void ImageItem::Unload() {}

ImageSurface* ImageItem::LockImage()
{
    if (!m_image || !m_imageLock.Lock()) return nullptr;
    return m_image;
}

ImageSurface* ImageItem::LockThumbnail()
{
    if (!m_thumbnail || !m_thumbnailLock.Lock()) return nullptr;
    return m_thumbnail;
}

void ImageItem::UnlockSurface(ImageSurface* surface)
{
    if (!surface) return;
    if (surface == m_thumbnail) {
        m_thumbnailLock.Unlock();
    } else if (surface == m_image) {
        m_imageLock.Unlock();
    }
}

BOOL ImageItem::FreeImage()
{
    if (!m_image || !m_image->HasBitmap()) return 0;
    ImageSurface* image = LockImage();
    if (!image) return 0;
    image->Release(TRUE);
    UnlockSurface(image);
    return 1;
}

BOOL ImageItem::ReleaseThumbnailPixels()
{
    if (m_thumbnail) m_thumbnail->Release(TRUE);
    return 1;
}

SIZE* ImageItem::GetImageSize(SIZE* out) const
{
    out->cx = 0;
    out->cy = 0;
    if (m_image && m_image->HasBitmap()) m_image->GetSize(out);
    return out;
}

SIZE* ImageItem::GetThumbnailSize(SIZE* out) const
{
    out->cx = 0;
    out->cy = 0;
    if (m_thumbnail && m_thumbnail->HasBitmap()) m_thumbnail->GetSize(out);
    return out;
}

bool ImageItem::HasThumbnailPixels() const { return m_thumbnail && m_thumbnail->HasBitmap(); }

DWORD ImageItem::GetNameHash()
{
    if (!m_nameHashKnown) {
        m_record.facts.nameHash = AlbumNameHash(m_name);
        m_nameHashKnown = true;
    }
    return m_record.facts.nameHash;
}

BOOL ImageItem::RebuildThumbnail(SIZE bounds, ImageSurface* source, ImageLoadOptions* options, DWORD loadTime)
{
    ImageSurface* lockedImage = nullptr;
    if (!source || !source->HasBitmap()) {
        lockedImage = LockImage();
        if (!lockedImage || !lockedImage->HasBitmap()) {
            UnlockSurface(lockedImage);
            return 0;
        }
        source = lockedImage;
    }
    ImageSurface* thumbnail = LockThumbnail();
    if (!thumbnail) {
        UnlockSurface(lockedImage);
        return 0;
    }
    thumbnail->Release(TRUE);
    if (loadTime) m_thumbnailLoadTime = loadTime;

    DWORD flags = ThumbnailFlags();
    ImageSurface made;
    DWORD status = IMG_E_NOTHING;
    int w = source->GetWidth(), h = source->GetHeight();
    if ((source->GetFlags() & 0x2000) && w > 0 && w <= bounds.cx && h <= bounds.cy) {
        status = source->CreateScaledRotated(&made, 1.0, 0, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        SIZE fitted;
        FitSize(&fitted, bounds, SIZE{w, h}, (flags & kThumbnailsFitInside) != 0);
        if (w >= bounds.cx && h >= bounds.cy) {
            status = source->CreateFittedCopy(&made, fitted.cx, fitted.cy, 0x104, FALSE, options);
        } else if (w == fitted.cx && h == fitted.cy) {
            status = source->CreateScaledRotated(&made, 1.0, 0, nullptr, nullptr, 0, nullptr, nullptr);
        } else if (!(flags & kThumbnailsEnlarge) && w < fitted.cx && h < fitted.cy) {
            status = IMG_E_NOTHING;
        } else {
            status = source->CreateFittedCopy(&made, fitted.cx, fitted.cy, 0x108, FALSE, options);
        }
    }
    BOOL result = 0;
    if (status == 0 && made.HasBitmap() && thumbnail->MoveFrom(&made)) result = 1;
    UnlockSurface(thumbnail);
    UnlockSurface(lockedImage);
    return result;
}
