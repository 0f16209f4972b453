/*
 * Builds and copies bitmap views that carry their own header, so a view can describe a part of a
 * bitmap without changing the source's header.
 */
#include "gui/BitmapView.h"

#include <cstring>

void InitBitmapView(BitmapView* view, const BitmapDescriptor* source, const RECT* rect) {
    BitmapDescriptor* src = const_cast<BitmapDescriptor*>(source);
    if (src->header && src->header->biBitCount <= 8) src->GetPalette565();
    view->bitmap = *src;
    std::memset(view->headerCopy, 0, sizeof view->headerCopy);
    if (!src->header) return;
    std::memcpy(view->headerCopy, src->header, sizeof view->headerCopy);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(view->headerCopy);
    view->bitmap.header = h;
    if (rect) {
        h->biWidth = rect->right - rect->left;
        h->biHeight = rect->bottom - rect->top;
        // The start moves to the rectangle's corner: stride 100, 2 bytes per pixel, top 3 and left
        // 5 add 310 bytes.
        view->bitmap.pixels += static_cast<ptrdiff_t>(src->stride) * rect->top +
                               static_cast<ptrdiff_t>(src->bytesPerPixel) * rect->left;
    }
}

void CopyBitmapView(BitmapView* to, const BitmapView* from) {
    if (!from || !from->bitmap.header) {
        *to = BitmapView{};
        return;
    }
    // The detour through a local buffer keeps the header intact when both arguments are the same
    // view.
    BYTE header[sizeof to->headerCopy];
    std::memcpy(header, from->bitmap.header, sizeof header);
    to->bitmap = from->bitmap;
    std::memcpy(to->headerCopy, header, sizeof header);
    to->bitmap.header = reinterpret_cast<BITMAPINFOHEADER*>(to->headerCopy);
}
