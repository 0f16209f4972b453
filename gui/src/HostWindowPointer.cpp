// The gesture recogniser of the host window: follows the pen from a press to
// its release in a nested loop and reports what happened to the element
// under the pen.
#include <cstdlib>

#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/shellui.h"
#include "platform/windows.h"

namespace {

constexpr DWORD kDoubleTapMs = 400;
constexpr DWORD kLongPressMs = 400;
constexpr DWORD kClickMs = 200;

// The clear mask is applied last, so a bit given in both masks ends up cleared; bits in neither
// keep their value.
void SetUiBits(DWORD set, DWORD clear) {
    FrameworkState& f = Framework();
    f.SetUiState((f.GetUiState() | set) & ~clear);
}

// The coordinates are taken as signed 16-bit values, so a pen dragged left of or above the window
// gives small negative numbers, not large positive ones.
POINT PointOf(LPARAM value) { return POINT{GET_X_LPARAM(value), GET_Y_LPARAM(value)}; }

// Each axis is tested on its own and the limit itself is outside: with limit 10, a distance of 9
// passes and 10 fails.
bool Within(int ax, int ay, int bx, int by, int limit) { return std::abs(ax - bx) < limit && std::abs(ay - by) < limit; }

// The drag direction a move from the press point shows, 0 while none.
DWORD DragDirection(const InputEvent& e, DWORD mask) {
    // The distance counts from the press point, not from the last move, so a slow drag of many
    // tiny moves still adds up to a direction.
    const int dx = e.currentX - e.x, dy = e.currentY - e.y;
    // With a one-pixel border the pen must be more than 10 pixels away, so 11 is the first
    // distance that counts; with GESTURE_FINE it is 2.
    const int threshold = (mask & GESTURE_FINE) ? 1 : 10 * GetSystemMetrics(SM_CXBORDER);
    DWORD direction = 0;
    if (mask & GESTURE_HORIZONTAL) {
        if (dx > threshold) direction |= INPUT_RIGHT;
        else if (dx < -threshold) direction |= INPUT_LEFT;
    }
    if (mask & GESTURE_VERTICAL) {
        if (dy > threshold) direction |= INPUT_DOWN;
        else if (dy < -threshold) direction |= INPUT_UP;
    }
    const int ax = std::abs(dx), ay = std::abs(dy);
    // An axis is dropped when the other one is at least four times as large, in whole-number
    // division. For dx 12 and dy 47 the quotient is 3 and both directions stay; dy 48 gives 4 and
    // only the vertical one is left.
    if ((direction & (INPUT_RIGHT | INPUT_LEFT)) && ax > 0 && ay / ax >= 4) direction &= ~(INPUT_RIGHT | INPUT_LEFT);
    if ((direction & (INPUT_DOWN | INPUT_UP)) && ay > 0 && ax / ay >= 4) direction &= ~(INPUT_DOWN | INPUT_UP);
    return direction;
}

}  // namespace

// Returns the element that was offered the press, or null when there is no active element or the
// element answered the press with 0. The call does not return until the gesture is over, so
// timers, painting and other messages are handled from inside it.
Element* HostWindow::OnPointer(UINT message, WPARAM wParam, LPARAM lParam) {
    Element* active = m_focus.GetActiveElement();
    if (!active) return nullptr;
    const bool pinch = IsPinchGestureKeyPresent() != 0;
    InputEvent event{};
    event.pressTick = GetTickCount();
    const POINT press = PointOf(lParam);
    event.x = event.previousX = event.currentX = press.x;
    event.y = event.previousY = event.currentY = press.y;

    Element* element = active->HitTest(&press);
    // Pointer-transparent elements pass the press up to their nearest ancestor that is not
    // transparent. The climb ends at the active element, which takes the press even if it is
    // transparent itself, or if the hit test found nothing.
    while (element && (element->GetStyle() & ELEMENT_POINTER_TRANSPARENT) && element != active)
        element = element->GetParent();
    if (!element) element = active;
    // A disabled element swallows the press: it gets no input event, but it is returned, so the
    // caller does not see a null.
    if (element->GetStyle() & ELEMENT_DISABLED) {
        SetUiBits(0, kUiPointerTracked);
        MessageBeep(0);
        return element;
    }

    event.code = INPUT_PRESS;
    const POINT secondPress = PointOf(static_cast<LPARAM>(wParam));
    if (message == HOST_TWO_POINT_START && pinch) {
        event.code |= INPUT_TWO_POINT;
        event.secondX = event.secondPreviousX = event.secondCurrentX = secondPress.x;
        event.secondY = event.secondPreviousY = event.secondCurrentY = secondPress.y;
    }
    // The answer to the press is the set of gestures the element wants. It is tested before
    // GESTURE_IGNORED is taken out: an answer of that alone still follows the pen with an empty
    // mask, reporting no moves but still reporting the end.
    DWORD mask = element->OnInput(&event);
    if (!mask) return nullptr;
    mask &= ~GESTURE_IGNORED;

    // While a modal element is active, a press outside its rectangle reaches the hit element but
    // does not move the focus.
    if (!(active->GetStyle() & ELEMENT_MODAL) || PtInRect(&active->GetRect(), press)) element->SetFocus();

    if (mask & GESTURE_SHELL_HOLD) {
        SHRGINFO gesture{};
        gesture.cbSize = sizeof gesture;
        gesture.hwndClient = m_window;
        gesture.ptDown = press;
        gesture.dwFlags = SHRG_RETURNCMD;
        // The shell call waits to see whether the pen is held. If it is, INPUT_CONTEXT ends the
        // gesture and no INPUT_RELEASE follows.
        if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) {
            event.code = INPUT_CONTEXT;
            SetUiBits(0, kUiPointerTracked);
            element->OnInput(&event);
            return element;
        }
    }
    if ((mask & GESTURE_RAW) && (mask & (GESTURE_CLICK | GESTURE_DOUBLE_TAP | GESTURE_LONG_PRESS)))
        mask = (mask & ~0x1F0u) | INPUT_DIRECTIONS;
    // Paints what the press changed right away, before the loop starts waiting for messages.
    if (m_window) UpdateWindow(m_window);
    SetUiBits(kUiPointerTracked, 0);

    DWORD direction = 0;
    bool cancelled = false;
    MSG msg;
    for (;;) {
        // GetMessageW has taken WM_QUIT off the queue, so it is posted again with its exit code;
        // otherwise the outer message loop would never learn of it. The element gets no release in
        // this case.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            SetUiBits(0, kUiPointerTracked);
            PostQuitMessage(static_cast<int>(msg.wParam));
            return element;
        }
        const UINT m = msg.message;
        if (m == WM_MOUSEMOVE || (m == HOST_TWO_POINT_MOVE && pinch)) {
            event.previousX = event.currentX;
            event.previousY = event.currentY;
            const POINT at = PointOf(msg.lParam);
            event.currentX = at.x;
            event.currentY = at.y;
            if (m == HOST_TWO_POINT_MOVE && (mask & GESTURE_SECOND_MOVES)) {
                const POINT second = PointOf(static_cast<LPARAM>(msg.wParam));
                event.secondPreviousX = event.secondCurrentX;
                event.secondPreviousY = event.secondCurrentY;
                event.secondCurrentX = second.x;
                event.secondCurrentY = second.y;
                event.code = INPUT_SECOND_MOVE;
                element->OnInput(&event);
            } else if (mask & GESTURE_RAW) {
                event.code = direction | INPUT_MOVE;
                element->OnInput(&event);
            } else if (!(mask & INPUT_DIRECTIONS)) {
            } else if (!direction) {
                // The first direction found is kept for the rest of the gesture. With a threshold
                // of 10, a move from 100 to 111 starts a drag to the right; going back to 95 still
                // reports INPUT_RIGHT, and so does the release.
                direction = DragDirection(event, mask);
                event.code = direction ? (direction | INPUT_DRAG_START) : INPUT_MOVE;
                element->OnInput(&event);
            } else {
                event.code = direction | INPUT_MOVE;
                element->OnInput(&event);
            }
            continue;
        }
        // Losing the capture or a focus change ends the gesture as cancelled, which can only be
        // reported as a release, never as a tap or long press.
        if (m == WM_CAPTURECHANGED || m == WM_KILLFOCUS || m == WM_SETFOCUS) {
            cancelled = true;
            break;
        }
        if (m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK || (m == HOST_TWO_POINT_END && pinch)) break;
        if (m == WM_TIMER) {
            // The tracked element gets its own timers; another element's
            // timer, the animation timer and other windows' timers go on to
            // their owners as usual.
            Element* owner = msg.hwnd == m_window ? m_focus.FindTimerElement(static_cast<UINT>(msg.wParam)) : nullptr;
            // A timer of this window with no registered owner also goes to the tracked element,
            // unless it is the animation timer.
            const bool elsewhere = msg.hwnd != m_window || (owner && owner != element) ||
                                   (m_animationTimer && msg.wParam == m_animationTimer);
            if (elsewhere)
                DispatchMessageW(&msg);
            else
                element->OnMessage(WM_TIMER, msg.wParam, msg.lParam);
            continue;
        }
        if (m == HOST_TWO_POINT_START && pinch) {
            event.x = event.previousX = event.currentX = press.x;
            event.y = event.previousY = event.currentY = press.y;
            event.secondX = event.secondPreviousX = event.secondCurrentX = secondPress.x;
            event.secondY = event.secondPreviousY = event.secondCurrentY = secondPress.y;
            event.code = INPUT_PRESS_AGAIN;
            mask = element->OnInput(&event) & ~GESTURE_IGNORED;
            continue;
        }
        DispatchMessageW(&msg);
    }

    event.previousX = event.currentX;
    event.previousY = event.currentY;
    // Only a button-up message supplies an end point. The other endings fall back to the press
    // point.
    if (!cancelled && msg.message == WM_LBUTTONUP) {
        const POINT at = PointOf(msg.lParam);
        event.currentX = at.x;
        event.currentY = at.y;
    } else {
        event.currentX = press.x;
        event.currentY = press.y;
    }
    SetUiBits(0, kUiPointerTracked);
    const int border = GetSystemMetrics(SM_CXBORDER);
    // The order of the tests decides: raw tracking or a drag outranks the taps, and a long press
    // is checked before the double tap and click, so a long hold never counts as either.
    if ((mask & GESTURE_RAW) || direction) {
        event.code = INPUT_RELEASE | direction;
    } else if (!cancelled && msg.message == WM_LBUTTONDBLCLK) {
        event.code = INPUT_DOUBLE_TAP;
    } else if (cancelled) {
        event.code = INPUT_RELEASE;
    } else if ((mask & GESTURE_LONG_PRESS) && GetTickCount() - event.pressTick >= kLongPressMs) {
        event.code = INPUT_LONG_PRESS;
    } else if (mask & GESTURE_DOUBLE_TAP) {
        const int limit = 20 * border;
        if (Within(event.currentX, event.currentY, press.x, press.y, limit)) {
            event.currentX = press.x;
            event.currentY = press.y;
            // Wait for a second press until the double-tap time has passed:
            // asleep on the queue, woken by arrivals, never spinning.
            MSG second;
            bool found = false;
            for (;;) {
                // The press is only looked at here. One that comes too late or too far away stays
                // queued and later starts a gesture of its own.
                if (PeekMessageW(&second, m_window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) {
                    found = true;
                    break;
                }
                const DWORD waited = GetTickCount() - event.pressTick;
                if (waited >= kDoubleTapMs) break;
                // Only the rest of the time is waited for: 150 ms after the press, at most 250 ms
                // more. Other button messages can wake the wait too, hence the loop.
                MsgWaitForMultipleObjects(0, nullptr, FALSE, kDoubleTapMs - waited, QS_MOUSEBUTTON);
            }
            const POINT at = found ? PointOf(second.lParam) : POINT{0, 0};
            // The message's own time stamp is compared, so a press that sat in the queue is judged
            // by when it happened, not by when it was read.
            if (found && second.time - event.pressTick <= kDoubleTapMs && Within(at.x, at.y, press.x, press.y, limit)) {
                PeekMessageW(&second, m_window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
                event.code = INPUT_DOUBLE_TAP;
            } else {
                event.code = INPUT_CLICK;
            }
        } else {
            event.code = INPUT_RELEASE;
        }
    } else if (mask & GESTURE_CLICK) {
        // With a one-pixel border, a release 9 pixels away after 150 ms is a click; 10 pixels or
        // 200 ms makes it a plain release.
        if (Within(event.currentX, event.currentY, press.x, press.y, 10 * border) &&
            GetTickCount() - event.pressTick < kClickMs) {
            event.currentX = press.x;
            event.currentY = press.y;
            event.code = INPUT_CLICK;
        } else {
            event.code = INPUT_RELEASE;
        }
    } else {
        event.code = INPUT_RELEASE;
    }
    element->OnInput(&event);
    return element;
}
