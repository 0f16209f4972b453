#pragma once
// The system picture decoder: a picture read through the caller's data
// callback becomes a DIB section.

#include "platform/types.h"

typedef DWORD (*GETDATAFUNC)(LPSTR buffer, DWORD size, LPARAM lParam);
typedef void (*PROGRESSFUNC)(void* render, BOOL complete, LPARAM lParam);

struct DecompressImageInfo {
    DWORD dwSize;                    // sizeof(DecompressImageInfo)
    BYTE* pbBuffer;                  // the caller's work buffer
    DWORD dwBufferMax;
    DWORD dwBufferCurrent;
    HBITMAP* phBM;                   // receives the bitmap
    void** ppImageRender;            // progressive rendering: not offered, must be null
    int iBitDepth;
    LPARAM lParam;                   // handed to both callbacks
    HDC hdc;
    int iScale;                      // percent
    int iMaxWidth;
    int iMaxHeight;
    GETDATAFUNC pfnGetData;          // answers the bytes it copied, 0 at the end
    PROGRESSFUNC pfnImageProgress;
    COLORREF crTransparentOverride;
};

// Reads the whole picture through pfnGetData and decodes it into *phBM (the
// caller deletes the bitmap): PNG pictures, as SHLoadImageFile decodes them,
// at 100 percent. E_INVALIDARG for a record without size, callback or
// output, E_FAIL for a picture that is damaged, of another format or larger
// than the maximum width or height; S_OK otherwise.
HRESULT DecompressImageIndirect(DecompressImageInfo* info);
