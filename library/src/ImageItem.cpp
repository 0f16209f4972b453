/*
 * Keeps the state of one library entry: its name, the facts in its record, its image and thumbnail
 * surfaces, its notes and its drawing. Callers read and change much of it through GetProperty and
 * SetProperty, which work under a PropertyLock; the surfaces have a spin lock each, taken through
 * LockImage, LockThumbnail or ItemSurfaceLock. Notes and dimensions are fetched on first demand,
 * and ResetState drops chosen parts again. Changes to notes and drawing are collected in
 * m_pendingChanges for the album rewrite.
 */
#include "library/ImageItem.h"

#include <cstdlib>

#include "base/FileUtils.h"
#include "base/Paths.h"
#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/FileItem.h"
#include "library/ImageNotes.h"
#include "library/ItemCollection.h"
#include "library/ThumbnailFit.h"
#include "library/src/PropertyLock.h"
#include "library/src/Text.h"
#include "platform/wstring.h"

#include <cstring>

#include "base/Allocator.h"
#include "base/SizeAndDate.h"

#include "imaging/ColorSettings.h"

bool ReplaceFileExtension(WCHAR* out, const WCHAR* path, const WCHAR* extension)
{
    size_t length = wcslen(path);
    const WCHAR* name = GetFileName(const_cast<WCHAR*>(path));
    const WCHAR* dot = nullptr;
    // The search starts at the file name, so a dot in a folder name does not count, and the last
    // dot wins: "a.b.jpg" with "wav" becomes "a.b.wav".
    for (const WCHAR* c = name; *c; ++c)
        if (*c == '.') dot = c;
    // With a dot, the part up to and including it is kept; for "photo.jpg" keep is 6 and extra 3.
    // Without one the whole path is kept and extra has one more place for the dot.
    size_t keep = dot ? static_cast<size_t>(dot - path) + 1 : length;
    size_t extra = (dot ? 0 : 1) + wcslen(extension);
    // Using >= leaves room for the terminating null. A path that does not fit returns false before
    // anything is written to out.
    if (keep + extra >= MAX_PATH) return false;
    memcpy(out, path, keep * sizeof(WCHAR));
    if (!dot) out[keep++] = '.';
    library_text::Copy(out + keep, MAX_PATH - keep, extension);
    return true;
}

ImageItem::~ImageItem() = default;

void ImageItem::InitDefaults()
{
    m_record = AlbumEntryRecord{};
    m_record.recordLength = kAlbumRecordBytes;
    m_record.facts.rotation = kRotationAutomatic;
    // ResetState restores the same zoom and view values, so the two places must be changed
    // together.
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
    // The comparison ignores case, so a new name that differs only in case counts as no change and
    // returns 0.
    if (m_name && wcsicmp(m_name, newName) == 0) return 0;
    // Raised before the file is moved and lowered on each way out below, so that the flag spans
    // the whole change and never stays set.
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
        // The name in memory changes only after the new one has fitted behind the folder part and
        // the file has been moved; a failure of either leaves the item as it was.
        if (!library_text::Copy(namePart, room, newName) || !MoveFileReplace(oldPath, newPath)) {
            g_ownChangePending = 0;
            return 0;
        }
    }
    ItemCollection* pool = parent->m_pool ? parent->m_pool : m_pool;
    WCHAR* copy = pool ? pool->StrDup(newName) : nullptr;
    if (copy) {
        m_name = copy;
        // The extension is taken from the new name string, and the cached hash belongs to the old
        // one, so both are renewed together with m_name.
        m_extension = const_cast<WCHAR*>(GetFileExtension(m_name));
        m_nameHashKnown = false;
    }
    g_ownChangePending = 0;
    return 1;
}

namespace {

// Pending changes an album rewrite reads (as in AlbumWriter.h).
constexpr DWORD kNotesChanged = 0x20;
constexpr DWORD kDrawingChanged = 0x100;

// "<width>x<height> |  <date>  |  <size>" of a picture, or only the size in pixels.
void FormatPictureInfo(const AlbumEntryRecord& record, WCHAR* out, bool shortForm)
{
    if (shortForm) {
        swprintf(out, MAX_PATH, u"%dx%d", static_cast<int>(record.facts.width), static_cast<int>(record.facts.height));
        return;
    }
    WCHAR date[32] = {};
    WCHAR size[16] = {};
    FormatFileDate(&record.facts.fileTime, date, TRUE);
    FormatFileSize(size, record.facts.fileSize, 0);
    swprintf(out, MAX_PATH, u"%dx%d |  %s  |  %s", static_cast<int>(record.facts.width),
             static_cast<int>(record.facts.height), date, size);
}

}  // namespace

// The id decides what out must point to: a DWORD, a text buffer of MAX_PATH characters, two
// doubles, two LONGs or a structure. The caller has to match them, as the casts check nothing. The
// result is 0 when the lock is refused or the value is not available.
BOOL ImageItem::GetProperty(UINT id, void* out, UINT_PTR)
{
    PropertyLock lock(this);
    if (lock.Refused()) return 0;
    const bool picture = m_kind == kItemPicture;
    switch (id) {
    case kPropertyNeedsDecode: {
        DWORD needs = 0;
        // Only a picture in state 0 can need decoding; one with a failure state reports 0, so it
        // is not asked for again until the state is reset.
        if (picture && m_state == 0) {
            SIZE size;
            GetImageSize(&size);
            needs = (size.cx == 0 || !(m_flags & kFlagImageComplete)) ? 1 : 0;
        }
        *static_cast<DWORD*>(out) = needs;
        return 1;
    }
    case kPropertyTitle: {
        if (!m_name) return 0;
        WCHAR* title = static_cast<WCHAR*>(out);
        if (picture) {
            GetFileTitle(title, m_name);
        } else if (!library_text::Copy(title, MAX_PATH, m_name)) {
            return 0;
        }
        return 1;
    }
    case kPropertyInfoText:
    case kPropertyShortInfo:
        // Leaving the switch leads to the last return, which answers 0 for anything but a picture.
        if (!picture) break;
        FormatPictureInfo(m_record, static_cast<WCHAR*>(out), id == kPropertyShortInfo);
        return 1;
    case kPropertyPosition: {
        if (!picture) break;
        double* position = static_cast<double*>(out);
        ImageNotes* notes = GetNotes();
        position[0] = notes ? notes->GetLatitude() : 0;
        position[1] = notes ? notes->GetLongitude() : 0;
        // The pair 0, 0 stands for no position, as it does in ImageNotes.
        return position[0] != 0 || position[1] != 0;
    }
    case kPropertyNotes:
        if (!picture) break;
        *static_cast<ImageNotes**>(out) = GetNotes();
        return *static_cast<ImageNotes**>(out) != nullptr;
    case kPropertyDrawing: {
        if (!picture) break;
        // The data pointer is lent: the block still belongs to the item and goes away when the
        // drawing is replaced or Unload runs. The length is reported as 0 without a block in
        // memory, because Unload frees the block but leaves drawingSize standing.
        ItemDrawing* drawing = static_cast<ItemDrawing*>(out);
        drawing->offset = m_record.drawingOffset;
        drawing->length = m_record.runtime ? m_record.drawingSize : 0;
        drawing->data = static_cast<const BYTE*>(m_record.runtime);
        return m_record.runtime != nullptr;
    }
    case kPropertyState: *static_cast<DWORD*>(out) = m_state; return 1;
    case kPropertyFrameCount: *static_cast<DWORD*>(out) = m_frameCount; return 1;
    case kPropertyColors: UnpackColorSettings(m_record.colors, static_cast<ColorSettings*>(out)); return 1;
    case kPropertyDimensions: {
        LONG* size = static_cast<LONG*>(out);
        // Known dimensions are answered from the record. Otherwise the file is read first, and the
        // size of an image that is already loaded then takes precedence over what the file gave.
        if (m_record.facts.width == 0) {
            ImageFileInfo info{};
            // The result can be ignored: ReadImageInfo stores the dimensions in the record itself,
            // and the width tested at the end decides the answer.
            ReadImageInfo(&info, 0);
            if (ImageSurface* image = LockImage()) {
                SIZE loaded;
                GetImageSize(&loaded);
                if (loaded.cx > 0) {
                    m_record.facts.width = loaded.cx;
                    m_record.facts.height = loaded.cy;
                    m_record.facts.bitsPerPixel = static_cast<BYTE>(image->GetBitsPerPixel());
                }
                UnlockSurface(image);
            }
        }
        size[0] = m_record.facts.width;
        size[1] = m_record.facts.height;
        return m_record.facts.width != 0;
    }
    default:
        break;
    }
    // Unknown ids are harmless for pictures; folders refuse them.
    return picture ? 1 : 0;
}

BOOL ImageItem::SetProperty(UINT id, UINT_PTR value, UINT_PTR extra)
{
    PropertyLock lock(this);
    if (lock.Refused()) return 0;
    switch (id) {
    case kPropertyFrameCount: m_frameCount = static_cast<DWORD>(value); return 1;
    case kPropertyState:
        // 0 changes nothing (a failure state stays until ResetState 0x1000); an
        // aborted decode only forgets that the picture was complete.
        if (value == 0) return 1;
        if (static_cast<DWORD>(value) != IMG_E_ABORTED) m_state = static_cast<DWORD>(value);
        m_flags &= ~kFlagImageComplete;
        return 1;
    case kPropertyColors: {
        const ColorSettings* settings = reinterpret_cast<const ColorSettings*>(value);
        if (!settings) return 0;
        ColorSettings stored;
        UnpackColorSettings(m_record.colors, &stored);
        // Settings equal to the stored ones return 0, which tells the caller that nothing changed.
        if (memcmp(&stored, settings, sizeof(stored)) == 0) return 0;
        PackColorSettings(&m_record.colors, *settings);
        return 1;
    }
    case kPropertyNotes: {
        if (m_kind != kItemPicture) return 0;
        ImageNotes* given = reinterpret_cast<ImageNotes*>(value);
        ImageNotes* own = GetNotes();
        if (!given || !own) return 0;
        // A caller may have edited the very object it got from GetProperty; then there is nothing
        // to copy and only its dirty flag counts. Foreign notes are copied in and stay the
        // caller's.
        if (given != own) {
            own->SetString(given->GetText(), ImageNotes::kText);
            own->SetString(given->GetTitle(), ImageNotes::kTitle);
            const double position[2] = {given->GetLatitude(), given->GetLongitude()};
            if (position[0] != own->GetLatitude() || position[1] != own->GetLongitude()) own->SetPosition(position);
        }
        // SetString and SetPosition mark the notes dirty only for a real difference, so setting
        // equal notes writes nothing.
        if (own->IsDirty()) {
            m_pendingChanges |= kNotesChanged;
            SaveNotes(own);
        }
        return 1;
    }
    case kPropertyDrawing:
        if (m_kind != kItemPicture) return 0;
        // On a result of 1 the item takes over the block, which must come from the default
        // allocator because it is freed there later. A null value removes the drawing.
        return SetDrawingBlock(reinterpret_cast<BYTE*>(value), static_cast<DWORD>(extra), TRUE);
    default:
        return m_kind == kItemPicture ? 1 : 0;
    }
}

ImageNotes* ImageItem::GetNotes()
{
    // The notes are created once and the pointer stays valid until Unload destroys them; later
    // calls return the same object.
    if (m_notes) return m_notes;
    m_notes = ImageNotes::Create();
    if (m_notes) {
        ReadNotes(m_notes);
        // Filling the notes can mark them dirty. Without this, the next SetProperty call would
        // save notes that nobody changed.
        m_notes->SetDirty(FALSE);
    }
    return m_notes;
}

BOOL ImageItem::SetDrawingBlock(BYTE* data, DWORD length, BOOL freeOld)
{
    BYTE* old = static_cast<BYTE*>(m_record.runtime);
    if (data && length) {
        // An identical block returns 0 and is not taken over, so a separate copy still belongs to
        // the caller.
        if (old && m_record.drawingSize == length && memcmp(old, data, length) == 0) return 0;
        // The old block may be handed in again with another length; the pointer test keeps it from
        // being freed while it is still in use.
        if (old && old != data && freeOld) GetDefaultAllocator()->Free(old);
        m_record.drawingOffset = 0;
        m_record.drawingSize = length;
        m_record.runtime = data;
        // The album rewrite writes a new overlay only for this pending change.
        m_pendingChanges |= kDrawingChanged;
        return 1;
    }
    // A size without a block in memory, as after Unload, still means there is a drawing to remove,
    // so both must be empty for "no change".
    if (!old && !m_record.drawingSize) return 0;
    if (old && freeOld) GetDefaultAllocator()->Free(old);
    m_record.drawingOffset = 0;
    m_record.drawingSize = 0;
    m_record.runtime = nullptr;
    m_pendingChanges |= kDrawingChanged;
    return 1;
}

// Each bit of the mask resets one part independently, so masks can be combined. Colors and drawing
// go through SetProperty and so under its lock; the zoom bit also covers the view position.
void ImageItem::ResetState(DWORD mask)
{
    if (mask & kResetColors) {
        ColorSettings neutral{};
        SetProperty(kPropertyColors, reinterpret_cast<UINT_PTR>(&neutral), 0);
    }
    if (mask & kResetNotes) {
        // The side files go first, then the notes in memory, so that neither copy keeps the old
        // content.
        DeleteSideFiles();
        if (m_notes) m_notes->Clear();
    }
    if ((mask & kResetDrawing) && (m_record.runtime || m_record.drawingSize))
        SetProperty(kPropertyDrawing, 0, 0);
    if (mask & kResetState) {
        // State, sizes and pixels change under one hold of the thumbnail lock, so another holder
        // never sees half of the reset. If the lock is not obtained, this part is skipped.
        if (m_thumbnailLock.Lock()) {
            m_state = 0;
            m_thumbnailLoadTime = 0;
            m_record.facts.thumbnailWidth = 0;
            m_record.facts.thumbnailHeight = 0;
            if (m_thumbnail) ReleaseThumbnailPixels();
            DropKeptThumbnail();
            // Size 0 makes the stored thumbnail count as missing. Items without a cache link keep
            // their value.
            if (m_cacheLink != kCacheNotLooked && m_cacheLink != kCacheNone) m_record.thumbnailSize = 0;
            m_thumbnailLock.Unlock();
        }
    }
    if (mask & kResetImage) {
        FreeImage();
        m_flags &= ~(kFlagImageComplete | kFlagFullDecodeFailed);
    }
    if (mask & kResetZoom) {
        m_zoom = -100.0f;
        m_viewX = 65535;
        m_viewY = 65535;
    }
    if (mask & kResetRotation) m_record.facts.rotation = kRotationAutomatic;
    if (mask & kResetViewPosition) {
        m_viewX = 65535;
        m_viewY = 65535;
    }
    if (mask & kResetDimensions) {
        m_record.facts.width = 0;
        m_record.facts.height = 0;
        m_record.facts.bitsPerPixel = 0;
    }
}

// For "photo.jpg" this removes "photo.wav" and "photo.znt" in the same folder. An extension that
// would make the path too long is skipped, and the other is still tried.
void ImageItem::DeleteSideFiles()
{
    WCHAR path[MAX_PATH] = {};
    if (m_kind != kItemPicture || !GetProperty(kPropertyPath, path, 0) || !path[0]) return;
    for (const WCHAR* extension : {u"wav", u"znt"}) {
        WCHAR side[MAX_PATH];
        if (!ReplaceFileExtension(side, path, extension)) continue;
        if (FileExists(side)) DeleteFileW(side);
    }
}

void ImageItem::Invalidate(DWORD mask)
{
    ResetState(mask);
    FileItem* parent = GetParent();
    // An item not yet looked up in the cache is attached now, after the reset, so that the reset
    // does not wipe what attaching brings.
    if (m_cacheLink == kCacheNotLooked && parent) parent->AttachCacheEntry(this);
}

// With a null info the call only finds out whether the file can be read: the result goes to a
// local structure and the record keeps its facts.
DWORD ImageItem::ReadImageInfo(ImageFileInfo* info, UINT32 tag)
{
    Stream* stream = OpenStream();
    if (!stream) return IMG_E_CANNOTCREATE;
    ImageFileInfo local{};
    ImageFileInfo* target = info ? info : &local;
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.allocator = GetDefaultAllocator();
    // The leading :: picks the free function; without it the name would mean this method.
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

void ImageItem::Unload()
{
    if (m_record.runtime) {
        GetDefaultAllocator()->Free(m_record.runtime);
        // Set to null because the destructor does not do it and GetProperty tells from this
        // pointer whether a drawing is in memory.
        m_record.runtime = nullptr;
    }
    if (m_notes) {
        m_notes->Clear();
        ImageNotes::Destroy(m_notes);
        m_notes = nullptr;
    }
}

// A non-null result means the lock is held and must be given back through UnlockSurface. Null
// means that no lock is held.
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
    // Null is accepted, so callers can pass on the result of a failed lock call. The lock to open
    // is found by comparing pointers, so the surface must still be the item's own.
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
    // Only the pixels are released, under the lock; the surface object stays for the next load.
    image->Release(TRUE);
    UnlockSurface(image);
    return 1;
}

BOOL ImageItem::ReleaseThumbnailPixels()
{
    // Takes no lock itself; ResetState calls it while holding the thumbnail lock.
    if (m_thumbnail) m_thumbnail->Release(TRUE);
    return 1;
}

SIZE* ImageItem::GetImageSize(SIZE* out) const
{
    // Zeroed first, so an item without pixels answers 0 x 0 and not what the caller had there.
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

void ImageItem::DropKeptThumbnail()
{
    // This buffer is released with the C library, unlike notes and drawing, so whoever fills it
    // must use malloc.
    std::free(m_keptThumbnail);
    m_keptThumbnail = nullptr;
    m_keptThumbnailSize = 0;
    m_keptThumbnailWidth = 0;
    m_keptThumbnailHeight = 0;
}

bool ImageItem::HasThumbnailPixels() const { return m_thumbnail && m_thumbnail->HasBitmap(); }

DWORD ImageItem::GetNameHash()
{
    // A separate flag tells whether the hash is valid, so that any hash value, 0 included, can be
    // cached. Rename clears it.
    if (!m_nameHashKnown) {
        m_record.facts.nameHash = AlbumNameHash(m_name);
        m_nameHashKnown = true;
    }
    return m_record.facts.nameHash;
}

BOOL ImageItem::RebuildThumbnail(SIZE bounds, ImageSurface* source, ImageLoadOptions* options, DWORD loadTime)
{
    ImageSurface* lockedImage = nullptr;
    // Without a usable source the item's own image serves, locked until the end. lockedImage stays
    // null for a source passed in, so the unlock calls below then do nothing for it.
    if (!source || !source->HasBitmap()) {
        lockedImage = LockImage();
        if (!lockedImage || !lockedImage->HasBitmap()) {
            UnlockSurface(lockedImage);
            return 0;
        }
        source = lockedImage;
    }
    // The image lock is taken before the thumbnail lock and released after it; other code that
    // needs both should keep this order to avoid a deadlock.
    ImageSurface* thumbnail = LockThumbnail();
    if (!thumbnail) {
        UnlockSurface(lockedImage);
        return 0;
    }
    // The old pixels go before the new ones are made, so a failure further down leaves the item
    // without a thumbnail.
    thumbnail->Release(TRUE);
    if (loadTime) m_thumbnailLoadTime = loadTime;

    DWORD flags = ThumbnailFlags();
    ImageSurface made;
    DWORD status = IMG_E_NOTHING;
    int w = source->GetWidth(), h = source->GetHeight();
    // A source with this flag that already fits the bounds is copied at its own size.
    if ((source->GetFlags() & 0x2000) && w > 0 && w <= bounds.cx && h <= bounds.cy) {
        status = source->CreateScaledRotated(&made, 1.0, 0, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        SIZE fitted;
        FitSize(&fitted, bounds, SIZE{w, h}, (flags & kThumbnailsFitInside) != 0);
        // For bounds of 160 x 120, an 800 x 600 source is large enough on both sides and is
        // reduced here. An 800 x 100 source is not, and goes on to the tests below.
        if (w >= bounds.cx && h >= bounds.cy) {
            status = source->CreateFittedCopy(&made, fitted.cx, fitted.cy, 0x104, FALSE, options);
        } else if (w == fitted.cx && h == fitted.cy) {
            status = source->CreateScaledRotated(&made, 1.0, 0, nullptr, nullptr, 0, nullptr, nullptr);
        } else if (!(flags & kThumbnailsEnlarge) && w < fitted.cx && h < fitted.cy) {
            // Without the enlarge flag, a source smaller than the fitted size on both sides yields
            // no thumbnail, and the method returns 0.
            status = IMG_E_NOTHING;
        } else {
            status = source->CreateFittedCopy(&made, fitted.cx, fitted.cy, 0x108, FALSE, options);
        }
    }
    BOOL result = 0;
    // The new thumbnail is made apart and moved in as a whole, so a failed copy never ends up in
    // the item.
    if (status == 0 && made.HasBitmap() && thumbnail->MoveFrom(&made)) result = 1;
    if (result) DropKeptThumbnail();   // made from another picture: the kept copy is stale
    UnlockSurface(thumbnail);
    UnlockSurface(lockedImage);
    return result;
}

BOOL ItemSurfaceLock::Acquire(ImageItem* lockedItem, int surface)
{
    // Giving up the earlier lock first means that one object holds at most one lock.
    Release();
    which = surface;
    SpinLock* lock = !lockedItem ? nullptr : surface ? &lockedItem->m_thumbnailLock : &lockedItem->m_imageLock;
    // item is set only when the lock was obtained, which makes it the sign for Release that there
    // is something to unlock.
    item = lock && lock->Lock() ? lockedItem : nullptr;
    return item ? 1 : 0;
}

ImageSurface* ItemSurfaceLock::LockImage(ImageItem* lockedItem)
{
    // Null can also mean that the lock is held but the item has no image; Release settles both
    // cases.
    return Acquire(lockedItem, 0) ? lockedItem->m_image : nullptr;
}

void ItemSurfaceLock::Release()
{
    if (!item) return;
    (which ? item->m_thumbnailLock : item->m_imageLock).Unlock();
    // Cleared so that a second Release does not unlock again.
    item = nullptr;
}
