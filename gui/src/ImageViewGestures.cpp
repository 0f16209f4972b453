/*
 * Turns pointer events on a picture view into pinching, free rotation, frame dragging and swiping
 * to a neighbour picture. OnInput is the hub: a press clears m_gestureMode, a move may choose a
 * new mode if OnViewEvent agrees, later moves go to that mode's handler, and the release finishes
 * it and returns to IMAGEVIEW_MODE_NONE. Swiping is split up: OnInput sums the horizontal travel,
 * OnScrollerPosition turns the sums into a swipe, and FinishSwipe slides or gives up at release.
 * The animations at the top run inside blocking helpers, so the state after them is already final.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gui/Animation.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/ImageView.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

// The remainder always lands in 0..m-1 for a positive m, where plain % keeps the sign: Mod(-30,
// 360) is -30 + 360 = 330.
int Mod(int a, int m) { return ((a % m) + m) % m; }
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

int g_lastPointerX = 0;   // the last pointer x of swipe accounting, one for the process

// Leaves out the square root, which comparing distances does not need. The products are formed in
// 64 bits, since 50000 squared no longer fits an int.
long long SquaredDistance(int x1, int y1, int x2, int y2) {
    const long long dx = x1 - x2, dy = y1 - y2;
    return dx * dx + dy * dy;
}

RECT Ordered(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Moves the scroller by a horizontal distance: a slide to a neighbour.
class ScrollAnimation : public Animation {
public:
    ScrollAnimation(ImageView* view, DWORD duration, int distance)
        : Animation(nullptr, duration, EASE_NONE), m_view(view), m_start(view->GetScroller().GetPosition()),
          m_distance(distance) {}
    BOOL StepTo(Canvas*, int progress) override {
        ViewScroller& scroller = m_view->GetScroller();
        // The product is formed in 64 bits before the division. With a distance of -1140, half of
        // kFullProgress gives the start minus 570.
        LONG x = m_start.x + static_cast<LONG>(static_cast<long long>(m_distance) * progress / kFullProgress);
        // KineticScroller::SetPosition returns early for an unchanged point, so a step that would
        // stand still is pushed one pixel on. Progress 0 therefore already lands on start + 1.
        if (x == scroller.GetPosition().x) ++x;
        scroller.SetPosition({x, m_start.y}, 1);
        return 1;
    }

private:
    ImageView* m_view;
    POINT m_start;
    int m_distance;
};

// Zooms from the current effective zoom to a target, easing out fast.
class ZoomAnimation : public Animation {
public:
    // ComputeZoom resolves the target to a real factor to interpolate toward, while m_target keeps
    // the value as the caller gave it for the last step.
    ZoomAnimation(ImageView* view, double target, DWORD duration)
        : Animation(nullptr, duration, EASE_NONE), m_view(view), m_target(target),
          m_targetZoom(view->GetTransform().ComputeZoom(target)), m_startZoom(view->GetTransform().GetZoom()) {}
    double Ease(double t) override {
        if (t >= 1) return 1.0;
        // The factor 1.001 closes the gap that the curve leaves at the end, where 1 - 2^-10 is
        // only about 0.999. Half the time already gives about 0.97, and 1 is reached slightly
        // before t does, at about t = 0.997.
        return (1 - std::pow(2.0, -10 * t)) * 1.001;
    }
    BOOL Apply(Canvas* canvas, double e) override {
        // The last step hands over the unresolved target rather than the interpolated factor, so
        // rounding in the blend cannot remain in the final zoom.
        if (e >= 1) {
            m_view->SetZoom(m_target);
            m_view->CenterOn(nullptr);
        } else {
            m_view->SetZoom((1 - e) * m_startZoom + e * m_targetZoom);
        }
        // RunToEnd steps without a canvas when there is no window; then only the zoom changes.
        if (canvas) {
            m_view->DrawBackground(canvas, &m_view->GetRect());
            m_view->DrawContent(canvas, &m_view->GetRect());
        }
        return 1;
    }

private:
    ImageView* m_view;
    double m_target, m_targetZoom, m_startZoom;
};

// Turns the free angle from one value to another.
class RotateAnimation : public Animation {
public:
    RotateAnimation(ImageView* view, int from, int to, DWORD duration)
        : Animation(nullptr, duration, EASE_NONE), m_view(view), m_from(from), m_to(to) {}
    BOOL StepTo(Canvas*, int p) override {
        // Progress 0 is the angle already shown, so nothing needs redrawing.
        if (p == 0) return 1;
        // From -330 to -270, half of kFullProgress gives -330 + 30 = -300.
        const int angle = m_from + static_cast<int>(static_cast<long long>(m_to - m_from) * p / kFullProgress);
        if (m_view->SetFreeRotation(angle)) m_view->UpdateHost();
        return 1;
    }

private:
    ImageView* m_view;
    int m_from, m_to;
};

// Runs an animation to its end in the host's loop, or in one step without a
// window to draw in.
void RunToEnd(Element* element, Animation* animation, DWORD interval) {
    // Callers pass an animation that lives on their own stack, so it must be finished when this
    // returns. If there is no host or window, or the host declines, one step with the elapsed time
    // equal to the duration jumps to the end state.
    HostWindow* host = element->GetHost();
    if (host && host->GetHandle() && host->RunAnimation(animation, interval, &element->GetRect())) return;
    animation->Step(nullptr, animation->GetDuration(), 0);
}

}  // namespace

// Gives the direction from the second point to the first in whole degrees, clockwise on screen and
// shifted down by 360: right is -360, below is -270, left is -180, above is about -90. Each
// quadrant has its own base plus an arctangent of 0 to 90 degrees. Swapping the points changes the
// result by 180, which the rotation code uses to notice exchanged fingers. Equal points give 0.
int PointAngle(int x1, int y1, int x2, int y2) {
    if (x1 == x2 && y1 == y2) return 0;
    const int dx = x1 - x2, dy = y1 - y2;
    int base;
    double t;
    if (dx <= 0 && dy <= 0) {
        base = 180;
        t = dx == 0 ? (y2 - y1) * 100.0 : static_cast<double>(y2 - y1) / (x2 - x1);
    } else if (dx <= 0) {
        base = 90;
        t = static_cast<double>(x2 - x1) / (y1 - y2);
    } else if (dy < 0) {
        base = 270;
        t = static_cast<double>(x1 - x2) / (y2 - y1);
    } else {
        base = 0;
        t = static_cast<double>(y1 - y2) / (x1 - x2);
    }
    return ((360 + static_cast<int>(std::atan(t) * 57.29577951308232)) % 360) + base - 360;
}

DWORD ImageView::OnInput(InputEvent* e) {
    if (!e) return 0;
    // The top four bits hold the kind of event; the lower bits carry flags such as the directions
    // and INPUT_TWO_POINT.
    const DWORD kind = e->code & 0xF0000000u;
    const bool twoPoints = (e->code & INPUT_TWO_POINT) != 0;
    if (kind == INPUT_PRESS) {
        m_gestureMode = IMAGEVIEW_MODE_NONE;
        DWORD answer = ScrollView::OnInput(e);
        if (twoPoints) {
            // The corners are stored as pressed, not sorted. The squared distance does not depend
            // on their order, and they are sorted once a pinch starts.
            m_pinchStart = {e->x, e->y, e->secondX, e->secondY};
            m_startAngle = PointAngle(e->x, e->y, e->secondX, e->secondY);
            answer |= INPUT_TWO_POINT;
        } else {
            const int hit = m_frameHandles ? HitTestFrame(e->x, e->y) : 0;
            // A frame edge under the pointer takes the whole gesture, provided the event handler
            // agrees. The scroller is stopped so that a running fling does not move the picture
            // under the frame.
            if (hit && OnViewEvent(IMAGEVIEW_MODE_FRAME_DRAG, 0)) {
                m_frameHit = hit;
                SetGestureMode(IMAGEVIEW_MODE_FRAME_DRAG);
                m_viewScroller.Stop();
                return GESTURE_RAW;
            }
            const DWORD axes = m_viewScroller.GetAxisMode();
            // The direction bits from the base class are replaced by the axes that the scroller
            // can really move along, so a picture that fits in one axis asks for no drag there.
            answer = (answer & ~INPUT_DIRECTIONS) | GESTURE_CLICK | GESTURE_DOUBLE_TAP |
                     ((axes & KineticScroller::kVertical) ? GESTURE_VERTICAL : 0) |
                     ((axes & KineticScroller::kHorizontal) ? GESTURE_HORIZONTAL : 0);
        }
        // The travel sums belong to one gesture. Left over from the last one, they could start a
        // swipe on the first small move.
        m_swipeRight = m_swipeLeft = 0;
        g_lastPointerX = e->x;
        return answer;
    }
    if (e->code == INPUT_CLICK || e->code == INPUT_DOUBLE_TAP || e->code == INPUT_LONG_PRESS ||
        e->code == INPUT_CONTEXT) {
        // With no gesture in progress these are ordinary taps, handled by Element directly and not
        // by ScrollView.
        if (m_gestureMode == IMAGEVIEW_MODE_NONE) return Element::OnInput(e);
        // A gesture in progress ends here: the release of two fingers whose
        // first one stayed near its press comes as a click, and must still end
        // the pinch or the rotation (it handles as the release below).
    }
    const int x = e->currentX, y = e->currentY;
    if (kind == INPUT_MOVE || kind == INPUT_DRAG_START) {
        switch (m_gestureMode) {
        case IMAGEVIEW_MODE_EDGE_ROTATE: {
            const int before = m_freeAngle;
            SetFreeRotationFromPoint(x, y);
            // Listeners hear of the angle only when it changed, not for each move.
            if (m_freeAngle != before) OnViewEvent(4, m_freeAngle);
            return 0;
        }
        case IMAGEVIEW_MODE_FRAME_DRAG:
            DragFrameEdges(x, y);
            return 0;
        case IMAGEVIEW_MODE_PINCH: {
            // During the first 333 ms after the press a pinch may still turn into a rotation,
            // because two turning fingers often change their distance first.
            if (GetTickCount() - e->pressTick < 333 && TryStartTwoFingerRotate(e)) return 0;
            const RECT points{x, y, e->secondCurrentX, e->secondCurrentY};
            PinchUpdate(&points);
            OnViewEvent(17, 0);
            return 0;
        }
        case IMAGEVIEW_MODE_ROTATE: {
            int a = PointAngle(x, y, e->secondCurrentX, e->secondCurrentY);
            const int jump = std::abs(a - m_lastAngle);
            // A jump of about 180 degrees (within 39) means the two points were reported in the
            // other order, not that the hand turned. Measured the other way round, a last angle of
            // -100 followed by -280 becomes -100 again.
            if (jump >= 141 && jump <= 219) a = PointAngle(e->secondCurrentX, e->secondCurrentY, x, y);
            const POINT middle{(x + e->secondCurrentX) / 2, (y + e->secondCurrentY) / 2};
            m_transform.SetPan(&middle);
            m_lastAngle = a;
            const int before = m_freeAngle;
            // The result lies in -360..-1, and no turn at all is -360, not 0. A start of -100 and
            // a current angle of -130 give 30, stored as -330.
            SetFreeRotation(Mod(m_startAngle - a + 360, 360) - 360);
            m_imageFlags |= 1;
            if (m_freeAngle != before) OnViewEvent(33, m_freeAngle);
            return 0;
        }
        default:
            break;
        }
        if (m_gestureMode == IMAGEVIEW_MODE_NONE && twoPoints) {
            // Rotation is tried before pinching, because a turn of the fingers would nearly always
            // satisfy the distance test below as well.
            if (TryStartTwoFingerRotate(e)) return 0;
            const long long now = SquaredDistance(x, y, e->secondCurrentX, e->secondCurrentY);
            const long long start = SquaredDistance(m_pinchStart.left, m_pinchStart.top, m_pinchStart.right,
                                                    m_pinchStart.bottom);
            // The threshold is on squared distances, so it is finer for fingers far apart: from
            // 100 to 101 pixels the square grows by 201 and starts a pinch, while from 10 pixels
            // it takes 13 (169 - 100 = 69).
            if (std::llabs(now - start) > 64 && OnViewEvent(IMAGEVIEW_MODE_PINCH, 0)) {
                m_pinchStart = Ordered(m_pinchStart.left, m_pinchStart.top, m_pinchStart.right, m_pinchStart.bottom);
                // The zoom is remembered once. PinchUpdate scales this value by the whole change
                // since the press, so rounding does not add up from move to move.
                m_pinchZoom = m_transform.GetZoom();
                m_gestureMode = IMAGEVIEW_MODE_PINCH;
                const RECT points{x, y, e->secondCurrentX, e->secondCurrentY};
                PinchUpdate(&points);
            }
            // Two-finger moves end here even when no gesture started, so they do not scroll the
            // picture.
            return 0;
        }
        if (m_gestureMode == IMAGEVIEW_MODE_NONE) {
            // A mostly vertical drag within one outer third of the screen turns the picture. On a
            // screen 1080 wide, press and pointer must both lie below 360 or both at 720 and
            // above.
            const int x0 = e->x, y0 = e->y, third = GetSystemMetrics(SM_CXSCREEN) / 3;
            const bool leftEdge = x0 < third && x < third;
            const bool rightEdge = x0 >= 2 * third && x >= 2 * third;
            if (std::abs(y - y0) > 2 * std::abs(x - x0) && std::abs(y - y0) > 20 * GetScreenScale() &&
                (leftEdge || rightEdge) && OnViewEvent(IMAGEVIEW_MODE_EDGE_ROTATE, 0)) {
                const POINT centre{m_rect.left + Width(m_rect) / 2, m_rect.top + Height(m_rect) / 2};
                m_startAngle = PointAngle(x0, y0, centre.x, centre.y);
                m_previousFreeAngle = m_freeAngle = 0;
                // The mode must be set before the first rotation, as SetFreeRotation works out
                // m_freeFitZoom only in this mode.
                m_gestureMode = IMAGEVIEW_MODE_EDGE_ROTATE;
                SetFreeRotationFromPoint(x, y);
                return 0;
            }
        }
        if (m_gestureMode == IMAGEVIEW_MODE_SWIPE || (e->code & INPUT_LEFT) || (e->code & INPUT_RIGHT)) {
            // A short move back does not wipe out a long swipe: the opposite sum survives until
            // the new direction reaches a sixteenth of the screen width. With 1600 pixels that is
            // 100, so 250 to the left stays while the finger returns 40, and is cleared once it
            // has returned 100.
            const int dx = x - g_lastPointerX, t = GetSystemMetrics(SM_CXSCREEN) / 16;
            if (dx > 0) {
                m_swipeRight += dx;
                if (!(m_swipeRight < t && m_swipeLeft >= t)) m_swipeLeft = 0;
            } else if (dx < 0) {
                m_swipeLeft -= dx;
                if (!(m_swipeLeft < t && m_swipeRight >= t)) m_swipeRight = 0;
            }
            g_lastPointerX = x;
        }
        // The sums are updated first, so that a scroller position reported while the base class
        // handles the move is judged by the current travel.
        return ScrollView::OnInput(e);
    }
    if (kind == INPUT_RELEASE) {
        switch (m_gestureMode) {
        case IMAGEVIEW_MODE_EDGE_ROTATE:
            SetFreeRotationFromPoint(x, y);
            // Snapping comes before the event, so listeners receive the final quarter turn instead
            // of the angle where the finger left.
            SnapFreeRotation();
            OnViewEvent(5, m_freeAngle);
            m_gestureMode = IMAGEVIEW_MODE_NONE;
            return 0;
        case IMAGEVIEW_MODE_FRAME_DRAG:
            DragFrameEdges(x, y);
            OnViewEvent(7, 0);
            SetGestureMode(IMAGEVIEW_MODE_NONE);
            Invalidate(nullptr);
            return 0;
        case IMAGEVIEW_MODE_PINCH:
            OnViewEvent(18, 0);
            EndPinch();
            return 0;
        case IMAGEVIEW_MODE_ROTATE:
            SnapFreeRotation();
            OnViewEvent(34, m_freeAngle);
            EndPinch();
            return 0;
        default:
            break;
        }
        if (!(e->code & INPUT_DIRECTIONS)) return ScrollView::OnInput(e);
        // This is asked before the base class sees the release. A completed slide has already
        // replaced the picture, and the release must not scroll it further.
        if (FinishSwipe(e->x, e->y, x, y)) return 0;
        const DWORD answer = ScrollView::OnInput(e);
        OnIdle();
        // A swipe still active here was not completed. Listeners get direction 0, while
        // FinishSwipe reports -1 or 1.
        if (m_gestureMode == IMAGEVIEW_MODE_SWIPE) OnViewEvent(2, 0);
        m_gestureMode = IMAGEVIEW_MODE_NONE;
        m_swipeRight = m_swipeLeft = 0;
        return answer;
    }
    return ScrollView::OnInput(e);
}

void ImageView::EndPinch() {
    m_transform.SetPan(nullptr);
    m_imageFlags |= 1;
    m_gestureMode = IMAGEVIEW_MODE_NONE;
    // A picture pinched below its fitting size grows back to it within 500 ms; a larger one keeps
    // its zoom.
    const double fit = m_transform.ComputeZoom(ViewTransform::kFitNoEnlarge);
    if (m_transform.GetZoom() < fit) AnimateZoom(fit, nullptr, 500);
}

BOOL ImageView::OnScrollerPosition(POINT point, int phase) {
    const BOOL answer = ScrollView::OnScrollerPosition(point, phase);
    if (m_gestureMode != IMAGEVIEW_MODE_NONE || (m_style & IMAGEVIEW_NO_NEIGHBOURS)) return answer;
    RECT d;
    m_transform.GetDisplayRect(&d);
    ExpandToView(&d);
    const int b = 30 * GetScreenScale();
    // A swipe needs more than 30 scaled pixels of travel and the picture's own edge already pulled
    // inside the view. While a zoomed picture still covers that side, the drag only scrolls.
    // Pulling right selects the previous neighbour, -1, and pulling left the next, 1.
    if (m_swipeRight > b && d.left > m_rect.left) {
        m_swipeDirection = -1;
        if (OnViewEvent(1, -1)) m_gestureMode = IMAGEVIEW_MODE_SWIPE;
    } else if (m_swipeLeft > b && d.right < m_rect.right) {
        m_swipeDirection = 1;
        if (OnViewEvent(1, 1)) m_gestureMode = IMAGEVIEW_MODE_SWIPE;
    }
    return answer;
}

BOOL ImageView::FinishSwipe(int, int, int, int) {
    if (m_gestureMode != IMAGEVIEW_MODE_SWIPE) return 0;
    const int t = GetSystemMetrics(SM_CXSCREEN) / 16;
    // Travel against the swipe direction counts as a change of mind: a sixteenth of the screen
    // width of it keeps the present picture.
    const int backward = m_swipeDirection < 0 ? m_swipeLeft : m_swipeRight;
    if (backward < t && SlideToNext(m_swipeDirection)) {
        OnViewEvent(2, m_swipeDirection);
        // The mode is cleared only after the slide, so that positions reported during it cannot
        // start another swipe in OnScrollerPosition.
        m_gestureMode = IMAGEVIEW_MODE_NONE;
        m_swipeRight = m_swipeLeft = 0;
        return 1;
    }
    return 0;
}

// Builds the neighbour's transform, placed beside the present picture with a gap of 30 scaled
// pixels. The caller owns the result, which is null if the allocation fails. m_source must be set;
// SlideToNext checks this.
void ImageView::BuildNeighbourTransform(StandaloneViewTransform** out, int direction) {
    *out = nullptr;
    RECT view, d;
    m_transform.GetViewRect(&view);
    m_transform.GetDisplayRect(&d);
    ExpandToView(&d);
    const int b = 30 * GetScreenScale();
    d.left -= b;
    d.right += b;
    PictureInfo info{};
    info.colorSettings = ColorSettings{};
    m_source->GetPictureInfo(direction, &info);
    auto* n = new (std::nothrow) StandaloneViewTransform(&view, &info);
    if (!n) return;
    RECT d2;
    n->GetDisplayRect(&d2);
    ExpandToView(&d2);
    // The pan is also the distance to slide. If both pictures span 0..1080 and the gap is 60, the
    // next one gets 1140 - 0 = 1140 and the previous one -60 - 1080 = -1140.
    n->PutPan({direction > 0 ? d.right - d2.left : d.left - d2.right, 0});
    *out = n;
}

BOOL ImageView::SlideToNext(int direction) {
    // Without a width there is nothing to slide over (and no duration to
    // work out from it).
    if (!m_source || Width(m_rect) <= 0 || !m_source->IsPicture(direction)) return 0;
    StandaloneViewTransform* n = nullptr;
    BuildNeighbourTransform(&n, direction);
    if (!n) return 0;
    const int s = n->GetPan().x;
    // The time shrinks with the distance left: with a width of 1080, 540 pixels take 150 ms, and a
    // full slide is held at 300.
    const DWORD duration = static_cast<DWORD>(std::min<long long>(300, 300LL * std::abs(s) / Width(m_rect)));
    ScrollAnimation slide(this, duration, s);
    RunToEnd(this, &slide, 30);
    // The source changes only after the slide, which still moves the old picture. The neighbour's
    // transform is then taken over with its pan removed, as it now stands in the middle.
    m_source->SelectPicture(direction, 0);
    m_transform.CopyFrom(n);
    m_transform.PutPan({0, 0});
    delete n;
    Refresh();
    return 1;
}

void ImageView::AnimateZoom(double zoom, const POINT* anchor, DWORD duration) {
    m_transform.SetPan(anchor);
    m_imageFlags |= 1;
    ZoomAnimation animation(this, zoom, duration);
    RunToEnd(this, &animation, 1);
    m_transform.SetPan(nullptr);
    m_imageFlags |= 1;
    OnIdle();
}

// Answers 1 only if the angle changed. The angle before it is kept, because SnapFreeRotation reads
// the direction of the last turn from it.
BOOL ImageView::SetFreeRotation(int angle) {
    if (angle == m_freeAngle) return 0;
    m_previousFreeAngle = m_freeAngle;
    m_freeAngle = angle;
    if (m_gestureMode == IMAGEVIEW_MODE_EDGE_ROTATE) {
        SIZE picture;
        m_transform.GetPictureSize(&picture);
        // Taking the angle modulo 180 keeps the sine from being negative; the cosine needs fabs.
        // The two then give the box around the turned picture: 400 x 300 at 90 degrees needs 300 x
        // 400, and in a view of 1080 x 1920 the fit is min(3.6, 4.8) = 3.6.
        const double theta = Mod(m_transform.GetRotation() + angle + 360, 180) * 3.14159265358979323846 / 180;
        const double s = std::sin(theta), c = std::fabs(std::cos(theta));
        const double w = picture.cx, h = picture.cy;
        const double across = h * s + w * c, up = h * c + w * s;
        if (across > 0 && up > 0)
            m_freeFitZoom = static_cast<float>(std::min(Width(m_rect) / across, Height(m_rect) / up));
    }
    Invalidate(nullptr);
    return 1;
}

void ImageView::SetFreeRotationFromPoint(int x, int y) {
    const int a = PointAngle(x, y, m_rect.left + Width(m_rect) / 2, m_rect.top + Height(m_rect) / 2);
    SetFreeRotation(Mod(m_startAngle - a + 360, 360) - 360);
}

void ImageView::SnapFreeRotation() {
    int a = m_freeAngle;
    // This is how far the angle lies beyond the quarter turn below it. Less than 5 degrees from a
    // quarter turn it snaps at once, otherwise it is animated onward in the direction of the last
    // turn.
    const int r = Mod(a + 360, 90);
    if (r == 0) {
        // already on a quarter turn
    } else if (r < 5) {
        a -= r;
    } else if (r < 85) {
        int turn = Mod(a, 360) - Mod(m_previousFreeAngle, 360);
        // The last change is brought into -180..180, so that crossing zero does not look like a
        // turn the other way: from 358 to 3 is -355, corrected to 5.
        if (turn > 180) turn -= 360;
        if (turn < -180) turn += 360;
        // With -330 now and -335 before, the turn is 5 and the remainder 30, so the target is -330
        // - 30 + 90 = -270. Turning back would give -360.
        a = turn < 0 ? a - r : a - r + 90;
        AnimateFreeRotation(a);
    } else {
        a = a - r + 90;
    }
    m_freeAngle = Mod(a + 360, 360) - 360;
    SetRotation(m_freeAngle + m_transform.GetRotation());
    Invalidate(nullptr);
}

void ImageView::AnimateFreeRotation(int target) {
    if (target == m_freeAngle) return;
    // A quarter turn takes 300 ms, so 60 degrees take 200.
    RotateAnimation animation(this, m_freeAngle, target, static_cast<DWORD>(std::abs(target - m_freeAngle) * 300 / 90));
    RunToEnd(this, &animation, 30);
}

void ImageView::PinchUpdate(const RECT* points) {
    const RECT r = Ordered(points->left, points->top, points->right, points->bottom);
    const POINT middle{r.left + Width(r) / 2, r.top + Height(r) / 2};
    const double now = static_cast<double>(SquaredDistance(r.left, r.top, r.right, r.bottom));
    const double start = static_cast<double>(
        SquaredDistance(m_pinchStart.left, m_pinchStart.top, m_pinchStart.right, m_pinchStart.bottom));
    // Fingers pressed on the same point give no distance to compare with, and fingers that meet
    // would give a zoom of zero; both leave the zoom alone.
    if (start <= 0) return;
    // Fingers 100 apart at the press and 150 now give sqrt(22500 / 10000) = 1.5, so a remembered
    // zoom of 2 becomes 3 before clamping.
    const double scale = std::sqrt(now / start);
    if (scale == 0) return;
    m_transform.SetPan(&middle);
    m_imageFlags |= 1;
    m_transform.SetZoom(m_transform.ClampZoom(m_pinchZoom * scale));
    Invalidate(nullptr);
    OnViewEvent(17, m_freeAngle);
}

BOOL ImageView::TryStartTwoFingerRotate(const InputEvent* e) {
    int a = PointAngle(e->currentX, e->currentY, e->secondCurrentX, e->secondCurrentY);
    int d = std::abs(a - m_startAngle);
    if (d >= 141 && d <= 219) {
        a = PointAngle(e->secondCurrentX, e->secondCurrentY, e->currentX, e->currentY);
        d = std::abs(a - m_startAngle);
    }
    // Less than 21 degrees is too little, and more than 339 is the same small turn across the
    // wrap: -5 against -355 differs by 350 but is only 10. The event is asked last, so only a real
    // turn reaches the listener.
    if (d < 21 || d > 339 || !OnViewEvent(IMAGEVIEW_MODE_ROTATE, 0)) return 0;
    m_gestureMode = IMAGEVIEW_MODE_ROTATE;
    // The start angle moves to the present one, so the rotation begins without a jump by the
    // degrees needed to detect it.
    m_lastAngle = m_startAngle = a;
    return 1;
}

// Answers the edges within reach as bits: 1 left, 2 right, 4 top, 8 bottom, with two bits for a
// corner and 0 for a miss.
int ImageView::HitTestFrame(int x, int y) const {
    const int b = 16 * GetScreenScale();
    RECT outer = m_frame, inner = m_frame;
    InflateRect(&outer, b, b);
    InflateRect(&inner, -b, -b);
    const POINT p{x, y};
    // In a small frame the shrunken rectangle turns inside out, so it excludes points only while
    // it has an area.
    if (!PtInRect(&outer, p) || (inner.left < inner.right && inner.top < inner.bottom && PtInRect(&inner, p)))
        return 0;
    int bits = 0;
    if (std::abs(x - m_frame.left) < b) bits |= 1;
    if (std::abs(x - m_frame.right) < b) bits |= 2;
    if (std::abs(y - m_frame.top) < b) bits |= 4;
    if (std::abs(y - m_frame.bottom) < b) bits |= 8;
    // When the frame is so narrow that both opposite edges are in reach, only the nearer one is
    // kept, as DragFrameEdges moves one edge per axis.
    if ((bits & 3) == 3) bits &= std::abs(x - m_frame.left) > std::abs(x - m_frame.right) ? ~1 : ~2;
    if ((bits & 12) == 12) bits &= std::abs(y - m_frame.top) > std::abs(y - m_frame.bottom) ? ~4 : ~8;
    // A fixed aspect ratio can be dragged by the corners only, because DragFrameEdges needs one
    // moving edge in each axis.
    if (m_aspectW && m_aspectH && !((bits & 3) && (bits & 12))) return 0;
    return bits;
}

void ImageView::DragFrameEdges(int x, int y) {
    RECT bounds;
    m_transform.GetDisplayRect(&bounds);
    if (Width(m_frameLimit) > 0 && Height(m_frameLimit) > 0) IntersectRect(&bounds, &bounds, &m_frameLimit);
    const int m = 64 * GetScreenScale();
    RECT f = m_frame;
    // The opposite edge stays put and the frame keeps at least 64 scaled pixels. With the right
    // edge at 500 and a minimum of 128, a pointer at 450 leaves the left edge at 372.
    if (m_frameHit & 1)
        f.left = f.right - x >= m ? std::max<LONG>(x, bounds.left) : f.right - m;
    else if (m_frameHit & 2)
        f.right = x - f.left >= m ? std::min<LONG>(x, bounds.right) : f.left + m;
    if (m_frameHit & 4)
        f.top = f.bottom - y >= m ? std::max<LONG>(y, bounds.top) : f.bottom - m;
    else if (m_frameHit & 8)
        f.bottom = y - f.top >= m ? std::min<LONG>(y, bounds.bottom) : f.top + m;
    if (m_aspectW && m_aspectH) {
        // One rectangle takes its width from the height, the other its height from the width, both
        // anchored at the fixed corner. Their intersection is the smaller, so it stays inside the
        // dragged frame: 300 x 200 at 1:1 gives 200 x 200 and 300 x 300, hence 200 x 200.
        RECT a = f, b = f;
        const int w = Height(f) * m_aspectW / m_aspectH, h = Width(f) * m_aspectH / m_aspectW;
        if (m_frameHit & 1) a.left = a.right - w; else a.right = a.left + w;
        if (m_frameHit & 4) b.top = b.bottom - h; else b.bottom = b.top + h;
        IntersectRect(&f, &a, &b);
    }
    if (!EqualRect(&f, &m_frame)) {
        m_frame = f;
        Invalidate(nullptr);
    }
}

// Changes the mode and with it the pan point, which becomes the frame's centre when a gesture ends
// with a frame present. The display rectangle is measured before and after, and its shift goes
// into the scroll, turned back by the picture's rotation.
void ImageView::SetGestureMode(int mode) {
    RECT before;
    m_transform.GetDisplayRect(&before);
    m_gestureMode = mode;
    if (mode == IMAGEVIEW_MODE_NONE && m_frame.right > m_frame.left) {
        const POINT centre{m_frame.left + Width(m_frame) / 2, m_frame.top + Height(m_frame) / 2};
        m_transform.SetPan(&centre);
    } else {
        m_transform.SetPan(nullptr);
    }
    RECT after;
    m_transform.GetDisplayRect(&after);
    const POINT shift{after.left - before.left, after.top - before.top};
    POINT scroll = m_transform.GetScroll();
    ViewTransform::RotateOffset(&scroll, &shift, -m_transform.GetRotation());
    m_transform.PutScroll(scroll);
    m_imageFlags |= 1;
}
