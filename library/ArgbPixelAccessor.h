/*
 * Lets the rotation and shear code work on ArgbImage through the PixelAccessor interface, from
 * single pixels to whole pictures, with the size passed in each call.
 */
#pragma once
#include "library/ArgbImage.h"
#include "library/PixelAccessor.h"
#include "platform/types.h"

// The accessor of ArgbImage.
class ArgbPixelAccessor : public PixelAccessor {
public:
    DWORD GetPixel(const ArgbImage* image, int width, int height, int x, int y) override;
    void SetPixel(ArgbImage* image, int width, int height, int x, int y, DWORD value) override;
    ArgbImage* Create(int width, int height) override;
    ArgbImage* Clone(const ArgbImage* image, int width, int height) override;
    void Free(ArgbImage* image, int width, int height) override;
};
