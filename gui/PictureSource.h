#pragma once
// The provider of the pictures an image view shows, implemented by the photo
// browser over its open folder. Keys: 0 the current picture, -1 the previous,
// 1 the next.
#include <cstddef>

#include "base/BitmapDescriptor.h"
#include "imaging/ColorSettings.h"
#include "platform/types.h"

// A loaded picture lent to the view: three words of the source's own, then
// the bitmap to draw, which may be smaller than the picture (the view scales
// by the ratio).
struct PictureRecord {
    UINT_PTR sourceWords[3];
    BitmapDescriptor bitmap;
};
static_assert(offsetof(PictureRecord, bitmap) == 3 * sizeof(UINT_PTR));

// What the view needs to place a picture.
struct PictureInfo {
    ColorSettings colorSettings;
    INT32 focusX = -1;          // picture pixels; negative = no focus point
    INT32 focusY = -1;
    INT32 width = 1;
    INT32 height = 1;
    double zoom = 1.0;
    INT32 rotation = 0;         // degrees
};

class PictureSource {
public:
    // The loaded picture for the key at zoom (above 0 may ask for more
    // pixels), or null; every record is given back with ReleasePicture.
    virtual PictureRecord* GetPicture(int key, double zoom) = 0;
    // Fills info for a picture key (the focus point is left as it is); for
    // none, zeroes it with zoom 1.0 and size 1 x 1 and answers 0.
    virtual BOOL GetPictureInfo(int key, PictureInfo* info) = 0;
    virtual void ReleasePicture(int key, PictureRecord* record) = 0;
    // Makes the key's picture the current one; answers its entry index.
    virtual int SelectPicture(int key, int reserved) = 0;
    // 1 when there is a picture for the key.
    virtual BOOL IsPicture(int key, int reserved = 0) = 0;

protected:
    ~PictureSource() = default;
};
