/*
 * Works out where and how large a picture appears in a given space, and holds two small helpers
 * that accept a null table or element.
 */
#include "browser/ViewerGeometry.h"

#include "gui/Element.h"
#include "imaging/ColorAdjustTable.h"
#include "library/ImageItem.h"

// A rectangle with right less than left is not empty here, unlike with IsRectEmpty of Windows.
bool RectIsEmpty(const RECT& rect) { return rect.right == rect.left || rect.bottom == rect.top; }

void FitRectCentered(RECT* out, const RECT& bounds, SIZE picture, BOOL fit) {
    const LONG boxW = bounds.right - bounds.left, boxH = bounds.bottom - bounds.top;
    SIZE size{0, 0};
    if (picture.cx > 0 && picture.cy > 0 && boxW > 0 && boxH > 0) {
        // 64-bit products: a large picture in a large box would overflow 32 bits.
        const long long a = static_cast<long long>(boxW) * picture.cy;
        const long long b = static_cast<long long>(boxH) * picture.cx;
        // Comparing b with a compares the picture's aspect ratio with the box's. For 400 x 200 in
        // 100 x 100, b = 40000 exceeds a = 20000: covering gives 200 x 100, fitting 100 x 50.
        if ((b > a) == !fit) {
            size.cx = static_cast<LONG>(b / picture.cy);
            size.cy = boxH;
        } else {
            size.cx = boxW;
            size.cy = static_cast<LONG>(a / picture.cx);
        }
    }
    out->left = bounds.left + (boxW >> 1) - (size.cx >> 1);
    out->top = bounds.top + (boxH >> 1) - (size.cy >> 1);
    out->right = out->left + size.cx;
    out->bottom = out->top + size.cy;
}

double ComputeFitZoom(ImageItem* item, int viewWidth, int viewHeight, int rotation) {
    if (!item) return 0.01;
    LONG size[2] = {0, 0};
    item->GetProperty(ImageItem::kPropertyDimensions, size, 0);
    LONG w = size[0], h = size[1];
    if (w <= 0 || h <= 0) return 0.01;
    if (rotation % 180 != 0) {
        const LONG t = w;
        w = h;
        h = t;
    }
    const double x = w > viewWidth ? static_cast<double>(viewWidth) / w : 1.0;
    const double y = h > viewHeight ? static_cast<double>(viewHeight) / h : 1.0;
    // The tighter side decides: 4000 x 3000 in 480 x 640 gives 0.12, or 0.16 when turned by 90
    // degrees. A view without width or height gives 0 and ends as 0.01.
    const double zoom = x < y ? x : y;
    return zoom > 0 ? zoom : 0.01;
}

void ResetColorTable(ColorAdjustTable* table) {
    if (table) table->Build(ColorSettings{}, 0);
}

void ShowElement(Element* element, BOOL show) {
    if (element) element->ModifyStyle(show ? 0 : ELEMENT_VISIBLE, show ? ELEMENT_VISIBLE : 0, 0);
}
