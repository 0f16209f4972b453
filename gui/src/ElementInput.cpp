// The default reaction of elements to the gesture recogniser's events.
#include "gui/Element.h"
#include "gui/HostWindow.h"
#include "platform/windows.h"

DWORD Element::OnInput(InputEvent* event) {
    if (!event) return 0;
    if ((event->code & 0xF0000000u) == INPUT_PRESS) {
        DWORD mask = (m_style & ELEMENT_POINTER_TRANSPARENT) ? 0 : GESTURE_CLICK;
        if (m_style & ELEMENT_LONG_PRESS) mask |= GESTURE_LONG_PRESS;
        if (m_style & ELEMENT_DOUBLE_TAP) mask |= GESTURE_DOUBLE_TAP;
        // The touch scroller of the element or an ancestor adds its drag directions here.
        return mask;
    }
    HWND window = m_host ? m_host->GetHandle() : nullptr;
    if (window) {
        const WORD id = static_cast<WORD>(m_commandId & 0xFFFF);
        if (event->code & 1)
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, COMMAND_CLICK), 0);
        else if (event->code & 2)
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, COMMAND_DOUBLE_TAP),
                         MAKELPARAM(event->currentX, event->currentY));
        else if (event->code & 8)
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, COMMAND_CONTEXT), reinterpret_cast<LPARAM>(window));
    }
    return 0;
}
