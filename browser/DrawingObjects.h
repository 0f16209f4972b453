#pragma once
// The drawing layer over a picture: its objects (bottom-most first), the
// mapping to the screen, the style of new objects and the editor's state,
// and the stored form of the drawing, the "ZDrwObj" block. It overrides the
// imaging engine's empty DrawingLayer, so that the image control and the
// picture saver can hold the real layer through that base.

#include "base/DynArray.h"
#include "browser/DrawingObject.h"
#include "imaging/ViewerServices.h"
#include "platform/gdi.h"

class Element;

class DrawingObjects : public DrawingLayer {
public:
    static constexpr int kHeadSize = 52;
    static constexpr int kVersion = 110;

    DrawingObjects();
    ~DrawingObjects() override;
    DrawingObjects(const DrawingObjects&) = delete;
    DrawingObjects& operator=(const DrawingObjects&) = delete;

    // Empties the layer and reads block (when given); false when the block is
    // refused, which leaves the layer empty. owner is kept as given (the
    // caller's object, not necessarily an element); host is set apart.
    bool Load(void* owner, const BYTE* block, UINT size) override;
    // *size = the block's size (0 without objects); with a buffer of that many
    // bytes also writes it. False when the drawing cannot be stored.
    bool SaveToBuffer(BYTE* buffer, int* size);
    // Writing: the block's size, written into buffer when it holds size bytes
    // (null: only measured; 0 and nothing written without objects); -1 when
    // the buffer is too small or an object cannot be stored. Reading size
    // bytes: the head's total, or -1 for a block that is not well formed.
    // Reading with size 0 only answers the total from the head (buffer must
    // then hold the 52 bytes of the head).
    int Serialize(BYTE* buffer, int size, bool write);

    void Draw(HDC dc) override;
    // Maps the drawing onto a picture of pictureSize shown with its point
    // pictureOrigin at screenOrigin, zoom screen pixels per picture pixel.
    void SetViewTransform(SIZE pictureSize, POINT screenOrigin, POINT pictureOrigin, double zoom, int rotation);
    // The engine's form: both zooms are equal for a drawing, zoomX is used.
    void SetViewTransform(SIZE pictureSize, POINT screenOrigin, POINT pictureOrigin, double zoomX, double zoomY,
                          int rotation) override;

    int GetCount() const { return objects.GetCount(); }
    DrawingObject* GetAt(int i) const { return reinterpret_cast<DrawingObject*>(*objects.GetSlot(i)); }
    bool Append(DrawingObject* object);   // takes the object; false (object deleted) when memory ran out
    void DeleteAll();

    DynArray objects;
    DrawingTransform* transform = nullptr;
    DrawingObject* current = nullptr;
    COLORREF penColor = 0x000000;
    COLORREF fillColor = 0xFFFFFF;
    COLORREF textColor = 0xFFFFFF;   // the text object's own default
    LOGFONTW textFont{};
    HDC paintDC = nullptr;
    int modified = 0;
    int drawingActive = 0;
    int movingSelection = 0;
    int tool = 2;        // 0 select, 2 line, 4 rectangle, 5 ellipse
    int savedTool = -1;
    int dragZone = 0;
    int currentIndex = -1;
    int lineWidth = 2;
    int32_t referenceWidth = 0;
    int32_t referenceHeight = 0;
    Element* host = nullptr;
    void* owner = nullptr;

private:
    void CountChanged() { m_objectCount = objects.GetCount(); }   // what the engine's GetObjectCount reads
};
