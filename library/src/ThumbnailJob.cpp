/*
 * Loads one thumbnail in three steps so that the decoding can run on another thread. Prepare
 * settles what needs no decoding, stores that result and returns false; otherwise it returns true
 * with m_pending set, Run decodes into m_surface, and Finish hands the surface to the collection.
 * Run works from copies of the path, name, options and settings, and leaves item and collection to
 * Prepare and Finish.
 */
#include "library/ThumbnailJob.h"

#include "base/Stream.h"
#include "imaging/BorderTrim.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "library/ImageFileItem.h"
#include "library/ItemCollection.h"
#include "library/ThumbnailFit.h"
#include "platform/clock.h"
#include "platform/wstring.h"

BOOL ThumbnailJob::Continue(UINT, const LONG*, void*, void*) { return GetImageAbortFlag() == 0; }

bool ThumbnailJob::Prepare(ItemCollection* collection, int index, const ImageLoadOptions& options)
{
    m_pending = false;
    m_index = index;
    m_status = 0;
    m_surface.Release(TRUE);
    m_options = options;
    m_info = ImageFileInfo{};
    m_started = GetTickCount();
    ImageItem* item = collection->GetItem(index);
    m_item = dynamic_cast<ImageFileItem*>(item);
    FileItem* parent = m_item ? m_item->GetParent() : nullptr;
    if (!m_item || !parent || parent->m_kind != kItemFolder || m_options.width >= 0 || m_options.record ||
        m_options.transform) {
        m_status = collection->LoadThumbnail(index, &m_options);
        return false;
    }
    // What LoadImage does before it opens the file.
    m_item->AdjustDecodeOptions(&m_options);
    // A zero width means the item has no picture facts yet, so the load gets m_info to fill.
    // m_options then points into this object, which must stay in place until the job is done.
    m_useInfo = m_item->m_record.facts.width == 0;
    if (m_useInfo) m_options.record = &m_info;
    if (m_item->TryFolderCache(&m_surface, &m_options)) {
        // The cache may have given the item its facts; m_info must then not be taken over them.
        if (m_useInfo && m_item->m_record.facts.width) {
            m_options.record = nullptr;
            m_useInfo = false;
        }
        if (m_useInfo) m_item->TakeDecodedFacts(m_surface.GetFlags(), &m_info);
        const DWORD fitted = FitDecodedThumbnail(&m_surface, &m_options, ThumbnailFlags());
        m_status = collection->StoreThumbnail(index, m_item, fitted, &m_surface, GetTickCount() - m_started);
        m_surface.Release(TRUE);
        return false;
    }
    // A bitmap left after a cache miss, or a path or name that cannot be used, is stored as a
    // failure with an empty surface.
    if (m_surface.HasBitmap() || !m_item->GetProperty(ImageItem::kPropertyPath, m_path, 0) || !m_item->m_name ||
        wcslen(m_item->m_name) >= MAX_PATH) {
        m_surface.Release(TRUE);
        m_status = collection->StoreThumbnail(index, m_item, IMG_E_CANNOTCREATE, &m_surface, 0);
        return false;
    }
    wcscpy(m_name, m_item->m_name);
    m_settings = ThumbnailFlags();
    // Another thread decodes. The loader hands its progress routine to the
    // one job whose progress it shows (it is safe on any thread); the others
    // are stopped by the abort flag alone.
    if (!m_options.progress) {
        m_options.progress = &ThumbnailJob::Continue;
        m_options.progressContext = nullptr;
    }
    m_pending = true;
    return true;
}

void ThumbnailJob::Run()
{
    if (!m_pending) return;
    const DWORD started = GetTickCount();
    m_decoded = false;
    if (GetImageAbortFlag()) {
        m_status = IMG_E_ABORTED;
    } else {
        Stream* stream = OpenImageSource(m_path, TRUE, GetDefaultAllocator());
        m_status = stream ? m_surface.LoadFromStream(stream, m_name, &m_options, TRUE) : IMG_E_CANNOTCREATE;
        ReleaseStream(stream);
        m_decoded = m_status == 0;
        if (m_decoded && (m_settings & kThumbnailsTrimBorders)) TrimUniformBorders(&m_surface);
        // Read before fitting, which may replace the bitmap; Finish needs the flags of the decode.
        m_decodedFlags = m_surface.GetFlags();
        if (m_decoded) m_status = FitDecodedThumbnail(&m_surface, &m_options, m_settings);
    }
    m_elapsed = GetTickCount() - started;
}

DWORD ThumbnailJob::Finish(ItemCollection* collection)
{
    if (!m_pending) return m_status;
    m_pending = false;
    // m_decoded stays true when only the fitting failed, so the picture's facts are still kept.
    if (m_decoded && m_useInfo) m_item->TakeDecodedFacts(m_decodedFlags, &m_info);
    m_status = collection->StoreThumbnail(m_index, m_item, m_status, &m_surface, m_elapsed);
    m_surface.Release(TRUE);
    return m_status;
}
