/*
 * Draws three timed effects for the viewer. ZoomAnimation fixes its start and end rectangles when
 * it is built; Step then turns the time into eased progress, and Apply asks FrameRect where to
 * paint the picture. The two transitions build on TransitionAnimation and override Render, which
 * first changes the viewer's state and then draws it, so rendering has effects that outlast the
 * drawing. The classes hold plain pointers which their destructors do not free: the viewer,
 * control, picture, item and panes must outlive them.
 */
#include "browser/ViewerAnimations.h"

#include "base/Numbers.h"
#include "browser/AppSettings.h"
#include "browser/DrawingToolbar.h"
#include "browser/ImageViewCtrl.h"
#include "browser/ImageViewer.h"
#include "browser/ViewerGeometry.h"
#include "gui/Canvas.h"
#include "imaging/DrawImage.h"
#include "platform/rect.h"
#include "platform/windows.h"

// With s = t - 1 the cubic gives 0 at t = 0, passes 1 at about t = 0.37, peaks near 1.1 at t =
// 0.58 and returns to 1. Callers must accept values above 1.
double BackEaseOut(double t) {
    if (t >= 1) return 1.0;
    const double s = t - 1;
    return 1 + s * s * (2.70158 * s + 1.70158);
}

// ---- ZoomAnimation -------------------------------------------------------------------

ZoomAnimation::ZoomAnimation(ImageViewCtrl* control, PictureRecord* picture, const PictureInfo* info,
                             const RECT* thumbnail, DWORD duration)
    : Animation(nullptr, duration, EASE_NONE),
      m_geometry(control->GetRect(), SIZE{info ? info->width : 1, info ? info->height : 1}), m_control(control),
      m_picture(picture) {
    const ViewTransform& t = control->GetTransform();
    m_geometry.SetZoomLimits(t.GetMinZoom(), t.GetMaxZoom());
    m_geometry.Reset(t.GetRequestedZoom(), t.GetRequestedRotation(), nullptr);
    const RECT from = thumbnail ? *thumbnail : RECT{0, 0, 0, 0};
    // Fit 0 makes the start cover the thumbnail. A 400 x 200 picture over a 100 x 100 thumbnail
    // starts as 200 x 100, which leaves an overhang of 50 on the left and right and 0 above and
    // below. FrameRect takes the overhang off again.
    FitRectCentered(&m_start, from, SIZE{info ? info->width : 0, info ? info->height : 0}, 0);
    m_overhangX = ((m_start.right - m_start.left) - (from.right - from.left)) / 2;
    m_overhangY = ((m_start.bottom - m_start.top) - (from.bottom - from.top)) / 2;
    m_geometry.GetDisplayRect(&m_end);
}

ZoomAnimation::~ZoomAnimation() = default;

int ZoomAnimation::Step(Canvas* canvas, DWORD now, DWORD start) {
    const DWORD duration = GetDuration();
    // The unsigned difference survives a wrap of the tick count: start 0xFFFFFFF0 and now 0x10
    // give 32. A duration of 0 ends at the first step.
    const double t = duration ? static_cast<double>(static_cast<DWORD>(now - start)) / duration : 1.0;
    if (t >= 1) {
        // Must be set before Apply: FrameRect and Apply both recognise the last frame by this
        // flag, not by the progress.
        m_final = true;
        Apply(canvas, 1.0);
        return 0;
    }
    return Apply(canvas, Ease(t)) ? 1 : 0;
}

void ZoomAnimation::FrameRect(double p, RECT* out) const {
    if (p < 0.1) p = 0.1;
    // Only the last frame lies exactly on the end; before it the eased
    // progress may pass 1 and the picture grows past its place.
    if (m_final) {
        *out = m_end;
        return;
    }
    const double q = 1 - p;
    LerpRect(out, &m_start, &m_end, p);
    const int sw = m_start.right - m_start.left, sh = m_start.bottom - m_start.top;
    // A thumbnail rectangle without area has no start size to shrink by.
    if (sw > 0) {
        // The overhang shrinks in proportion to the frame and fades with q. With a 200 wide start,
        // overhang 50, a frame 400 wide and p = 0.5, each side loses 400 * 50 * 0.5 / 200 = 50.
        // Past p = 1 q is negative and the frame widens instead.
        const int w = out->right - out->left;
        const int shrink = RoundToInt(static_cast<double>(w) * m_overhangX * q / sw);
        out->left += shrink;
        out->right -= shrink;
    }
    if (sh > 0) {
        const int h = out->bottom - out->top;
        const int shrink = RoundToInt(static_cast<double>(h) * m_overhangY * q / sh);
        out->top += shrink;
        out->bottom -= shrink;
    }
}

BOOL ZoomAnimation::Apply(Canvas* canvas, double eased) {
    if (!canvas) return 1;
    RECT frame;
    FrameRect(eased, &frame);
    const RECT& area = m_control->GetRect();
    const RECT& bounds = canvas->GetBounds();
    BitmapDescriptor* buffer = canvas->GetBuffer();
    if (m_final) canvas->FillRect(&area, 0xFF000000);
    if (!m_picture || !m_picture->bitmap.header || !m_picture->bitmap.pixels || !buffer || !buffer->pixels) {
        canvas->FillRect(&frame, 0xFF000000);
        return 1;
    }
    RECT target = frame;
    // DrawImage writes straight into the buffer, whose origin is the bounds' top left corner, so
    // the frame has to be shifted first.
    OffsetRect(&target, -bounds.left, -bounds.top);
    if (target.right > target.left && target.bottom > target.top) {
        DrawParams params;
        params.rotation = 100 * m_geometry.GetRotation();
        ::DrawImage(buffer, &target, &m_picture->bitmap, nullptr, 1.0, DRAW_FIT, &params);
    }
    if (!m_final) canvas->FillOutside(&area, &frame, 0x80000000);
    return 1;
}

// ---- SlideTransition -------------------------------------------------------------------

SlideTransition::SlideTransition(ImageViewer* viewer, ImageItem* item, int effect, DWORD duration)
    : TransitionAnimation(viewer, effect, duration), m_viewer(viewer), m_item(item) {}

SlideTransition::~SlideTransition() = default;

BOOL SlideTransition::Render(Canvas* canvas, const RECT* rect) {
    // The viewer must show the new item before the base class renders. The viewer stays on that
    // item afterwards.
    m_viewer->GoToItem(m_item, 0);
    return TransitionAnimation::Render(canvas, rect);
}

// ---- PaneTransition --------------------------------------------------------------------

PaneTransition::PaneTransition(ImageViewer* viewer, Element* oldPane, Element* newPane)
    : TransitionAnimation(viewer, kEffect, kDuration), m_oldPane(oldPane), m_newPane(newPane), m_viewer(viewer) {}

PaneTransition::~PaneTransition() = default;

BOOL PaneTransition::Render(Canvas* canvas, const RECT* rect) {
    m_viewer->ShowPaneGroup(m_oldPane, 0);
    m_viewer->ShowPaneGroup(m_newPane, 1);
    ImageViewCtrl* control = m_viewer->GetControl();
    // The drawing bar shows with its tools open and "Line" checked.
    if (auto* bar = dynamic_cast<DrawingToolbar*>(m_newPane); bar && control) bar->Bind(control, 1);
    // The style is off while background and content are drawn into the canvas; it comes back below
    // only if the settings ask for smooth drawing.
    if (control) control->ModifyStyle(IMAGEVIEW_REFINE_WHEN_IDLE, 0, 0);
    m_viewer->DrawBackground(canvas, rect);
    m_viewer->DrawContent(canvas, rect);
    const ViewerSettings* settings = GetViewerSettings();
    if (control && settings && (settings->VFlags & kViewerSmoothDrawing))
        control->ModifyStyle(0, IMAGEVIEW_REFINE_WHEN_IDLE, 0);
    return 1;
}

BOOL PaneTransition::DrawEffect(Canvas* canvas, int progress) {
    TransitionAnimation::DrawEffect(canvas, progress);
    // Progress runs to 10000, and the integer division makes only the end give 100 (9999 gives
    // 99). Input waiting at the last frame therefore does not count as an interruption.
    // PM_NOREMOVE leaves the message queued for the normal message loop.
    if (progress / 100 != 100) {
        MSG m;
        if (PeekMessageW(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE) ||
            PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE))
            m_interrupted = 1;
    }
    return !m_interrupted;
}

void PaneTransition::GetDirtyRect(RECT* area) {
    RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
    m_viewer->GetPaneGroupRect(m_oldPane, &a);
    m_viewer->GetPaneGroupRect(m_newPane, &b);
    // UnionRect ignores an empty rectangle, so a group that leaves its zeros in place adds nothing
    // to the area.
    UnionRect(area, &a, &b);
}
