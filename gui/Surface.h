#pragma once
#include "base/BitmapDescriptor.h"
#include "platform/types.h"

class Allocator;

// The off-screen RGB565 back buffer and, once a DC is asked for, the memory DC
// over it. Buffer pixel (0, 0) is the bounds' top-left; caller coordinates
// are moved by the origin.
class Surface {
public:
    static constexpr DWORD kScreenSized = 1;
    static constexpr DWORD kExternal = 2;

    // A descriptor with pixels is adopted as external buffer.
    explicit Surface(BitmapDescriptor* bitmap = nullptr, Allocator* allocator = nullptr);
    virtual ~Surface();

    // Keeps the buffer when it is at least as large as rect; else a new
    // 16-bit buffer of rect's size. Nothing for an external buffer.
    virtual BOOL AllocBuffer(const RECT* rect);
    virtual void FreeBuffer();

    // Reference-counted memory DC compatible with dc over the buffer; the first
    // call sets the present rectangle and the clip to rect and sizes the buffer.
    virtual HDC GetDC(HDC dc, const RECT* rect);
    // Reference-counted memory DC compatible with the window's DC (or the
    // screen's); 0 for a handle that is not a window.
    virtual HDC GetWindowDC(HWND window, const RECT* rect);
    // Present rectangle and clip from rect or the window's client area; the
    // buffer follows the client size unless it is screen-sized.
    void SetViewport(HWND window, const RECT* rect, RECT* previous);
    // Drops one DC reference; at zero deletes the DC, then frees the buffer
    // when freeBuffer is set.
    virtual void ReleaseDC(BOOL freeBuffer);
    // Copies the buffer to the window DC and records the tick.
    void Present(HDC windowDC);
    HDC GetMemoryDC() const { return m_memoryDC; }

    // The clip in caller coordinates; the previous one is handed out. With a
    // memory DC it is also the DC's clip region, so that text obeys it.
    void SetClip(const RECT* rect, RECT* previous);
    const RECT& GetClip() const { return m_clip; }
    const RECT& GetBounds() const { return m_bounds; }
    POINT GetOrigin() const { return m_origin; }
    void SetOrigin(int x, int y) { m_origin = {x, y}; }
    BitmapDescriptor* GetBuffer() { return &m_buffer; }
    DWORD GetFlags() const { return m_flags; }
    DWORD GetLastPresent() const { return m_lastPresent; }
    // Where later buffers come from (null: the current Allocator).
    void SetAllocator(Allocator* allocator) { m_allocator = allocator; }

    // Copies rect (or the bounds) of the buffer into a 16-bit bitmap, which is
    // (re)allocated through allocator (or the surface's) when its size differs.
    BOOL CopyToBitmap(BitmapDescriptor* target, const RECT* rect, Allocator* allocator);

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

protected:
    POINT m_origin{0, 0};
    RECT m_bounds{0, 0, 0, 0};
    RECT m_presentRect{0, 0, 0, 0};
    DWORD m_lastPresent = 0;
    BitmapDescriptor m_buffer{};
    DWORD m_flags = 0;
    HWND m_window = nullptr;
    HDC m_memoryDC = nullptr;
    LONG m_dcReferences = 0;
    Allocator* m_allocator = nullptr;
    RECT m_clip{0, 0, 0, 0};

private:
    void SelectBuffer();
    void SyncDcOrigin();
    HBITMAP m_dcBitmap = nullptr;      // bitmap made over a plain-memory buffer for the DC
    HGDIOBJ m_previousBitmap = nullptr;
};
