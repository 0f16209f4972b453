/*
 * Scrolls content kinetically and, where it can, draws only the part of the content a step
 * reveals. Layout feeds UpdateScroller, which sets the scroller's geometry and creates or removes
 * the vertical indicator. The scroller reports each position change to the view, which updates the
 * indicator and starts its hide timer; indicators answer through ScrollTo or OnIndicatorCommand,
 * which stop running motion first. For painting, OnScroll tries a ring of rows and otherwise moves
 * pixels. Both ways put back what lies under the children before shifting, so that no child's
 * image travels with the content.
 */
#include "gui/ScrollView.h"

#include <algorithm>
#include <new>

#include "gui/Canvas.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/LetterPreview.h"
#include "gui/ScrollIndicator.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/windows.h"

ViewScroller::ViewScroller(ScrollView* view) : ElementScroller(view), m_view(view) {}

BOOL ViewScroller::OnPositionChange(POINT point, int phase) { return m_view->OnScrollerPosition(point, phase); }

INT_PTR ViewScroller::QueryValue(UINT code) {
    switch (code) {
    case 1: return GetPosition().y;
    case 2: return GetPosition().x;
    case 3:
    case 4: return 1;
    default: return 0;
    }
}

ScrollView::ScrollView(const RECT* rect, UINT commandId, LayoutNode* node)
    : Element(rect, commandId, node), m_viewScroller(this) {
    m_scroller = &m_viewScroller;
}

ScrollView::~ScrollView() {
    // The scroller is part of the view: the base must not delete it.
    m_scroller = nullptr;
}

void ScrollView::OnCreate(Element* parent) {
    m_style &= ~ELEMENT_TRANSPARENT_CONTAINER;   // the view invalidates itself, not its children
    Element::OnCreate(parent);
}

// The furthest vertical scroll position: content 1000 high in a view of 400 gives 600. It is zero
// or negative when the content fits, so callers test for more than zero.
int ScrollView::VerticalRange() const {
    const RECT& view = m_viewScroller.GetViewRect();
    return m_viewScroller.GetContentSize().cy - (view.bottom - view.top);
}

void ScrollView::Layout(const RECT* parentRect, DWORD flags) {
    // The base lays out with the scroll bits masked, so that it makes no scroller of its own.
    const DWORD axes = m_style & (ELEMENT_SCROLL_X | ELEMENT_SCROLL_Y);
    m_style &= ~axes;
    Element::Layout(parentRect, flags);
    // The axis bits must be back before UpdateScroller runs, because it gives up when neither is
    // set.
    m_style |= axes;
    SIZE content = m_viewScroller.GetContentSize();
    if (m_node && (m_node->type & 0xFFF) == 2048) {
        // Taking the right and bottom edges, not the width and height, counts any space before the
        // first child as content.
        RECT bounds;
        GetChildrenBounds(&bounds);
        content = SIZE{bounds.right, bounds.bottom};
    }
    if (m_vertical) PlaceIndicator(1);
    UpdateScroller(&content, -1, -1);
}

BOOL ScrollView::UpdateScroller(const SIZE* content, int margin, int overscroll) {
    // Without a scrolling axis the mode stays 0, and a press in OnInput then adds at most a
    // vertical gesture.
    m_viewScroller.SetAxisMode(0);
    if (!(m_style & (ELEMENT_SCROLL_X | ELEMENT_SCROLL_Y))) return 0;
    // Must come before the VerticalRange test below, which reads the view rectangle and content
    // size from the scroller.
    m_viewScroller.SetGeometry(*content, &m_rect, m_style, margin, overscroll);
    // A drag always moves and bounces, whatever the content.
    m_viewScroller.SetAxisMode(KineticScroller::kHorizontal | KineticScroller::kVertical |
                               KineticScroller::kBothAxesFree);
    if (VerticalRange() > 0 && !(m_viewFlags & kNoVerticalIndicator)) {
        if (!m_vertical) {
            m_vertical = CreateIndicator(1, VerticalRange());
            if (m_vertical) AddChild(m_vertical, 0);
        }
        // An existing indicator is placed again as well, since the view or the content may have
        // changed size.
        if (m_vertical) PlaceIndicator(1);
    } else {
        RemoveIndicator(&m_vertical);
    }
    return 1;
}

void ScrollView::RemoveIndicator(Element** indicator) {
    if (!*indicator) return;
    // The member is cleared before the removal, so code running during it cannot reach the dying
    // indicator through the view.
    Element* old = *indicator;
    *indicator = nullptr;
    RemoveChild(old);   // deletes it
}

// Returns null when memory runs out, which callers check. A plain bar is given no template and so
// reads its look from the skin.
Element* ScrollView::CreateIndicator(BOOL vertical, int) {
    if (vertical && (m_viewFlags & kPreviewIndicator)) {
        auto* preview = new (std::nothrow) LetterPreview(nullptr, this);
        if (preview) preview->SetSource(m_previewSource);
        return preview;
    }
    return new (std::nothrow) ScrollIndicator(nullptr, this, vertical);
}

void ScrollView::SetPreviewSource(ListIndexSource* source) {
    // Kept as well as bound, so that a preview created later by CreateIndicator receives the same
    // source.
    m_previewSource = source;
    BindPreview();
}

void ScrollView::BindPreview() {
    // The cast yields null for a missing indicator or a plain bar, and then there is nothing to
    // bind.
    if (auto* preview = dynamic_cast<LetterPreview*>(m_vertical)) preview->SetSource(m_previewSource);
}

void ScrollView::UpdateIndicator(BOOL vertical) {
    auto* indicator = dynamic_cast<ScrollIndicator*>(vertical ? m_vertical : m_horizontal);
    if (!indicator) return;
    const RECT& view = m_viewScroller.GetViewRect();
    const SIZE content = m_viewScroller.GetContentSize();
    const POINT position = m_viewScroller.GetPosition();
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    if (vertical) {
        // nMax carries the scrollable distance, not the content height: 600 for content 1000 in a
        // view of 400, with a page of 400.
        info.nMax = VerticalRange();
        // nPage is unsigned, so a negative view height is raised to 0 first; -1 would turn into a
        // huge page.
        info.nPage = static_cast<UINT>(std::max(0L, static_cast<long>(view.bottom - view.top)));
        info.nPos = position.y;
    } else {
        info.nMax = content.cx - (view.right - view.left);
        info.nPage = static_cast<UINT>(std::max(0L, static_cast<long>(view.right - view.left)));
        info.nPos = position.x;
    }
    info.nTrackPos = info.nPos;
    indicator->SetScrollInfo(&info);
}

void ScrollView::PlaceIndicator(BOOL vertical) {
    Element* indicator = vertical ? m_vertical : m_horizontal;
    if (!indicator) return;
    const RECT& view = m_viewScroller.GetViewRect();
    // Spans the view's full width; ScrollIndicator::Place narrows it to the bar at the right edge.
    RECT place{m_rect.left, view.top, m_rect.right, view.bottom};
    if (auto* bar = dynamic_cast<ScrollIndicator*>(indicator)) {
        bar->Place(&place);
        UpdateIndicator(vertical);
    } else {
        indicator->SetRect(&place);
    }
    // With auto-hide, visibility is left to ShowScrollIndicators.
    if (!(m_viewFlags & kAutoHide)) indicator->Show(1);
}

// Mode -1 starts the hide countdown and 0 hides both indicators, each only with auto-hide; other
// modes show the axis chosen by which and hide the other. A pending countdown is cancelled first,
// so it cannot hide an indicator that has just been shown.
void ScrollView::ShowScrollIndicators(int mode, DWORD which) {
    if (m_hideTimer) KillTimer(&m_hideTimer);
    if (!(m_viewFlags & kAutoHide) && mode == 0) return;
    if (mode == -1) {
        if (!(m_viewFlags & kAutoHide)) return;
        Element* shown = m_vertical && m_vertical->IsVisible() ? m_vertical : m_horizontal;
        if (shown && shown->IsVisible()) m_hideTimer = SetTimer(kHideTimerId, kHideDelay);
        return;
    }
    if (mode == 0) {
        if (m_vertical) m_vertical->Show(0);
        if (m_horizontal) m_horizontal->Show(0);
        return;
    }
    Element* show = which ? m_vertical : m_horizontal;
    Element* hide = which ? m_horizontal : m_vertical;
    if (hide) hide->Show(0);
    if (show) show->Show(1);
}

BOOL ScrollView::OnScrollerPosition(POINT, int phase) {
    UpdateIndicator(1);
    // The motion state picks the axis to show when a change begins; its end starts the countdown.
    if (phase == KineticScroller::kChangeBegin)
        ShowScrollIndicators(1, m_viewScroller.GetMotionState() & KineticScroller::kVerticalBits);
    if (phase == KineticScroller::kChangeEnd) ShowScrollIndicators(-1, 1);
    return 1;
}

DWORD ScrollView::OnInput(InputEvent* event) {
    if (!event) return 0;
    if ((event->code & 0xF0000000u) == INPUT_PRESS) {
        // A press holds the indicators on screen by cancelling the countdown.
        if (m_hideTimer) KillTimer(&m_hideTimer);
        DWORD answer = Element::OnInput(event);
        if (m_viewScroller.GetAxisMode() & KineticScroller::kBothAxesFree)
            answer |= INPUT_DIRECTIONS;
        else if (!(m_viewFlags & kNoVerticalDrag))
            answer |= GESTURE_VERTICAL;
        return answer;
    }
    // The qualified name bypasses virtual dispatch, so the kinetic base handles the event even
    // where a derived scroller overrides the method.
    if (event->code & INPUT_DIRECTIONS) return m_viewScroller.KineticScroller::OnPointerEvent(event);
    return 0;
}

LRESULT ScrollView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYUP) ShowScrollIndicators(-1, 1);
    if (message == WM_TIMER && m_hideTimer && wParam == m_hideTimer) {
        // While the scroller still moves the timer is left alone, so hiding waits for a later
        // tick.
        if (!m_viewScroller.GetMotionState()) {
            KillTimer(&m_hideTimer);
            if (m_viewFlags & kAutoHide) ShowScrollIndicators(0, 0);
        }
        return 1;
    }
    // Other timers belong to children or derived views: they pass on.
    return Element::OnMessage(message, wParam, lParam);
}

void ScrollView::OnScroll(Canvas* canvas, const POINT* delta) {
    Element* root = this;
    while (root->GetParent()) root = root->GetParent();
    if (root->GetStyle() & ELEMENT_DISABLED) return;
    // Without a canvas or a distance there are no pixels to shift, so the whole view is
    // invalidated.
    if (!canvas || !delta) {
        Invalidate(nullptr);
        return;
    }
    const RECT view = m_viewScroller.GetViewRect();
    RECT back = view, kept;
    // The part of back inside the view holds the pixels that survive the move. For a view from 0
    // to 400 and a step of 10 down, back is -10 to 390, so rows 0 to 390 are kept.
    OffsetRect(&back, -delta->x, -delta->y);
    if (delta->x == 0 && delta->y != 0 && ScrollRows(canvas, view, back, delta->y)) return;
    if (IntersectRect(&kept, &back, &view)) RestoreBackground(canvas, &kept);
    RECT exposed{0, 0, 0, 0};
    // The exposed rectangle bounds all uncovered area, so a diagonal step, which uncovers two
    // strips, can yield the whole view.
    ScrollDC(canvas->GetMemoryDC(), delta->x, delta->y, &view, &view, nullptr, &exposed);
    RECT previous;
    canvas->SetClip(&exposed, &previous);
    // The old value is saved and put back, not cleared, so that a suspension set further out
    // survives.
    const DWORD suspended = m_paintSuspended;
    m_paintSuspended = 1;
    DrawBackground(canvas, &exposed);
    DrawContent(canvas, &exposed);
    m_paintSuspended = suspended;
    canvas->SetClip(&previous, nullptr);
    // Children come last, under the caller's clip again, because their images were removed from
    // the kept pixels and they lie over the content.
    DrawChildren(canvas, &m_rect);
}

bool ScrollView::ScrollRows(Canvas* canvas, const RECT& view, const RECT& back, int dy) {
    // The canvas keeps the view's rows as a ring: no pixel moves, only the
    // band that scrolled in is drawn (and the children over the view).
    // A view the ring cannot serve (not the whole width) is moved as pixels by the caller.
    RECT kept;
    if (!IntersectRect(&kept, &back, &view) || !canvas->RingFits(&view, dy)) {
        // Nothing has been restored or moved yet, so the caller can start its pixel move from
        // scratch.
        canvas->EndRing();
        return false;
    }
    // The children's backgrounds go back before the rows move.
    for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->ForgetRestoredBackground();
    // A band may cross the point where the ring wraps, so it is handled in pieces, as are the
    // drawing steps below.
    canvas->ForRingPieces(&kept, [&](const RECT& part) { RestoreBackground(canvas, &part); });
    canvas->ScrollRing(&view, dy);
    MoveSavedBackgrounds(canvas, dy);
    // In a view from 0 to 400, a step of 10 exposes rows 0 to 10 and a step of -10 exposes rows
    // 390 to 400.
    const RECT exposed = dy > 0 ? RECT{view.left, view.top, view.right, view.top + dy}
                                : RECT{view.left, view.bottom + dy, view.right, view.bottom};
    const DWORD suspended = m_paintSuspended;
    m_paintSuspended = 1;
    canvas->ForRingPieces(&exposed, [&](const RECT& part) {
        DrawBackground(canvas, &part);
        DrawContent(canvas, &part);
    });
    m_paintSuspended = suspended;
    canvas->ForRingPieces(&m_rect, [&](const RECT& part) { DrawChildren(canvas, &part); });
    for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->EndMovedBackground();
    return true;
}

void ScrollView::MoveSavedBackgrounds(Canvas* canvas, int dy) {
    // What the frame's DrawChildren passes over: the view within the clip.
    const RECT& clip = canvas->GetClip();
    const POINT origin = canvas->GetOrigin();
    // The clip is in canvas coordinates and m_rect in the caller's, so the origin is subtracted:
    // with origin y 50, a clip from 50 to 450 becomes 0 to 400.
    const RECT clipCaller{clip.left - origin.x, clip.top - origin.y, clip.right - origin.x, clip.bottom - origin.y};
    RECT cover;
    if (!IntersectRect(&cover, &m_rect, &clipCaller)) return;
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* child = GetChild(i);
        if (!(child->GetStyle() & ELEMENT_SAVE_BACKGROUND) || !(child->IsVisible() || child->GetAnimationId())) continue;
        // A child that others overlap had their backgrounds restored over its own.
        bool alone = true;
        for (int j = 0; j < GetChildCount() && alone; ++j) {
            RECT both;
            if (j != i && GetChild(j)->IsVisible() && IntersectRect(&both, &child->GetRect(), &GetChild(j)->GetRect()))
                alone = false;
        }
        if (alone) child->MoveSavedBackground(dy, cover);
    }
}

void ScrollView::RestoreBackground(Canvas* canvas, const RECT* clip) {
    for (int i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->IsVisible()) GetChild(i)->RestoreBackground(canvas, clip);
}

void ScrollView::OnIndicatorCommand(int code, const void*) {
    if (m_hideTimer) KillTimer(&m_hideTimer);
    // Running motion is stopped before the position is read, so that it cannot override the jump.
    m_viewScroller.Stop();
    const POINT position = m_viewScroller.GetPosition();
    switch (code) {
    case 1: m_viewScroller.SetPosition(POINT{position.x, 0}, 1); break;
    case 3: m_viewScroller.SetPosition(POINT{position.x, VerticalRange()}, 1); break;
    case 2: Invalidate(nullptr); break;
    case 4:
        // If nothing has to bounce back, the end of the change is reported by hand, so that
        // OnScrollerPosition still goes through its end phase.
        if (m_viewScroller.StartBounceBack(1))
            m_viewScroller.RunFrames();
        else
            m_viewScroller.OnPositionChange(m_viewScroller.GetPosition(), KineticScroller::kChangeEnd);
        ShowScrollIndicators(-1, 1);
        break;
    default: break;
    }
}

void ScrollView::ScrollTo(const POINT* position) {
    if (!position) return;
    m_viewScroller.Stop();
    m_viewScroller.SetPosition(*position, 1);
}

void ScrollView::ModifyViewFlags(DWORD clear, DWORD set, BOOL invalidate) {
    const DWORD old = m_viewFlags;
    // A bit given in both masks ends up cleared.
    m_viewFlags = (old | set) & ~clear;
    if (m_viewFlags == old) return;
    if ((old ^ m_viewFlags) & kPreviewIndicator) {
        // This flag decides which class CreateIndicator builds, so an existing indicator is
        // replaced. If there is none, UpdateScroller builds the right kind when one is needed.
        if (m_vertical) {
            RemoveIndicator(&m_vertical);
            m_vertical = CreateIndicator(1, VerticalRange());
            if (m_vertical) {
                AddChild(m_vertical, 0);
                PlaceIndicator(1);
            }
        }
    }
    if (invalidate) Invalidate(nullptr);
}
