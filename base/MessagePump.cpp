#include "base/MessagePump.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/windows.h"

namespace {

std::atomic<int> g_pumpDepth{0};
std::atomic<DWORD> g_lastInputLook{0};
std::atomic<bool> g_looked{false};

// A pump that takes the quit message (PeekMessageW hands it out whatever
// the filter) puts it back and stops: the loop that runs the program must
// still see it, or a close from inside a dialog ends nothing.
bool KeepQuit(const MSG& msg) {
    if (msg.message != WM_QUIT) return false;
    PostQuitMessage(static_cast<int>(msg.wParam));
    return true;
}

}  // namespace

int PumpMessages() {
    if (g_pumpDepth.load() >= 3) return 0;
    ++g_pumpDepth;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (KeepQuit(msg)) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    --g_pumpDepth;
    return 0;
}

int DiscardMessages(UINT first, UINT last) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE))
        if (KeepQuit(msg)) break;
    return 0;
}

int DiscardMouseMessages() { return DiscardMessages(WM_MOUSEFIRST, WM_XBUTTONDBLCLK); }

BOOL HasPendingUserInput() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE) ||
           PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE);
}

int ContinueUnlessInput(int, int, int, void* owner) {
    if (owner && *static_cast<volatile LONG*>(owner)) return 0;
    const DWORD now = GetTickCount();
    if (g_looked.load() && now - g_lastInputLook.load() < 101) return 1;
    g_looked = true;
    g_lastInputLook = now;
    return HasPendingUserInput() ? 0 : 1;
}

void* PumpPendingMessages(int maximum, UINT first, UINT last) {
    MSG msg;
    for (int i = 0; i <= maximum && PeekMessageW(&msg, nullptr, first, last, PM_REMOVE); ++i) {
        if (KeepQuit(msg)) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return nullptr;
}
