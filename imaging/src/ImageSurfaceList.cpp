/*
 * Keeps an indexed list of surfaces whose memory comes from the list's own pool. AddSurface builds
 * a surface in a pool block with placement new, so RemoveAt and Clear call the destructor by hand,
 * after the release callback has been given the user word.
 */
#include "imaging/ImageSurfaceList.h"

#include <new>

#include "imaging/ImageSurface.h"

ImageSurface* ImageSurfaceList::AddSurface(int extraBytes) {
    void* memory = Alloc(sizeof(ImageSurface));
    if (!memory) return nullptr;
    void* extra = nullptr;
    if (extraBytes > 0) {
        extra = AllocZeroed(static_cast<SIZE_T>(extraBytes));
        if (!extra) return nullptr;   // the pool keeps the block until it is freed
    }
    // The slot is taken only after both allocations succeed, so a failure there leaves no empty
    // entry.
    DynSlot* slot = m_surfaces.Append(1);
    if (!slot) return nullptr;
    ImageSurface* surface = new (memory) ImageSurface();
    if (extra) surface->SetUserWord(reinterpret_cast<UINT_PTR>(extra));
    *slot = reinterpret_cast<DynSlot>(surface);
    return surface;
}

ImageSurface* ImageSurfaceList::GetAt(int index) const {
    if (index < 0 || index >= m_surfaces.GetCount()) return nullptr;
    return reinterpret_cast<ImageSurface*>(*m_surfaces.GetSlot(index));
}

BOOL ImageSurfaceList::RemoveAt(int index) {
    if (index < 0 || index >= m_surfaces.GetCount()) return 0;
    ImageSurface* surface = GetAt(index);
    if (surface) {
        if (m_release) m_release(surface->GetUserWord(), index);
        surface->~ImageSurface();   // the pool owns the memory
    }
    m_surfaces.RemoveAt(index);
    return 1;
}

void ImageSurfaceList::Clear() {
    for (int i = 0; i < m_surfaces.GetCount(); ++i) {
        ImageSurface* surface = GetAt(i);
        if (!surface) continue;
        if (m_release) m_release(surface->GetUserWord(), i);
        surface->~ImageSurface();
    }
    m_surfaces.RemoveAll();
    // Must come last: the surfaces and their extra bytes lie in the pool, and the callbacks and
    // destructors above may still use them.
    FreeAll();
}
