/*
 * Keeps a host window's active element, the element drawn dimmed behind it and the timers that
 * elements start. SetActiveElement retires the old element, lays out the new one and picks its
 * background; HostWindow::Paint later fills the background snapshot, which DropBackground frees.
 * Timers run on the host's window, and the list here leads from the id in WM_TIMER back to the
 * element through FindTimerElement.
 */
#include "gui/FocusManager.h"

#include <new>

#include "base/MessagePump.h"
#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "platform/clock.h"
#include "platform/rect.h"
#include "platform/shellui.h"
#include "platform/windows.h"

FocusManager::FocusManager(HostWindow* host) : m_host(host) { m_backgroundSnapshot.Init(nullptr, nullptr, nullptr); }

FocusManager::~FocusManager() {
    DropBackground(0);
    m_window = nullptr;
    delete m_timers;
    m_timers = nullptr;
}

// Returns the element that was active before, or null. A null element only clears the active one
// and skips layout and background. Passing the current element again leaves out the steps for the
// old one but repeats the rest.
Element* FocusManager::SetActiveElement(Element* element, BOOL activate, BOOL update) {
    m_pumpRequest = 0;
    Element* old = m_activeElement;
    if (element != old && old) {
        old->ModifyStyle(ELEMENT_VISIBLE | ELEMENT_DISABLED, ELEMENT_ACTIVATION, 0);
        if (!(GetUiStateFlags() & kUiSipHidden)) {
            SipShowIM(SIPF_OFF);
            old->UpdateHost();
        }
        old->OnNotify(NOTIFY_ACTIVATION, reinterpret_cast<LPARAM>(element), 0);
    }
    m_activeElement = element;
    if (!element) return old;

    // The request was cleared at the top, so a nonzero value comes from the calls made since. The
    // queue is then pumped before the new element is laid out.
    if (m_pumpRequest) {
        PumpMessages();
        m_pumpRequest = 0;
    }
    DropBackground(1);
    if (m_host) m_host->Layout(0);
    if (activate)
        element->ModifyStyle(ELEMENT_DISABLED, ELEMENT_VISIBLE | ELEMENT_ACTIVATION, 0);
    else
        element->ModifyStyle(ELEMENT_VISIBLE | ELEMENT_DISABLED, ELEMENT_ACTIVATION, 0);

    LayoutNode* node = element->GetLayoutNode();
    // Tested after Layout, which may have changed the rect. An element that fills the client area,
    // or does not dim, needs nothing behind it.
    if (node && node->dimAlpha < 255 && !EqualRect(&element->GetRect(), &m_clientRect))
        m_backgroundElement = FindCoveringAncestor(element, &m_clientRect);

    if (activate && element->GetHost()) {
        element->Invalidate(nullptr);
        if ((element->GetStyle() & ELEMENT_MODAL) && m_window && GetCapture() != m_window) ::SetCapture(m_window);
        element->OnNotify(NOTIFY_ACTIVATION, 0, 1);
        if (update && m_window) UpdateWindow(m_window);
    } else if (!activate) {
        element->OnNotify(NOTIFY_ACTIVATION, 0, 1);
    }
    return old;
}

void FocusManager::DropBackground(BOOL forget) {
    // Without forget the element stays, so the next Paint can render a fresh snapshot from it.
    if (forget) m_backgroundElement = nullptr;
    if (m_backgroundSnapshot.pixels || m_backgroundSnapshot.header) {
        m_backgroundSnapshot.Free();
        m_backgroundSnapshot.Init(nullptr, nullptr, nullptr);
        if (m_window && IsWindowVisible(m_window)) InvalidateRect(m_window, nullptr, FALSE);
    }
}

UINT FocusManager::SetElementTimer(Element* element, UINT timerId, UINT interval) {
    const UINT id = m_window ? static_cast<UINT>(::SetTimer(m_window, timerId, interval, nullptr)) : 0;
    if (m_timers) {
        for (int i = 0; i < m_timers->count; ++i) {
            TimerEntry& entry = m_timers->data[i];
            // Setting a listed timer again updates its entry instead of adding a second one for
            // the same element and id.
            if (entry.element == element && entry.timerId == timerId) {
                entry.timerId = id;
                entry.startTick = GetTickCount();
                return id;
            }
        }
    } else {
        m_timers = new (std::nothrow) TimerArray;
        if (!m_timers) return id;
    }
    if (TimerEntry* entry = m_timers->Append()) *entry = TimerEntry{element, id, GetTickCount()};
    return id;
}

// Zeroes the caller's id even when no entry matches. An emptied list is deleted, and
// SetElementTimer makes a new one when needed.
BOOL FocusManager::KillElementTimer(Element* element, UINT* timerId) {
    if (!timerId) return 0;
    const UINT id = *timerId;
    *timerId = 0;
    if (!m_timers) return 0;
    for (int i = 0; i < m_timers->count; ++i) {
        if (m_timers->data[i].element != element || m_timers->data[i].timerId != id) continue;
        m_timers->RemoveAt(i);
        if (m_timers->count == 0) {
            delete m_timers;
            m_timers = nullptr;
        }
        return m_window ? ::KillTimer(m_window, id) : 0;
    }
    return 0;
}

BOOL FocusManager::KillElementTimers(Element* element) {
    if (!m_timers) return 0;
    BOOL killed = 0;
    if (element) {
        // Runs backwards because RemoveAt moves the later entries down, which would make a forward
        // loop skip one.
        for (int i = m_timers->count - 1; i >= 0; --i) {
            if (m_timers->data[i].element != element) continue;
            if (m_window) ::KillTimer(m_window, m_timers->data[i].timerId);
            m_timers->RemoveAt(i);
            killed = 1;
        }
    } else {
        for (int i = 0; i < m_timers->count; ++i)
            if (m_window) ::KillTimer(m_window, m_timers->data[i].timerId);
        killed = m_timers->count > 0;
        m_timers->Clear();
    }
    if (m_timers->count == 0) {
        delete m_timers;
        m_timers = nullptr;
    }
    return killed;
}

Element* FocusManager::FindTimerElement(UINT timerId) const {
    if (!m_timers) return nullptr;
    for (int i = 0; i < m_timers->count; ++i)
        if (m_timers->data[i].timerId == timerId) return m_timers->data[i].element;
    return nullptr;
}

// Starts with the element itself and goes up to the root. The rects must be equal, so an ancestor
// that is merely larger does not count.
Element* FindCoveringAncestor(Element* element, const RECT* rect) {
    for (Element* e = element; e; e = e->GetParent())
        if (EqualRect(&e->GetRect(), rect)) return e;
    return nullptr;
}
