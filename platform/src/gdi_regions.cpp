// Rectangular regions.

#include <algorithm>

#include "platform/src/gdi_internal.h"
#include "platform/windows.h"

using namespace platform::gdi;

namespace platform::gdi {

// Keeps a region as one half-open rectangle behind a handle, and intersects and combines such
// rectangles. A rectangle without width or height counts as NULLREGION, and the handle functions
// look the region up before they read or replace its rectangle.
int RegionKind(const RECT& r) {
    return (r.left >= r.right || r.top >= r.bottom) ? NULLREGION : SIMPLEREGION;
}

// An empty overlap becomes all zeros, so [0, 10) and [10, 20) give false. out may be the same
// object as a or b, because a field is written only after its last read.
bool IntersectRects(RECT& out, const RECT& a, const RECT& b) {
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    if (out.left >= out.right || out.top >= out.bottom) {
        out = RECT{0, 0, 0, 0};
        return false;
    }
    return true;
}

}  // namespace platform::gdi

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_shared<Region>();
    // Corners given in the wrong order are swapped, so left <= right and top <= bottom hold.
    r->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return reinterpret_cast<HRGN>(Register(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}


BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto r = LookupAs<Region>(region);
    if (!r) return FALSE;
    r->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return TRUE;
}

int GetRgnBox(HRGN region, RECT* rect) {
    auto r = LookupAs<Region>(region);
    if (!r || !rect) return ERROR;
    *rect = r->rect;
    return RegionKind(r->rect);
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    auto d = LookupAs<Region>(dest);
    auto ra = LookupAs<Region>(a);
    if (!d || !ra) return ERROR;
    // Working on a copy lets dest be one of the sources, and leaves dest as it was on an error.
    RECT result = ra->rect;
    if (mode != RGN_COPY) {
        auto rb = LookupAs<Region>(b);
        if (!rb) return ERROR;
        if (mode == RGN_AND) {
            IntersectRects(result, ra->rect, rb->rect);
        } else if (mode == RGN_OR) {
            // An empty operand is passed over, otherwise its zero corner would stretch the box to
            // the origin.
            if (RegionKind(ra->rect) == NULLREGION) result = rb->rect;
            else if (RegionKind(rb->rect) != NULLREGION)
                result = RECT{std::min(ra->rect.left, rb->rect.left), std::min(ra->rect.top, rb->rect.top),
                              std::max(ra->rect.right, rb->rect.right), std::max(ra->rect.bottom, rb->rect.bottom)};
        } else {
            return ERROR;   // only rectangular results are kept
        }
    }
    d->rect = result;
    return RegionKind(result);
}
