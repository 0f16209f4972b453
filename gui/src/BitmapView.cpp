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
        view->bitmap.pixels += static_cast<ptrdiff_t>(src->stride) * rect->top +
                               static_cast<ptrdiff_t>(src->bytesPerPixel) * rect->left;
    }
}
