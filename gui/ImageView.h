#pragma once
// The zoomable, rotatable, pannable picture element. It owns no pictures: it
// asks a picture source for the current picture and its neighbours, draws
// them zoomed and turned through the imaging engine, and pans with the
// kinetic scroller of its scroll-view base. Its touch gestures (swipe to a
// neighbour, pinch, rotation, frame drag) ask the view-event slot first.
#include "gui/PictureSource.h"
#include "gui/ScrollView.h"
#include "gui/ViewTransform.h"
#include "platform/types.h"

class ColorAdjustTable;
class ImageView;

// The transform of an image view: the view rectangle is the frame rectangle
// (when one is set and no frame drag runs) or the element's; the picture
// size that of the source's current picture.
class ImageViewTransform : public ViewTransform {
public:
    explicit ImageViewTransform(ImageView* view) : m_view(view) {}
    void GetViewRect(RECT* out) const override;
    void GetPictureSize(SIZE* out) const override;

private:
    ImageView* m_view;
};

// Style bits of the image view.
constexpr DWORD IMAGEVIEW_REFINE_WHEN_IDLE = 0x1;
constexpr DWORD IMAGEVIEW_NO_NEIGHBOURS = 0x2;
constexpr DWORD IMAGEVIEW_FULL_QUALITY = 0x40;

// Gesture modes and view events.
constexpr int IMAGEVIEW_MODE_NONE = 0;
constexpr int IMAGEVIEW_MODE_SWIPE = 1;
constexpr int IMAGEVIEW_MODE_EDGE_ROTATE = 3;
constexpr int IMAGEVIEW_MODE_FRAME_DRAG = 6;
constexpr int IMAGEVIEW_MODE_PINCH = 16;
constexpr int IMAGEVIEW_MODE_ROTATE = 32;

class ImageView : public ScrollView {
public:
    static constexpr UINT kElementType = 2077;

    ImageView(const RECT* rect, UINT commandId, LayoutNode* node);
    ~ImageView() override;

    void OnCreate(Element* parent) override;
    void DrawBackground(Canvas*, const RECT*) override {}
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    DWORD OnInput(InputEvent* event) override;
    void OnScroll(Canvas* canvas, const POINT* delta) override;
    Element* CreateIndicator(BOOL, int) override { return nullptr; }
    BOOL OnScrollerPosition(POINT point, int phase) override;
    virtual BOOL FinishSwipe(int startX, int startY, int x, int y);
    // Nonzero allows the gesture; the base allows frame drags, pinches and rotations.
    virtual BOOL OnViewEvent(int code, int argument);
    virtual BOOL DrawImage(Canvas* canvas, const RECT* clip);
    // 1 when a smooth redraw was asked for.
    virtual BOOL OnIdle();

    void SetPictureSource(PictureSource* source) { m_source = source; }
    PictureSource* GetPictureSource() const { return m_source; }
    void SetZoomLimits(double minimum, double maximum) { m_transform.SetZoomLimits(minimum, maximum); }
    void SetZoom(double zoom);
    void SetRotation(int degrees);
    void SetScrollOffset(const POINT* scroll, BOOL clamp);
    void ScrollBy(const POINT* delta, BOOL clamp);
    void CenterOn(const POINT* viewPoint);
    void ResetView();
    void SetPictureRect(const RECT* rect, BOOL handles);
    void SetPictureSize(int width, int height);
    void SetBackground(DWORD argb) { m_background = argb; }
    // The white veil drawn over the frame (0 none, 255 opaque), as a
    // wallpaper's transparency shows it.
    void SetOverlayAlpha(int alpha) {
        m_veil = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
        Invalidate(nullptr);
    }
    int GetOverlayAlpha() const { return m_veil; }
    // The table the current picture is drawn through (null: as it is); the
    // caller keeps it alive while it is set.
    void SetColorTable(ColorAdjustTable* table) { m_colorTable = table; }
    ColorAdjustTable* GetColorTable() const { return m_colorTable; }

    // Gestures.
    BOOL SlideToNext(int direction);
    void AnimateZoom(double zoom, const POINT* anchor, DWORD duration);
    BOOL SetFreeRotation(int angle);
    void SetFreeRotationFromPoint(int x, int y);
    void SnapFreeRotation();
    void AnimateFreeRotation(int target);
    void PinchUpdate(const RECT* points);
    int HitTestFrame(int x, int y) const;
    void DragFrameEdges(int x, int y);
    void SetGestureMode(int mode);
    void BuildNeighbourTransform(StandaloneViewTransform** out, int direction);
    BOOL TryStartTwoFingerRotate(const InputEvent* event);

    // The display rectangle grown to at least the view's size, centred.
    void ExpandToView(RECT* display) const;
    ImageViewTransform& GetTransform() { return m_transform; }
    const ImageViewTransform& GetTransform() const { return m_transform; }
    int GetGestureMode() const { return m_gestureMode; }
    int GetFreeAngle() const { return m_freeAngle; }
    const RECT& GetFrameRect() const { return m_frame; }
    void SetFrameLimit(const RECT& limit) { m_frameLimit = limit; }
    DWORD GetViewFlagsWord() const { return m_imageFlags; }
    int GetSwipeDirection() const { return m_swipeDirection; }
    // The rightward and leftward travel of the current drag.
    POINT GetSwipeDistances() const { return {m_swipeRight, m_swipeLeft}; }

private:
    friend class ImageViewTransform;
    void EndPinch();
    BOOL RenderPicture(Canvas* canvas, int key, const ViewTransform& transform, const RECT* clip,
                       const ColorSettings* settings);
    void RebuildScrollRange();
    void Refresh();
    void DrawFrame(Canvas* canvas);
    void DrawFrameHandles(Canvas* canvas, int imageEntry);

    ImageViewTransform m_transform;
    DWORD m_imageFlags = 1;              // bit 0: the scroll range must be rebuilt
    int m_swipeRight = 0;
    int m_swipeLeft = 0;
    int m_startAngle = 0;
    int m_previousFreeAngle = 0;
    int m_lastAngle = 0;
    int m_freeAngle = 0;
    float m_freeFitZoom = 0;
    int m_gestureMode = IMAGEVIEW_MODE_NONE;
    int m_swipeDirection = 0;
    int m_frameHit = 0;
    BOOL m_frameHandles = 0;
    int m_aspectW = 0;
    int m_aspectH = 0;
    RECT m_frameLimit{0, 0, 0, 0};
    RECT m_pinchStart{0, 0, 0, 0};
    double m_pinchZoom = 1.0;
    PictureSource* m_source = nullptr;
    ColorAdjustTable* m_colorTable = nullptr;
    DWORD m_background = 0;
    RECT m_frame{0, 0, 0, 0};
    int m_veil = 0;
};

// The angle in degrees of the line from the second point to the first.
int PointAngle(int x1, int y1, int x2, int y2);
// Whether no mouse move or key press waits (looked at no more than every 100 ms).
BOOL IsInputIdle();
