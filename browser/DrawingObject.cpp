/*
 * Supplies the default behaviour of a drawing object, a plain box, and the stored form of its
 * common fields. WriteRecords measures the payload through the virtual Serialize, then writes
 * kind, size, common fields and payload in that order. Kinds with their own shape override the box
 * operations but can still use this record writer.
 */
#include "browser/DrawingObject.h"

#include <algorithm>
#include <cstring>

#include "base/LittleEndian.h"

namespace {

LONG Get32(const BYTE* p) { return static_cast<LONG>(ReadLe32(p)); }

}  // namespace

void DrawingObject::UpdateBounds() {
    bounds = RECT{x, y, ClampedSum(x, width), ClampedSum(y, height)};
}

void DrawingObject::Draw(HDC, const DrawingTransform*) {}

bool DrawingObject::HitTest(POINT p, const DrawingTransform* transform) {
    // Works on the stored bounds, so they must be up to date; a point exactly on an edge is no
    // hit.
    RECT r = bounds;
    if (transform) transform->RectToScreen(&r);
    return r.left < p.x && p.x < r.right && r.top < p.y && p.y < r.bottom;
}

int DrawingObject::Serialize(BYTE*, int, bool) { return 0; }

int DrawingObject::OnPointer(HDC, UINT, POINT, const DrawingTransform*) { return 0; }

void DrawingObject::SetSize(SIZE size) {
    width = size.cx;
    height = size.cy;
    UpdateBounds();
}

void DrawingObject::ToScreen(const DrawingTransform* transform) {
    RECT r{x, y, x + width, y + height};
    if (transform) transform->RectToScreen(&r);
    // A rotation can swap the corners, so they are put in order before position and size are taken
    // from them. The object holds screen coordinates from here on.
    bounds = RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                  std::max(r.top, r.bottom)};
    x = bounds.left;
    y = bounds.top;
    width = ClampedDifference(bounds.right, bounds.left);
    height = ClampedDifference(bounds.bottom, bounds.top);
}

int DrawingObject::WriteRecords(BYTE* out) const {
    // Serialize serves reading too and is therefore not const; the cast relies on its write branch
    // leaving the object unchanged.
    const int payload = const_cast<DrawingObject*>(this)->Serialize(nullptr, 0, true);
    // The record has only 16 bits for the payload size, so a larger payload is refused before a
    // byte is written.
    if (payload < 0 || payload > kDrawingMaxPayload) return -1;
    if (out) {
        out[0] = static_cast<BYTE>(kind);
        WriteLe16(out + 1, static_cast<DWORD>(payload));
        WriteDrawingCommon(*this, out + 3);
        const_cast<DrawingObject*>(this)->Serialize(out + kDrawingRecordHead, payload, true);
    }
    return kDrawingRecordHead + payload;
}

void WriteDrawingCommon(const DrawingObject& o, BYTE* out) {
    WriteLe32(out + 0, o.color);
    WriteLe32(out + 4, o.fillColor);
    WriteLe32(out + 8, o.shadowColor);
    WriteLe32(out + 12, static_cast<uint32_t>(o.x));
    WriteLe32(out + 16, static_cast<uint32_t>(o.y));
    out[20] = o.shadowOffset;
    // The unused bytes after shadowOffset are zeroed, so the same object gives the same bytes.
    out[21] = out[22] = out[23] = 0;
    WriteLe32(out + 24, static_cast<uint32_t>(o.width));
    WriteLe32(out + 28, static_cast<uint32_t>(o.height));
    WriteLe32(out + 32, static_cast<uint32_t>(o.bounds.left));
    WriteLe32(out + 36, static_cast<uint32_t>(o.bounds.top));
    WriteLe32(out + 40, static_cast<uint32_t>(o.bounds.right));
    WriteLe32(out + 44, static_cast<uint32_t>(o.bounds.bottom));
}

void ReadDrawingCommon(DrawingObject* o, const BYTE* in) {
    o->color = ReadLe32(in + 0);
    o->fillColor = ReadLe32(in + 4);
    o->shadowColor = ReadLe32(in + 8);
    o->x = Get32(in + 12);
    o->y = Get32(in + 16);
    o->shadowOffset = in[20];
    o->width = Get32(in + 24);
    o->height = Get32(in + 28);
    // Bounds are taken as stored, not recomputed from position and size.
    o->bounds = RECT{Get32(in + 32), Get32(in + 36), Get32(in + 40), Get32(in + 44)};
}
