#include "gui/ElementScroller.h"

#include "gui/Element.h"
#include "gui/HostWindow.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/windows.h"

DWORD ElementScroller::OnPointerEvent(InputEvent* event) {
    if (!event) return 0;
    if ((event->code & 0xF0000000u) == INPUT_PRESS) {
        HostedScroller::OnPointerEvent(event);
        if (GetMotionState()) Stop();
        const DWORD mode = GetAxisMode();
        const bool horizontal = (mode & kHorizontal) != 0, vertical = (mode & kVertical) != 0;
        if (horizontal && vertical) return INPUT_DIRECTIONS;
        if (horizontal) return GESTURE_HORIZONTAL;
        if (vertical) return GESTURE_VERTICAL;
        return 0;
    }
    if (event->code & INPUT_DIRECTIONS) return HostedScroller::OnPointerEvent(event);
    return 0;
}

BOOL ElementScroller::SetPosition(POINT point, int phase) {
    const POINT old = GetPosition();
    if (!HostedScroller::SetPosition(point, phase)) return 0;
    POINT delta{old.x - point.x, old.y - point.y};
    Element* owner = GetOwner();
    if (!owner) return 1;
    HostWindow* host = owner->GetHost();
    HWND window = host ? host->GetHandle() : nullptr;
    if (phase && window && IsWindowVisible(window) && !(host->GetFlags() & HOST_PAINT_SUSPENDED)) {
        Canvas& canvas = host->GetCanvas();
        const RECT area = owner->GetRect();
        if (canvas.GetWindowDC(window, &area)) {
            SetBkMode(canvas.GetMemoryDC(), TRANSPARENT);
            owner->OnScroll(&canvas, &delta);
            if (!(host->GetFlags() & HOST_NO_PRESENT)) {
                HDC dc = ::GetDC(window);
                if (dc) {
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
