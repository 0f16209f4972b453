#pragma once
// One object of a drawing layer: its common fields (drawing frame) and the
// operations each kind overrides. Objects are made by the drawing editor or
// read from a stored drawing block.

#include "browser/DrawingTransform.h"
#include "platform/gdi.h"

constexpr COLORREF NoColor = 0x01FFFFFF;   // "no colour" wherever a colour may be absent

enum DrawingKind : int {
    kDrawingLine = 2,
    kDrawingText = 3,
    kDrawingRect = 4,
    kDrawingEllipse = 5,
};

struct DrawingObject {
    explicit DrawingObject(int objectKind) : kind(objectKind) {}
    virtual ~DrawingObject() = default;
    DrawingObject(const DrawingObject&) = delete;
    DrawingObject& operator=(const DrawingObject&) = delete;

    virtual void UpdateBounds();
    virtual void Draw(HDC dc, const DrawingTransform* transform);
    virtual bool HitTest(POINT screenPoint, const DrawingTransform* transform);
    // The payload of the object's record. Writing (buffer may be null): its
    // size. Reading size bytes: the bytes used, 0 or less when they do not
    // hold a well-formed payload.
    virtual int Serialize(BYTE* buffer, int size, bool write);
    virtual int OnPointer(HDC dc, UINT message, POINT screenPoint, const DrawingTransform* transform);
    virtual void SetSize(SIZE size);
    virtual bool IsFixedSize() const { return false; }
    virtual void ToScreen(const DrawingTransform* transform);

    // The records that store the object (one, unless it is too large for one).
    virtual int RecordCount() const { return 1; }
    // Writes every record into out (null: only measures); the bytes, -1 when
    // the object cannot be stored.
    virtual int WriteRecords(BYTE* out) const;

    COLORREF color = 0;
    COLORREF fillColor = NoColor;
    COLORREF shadowColor = 0;
    LONG x = 0;
    LONG y = 0;
    BYTE shadowOffset = 0;
    LONG width = 0;
    LONG height = 0;
    RECT bounds{};
    int kind;
    int lineWidth = 1;
};

// Byte sizes of the stored form.
constexpr int kDrawingRecordHead = 51;       // kind, payload size and the common fields
constexpr int kDrawingMaxPayload = 65535;

// The common fields of a record (48 bytes from offset 3) in and out.
void WriteDrawingCommon(const DrawingObject& object, BYTE* out);
void ReadDrawingCommon(DrawingObject* object, const BYTE* in);
