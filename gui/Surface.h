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

    // Scrolling without moving pixels: the rows of a view that spans the whole
    // buffer width are kept as a ring, the content stored moved down by a shift
    // (wrapping inside the view). ScrollRing moves the view's content by dy rows
    // by changing the shift only; false when the view does not qualify (then
    // the caller moves the pixels). Drawing into the view while the ring is on
    // goes through ForRingPieces; Present reads the rows in order; any other use
    // of the buffer (a new DC outside a scroll frame, GetBuffer, CopyToBitmap
    // outside a piece) puts the rows back first.
    BOOL ScrollRing(const RECT* view, int dy);
    bool RingFits(const RECT* view, int dy) const;
    // Calls draw once per part of rect (caller coordinates) with the origin and
    // clip set so that drawing at caller coordinates lands where the ring keeps
    // those rows; draw gets the part as its clip.
    template <typename Draw>
    void ForRingPieces(const RECT* rect, Draw&& draw);
    // Puts the ring's rows back in order and ends it.
    void EndRing();
    bool HasRing() const { return m_ringBottom > m_ringTop; }
    // Set around a scroll frame: its DC requests keep the ring.
    void SetRingFrame(bool on) { m_ringFrame = on; }

    // The clip in caller coordinates; the previous one is handed out. With a
    // memory DC it is also the DC's clip region, so that text obeys it.
    void SetClip(const RECT* rect, RECT* previous);
    const RECT& GetClip() const { return m_clip; }
    const RECT& GetBounds() const { return m_bounds; }
    POINT GetOrigin() const { return m_origin; }
    void SetOrigin(int x, int y) { m_origin = {x, y}; }
    BitmapDescriptor* GetBuffer() {
        if (!m_inRingPiece) EndRing();
        return &m_buffer;
    }
    DWORD GetFlags() const { return m_flags; }
    DWORD GetLastPresent() const { return m_lastPresent; }
    // Where later buffers come from (null: the current Allocator).
    void SetAllocator(Allocator* allocator) { m_allocator = allocator; }

    // Copies rect (or the bounds) of the buffer into a 16-bit bitmap, which is
    // (re)allocated through allocator (or the surface's) when its size differs.
    BOOL CopyToBitmap(BitmapDescriptor* target, const RECT* rect, Allocator* allocator);
    // Copies the rows [top, bottom) of rect (within the clip) into a bitmap
    // that already has rect's size, at their place in it; 0 for another size.
    BOOL CopyRowsToBitmap(BitmapDescriptor* target, const RECT* rect, LONG top, LONG bottom);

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
    // The parts of rect (caller coordinates) and the rows each is stored away
    // from its place (0 outside the ring); answers the number of parts (<= 4).
    int RingPieces(const RECT& rect, RECT* parts, int* shifts, bool toClip) const;
    void ApplyDcClip();
    // Copies part (inside r, within the clip) into target, which covers r.
    BOOL CopyPart(BitmapDescriptor* target, const RECT& r, const RECT& part);
    void BeginRingPiece(const RECT& part, int shift, POINT* savedOrigin, RECT* savedClip);
    void EndRingPiece(POINT savedOrigin, const RECT& savedClip);
    // The ring in buffer rows; its content is stored m_ringShift rows further down.
    int m_ringTop = 0;
    int m_ringBottom = 0;
    int m_ringShift = 0;
    bool m_ringFrame = false;
    bool m_inRingPiece = false;
    HBITMAP m_dcBitmap = nullptr;      // bitmap made over a plain-memory buffer for the DC
    HRGN m_clipRegion = nullptr;       // reused for every clip given to the DC
    RECT m_dcClip{0, 0, 0, 0};         // the DC's clip as last given, device coordinates
    bool m_dcClipKnown = false;
    POINT m_dcOrigin{0, 0};            // the DC's viewport origin as last given
    bool m_dcOriginKnown = false;
    HGDIOBJ m_previousBitmap = nullptr;
};

template <typename Draw>
void Surface::ForRingPieces(const RECT* rect, Draw&& draw) {
    if (!rect) return;
    RECT parts[4];
    int shifts[4];
    const int count = RingPieces(*rect, parts, shifts, true);
    for (int i = 0; i < count; ++i) {
        POINT origin;
        RECT clip;
        BeginRingPiece(parts[i], shifts[i], &origin, &clip);
        draw(parts[i]);
        EndRingPiece(origin, clip);
    }
}
