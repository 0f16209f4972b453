#pragma once
// What the imaging engine and its neighbours use of the viewer and editor:
// colour-settings test, rectangle and size helpers, slideshow defaults and
// the drawing layer drawn over saved pictures.
#include "imaging/ColorSettings.h"
#include "platform/types.h"

// All nine bytes zero.
bool IsNeutralColorSettings(const ColorSettings& settings);

// Orders the corners of rect and bounds (left <= right, top <= bottom) and
// clips rect to bounds, in place.
void NormalizeClipRect(RECT* rect, const RECT* bounds);

// The point of a picture of size picture, turned by rotation (0, 90, 180 or
// 270), that shows the top-left corner of crop; (0, 0) without a crop.
POINT TurnedCropOrigin(const RECT& crop, SIZE picture, int rotation);

// Multiplies both members by factor, rounding halves away from zero.
void ScaleSize(SIZE* size, double factor);
void ScaleSize(POINT* point, double factor);
// Multiplies the four coordinates by factor, rounding halves away from zero; in place.
void ScaleRect(RECT* rect, double factor);

// The 32-byte slideshow block stored in album headers.
struct SlideShowSettings {
    DWORD SlideRepeat;
    DWORD SlideInFullScreen;
    DWORD reserved[3];
    DWORD Effect;
    DWORD SlideDelay;       // seconds
    DWORD SlideDirection;   // 0 forward, 1 backward, 2 random

    void SetDefaults();
};
static_assert(sizeof(SlideShowSettings) == 32);

// A layer of drawn objects (lines, shapes, text) kept with a picture. The
// viewer's editor supplies the real layer; this base is an empty layer, which
// is all the engine needs where nothing was drawn.
class DrawingLayer {
public:
    DrawingLayer() = default;
    virtual ~DrawingLayer() = default;

    int GetObjectCount() const { return m_objectCount; }

    // Draws every object into the DC.
    virtual void Draw(HDC dc);
    // Replaces the objects with those of a serialized drawing block.
    virtual bool Load(void* owner, const BYTE* block, UINT size);
    // Maps picture coordinates of the objects onto the target bitmap.
    virtual void SetViewTransform(SIZE pictureSize, POINT destinationOrigin, POINT sourceOrigin, double zoomX,
                                  double zoomY, int rotation);

    DrawingLayer(const DrawingLayer&) = delete;
    DrawingLayer& operator=(const DrawingLayer&) = delete;

protected:
    int m_objectCount = 0;
};

// The layer the picture saver reads a drawing block into. The viewer's
// editor registers the maker of its layer when it is linked in; without one
// the saver uses the empty layer above, which refuses any non-empty block.
using DrawingLayerFactory = DrawingLayer* (*)();
// Answers the maker registered before.
DrawingLayerFactory SetDrawingLayerFactory(DrawingLayerFactory factory);
// A new layer from the registered maker (or the empty layer); null when memory ran out.
DrawingLayer* CreateDrawingLayer();
