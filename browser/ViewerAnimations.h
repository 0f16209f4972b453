#pragma once
// The viewer's three animations: the zoom that opens a picture from its
// thumbnail, the transition to another picture and the switch between two
// groups of panes.
#include "gui/Animation.h"
#include "gui/TransitionAnimation.h"
#include "gui/ViewTransform.h"
#include "platform/types.h"

class Element;
class ImageItem;
class ImageViewCtrl;
class ImageViewer;
struct PictureInfo;
struct PictureRecord;

// "Back" ease-out: overshoots 1 shortly before the end, then settles.
double BackEaseOut(double t);

// Grows the picture from its thumbnail's rectangle to its place in the view.
class ZoomAnimation : public Animation {
public:
    ZoomAnimation(ImageViewCtrl* control, PictureRecord* picture, const PictureInfo* info, const RECT* thumbnail,
                  DWORD duration);
    ~ZoomAnimation() override;

    // Ends only when the time is up: the eased progress passes 1 before.
    int Step(Canvas* canvas, DWORD now, DWORD start) override;
    double Ease(double t) override { return BackEaseOut(t); }
    BOOL Apply(Canvas* canvas, double eased) override;

    const RECT& GetStartRect() const { return m_start; }
    const RECT& GetEndRect() const { return m_end; }
    // The rectangle the picture is drawn into at an eased progress (the
    // display rectangle once the time is up).
    void FrameRect(double eased, RECT* out) const;

private:
    StandaloneViewTransform m_geometry;
    ImageViewCtrl* m_control;
    RECT m_start{0, 0, 0, 0};
    RECT m_end{0, 0, 0, 0};
    PictureRecord* m_picture;
    int m_overhangX = 0;
    int m_overhangY = 0;
    bool m_final = false;   // the time is up: the last frame
};

// A transition of the viewer whose second picture shows another item.
class SlideTransition : public TransitionAnimation {
public:
    SlideTransition(ImageViewer* viewer, ImageItem* item, int effect, DWORD duration);
    ~SlideTransition() override;
    BOOL Render(Canvas* canvas, const RECT* rect) override;

private:
    ImageViewer* m_viewer;
    ImageItem* m_item;
};

// Blends from one pane group to another (effect 17, 300 ms); a pen move or a
// key press interrupts it.
class PaneTransition : public TransitionAnimation {
public:
    static constexpr int kEffect = 17;
    static constexpr DWORD kDuration = 300;

    PaneTransition(ImageViewer* viewer, Element* oldPane, Element* newPane);
    ~PaneTransition() override;

    BOOL Render(Canvas* canvas, const RECT* rect) override;
    BOOL DrawEffect(Canvas* canvas, int progress) override;
    void GetDirtyRect(RECT* area) override;

    BOOL WasInterrupted() const { return m_interrupted; }

private:
    Element* m_oldPane;
    Element* m_newPane;
    ImageViewer* m_viewer;
    BOOL m_interrupted = 0;
};
