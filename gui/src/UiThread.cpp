/*
 * Runs a thread's message loop with idle work in the gaps between messages, and shuts the thread
 * down. Run takes messages through PumpMessage, which passes all but kDroppedMessage to
 * OnThreadMessage, and asks IsIdleMessage whether the last one earns a new idle round. The loop
 * ends when WM_QUIT arrives, which Terminate can post.
 */
#include "gui/UiThread.h"

#include "base/SystemInfo.h"

UiThread::UiThread() { InitializeCriticalSection(&m_lock); }

UiThread::~UiThread() {
    // The thread has to be over before its lock is deleted.
    Terminate();
    DeleteCriticalSection(&m_lock);
}

LRESULT UiThread::OnThreadMessage(UINT, WPARAM, LPARAM) { return 0; }

int UiThread::Run() {
    bool idle = true;
    int count = 0;
    MSG peek;
    for (;;) {
        // OnIdle gets a rising count until it returns 0 or a message waits. The OnIdle below
        // returns 0 at once, so it runs once per round.
        while (idle && !PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(count)) idle = false;
            ++count;
        }
        do {
            if (!PumpMessage()) return 0;
            if (IsIdleMessage(&m_msg)) {
                idle = true;
                count = 0;
            }
        } while (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

int UiThread::OnIdle(int count) {
    if (count == 0 && m_idleNotify && IsWindow(m_mainWindow) && IsWindowVisible(m_mainWindow))
        SendMessageW(m_mainWindow, kIdleNotifyMessage, 1, 0);
    return 0;
}

int UiThread::IsIdleMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_MOUSEMOVE) {
        const LONG x = GET_X_LPARAM(msg->lParam), y = GET_Y_LPARAM(msg->lParam);
        // A mouse message that repeats the last position starts no new idle round.
        if (m_lastMessage == WM_MOUSEMOVE && x == m_lastMouseX && y == m_lastMouseY) return 0;
        m_lastMouseX = x;
        m_lastMouseY = y;
        m_lastMessage = WM_MOUSEMOVE;
        return 1;
    }
    if (msg->message == kPocketPcIdleMessage && IsPocketPC2002OrLater()) return 0;
    if (msg->message == WM_PAINT || msg->message == WM_SYSTIMER) return 0;
    return 1;
}

int UiThread::PumpMessage() {
    if (!GetMessageW(&m_msg, nullptr, 0, 0)) return 0;
    if (m_msg.message == kDroppedMessage) return 1;
    OnThreadMessage(m_msg.message, m_msg.wParam, m_msg.lParam);
    return 1;
}

void UiThread::Terminate() {
    if (m_threadId && m_thread) {
        // Without m_quitHandle nothing is posted, and the wait lasts until the thread ends by
        // itself.
        if (m_quitHandle) PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(m_thread, INFINITE);
    }
    if (m_thread) CloseHandle(m_thread);
    if (m_secondHandle) CloseHandle(m_secondHandle);
    if (m_quitHandle) CloseHandle(m_quitHandle);
    m_thread = nullptr;
    m_secondHandle = nullptr;
    m_quitHandle = nullptr;
    m_threadId = 0;
    m_mainWindow = nullptr;
}
