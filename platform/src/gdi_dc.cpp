// Device contexts: creation, selection, saved states, colours and modes,
// viewport origins and clipping.

#include <algorithm>

#include "platform/src/SharedSurface.h"
#include "platform/src/gdi_internal.h"
#include "platform/windows.h"

using namespace platform::gdi;

namespace platform::gdi {

// Combines the limits on drawing, all in device coordinates: the bitmap, the fixed bounds of a
// target DC and the current clip. Because the bitmap is always included, code that stays inside
// this rectangle cannot address pixels outside it. Without a bitmap the area is empty.
RECT DC::DrawArea() const {
    RECT area{0, 0, 0, 0};
    if (!s.bitmap) return area;
    area = RECT{0, 0, s.bitmap->width, s.bitmap->height};
    if (hasBounds) IntersectRects(area, area, bounds);
    if (s.hasClip) IntersectRects(area, area, s.clip);
    return area;
}

namespace {
// Atomic because the listener may be replaced on one thread while another is reporting damage.
std::atomic<void (*)()> g_drawnListener{nullptr};
}

void SetDrawnListener(void (*listener)()) { g_drawnListener = listener; }

// Merges an area into the bounding rectangle that Take later collects. Empty areas return early
// and so neither grow the bound nor wake the listener.
void SurfaceDamage::Add(const RECT& area) {
    if (area.right <= area.left || area.bottom <= area.top) return;
    if (shared) shared->AddDamage(area);
    {
        std::lock_guard<std::mutex> guard(lock);
        // An empty bound is replaced, not merged, so the new area is not stretched towards the
        // origin.
        if (bound.right <= bound.left || bound.bottom <= bound.top) bound = area;
        else UnionRect(&bound, &bound, &area);
    }
    // Called after the lock is released, so a listener may call Take directly without deadlocking.
    // The pointer is loaded once, so it cannot become null between test and call.
    if (auto listener = g_drawnListener.load()) listener();
}

// Hands over the collected damage and resets it in one locked step, so an area added meanwhile
// lands either in this result or in the next. The return value says whether there is anything to
// show.
bool SurfaceDamage::Take(int width, int height, RECT* area) {
    std::lock_guard<std::mutex> guard(lock);
    RECT r = bound;
    // While a target DC is open its drawing has not been reported yet, as DeleteDC does that, so
    // the whole surface has to count as changed.
    if (open > 0) r = RECT{0, 0, width, height};
    bound = RECT{0, 0, 0, 0};
    IntersectRects(r, r, RECT{0, 0, width, height});
    if (area) *area = r;
    return r.right > r.left && r.bottom > r.top;
}

namespace {

// Fills in the stock objects only. The bitmap is set by the caller, and SelectAll must follow so
// that the selection counts match.
void InitState(DcState& s) {
    s.pen = LookupAs<Pen>(StockHandle(BLACK_PEN));
    s.brush = LookupAs<Brush>(StockHandle(WHITE_BRUSH));
    s.font = LookupAs<Font>(StockHandle(SYSTEM_FONT));
}

// By reference: counting a selection needs no copy of the pointer (and so no
// atomic count of its own).
template <class T>
void Select(const std::shared_ptr<T>& object) { if (object) ++object->selections; }
template <class T>
void Deselect(const std::shared_ptr<T>& object) { if (object) --object->selections; }

// Selection counts cover live and saved states alike: every DcState that holds objects is counted
// once here and released once by DeselectAll.
void SelectAll(DcState& s) {
    Select(s.bitmap);
    Select(s.pen);
    Select(s.brush);
    Select(s.font);
}
void DeselectAll(DcState& s) {
    Deselect(s.bitmap);
    Deselect(s.pen);
    Deselect(s.brush);
    Deselect(s.font);
}

}  // namespace

// Creates a DC that draws straight into a surface, limited to bounds. It must end in DeleteDC,
// which reports the damage and takes back the open count raised here.
HDC MakeTargetDC(std::shared_ptr<Bitmap> target, HWND window, POINT origin, const RECT& bounds) {
    auto dc = std::make_shared<DC>();
    dc->type = OBJ_DC;
    InitState(dc->s);
    // This has to precede the move below, which leaves target null.
    if (target->damage) {
        std::lock_guard<std::mutex> guard(target->damage->lock);
        ++target->damage->open;
    }
    dc->s.bitmap = std::move(target);
    SelectAll(dc->s);
    dc->window = window;
    dc->deviceOrigin = origin;
    dc->hasBounds = true;
    dc->bounds = bounds;
    return reinterpret_cast<HDC>(Register(dc));
}

}  // namespace platform::gdi

// ---- Device contexts ----------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<DC>();
    InitState(dc->s);
    // A fresh memory DC holds the shared stock bitmap until a real one is selected; SelectObject
    // exempts stock bitmaps from its one-DC rule for this reason.
    dc->s.bitmap = StockBitmap();
    SelectAll(dc->s);
    return reinterpret_cast<HDC>(Register(dc));
}

BOOL DeleteDC(HDC dc) {
    auto d = LookupDC(dc);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (d->type == OBJ_DC && d->s.bitmap && d->s.bitmap->damage) {
        // What it drew shows from the next frame on.
        SurfaceDamage& damage = *d->s.bitmap->damage;
        // The damage goes in before the open count drops. The other way round, a Take in between
        // would see neither an open DC nor the new area and miss the drawing. Add locks the mutex
        // itself, so the guard may only be taken afterwards.
        damage.Add(d->bounds);
        std::lock_guard<std::mutex> guard(damage.lock);
        --damage.open;
    }
    DeselectAll(d->s);
    // Saved states that were never restored still hold counts; left in place, their bitmaps would
    // look selected and be refused by other DCs.
    for (auto& s : d->saved) DeselectAll(s);
    d->saved.clear();
    Unregister(dc);
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = LookupDC(dc);
    auto o = Lookup(object);
    if (!d || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Puts next into the slot and returns the old object's handle. Counting next first means that
    // reselecting the current object never lets its count touch zero, and the local copy keeps the
    // old object alive until its handle is read.
    auto swap = [&](auto& slot, auto next) -> HGDIOBJ {
        auto previous = slot;
        Select(next);
        slot = next;
        Deselect(previous);
        return HandleOf(previous);
    };
    switch (o->type) {
    case OBJ_BITMAP: {
        // Only memory DCs accept a bitmap; the surface of a target DC is fixed when it is made.
        if (d->type != OBJ_MEMDC) return nullptr;
        auto b = std::static_pointer_cast<Bitmap>(o);
        // A bitmap can be selected into one memory DC at a time.
        if (b->selections > 0 && b != d->s.bitmap && !b->stock) return nullptr;
        return swap(d->s.bitmap, b);
    }
    case OBJ_PEN: return swap(d->s.pen, std::static_pointer_cast<Pen>(o));
    case OBJ_BRUSH: return swap(d->s.brush, std::static_pointer_cast<Brush>(o));
    case OBJ_FONT: return swap(d->s.font, std::static_pointer_cast<Font>(o));
    // For a region the result is the region kind cast to a handle, not a previous object, so it
    // must not be selected back.
    case OBJ_REGION: return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(
        SelectClipRgn(dc, reinterpret_cast<HRGN>(object))));
    default: return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto d = LookupDC(dc);
    if (!d) return nullptr;
    std::shared_ptr<Object> current;
    switch (type) {
    case OBJ_BITMAP: current = d->s.bitmap; break;
    case OBJ_PEN: current = d->s.pen; break;
    case OBJ_BRUSH: current = d->s.brush; break;
    case OBJ_FONT: current = d->s.font; break;
    default: return nullptr;
    }
    return HandleOf(current);
}

int SaveDC(HDC dc) {
    auto d = LookupDC(dc);
    if (!d) return 0;
    // The saved copy shares its objects with the live state and therefore counts as a selection of
    // its own. The returned depth is the number RestoreDC accepts.
    d->saved.push_back(d->s);
    SelectAll(d->saved.back());
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    auto d = LookupDC(dc);
    if (!d || d->saved.empty()) return FALSE;
    const int n = static_cast<int>(d->saved.size());
    // Positive numbers name a saved level, negative ones count back from the newest: with three
    // saved states, 3 and -1 both give index 2, while 1 gives index 0.
    const int index = saved < 0 ? n + saved : saved - 1;
    if (index < 0 || index >= n) return FALSE;
    DeselectAll(d->s);
    d->s = d->saved[index];
    // The restored state and all newer ones leave the stack, so each gives up its counts; the live
    // copy is then counted afresh. Restoring level 1 of three therefore discards levels 2 and 3
    // too.
    for (int i = index; i < n; ++i) DeselectAll(d->saved[i]);
    SelectAll(d->s);
    d->saved.resize(index);
    return TRUE;
}

// Generates a setter that returns the previous value and a matching getter. Both return fail for
// an unknown DC; where fail is 0, as for BkMode, a caller cannot tell it from a stored 0.
#define DC_GETSET(Name, field, Type, fail)          \
    Type Set##Name(HDC dc, Type value) {             \
        auto d = LookupDC(dc);                       \
        if (!d) return fail;                         \
        Type previous = d->s.field;                  \
        d->s.field = value;                          \
        return previous;                             \
    }                                                \
    Type Get##Name(HDC dc) {                         \
        auto d = LookupDC(dc);                       \
        return d ? d->s.field : fail;                \
    }

DC_GETSET(TextColor, textColor, COLORREF, CLR_INVALID)
DC_GETSET(BkColor, bkColor, COLORREF, CLR_INVALID)
DC_GETSET(BkMode, bkMode, int, 0)
DC_GETSET(ROP2, rop2, int, 0)
DC_GETSET(StretchBltMode, stretchMode, int, 0)
DC_GETSET(TextAlign, textAlign, UINT, GDI_ERROR)

COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    COLORREF previous = d->s.dcBrushColor;
    // Only the 24 colour bits are kept, unlike the setters generated above, which store the value
    // unchanged.
    d->s.dcBrushColor = color & 0xFFFFFF;
    return previous;
}

COLORREF SetDCPenColor(HDC dc, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    COLORREF previous = d->s.dcPenColor;
    d->s.dcPenColor = color & 0xFFFFFF;
    return previous;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.brushOrg;
    d->s.brushOrg = POINT{x, y};
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.viewportOrg;
    // Affects later coordinate mapping only. A clip already set is held in device coordinates and
    // stays where it is.
    d->s.viewportOrg = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    auto d = LookupDC(dc);
    if (!d || !origin) return FALSE;
    *origin = d->s.viewportOrg;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.viewportOrg;
    d->s.viewportOrg.x += dx;
    d->s.viewportOrg.y += dy;
    return TRUE;
}

namespace {

int ClipKind(const DC& d) {
    // Judged on the effective area, so bounds and bitmap edges count as well as the clip just set.
    const RECT area = d.DrawArea();
    return RegionKind(area);
}

}  // namespace

int SelectClipRgn(HDC dc, HRGN region) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    // A null region removes the clip; the bitmap and the DC's bounds still apply.
    if (!region) {
        d->s.hasClip = false;
        return ClipKind(*d);
    }
    auto r = LookupAs<Region>(region);
    if (!r) return ERROR;
    // Region coordinates are device coordinates of the DC (not moved by the viewport).
    d->s.clip = RECT{r->rect.left + d->deviceOrigin.x, r->rect.top + d->deviceOrigin.y,
                     r->rect.right + d->deviceOrigin.x, r->rect.bottom + d->deviceOrigin.y};
    d->s.hasClip = true;
    return ClipKind(*d);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    // Unlike SelectClipRgn, the corners are logical coordinates and do follow the viewport.
    const POINT a = d->ToDevice(left, top), b = d->ToDevice(right, bottom);
    RECT r{a.x, a.y, b.x, b.y};
    if (d->s.hasClip) {
        IntersectRects(d->s.clip, d->s.clip, r);
    } else {
        // Without an earlier clip the rectangle is stored as given, even if it reaches past the
        // bitmap; DrawArea trims it at every use.
        d->s.clip = r;
        d->s.hasClip = true;
    }
    return ClipKind(*d);
}

int GetClipBox(HDC dc, RECT* rect) {
    auto d = LookupDC(dc);
    if (!d || !rect) return ERROR;
    // Reports the effective drawing area in logical coordinates, so it gives a useful box even
    // when no clip is set.
    const RECT area = d->DrawArea();
    const POINT o = d->ToDevice(0, 0);
    *rect = RECT{area.left - o.x, area.top - o.y, area.right - o.x, area.bottom - o.y};
    return RegionKind(area);
}

int GetClipRgn(HDC dc, HRGN region) {
    auto d = LookupDC(dc);
    auto r = LookupAs<Region>(region);
    if (!d || !r) return -1;
    // Only an explicitly set clip is reported: 0 means none and leaves the region untouched, 1
    // means it was filled in. The offset undoes the one added by SelectClipRgn.
    if (!d->s.hasClip) return 0;
    r->rect = RECT{d->s.clip.left - d->deviceOrigin.x, d->s.clip.top - d->deviceOrigin.y,
                   d->s.clip.right - d->deviceOrigin.x, d->s.clip.bottom - d->deviceOrigin.y};
    return 1;
}

int GetDeviceCaps(HDC dc, int index) {
    auto d = LookupDC(dc);
    const Bitmap* b = d && d->s.bitmap ? d->s.bitmap.get() : nullptr;
    // An unknown DC reports zero size. A target DC keeps the 16 bits per pixel set here whatever
    // its bitmap uses; only other DCs report their bitmap's real depth.
    int width = 0, height = 0, bpp = 16;
    if (d && d->type == OBJ_DC && b) {
        width = b->width;
        height = b->height;
    } else if (b) {
        width = b->width;
        height = b->height;
        bpp = b->bpp;
    }
    switch (index) {
    case HORZRES: return width;
    case VERTRES: return height;
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    // An 8-bit bitmap gives 256; deeper formats give -1.
    case NUMCOLORS: return bpp <= 8 ? (1 << bpp) : -1;
    case LOGPIXELSX:
    // One side of 480 pixels or more is enough for 192, so a 320 by 480 surface reports 192 and a
    // 240 by 320 one reports 96.
    case LOGPIXELSY: return width >= 480 || height >= 480 ? 192 : 96;
    // Millimetres at 96 pixels per inch of 25.4 mm, in integer arithmetic: 480 pixels give 127.
    case HORZSIZE: return width * 254 / 960;
    case VERTSIZE: return height * 254 / 960;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800;   // BITBLT, BITMAP64, STRETCHBLT
    default: return 0;
    }
}
