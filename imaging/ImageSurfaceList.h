#pragma once
#include "base/DynArray.h"
#include "base/MemPool.h"
#include "platform/types.h"

class ImageSurface;

// Surfaces carved from a memory pool, kept in an array, with a callback that
// hears of each surface leaving the list. The base of the photo library's
// item collection.
class ImageSurfaceList : public MemPool {
public:
    typedef void (*ReleaseProc)(UINT_PTR userWord, int index);

    explicit ImageSurfaceList(ReleaseProc release = nullptr) : m_release(release) {}
    // The pool's blocks of blockSize bytes from heap (null = the run-time heap).
    ImageSurfaceList(ReleaseProc release, DWORD blockSize, PrivateHeap* heap)
        : MemPool(blockSize, heap), m_release(release) {}
    ~ImageSurfaceList() override { Clear(); }

    // A new surface from the pool, appended; with extraBytes > 0 its user word
    // holds a zeroed block of that many bytes from the pool. Null when memory ran out.
    ImageSurface* AddSurface(int extraBytes);
    // 0 for an index outside the list.
    BOOL RemoveAt(int index);
    void Clear();

    int GetCount() const { return m_surfaces.GetCount(); }
    ImageSurface* GetAt(int index) const;
    void SetReleaseCallback(ReleaseProc release) { m_release = release; }

protected:
    DynArray m_surfaces;
    ReleaseProc m_release = nullptr;
};
