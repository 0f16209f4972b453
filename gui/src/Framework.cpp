/*
 * Holds the single framework state, built on first use, and refreshes the screen size and
 * orientation kept in it.
 */
#include "gui/Framework.h"

#include "platform/display.h"

FrameworkState& Framework() {
    static FrameworkState state;
    return state;
}

DWORD GetUiStateFlags() { return Framework().GetUiState(); }

int UpdateScreenMetrics() {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // 240 x 320 gives 0, 320 x 240 gives 1 and 240 x 240 gives 3.
    const int orientation = width == height ? 3 : (width > height ? 1 : 0);
    Framework().SetScreenMetrics(width, height, orientation);
    return orientation;
}

int GetScreenScale() {
    const int border = GetSystemMetrics(SM_CXBORDER);
    return border > 1 ? border : 1;
}
