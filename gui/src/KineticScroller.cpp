/*
 * Moves a position over a content area by finger, by a fling that slows down, and by a bounce back
 * into range. HandlePointer follows the drag and at release chooses between fling and bounce; Step
 * then computes one frame of either and sets m_phase again while more frames are needed.
 * m_motionState stays set from the drag start until Stop, which reports the end. SetGeometry must
 * come first, as it defines the range and the drag limits that the others use.
 */
#include "gui/KineticScroller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Numbers.h"
#include "platform/clock.h"

namespace {

// Tick a lies before tick b (ticks wrap at 2^32).
bool Before(DWORD a, DWORD b) { return static_cast<INT32>(a - b) < 0; }

// One bounce step of an axis toward its target; answers the decrement and
// whether the axis arrived.
int BounceAxis(int* step, LONG* position, LONG target, bool* arrived) {
    // The step shrinks by a twentieth plus one each frame but not below 2, so the bounce slows
    // down and still arrives. The sign of the step is dropped, as the direction comes from the
    // target.
    const int size = std::abs(*step);
    const int decrement = size / 20 + 1;
    *step = std::max(size - decrement, 2);
    const LONG distance = target - *position;
    // The move is cut to the remaining distance, so the target is met exactly and not overshot.
    const LONG move = std::min<LONG>(std::labs(distance), *step);
    *position += distance < 0 ? -move : move;
    *arrived = *position == target;
    return decrement;
}

}  // namespace

// The stop tick starts one second in the past, so it does not read as a stop made just now.
KineticScroller::KineticScroller() : m_stopTick(GetTickCount() - 1000) {}

BOOL KineticScroller::OnPositionChange(POINT, int) { return TRUE; }

INT_PTR KineticScroller::QueryValue(UINT) { return 0; }

BOOL KineticScroller::SetPosition(POINT point, int) {
    if (point.x == m_position.x && point.y == m_position.y) return FALSE;
    // The callback runs before the position is stored: it still finds the old one, and by
    // answering FALSE it keeps it.
    if (!OnPositionChange(point, kChangeMove)) return FALSE;
    m_positionChangeTick = GetTickCount();
    m_position = point;
    return TRUE;
}

void KineticScroller::ScrollAxisTo(int value, int, BOOL vertical) {
    POINT point = m_position;
    (vertical ? point.y : point.x) = value;
    SetPosition(point, kChangeBegin);
}

void KineticScroller::Stop() {
    // The end is reported only if a motion was running, so calling this again sends no second
    // notice.
    if (m_motionState) {
        OnPositionChange(m_position, kChangeEnd);
        m_motionState = 0;
        m_stopTick = GetTickCount();
    }
    m_stepX = m_stepY = 0;
    m_phase = 0;
}

int KineticScroller::GetSpeed() const {
    if (!m_motionState) return 0;
    // Uses the virtual time of the frames, not the clock. Each second divides the starting value
    // by m_base once.
    const double elapsed = static_cast<INT32>(m_virtualTime - m_flingStartTick) / 1000.0;
    return static_cast<int>(std::hypot(m_flingVelocityX, m_flingVelocityY) * std::pow(m_base, -elapsed));
}

// Starts again at position 0. An axis scrolls only if it is asked for and the content exceeds the
// view less its margins: 3000 in a view of 1000 gives a range end of 2000. A negative margin keeps
// the previous one, and an overscroll of -1 means nine tenths of the view height.
void KineticScroller::SetGeometry(SIZE content, const RECT* view, DWORD axes, int margin, int overscroll) {
    m_axisMode &= ~(kHorizontal | kVertical | kBothAxesFree);
    if (margin >= 0) m_margin = margin;
    m_content = content;
    m_position = POINT{0, 0};
    m_rangeEnd = POINT{0, 0};
    m_view = RECT{view->left + m_margin, view->top + m_margin, view->right - m_margin, view->bottom - m_margin};
    const LONG viewW = m_view.right - m_view.left, viewH = m_view.bottom - m_view.top;
    if ((axes & kHorizontal) && content.cx > viewW) m_rangeEnd.x = content.cx - viewW;
    if ((axes & kVertical) && content.cy > viewH) m_rangeEnd.y = content.cy - viewH;
    if (overscroll == -1) overscroll = viewH * 9 / 10;
    m_dragLimits = RECT{-overscroll, -overscroll, content.cx + overscroll, content.cy + overscroll};
    if (m_rangeEnd.x) m_axisMode |= kHorizontal;
    if (m_rangeEnd.y) m_axisMode |= kVertical;
    if (m_rangeEnd.x && m_rangeEnd.y) m_axisMode |= kBothAxesFree;
}

bool KineticScroller::InRange() const {
    return m_position.x >= 0 && m_position.x <= m_rangeEnd.x && m_position.y >= 0 && m_position.y <= m_rangeEnd.y;
}

void KineticScroller::BounceBackAndRun() {
    if (StartBounceBack(TRUE)) RunFrames();
}

DWORD KineticScroller::OnPointerEvent(InputEvent* event) {
    if (!event) return 0;
    POINT press{event->x, event->y};
    HandlePointer(&event->code, POINT{event->currentX, event->currentY}, &press);
    // A drag start moves the press point to the current one, and the event must carry that back to
    // the caller.
    event->x = press.x;
    event->y = press.y;
    return 0;
}

int KineticScroller::HandlePointer(DWORD* code, POINT current, POINT* press) {
    if (*code & kPress) {
        m_press = current;
        m_tracker.Reset();
        m_tracker.AddPoint(current.x, current.y);
    }
    if (!(*code & kDirectionBits)) return 0;
    const bool bothFree = (m_axisMode & kBothAxesFree) != 0;

    if (*code & kDragStart) {
        *press = m_press = m_last = current;
        m_dragStartTick = m_lastMoveTick = m_dragStartTick2 = GetTickCount();
        m_dragCounters[0] = m_dragCounters[1] = 0;
        m_tracker.AddPoint(current.x, current.y);
        if (!bothFree) {
            // An axis whose drag limits do not exceed the view loses its direction bits, for this
            // scroller and, through code, for the caller.
            if (m_dragLimits.bottom - m_dragLimits.top <= m_view.bottom - m_view.top) *code &= ~kVerticalBits;
            if (m_dragLimits.right - m_dragLimits.left <= m_view.right - m_view.left) *code &= ~kHorizontalBits;
        }
        const DWORD bits = *code & kDirectionBits;
        // The directions are held twice. The upper copy lets the release restore them if the lower
        // half has been emptied.
        m_motionState = bits | bits << 16;
        OnPositionChange(m_position, kChangeBegin);
        return 0;
    }
    if (!(*code & (kMove | kRelease)) || !m_motionState) return 0;

    LONG dx = current.x - m_last.x, dy = current.y - m_last.y;
    if (*code & kMove) m_tracker.AddPoint(current.x, current.y);
    if (dx || dy) {
        m_lastMoveTick = GetTickCount();
        if (!bothFree) {
            if (!(m_motionState & kHorizontalBits)) dx = 0;
            if (!(m_motionState & kVerticalBits)) dy = 0;
        }
        POINT next = m_position;
        // Past a drag limit the finger moves the content at half speed, and never beyond the limit.
        auto follow = [](LONG position, LONG* d, LONG low, LONG high) {
            const LONG wanted = position - *d;
            // With a limit of 3900 and a position of 3890, a finger move of -40 would reach 3930,
            // so it is halved to -20 and the result of 3910 is held at 3900.
            if ((wanted > high && *d < 0) || (wanted < low && *d > 0)) *d /= 2;
            return std::clamp<LONG>(position - *d, low, high);
        };
        if (m_motionState & kHorizontalBits) next.x = follow(m_position.x, &dx, m_dragLimits.left, m_dragLimits.right);
        if (m_motionState & kVerticalBits) next.y = follow(m_position.y, &dy, m_dragLimits.top, m_dragLimits.bottom);
        if (next.x != m_position.x || next.y != m_position.y) {
            m_lastBounceDecrement = dy;
            m_stepX += dx;
            m_stepY += dy;
            // The last point advances only with the content. At a limit, the finger must first
            // come back to where the content stopped before it moves again.
            m_last = current;
            SetPosition(next, kChangeBegin);
        }
    }
    if (!(*code & kRelease)) return 0;

    if (!(m_motionState & 0xFFFF)) m_motionState |= m_motionState >> 16;
    if (!InRange()) {
        BounceBackAndRun();
        return 0;
    }
    m_stepX = m_stepY = 0;
    const DWORD now = GetTickCount();
    // A finger that rested longer than the tracker's window before lifting does not fling, however
    // fast it moved earlier.
    if (now - m_tracker.Newest().tick > VelocityTracker::kWindowMs) {
        BounceBackAndRun();
        return 0;
    }
    m_flingStart = m_position;
    m_flingStartTick = now;
    double vx, vy;
    m_tracker.GetVelocity(&vx, &vy);
    if (!(*code & kHorizontalBits)) vx = 0;
    if (!(*code & kVerticalBits)) vy = 0;
    // Both components are scaled by the same factor, so the cap changes the speed but not the
    // direction: twice the cap across and once down become the cap and half of it.
    if (std::fabs(vx) >= kVelocityCap && std::fabs(vx) >= std::fabs(vy)) {
        const double f = kVelocityCap / std::fabs(vx);
        vx *= f;
        vy *= f;
    } else if (std::fabs(vy) >= kVelocityCap) {
        const double f = kVelocityCap / std::fabs(vy);
        vx *= f;
        vy *= f;
    }
    const double speed = std::hypot(vx, vy);
    if (speed < kMinFlingSpeed) {
        BounceBackAndRun();
        return 0;
    }
    const double logBase = std::log(m_base);
    // This is the whole distance that the fling would cover given endless time; Displacement
    // approaches it.
    m_flingVelocityX = vx * 1.6 / logBase;
    m_flingVelocityY = vy * 1.6 / logBase;
    // The time until the speed has decayed to 30: a speed of 30 times m_base gives one second. The
    // absolute value covers speeds below 30.
    const DWORD duration = static_cast<DWORD>(std::abs(RoundToInt(std::log(speed / 30.0) / logBase * 1000.0)));
    m_flingEndTick = m_flingStartTick + duration;
    if (!m_phase) m_phase = kInertial;
    m_virtualTime = m_flingStartTick;
    RunFrames();
    return 0;
}

double KineticScroller::Displacement(double velocity, DWORD tick) const {
    const double elapsed = static_cast<INT32>(tick - m_flingStartTick) / 1000.0;
    // Starts at 0 and nears velocity as time passes. Truncation toward zero treats both directions
    // alike.
    return std::trunc((1.0 - std::pow(m_base, -elapsed)) * velocity);
}

void KineticScroller::Step() {
    if (m_phase & kBounce) {
        // The phase is cleared first and set again only if another frame is needed, so each way
        // out of here ends the motion.
        m_phase = 0;
        if (!m_motionState) return;
        if (m_motionState & kDirectionBits) {
            POINT next = m_position;
            bool arrivedX, arrivedY;
            const int decX = BounceAxis(&m_stepX, &next.x, m_bounceTarget.x, &arrivedX);
            const int decY = BounceAxis(&m_stepY, &next.y, m_bounceTarget.y, &arrivedY);
            m_lastBounceDecrement = std::max(decX, decY);
            SetPosition(next, kChangeBegin);
            if (!arrivedX || !arrivedY)
                m_phase = kBounce;
            else
                Stop();
        }
        return;
    }
    if (!(m_phase & kInertial)) return;
    if (IsBlocked()) {
        Stop();
        return;
    }
    m_phase = 0;
    if (InRange()) {
        m_virtualTime += m_frameInterval;
        // The last frame is held at the end tick, so a long frame interval does not carry the
        // fling past it.
        const DWORD t = Before(m_virtualTime, m_flingEndTick) ? m_virtualTime : m_flingEndTick;
        if (Before(t, m_flingEndTick)) m_phase = kInertial;
        POINT next;
        // Each position is computed from the start of the fling, not from the last frame, so
        // truncation does not add up.
        next.y = m_flingStart.y + static_cast<LONG>(Displacement(m_flingVelocityY, t));
        next.x = m_flingStart.x +
                 (std::fabs(m_flingVelocityX) > 0.001 ? static_cast<LONG>(Displacement(m_flingVelocityX, t)) : 0);
        SetPosition(next, kChangeBegin);
    }
    // Reached when the time is up or the position has left the range; if it is in range,
    // StartBounceBack just stops the motion.
    if (!m_phase) StartBounceBack(TRUE);
}

DWORD KineticScroller::StartBounceBack(BOOL start) {
    m_phase = 0;
    if (!m_motionState) {
        if (!start) return 0;
        // Without a motion only a vertical excess starts a bounce, and only if the caller asks for
        // it.
        m_bounceTarget = POINT{0, 0};
        DWORD bits;
        if (m_position.y < 0)
            bits = 0x80;
        else if (m_position.y > m_rangeEnd.y)
            bits = 0x40;
        else
            return 0;
        m_motionState = bits | bits << 16;
        m_stepX = m_stepY = 4;
    }
    if (m_motionState & kDirectionBits) {
        // The first step is a quarter of the excess: 200 past the end gives 50, which BounceAxis
        // cuts to 47 before moving. An axis in range has its own position as target and arrives at
        // once.
        auto target = [](LONG position, LONG end, int* step) -> LONG {
            if (position < 0) {
                *step = position / 4;
                return 0;
            }
            if (position > end) {
                *step = (position - end) / 4;
                return end;
            }
            return position;
        };
        m_bounceTarget.x = target(m_position.x, m_rangeEnd.x, &m_stepX);
        m_bounceTarget.y = target(m_position.y, m_rangeEnd.y, &m_stepY);
        if (m_bounceTarget.x == m_position.x && m_bounceTarget.y == m_position.y) {
            // Nothing is out of range, so the motion ends here, and the 0 tells BounceBackAndRun
            // to run no frames.
            Stop();
            return 0;
        }
    }
    BeginBounce();
    return m_motionState;
}
