#pragma once
// Geometry and colour helpers of the viewer that its neighbours call too
// (NormalizeClipRect, ScaleSize and IsNeutralColorSettings are the imaging
// engine's, imaging/ViewerServices.h).
#include "imaging/ViewerServices.h"
#include "platform/types.h"

class ColorAdjustTable;
class Element;
class ImageItem;

// Right equals left or bottom equals top.
bool RectIsEmpty(const RECT& rect);
// The picture's size fitted into (fit nonzero) or covering (fit 0) bounds,
// centred on the bounds' centre. A picture or bounds without area gives an
// empty rectangle at the centre: nothing is divided by 0.
void FitRectCentered(RECT* out, const RECT& bounds, SIZE picture, BOOL fit);
// The zoom that shows the item's picture (turned by rotation degrees) whole
// in a view, never above 1.0; 0.01 without an item or without a size.
double ComputeFitZoom(ImageItem* item, int viewWidth, int viewHeight, int rotation);
// Rebuilds the table from neutral settings (without force).
void ResetColorTable(ColorAdjustTable* table);
// Sets or clears the element's visible bit without redraw; nothing for none.
void ShowElement(Element* element, BOOL show);
