/*
 * Connects the kinetic scroller to an element and its host window. A press in OnPointerEvent stops
 * a running motion and answers with the drag directions wanted; later drag events go to the base
 * class. Motion runs through RunFrames, which blocks in HostWindow::RunAnimation, and OnFrame
 * advances it by one step. Position changes reach the element through SetPosition and OnScroll.
 */
#include "gui/ElementScroller.h"

#include "gui/Element.h"
#include "gui/HostWindow.h"
#include "platform/clock.h"
#include "platform/rect.h"
#include "platform/windows.h"

Element* HostedScroller::TopAncestor() const {
    Element* e = m_owner;
    while (e && e->GetParent()) e = e->GetParent();
    return e;
}

void HostedScroller::RunFrames() {
    if (!m_owner || !m_owner->GetHost()) return;
    m_owner->GetHost()->RunAnimation(&m_frames, GetFrameInterval() + 5, &m_owner->GetRect());
}

bool HostedScroller::IsBlocked() {
    Element* top = TopAncestor();
    return top && (top->GetStyle() & ELEMENT_DISABLED);
}

void HostedScroller::BeginBounce() { SetPhase(m_owner && m_owner->GetHost() ? kBounce : 0); }

// Answers 1 while the motion goes on. It stops when the owner has no host or its top ancestor is
// not the active element, as the frames would then draw over another screen.
int HostedScroller::OnFrame() {
    HostWindow* host = m_owner ? m_owner->GetHost() : nullptr;
    if (!host || TopAncestor() != host->GetActiveElement()) {
        Stop();
        return 0;
    }
    Step();
    HWND window = host->GetHandle();
    MSG m;
    // PM_NOREMOVE leaves the input in the queue, so the normal message loop still handles it after
    // the animation loop has ended.
    if (PeekMessageW(&m, window, 0x200, 0x20D, PM_NOREMOVE)) {
        // A new touch on the owner takes the motion over; one elsewhere ends it.
        const POINT point{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
        if (PtInRect(&m_owner->GetRect(), point))
            SetPhase(0);
        else
            Stop();
    } else if (PeekMessageW(&m, window, 0x100, 0x108, PM_NOREMOVE)) {
        Stop();
    }
    return GetPhase() != 0;
}

DWORD ElementScroller::OnPointerEvent(InputEvent* event) {
    if (!event) return 0;
    if ((event->code & 0xF0000000u) == kPress) {
        KineticScroller::OnPointerEvent(event);
        if (GetMotionState()) Stop();
        const DWORD mode = GetAxisMode();
        if (mode & kBothAxesFree) return kDirectionBits;
        if (mode & kHorizontal) return kHorizontalBits;
        if (mode & kVertical) return kVerticalBits;
        return 0;
    }
    if (event->code & kDirectionBits) return KineticScroller::OnPointerEvent(event);
    return 0;
}

BOOL ElementScroller::SetPosition(POINT point, int phase) {
    // Read before the base class moves, or the distance would be lost. Going from y 100 to y 130
    // gives a delta of -30.
    const POINT old = GetPosition();
    if (!KineticScroller::SetPosition(point, phase)) return 0;
    POINT delta{old.x - point.x, old.y - point.y};
    Element* owner = GetOwner();
    if (!owner) return 1;
    HostWindow* host = owner->GetHost();
    HWND window = host ? host->GetHandle() : nullptr;
    if (phase && window && IsWindowVisible(window) && !(host->GetFlags() & HOST_PAINT_SUSPENDED)) {
        Canvas& canvas = host->GetCanvas();
        // A frame keeps the rows the canvas holds as a ring from the last frame.
        canvas.SetRingFrame(true);
        const HDC frameDC = canvas.GetWindowDC(window, &owner->GetRect());
        canvas.SetRingFrame(false);
        if (frameDC) {
            SetBkMode(canvas.GetMemoryDC(), TRANSPARENT);
            canvas.SetRingFrame(true);
            owner->OnScroll(&canvas, &delta);
            canvas.SetRingFrame(false);
            // RunAnimation sets HOST_NO_PRESENT and presents after each step itself, so presenting
            // here too would repeat the work.
            if (!(host->GetFlags() & HOST_NO_PRESENT)) {
                if (HDC dc = ::GetDC(window)) {
                    canvas.Present(dc);
                    ::ReleaseDC(window, dc);
                }
            }
            canvas.ReleaseDC(0);
            return 1;
        }
    }
    owner->OnScroll(nullptr, &delta);
    return 1;
}
