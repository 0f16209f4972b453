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
class PopupMenu;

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

    // ---- The editor: commands, the pointer gesture and the selection. Points
    // are in the host window's client coordinates (the host's drawing surface).
    // A drawing-bar or menu command (open and close the tools, tools, text,
    // delete, colours, order, properties, "Clear All"); false for other ids.
    bool OnCommand(UINT id);
    // The modal gesture from a press at point: tracks the pointer until the
    // button goes up, Escape is pressed, the capture is lost or the program
    // quits (WM_QUIT is posted again). False without a host.
    bool TrackPointer(POINT point);
    // One pointer event (WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP); true when used.
    bool OnPointer(UINT message, POINT point);
    bool TrackCurrent(UINT message, POINT point);
    // The object under point from the top (-1 none); zone = its handle zone,
    // kZoneBody for its body.
    int HitTest(POINT point, int* zone);
    int SelectAt(POINT point);
    void Select(int index);
    // Takes the object out at from and inserts it at to; selects it there.
    void MoveObject(int from, int to);
    // The layer's items for the viewer's context menu.
    void BuildMenu(PopupMenu* menu);
    bool RefreshSelection(bool show);
    void InvalidateObject(DrawingObject* object);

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
    // Removes and deletes the object at index (the selection cleared first).
    void RemoveAt(int index);
    void EditText();
    void ChooseColor(bool fill);
    void Properties();
    void RepaintHost();
    bool OpenPaintContext();
    void ClosePaintContext();

    POINT m_pressPoint{-1, -1};
    POINT m_lastPoint{0, 0};
    int m_gestureZone = 0;
    HDC m_windowDC = nullptr;
    bool m_madeDC = false;

    void CountChanged() { m_objectCount = objects.GetCount(); }   // what the engine's GetObjectCount reads
};
