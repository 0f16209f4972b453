#pragma once
#include "library/ArgbImage.h"
#include "platform/types.h"

// Per-pixel access to a picture type, with an optional progress callback
// (percent -> nonzero to go on, 0 to cancel).
class PixelAccessor {
public:
    typedef BOOL (*ProgressProc)(BYTE percent);

    virtual ~PixelAccessor() = default;
    virtual DWORD GetPixel(const ArgbImage* image, int width, int height, int x, int y) = 0;
    virtual void SetPixel(ArgbImage* image, int width, int height, int x, int y, DWORD value) = 0;
    virtual ArgbImage* Create(int width, int height) = 0;
    virtual ArgbImage* Clone(const ArgbImage* image, int width, int height) = 0;
    virtual void Free(ArgbImage* image, int width, int height) = 0;

    ProgressProc m_progress = nullptr;
};
