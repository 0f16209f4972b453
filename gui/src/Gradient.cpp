/*
 * Fills a rect with a two-colour gradient, or returns FALSE so that the caller can draw something
 * else. The check of the device and a failed fill are both remembered until ResetGradientFill, so
 * later calls do not repeat them.
 */
#include "gui/Gradient.h"

#include "base/SystemInfo.h"
#include "platform/shellui.h"
#include "platform/wstring.h"

namespace {

int g_usable = -1;      // -1 not decided yet
bool g_failed = false;

// GradientFill wants 16-bit channels, so the 8-bit value goes into the high byte: 0xFF becomes
// 0xFF00.
COLOR16 Channel(COLORREF colour, int shift) { return static_cast<COLOR16>(((colour >> shift) & 0xFF) << 8); }

}  // namespace

BOOL IsGradientFillUsable(HDC dc) {
    // The first call decides for later ones, whatever dc they pass.
    if (g_usable < 0) {
        g_usable = IsWindowsMobile5OrLater() ? 1 : 0;
        if (g_usable && GetDeviceCaps(dc, HORZRES) >= 480) {
            WCHAR oem[128] = {};
            if (SystemParametersInfoW(SPI_GETOEMINFO, 127, oem, 0) && wcsstr(oem, u"Axim")) g_usable = 0;
        }
    }
    return g_usable;
}

BOOL FillGradient(HDC dc, const RECT* rect, COLORREF first, COLORREF second, int direction) {
    if (g_failed || !IsGradientFillUsable(dc)) return FALSE;
    TRIVERTEX vertices[2] = {
        {rect->left, rect->top, Channel(first, 0), Channel(first, 8), Channel(first, 16), 0},
        {rect->right, rect->bottom, Channel(second, 0), Channel(second, 8), Channel(second, 16), 0},
    };
    GRADIENT_RECT mesh{0, 1};
    if (!GradientFill(dc, vertices, 2, &mesh, 1, direction == 0 ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H)) {
        g_failed = true;
        return FALSE;
    }
    return TRUE;
}

void ResetGradientFill() {
    g_usable = -1;
    g_failed = false;
}
