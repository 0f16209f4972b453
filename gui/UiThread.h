#pragma once
#include "platform/threads.h"
#include "platform/windows.h"

// The message-loop object: runs the GUI thread's loop until WM_QUIT and
// gives the program one idle pass per burst of activity.
class UiThread {
public:
    UiThread();
    virtual ~UiThread();

    virtual int Run();
    virtual int OnThreadInit() { return 1; }
    // Messages fetched by UiThread::PumpMessage (not dispatched to windows).
    virtual LRESULT OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Nonzero to be called again; the default sends the idle notification.
    virtual int OnIdle(int count);
    // 1 when the message counts as activity that restarts idle processing.
    virtual int IsIdleMessage(const MSG* msg);
    virtual int OnThreadExit() { return 0; }
    // 0 on WM_QUIT, else 1.
    virtual int PumpMessage();

    // Stops an owned thread (WM_QUIT when a quit handle is set, then waits)
    // and closes the handles.
    void Terminate();

    HWND GetMainWindow() const { return m_mainWindow; }
    void SetMainWindow(HWND window) { m_mainWindow = window; }
    const MSG& GetCurrentMessage() const { return m_msg; }

    static constexpr UINT kIdleNotifyMessage = 867;
    static constexpr UINT kDroppedMessage = 874;
    static constexpr UINT kPocketPcIdleMessage = 1020;

protected:
    // A thread a derived class owns and starts, with the handles Terminate
    // closes: the thread, a second handle of the derived class's choosing,
    // and the quit handle whose presence makes Terminate post WM_QUIT first.
    HANDLE m_thread = nullptr;
    HANDLE m_secondHandle = nullptr;
    HANDLE m_quitHandle = nullptr;
    DWORD m_threadId = 0;
    // The last WM_MOUSEMOVE IsIdleMessage counted, so that a repeat of the
    // same point is not activity.
    LONG m_lastMouseX = 0;
    LONG m_lastMouseY = 0;
    UINT m_lastMessage = 0;
    // For derived classes that share state with their owned thread; the
    // loop itself never takes it.
    CRITICAL_SECTION m_lock{};
    HWND m_mainWindow = nullptr;
    MSG m_msg{};
    DWORD m_idleNotify = 1;
};
