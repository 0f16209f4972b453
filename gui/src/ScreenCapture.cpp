/*
 * Copies a rectangle of the screen, through a temporary memory DC, into a bitmap allocated for the
 * caller's descriptor.
 */
#include "gui/ScreenCapture.h"

#include <cstdlib>

#include "base/Allocator.h"
#include "platform/gdi.h"
#include "platform/windows.h"

BOOL CaptureScreenRect(BitmapDescriptor* bitmap, const RECT* r) {
    const int w = r->right - r->left, h = r->bottom - r->top;
    bitmap->Init(nullptr, nullptr, nullptr);
    if (w <= 0 || h <= 0 || !AllocBitmap(bitmap, w, h, 16, nullptr, 0, TRUE)) return 0;
    const BITMAPINFOHEADER* header = bitmap->header;
    // Only a GDI bitmap can be selected into a DC, so plain memory is refused. Top-down bitmaps
    // have a negative biHeight, hence the abs.
    if (!bitmap->bitmap || bitmap->bitmap == BitmapDescriptor::kPlainMemory || !header || header->biWidth < w ||
        std::abs(static_cast<int>(header->biHeight)) < h) {
        bitmap->Free();
        return 0;
    }
    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    if (memory) {
        HGDIOBJ old = SelectObject(memory, bitmap->bitmap);
        BitBlt(memory, 0, 0, w, h, screen, r->left, r->top, SRCCOPY);
        // Deselecting the bitmap leaves it usable by the caller.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    if (screen) ::ReleaseDC(nullptr, screen);
    return memory ? 1 : 0;
}
