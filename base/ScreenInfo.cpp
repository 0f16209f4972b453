/*
 * Answers two layout questions from the system metrics and keeps each answer in an atomic, so that
 * later calls skip the queries. -1 and 0 mark the unset caches; a bar height that comes out as 0
 * therefore looks unset and is worked out again next time.
 */
#include "base/ScreenInfo.h"

#include <atomic>

#include "platform/display.h"
#include "platform/shellui.h"
#include "platform/windows.h"

namespace {
std::atomic<int> g_hiRes{-1};
std::atomic<int> g_menuBarHeight{0};
}  // namespace

BOOL IsHiResScreen() {
    int cached = g_hiRes.load();
    if (cached < 0) {
        cached = (GetSystemMetrics(SM_CXSCREEN) >= 480 || GetSystemMetrics(SM_CYSCREEN) >= 480) ? 1 : 0;
        g_hiRes = cached;
    }
    return cached;
}

int CalcMenuBarHeight() {
    int height = g_menuBarHeight.load();
    if (height != 0) return height;
    SIPINFO info{};
    info.cbSize = sizeof info;
    // When this call fails, height stays 0 and no menu height can be below it, so the answer is 0.
    // Otherwise a screen 320 high with the panel's bottom at 294 gives 26, which a smaller
    // positive menu window height replaces.
    if (SipGetInfo(&info)) height = GetSystemMetrics(SM_CYSCREEN) - info.rcSipRect.bottom;
    if (HWND menu = FindWindowW(u"menu_worker", nullptr)) {
        RECT rect{};
        if (GetWindowRect(menu, &rect)) {
            const int menuHeight = rect.bottom - rect.top;
            if (menuHeight > 0 && menuHeight < height) height = menuHeight;
        }
    }
    if (height < 0) height = 0;
    g_menuBarHeight = height;
    return height;
}

void ResetScreenInfoCache() {
    g_hiRes = -1;
    g_menuBarHeight = 0;
}
