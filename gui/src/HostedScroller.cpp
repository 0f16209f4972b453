/*
 * Runs a scroller's motion in the host window of the element that owns it. RunFrames asks the host
 * for animation over the owner's area, and OnFrame moves the motion one step and answers whether a
 * phase is still running. Waiting input, or another top element becoming active, ends the motion
 * early.
 */
#include "gui/HostedScroller.h"

#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

Element* TopOf(Element* e) {
    while (e && e->GetParent()) e = e->GetParent();
    return e;
}

}  // namespace

void HostedScroller::RunFrames() {
    HostWindow* host = m_owner ? m_owner->GetHost() : nullptr;
    if (!host || !host->GetHandle()) return;
    const RECT area = m_owner->GetRect();
    host->RunAnimation(&m_frames, GetFrameInterval() + 5, &area);
}

bool HostedScroller::IsBlocked() {
    Element* top = TopOf(m_owner);
    return top && (top->GetStyle() & ELEMENT_DISABLED);
}

void HostedScroller::BeginBounce() {
    // Without a host window RunFrames starts nothing, so a bounce would never finish; the phase
    // goes straight to 0.
    const bool hosted = m_owner && m_owner->GetHost() && m_owner->GetHost()->GetHandle();
    SetPhase(hosted ? kBounce : 0);
}

DWORD HostedScroller::OnPointerEvent(InputEvent* event) {
    if (!event) return 0;
    POINT press{event->x, event->y};
    // The code and press point are passed by address, so HandlePointer can change them for the
    // caller.
    HandlePointer(&event->code, POINT{event->currentX, event->currentY}, &press);
    event->x = press.x;
    event->y = press.y;
    return 0;
}

int HostedScroller::OnFrame() {
    HostWindow* host = m_owner ? m_owner->GetHost() : nullptr;
    if (!host || TopOf(m_owner) != host->GetActiveElement()) {
        Stop();
        return 0;
    }
    Step();
    MSG waiting;
    HWND window = host->GetHandle();
    // The message stays queued for its normal handling.
    if (PeekMessageW(&waiting, window, WM_MOUSEFIRST, 0x20D, PM_NOREMOVE)) {
        const POINT at{GET_X_LPARAM(waiting.lParam), GET_Y_LPARAM(waiting.lParam)};
        if (PtInRect(&m_owner->GetRect(), at))
            SetPhase(0);   // the motion yields to the new touch
        else
            Stop();
    } else if (PeekMessageW(&waiting, window, WM_KEYFIRST, 0x108, PM_NOREMOVE)) {
        Stop();
    }
    return GetPhase() != 0;
}
