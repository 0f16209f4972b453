#pragma once
#include "base/BitmapDescriptor.h"
#include "gui/TimerArray.h"
#include "platform/types.h"

class Element;
class HostWindow;

// The host's bookkeeping of which top-level element is active, the dimmed
// background behind it, the element timers and the client rectangle.
class FocusManager {
public:
    explicit FocusManager(HostWindow* host);
    virtual ~FocusManager();

    // Answers the element that was active before.
    Element* SetActiveElement(Element* element, BOOL activate, BOOL update);
    Element* GetActiveElement() const { return m_activeElement; }
    // Forgets the active element without notifying it (it is going away).
    void ForgetActiveElement() { m_activeElement = nullptr; }
    Element* GetBackgroundElement() const { return m_backgroundElement; }
    void SetBackgroundElement(Element* element) { m_backgroundElement = element; }
    // Frees the snapshot (repainting the window when it had pixels); with
    // forget also forgets the background element.
    void DropBackground(BOOL forget);
    BitmapDescriptor* GetBackgroundSnapshot() { return &m_backgroundSnapshot; }

    // Element timers on the host window. Answers the timer id.
    UINT SetElementTimer(Element* element, UINT timerId, UINT interval);
    // The caller's id becomes 0 in every case; answers the KillTimer result or 0.
    BOOL KillElementTimer(Element* element, UINT* timerId);
    // One element's timers, or all of them with null; 1 when any was killed.
    BOOL KillElementTimers(Element* element);
    Element* FindTimerElement(UINT timerId) const;
    int GetTimerCount() const { return m_timers ? m_timers->count : 0; }
    const TimerArray* GetTimers() const { return m_timers; }

    HWND GetWindow() const { return m_window; }
    void SetWindow(HWND window) { m_window = window; }
    RECT* GetClientRect() { return &m_clientRect; }
    const RECT& ClientRect() const { return m_clientRect; }

    // Words the main frame keeps here.
    int GetWindowLeft() const { return m_windowLeft; }
    int GetWindowTop() const { return m_windowTop; }
    void SetWindowOrigin(int left, int top) {
        m_windowLeft = left;
        m_windowTop = top;
    }
    DWORD GetFullScreenWord() const { return m_fullScreen; }
    void SetFullScreenWord(DWORD value) { m_fullScreen = value; }

    DWORD GetPumpRequest() const { return m_pumpRequest; }
    void SetPumpRequest(DWORD value) { m_pumpRequest = value; }

    FocusManager(const FocusManager&) = delete;
    FocusManager& operator=(const FocusManager&) = delete;

private:
    HostWindow* m_host;
    DWORD m_pumpRequest = 0;
    Element* m_activeElement = nullptr;
    Element* m_backgroundElement = nullptr;
    TimerArray* m_timers = nullptr;
    int m_windowLeft = 0;
    int m_windowTop = 0;
    BitmapDescriptor m_backgroundSnapshot{};
    DWORD m_fullScreen = 1;
    HWND m_window = nullptr;
    RECT m_clientRect{0, 0, 0, 0};
};

// The element itself or its nearest ancestor whose rectangle equals rect.
Element* FindCoveringAncestor(Element* element, const RECT* rect);
