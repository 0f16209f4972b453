/*
 * Turns four packed 16-bit edge codes into a rectangle inside a parent and returns flags for the
 * axes that were centred.
 */
#include "gui/LayoutRect.h"

namespace {

constexpr WORD kValue = 0x0FFF, kPercent = 0x1000, kCentre = 0x2000, kFar = 0x8000;

// The low 12 bits are the number: 0x1032 means 50 percent, which gives 100 for a parent size of
// 200.
LONG Value(WORD w, LONG parentSize) {
    const LONG v = w & kValue;
    return (w & kPercent) ? static_cast<LONG>(static_cast<int64_t>(parentSize) * v / 100) : v;
}

}  // namespace

DWORD ResolveLayoutRect(RECT* out, SHORT left, SHORT top, SHORT right, SHORT bottom, const RECT* parent) {
    const WORD l = static_cast<WORD>(left), t = static_cast<WORD>(top), r = static_cast<WORD>(right),
               b = static_cast<WORD>(bottom);
    if (l == 0x7FFF) {
        *out = {0, 0, 0, 0};
        return 0;
    }
    // Without a parent the codes are plain signed numbers, the last two being width and height.
    if (!parent) {
        out->left = left;
        out->top = top;
        out->right = left + right;
        out->bottom = top + bottom;
        return 0;
    }
    const LONG pw = parent->right - parent->left, ph = parent->bottom - parent->top;
    RECT rc;
    rc.left = (l & kFar) ? parent->right - Value(l, pw) : parent->left + Value(l, pw);
    rc.top = (t & kFar) ? parent->bottom - Value(t, ph) : parent->top + Value(t, ph);
    // A zero right or bottom reaches the parent's far edge; any other value without the far bit is
    // a size.
    rc.right = ((r & kFar) || r == 0) ? parent->right - Value(r, pw) : rc.left + Value(r, pw);
    rc.bottom = ((b & kFar) || b == 0) ? parent->bottom - Value(b, ph) : rc.top + Value(b, ph);
    DWORD flags = 0;
    // Centring shifts the finished rectangle, so its width must be settled first.
    if (l & kCentre) {
        const LONG width = rc.right - rc.left;
        rc.left = parent->left + (pw - width) / 2;
        rc.right = rc.left + width;
        flags |= LAYOUT_CENTRED_X;
    }
    if (t & kCentre) {
        const LONG height = rc.bottom - rc.top;
        rc.top = parent->top + (ph - height) / 2;
        rc.bottom = rc.top + height;
        flags |= LAYOUT_CENTRED_Y;
    }
    *out = rc;
    return flags;
}
