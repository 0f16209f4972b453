/*
 * Keeps the list of drawing objects, draws it and converts it to and from one stored block. Saving
 * runs Serialize twice, first to measure and then to fill the buffer; loading empties the list and
 * rebuilds it record by record. The list owns its objects, and current points into it, so both are
 * cleared together. SetViewTransform prepares the transform that Draw hands to each object.
 */
#include "browser/DrawingObjects.h"

#include <cstring>
#include <new>

#include "base/LittleEndian.h"
#include "browser/DrawingGeometry.h"
#include "browser/DrawingLine.h"
#include "browser/DrawingRect.h"
#include "browser/DrawingText.h"

namespace {

// The list stores pointers, so slot is the address of a pointer and not the object itself.
void FreeObject(void* slot, int) { delete *static_cast<DrawingObject**>(slot); }

DrawingObject* MakeObject(int kind) {
    switch (kind) {
    case kDrawingLine: return new (std::nothrow) DrawingLine(0, NoColor, 1);
    case kDrawingText: return new (std::nothrow) DrawingText();
    case kDrawingRect: return new (std::nothrow) DrawingRect(0, NoColor, 1);
    case kDrawingEllipse: return new (std::nothrow) DrawingEllipse(0, NoColor, 1);
    default: return nullptr;
    }
}

DrawingLayer* MakeDrawingLayer() { return new (std::nothrow) DrawingObjects(); }

// Wherever the editor's layer is linked in, the picture saver reads drawing
// blocks with it.
[[maybe_unused]] const bool g_layerRegistered = (SetDrawingLayerFactory(MakeDrawingLayer), true);

}  // namespace

DrawingObjects::DrawingObjects() : objects(FreeObject) {
    transform = new DrawingTransform{};
    textFont.lfHeight = 20;
    textFont.lfWeight = 700;
    textFont.lfQuality = 6;
    std::memcpy(textFont.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
}

DrawingObjects::~DrawingObjects() {
    DeleteAll();
    delete transform;
}

// Takes ownership in either case: if the list cannot take the object it is deleted here, and the
// caller must not touch it after false.
bool DrawingObjects::Append(DrawingObject* object) {
    const bool added = objects.AddValue(&object) != nullptr;
    if (!added) delete object;
    CountChanged();
    return added;
}

void DrawingObjects::DeleteAll() {
    objects.RemoveAll();
    current = nullptr;
    currentIndex = -1;
    CountChanged();
}

bool DrawingObjects::Load(void* loadOwner, const BYTE* block, UINT size) {
    owner = loadOwner;
    modified = 0;
    DeleteAll();
    if (!block || size == 0) return true;
    // Serialize takes the size as an int, so a larger block would turn negative.
    if (size > 0x7FFFFFFF) return false;
    return Serialize(const_cast<BYTE*>(block), static_cast<int>(size), false) != -1;
}

// A null buffer only reports the size. The incoming *size is not read, so the buffer must have
// room for the total a measuring call gave. An empty layer answers true with size 0.
bool DrawingObjects::SaveToBuffer(BYTE* buffer, int* size) {
    const int total = Serialize(nullptr, 0, true);
    *size = total < 0 ? 0 : total;
    if (total < 0) return false;
    if (buffer && total > 0) return Serialize(buffer, total, true) != -1;
    return true;
}

// Writing returns the total bytes, 0 for an empty layer, or -1. Reading returns the total stated
// in the head, or -1 with the list emptied if a record is malformed.
int DrawingObjects::Serialize(BYTE* buffer, int size, bool write) {
    if (write) {
        const int count = GetCount();
        if (!count) return 0;
        // Summed in 64 bits so that the limit check below sees the true total.
        int64_t total = kHeadSize;
        int records = 0;
        for (int i = 0; i < count; ++i) {
            const int n = GetAt(i)->WriteRecords(nullptr);
            if (n < 0) return -1;
            total += n;
            // Counts records, not objects, since a long line is stored as several.
            records += GetAt(i)->RecordCount();
        }
        if (total > 0x7FFFFFFF) return -1;
        if (!buffer) return static_cast<int>(total);
        if (size < total) return -1;
        std::memset(buffer, 0, kHeadSize);
        std::memcpy(buffer, "ZDrwObj", 7);
        WriteLe32(buffer + 32, static_cast<uint32_t>(referenceWidth));
        WriteLe32(buffer + 36, static_cast<uint32_t>(referenceHeight));
        WriteLe32(buffer + 40, kVersion);
        WriteLe32(buffer + 44, static_cast<uint32_t>(records));
        WriteLe32(buffer + 48, static_cast<uint32_t>(total));
        BYTE* out = buffer + kHeadSize;
        for (int i = 0; i < count; ++i) out += GetAt(i)->WriteRecords(out);
        return static_cast<int>(total);
    }

    if (!buffer || size < 0 || (size > 0 && size < kHeadSize)) return -1;
    if (std::memcmp(buffer, "ZDrwObj", 7) != 0) return -1;
    const int32_t total = static_cast<int32_t>(ReadLe32(buffer + 48));
    // A size of 0 only asks for the stated total; the list is left alone, but the buffer must
    // still hold a readable head.
    if (size == 0) return total;
    // The block ends at the smaller of its stated total and the bytes given:
    // a record that runs past it is refused, whatever its stored sizes say.
    if (total < kHeadSize) return -1;
    const int end = total < size ? total : size;
    const int32_t count = static_cast<int32_t>(ReadLe32(buffer + 44));
    if (count < 0) return -1;
    referenceWidth = static_cast<int32_t>(ReadLe32(buffer + 32));
    referenceHeight = static_cast<int32_t>(ReadLe32(buffer + 36));
    modified = 0;
    DeleteAll();
    int at = kHeadSize;
    for (int32_t i = 0; i < count; ++i) {
        // Comparing the room left, rather than adding to at, cannot overflow, and at never passes
        // end. With 60 bytes left, 9 remain after the 51-byte record head, so a payload of 10 is
        // refused.
        if (end - at < kDrawingRecordHead) {
            DeleteAll();
            return -1;
        }
        const BYTE* record = buffer + at;
        const int payload = ReadLe16(record + 1);
        if (end - at - kDrawingRecordHead < payload) {
            DeleteAll();
            return -1;
        }
        DrawingObject* object = MakeObject(record[0]);
        // An unknown kind gives no object; its record is skipped by its stored size and loading
        // goes on.
        if (object) {
            ReadDrawingCommon(object, record + 3);
            if (object->Serialize(buffer + at + kDrawingRecordHead, payload, false) <= 0) {
                // The object is not in the list yet, so DeleteAll would miss it.
                delete object;
                DeleteAll();
                return -1;
            }
            Append(object);
        }
        at += kDrawingRecordHead + payload;
    }
    return total;
}

void DrawingObjects::Draw(HDC dc) {
    for (int i = 0; i < GetCount(); ++i) {
        DrawingObject* object = GetAt(i);
        if (object == current && tool == 0) {
            // During a drag the object is drawn inverted, so drawing it again at the same place
            // removes it, and its handles are left out.
            if (dragZone) {
                const int old = SetROP2(dc, R2_NOT);
                object->Draw(dc, transform);
                SetROP2(dc, old);
            } else {
                object->Draw(dc, transform);
                RECT r = object->bounds;
                transform->RectToScreen(&r);
                DrawHandles(dc, r);
            }
        } else {
            object->Draw(dc, transform);
        }
    }
}

// The second zoom is ignored; both axes use zoomX.
void DrawingObjects::SetViewTransform(SIZE pictureSize, POINT a, POINT b, double zoomX, double, int rotation) {
    SetViewTransform(pictureSize, a, b, zoomX, rotation);
}

void DrawingObjects::SetViewTransform(SIZE pictureSize, POINT a, POINT b, double z, int rotation) {
    double ratio = 1.0;
    // A layer without a reference size adopts that of the first picture. Later pictures of another
    // size are fitted by width: reference 1000, picture 2000 and z = 0.5 give ratio 2 and z = 1.
    if (referenceWidth == 0 && referenceHeight == 0) {
        referenceWidth = pictureSize.cx;
        referenceHeight = pictureSize.cy;
    } else if (pictureSize.cx != referenceWidth || pictureSize.cy != referenceHeight) {
        ratio = static_cast<double>(pictureSize.cx) / referenceWidth;
        z *= ratio;
    }
    // Divides by the zoom, so z must not be 0.
    const double s = 1.0 / z;
    transform->referenceWidth = referenceWidth;
    transform->referenceHeight = referenceHeight;
    transform->zoom = z;
    transform->scaleX = transform->scaleY = s;
    // Chosen so that a.x * s + offsetX equals b.x / ratio, which ties point a to point b in
    // reference units. With ratio 2, s = 1, b.x = 200 and a.x = 30 the offset is 100 - 30 = 70.
    transform->offsetX = b.x / ratio - a.x * s;
    transform->offsetY = b.y / ratio - a.y * s;
    transform->rotation = rotation;
}
