#pragma once
// The picture area of the viewer: the framework's image view with the
// picture's colour table, the drawing layer over the picture, the two-step
// drawing quality (fast while input runs, smooth once it is idle) and the
// routing of its view events and keys to the viewer.
#include "browser/DrawingObjects.h"
#include "gui/ImageView.h"
#include "imaging/ColorAdjustTable.h"
#include "imaging/ViewerServices.h"
#include "platform/types.h"

class ImageViewer;

// The serialized drawings of an edit: a word the viewer leaves alone, the
// size in bytes and the bytes (malloc'ed, freed with free()).
struct ViewerDrawingBlock {
    DWORD reserved = 0;
    DWORD size = 0;
    BYTE* data = nullptr;
};

// Style bits the viewer sets on the control (beside those of ImageView).
constexpr DWORD IMAGEVIEWCTRL_VIEWER_STYLE = 128;

class ImageViewCtrl : public ImageView {
public:
    // Smooth-redraw request in the high word of the viewer's command.
    static constexpr WORD kRefineRequest = 200;

    ImageViewCtrl(ImageViewer* viewer, const RECT* rect = nullptr, UINT commandId = 0, LayoutNode* node = nullptr);
    ~ImageViewCtrl() override;

    void OnCreate(Element* parent) override;
    DWORD OnInput(InputEvent* event) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnViewEvent(int code, int argument) override;
    // A swipe towards a side without a picture springs back and stays.
    BOOL FinishSwipe(int startX, int startY, int x, int y) override;
    BOOL DrawImage(Canvas* canvas, const RECT* clip) override;
    BOOL OnIdle() override;

    // Invalidates; with refine (and smooth drawing on) draws fast first and
    // asks for the smooth redraw.
    void Refresh(BOOL refine);
    // Empties the drawing layer and fills it from the viewer's current item.
    void LoadDrawings();
    // The layer as a drawing block; 0 when memory ran out or writing failed.
    BOOL SerializeDrawings(ViewerDrawingBlock* record);
    // Below full size the picture is drawn again at full quality.
    void RequestRefine();
    // Builds the colour table from settings; the table is used for drawing
    // only when it changes something.
    void SetColorSettings(const ColorSettings& settings);
    void SetGammaBias(int bias);

    ColorAdjustTable& GetColorAdjustTable() { return m_colorTable; }
    DrawingObjects& GetDrawingLayer() { return m_drawing; }
    BOOL IsDrawingActive() const { return m_drawing.drawingActive; }
    void SetDrawingActive(BOOL active) { m_drawing.drawingActive = active ? 1 : 0; }
    BOOL IsDrawingModified() const { return m_drawing.modified; }
    ImageViewer* GetViewer() const { return m_viewer; }
    // Smooth-redraw requests posted so far (for the viewer's own tests).
    int GetRefineRequests() const { return m_refineRequests; }

private:
    void UpdateTableInUse();

    ImageViewer* m_viewer;
    DWORD m_extra = 0;
    ColorAdjustTable m_colorTable{ColorSettings{}};
    DrawingObjects m_drawing;       // its host is this control
    int m_refineRequests = 0;
};
