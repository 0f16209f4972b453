#include "gui/Framework.h"

#include "platform/display.h"

FrameworkState& Framework() {
    static FrameworkState state;
    return state;
}

DWORD GetUiStateFlags() { return Framework().uiState; }

int UpdateScreenMetrics() {
    FrameworkState& f = Framework();
    f.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    f.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    f.orientation = f.screenWidth == f.screenHeight ? 3 : (f.screenWidth > f.screenHeight ? 1 : 0);
    return f.orientation;
}

int GetScreenScale() {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    return (w < h ? w : h) >= 480 ? 2 : 1;
}
