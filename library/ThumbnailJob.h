#pragma once
// One entry's thumbnail decoded on a thread other than the loader's. Prepare
// and Finish run on the loader thread and do everything that touches the
// item or the collection, exactly as ItemCollection::LoadThumbnail does; Run
// decodes the file into the job's own surface on any thread and reads only
// what Prepare copied into the job.
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "platform/types.h"

class ImageFileItem;
class ItemCollection;

class ThumbnailJob {
public:
    ThumbnailJob() = default;

    // Loader thread. False when nothing is left to run: the entry is not a
    // picture file of a folder (decoded at once as before), its thumbnail
    // came from the folder's cache, or it failed; the status is then final.
    // options: a thumbnail request (negative bounds) without record and
    // transform; its progress routine, when it has one, is called by Run on
    // the decoding thread (none: only the abort flag stops the decode).
    bool Prepare(ItemCollection* collection, int index, const ImageLoadOptions& options);
    // Any thread: the file's decode and fit; stops early once the imaging abort flag is set.
    void Run();
    // Loader thread, after Run: the result into the item; the load status.
    DWORD Finish(ItemCollection* collection);

    bool IsPending() const { return m_pending; }
    DWORD GetStatus() const { return m_status; }
    int GetIndex() const { return m_index; }

    ThumbnailJob(const ThumbnailJob&) = delete;
    ThumbnailJob& operator=(const ThumbnailJob&) = delete;

private:
    static BOOL Continue(UINT stage, const LONG* values, void* reserved, void* context);

    ImageSurface m_surface;
    ImageLoadOptions m_options{};
    ImageFileInfo m_info{};
    ImageFileItem* m_item = nullptr;
    int m_index = -1;
    bool m_pending = false;
    bool m_useInfo = false;
    bool m_decoded = false;
    DWORD m_settings = 0;
    DWORD m_status = 0;
    DWORD m_started = 0;
    DWORD m_elapsed = 0;
    DWORD m_decodedFlags = 0;
    WCHAR m_path[MAX_PATH] = {};
    WCHAR m_name[MAX_PATH] = {};
};
