#pragma once
#include "platform/types.h"

struct BitmapDescriptor;

// A 32-bit working picture: width x height words, rows top to bottom. Words
// converted from 16- and 24-bit bitmaps are 0xAABBGGRR; 32-bit bitmaps are
// copied as they are. Rotation treats the four bytes alike.
struct ArgbImage {
    DWORD* pixels = nullptr;
    int width = 0;
    int height = 0;

    // Converts a bitmap (1 on success, 0 when memory runs out).
    BOOL FromBitmap(const BitmapDescriptor* bitmap);
    // Replaces the pixels and size with a copy of source's.
    BOOL CopyFrom(const ArgbImage& source);
    void FreePixels();
};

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

// The accessor of ArgbImage.
class ArgbPixelAccessor : public PixelAccessor {
public:
    DWORD GetPixel(const ArgbImage* image, int width, int height, int x, int y) override;
    void SetPixel(ArgbImage* image, int width, int height, int x, int y, DWORD value) override;
    ArgbImage* Create(int width, int height) override;
    ArgbImage* Clone(const ArgbImage* image, int width, int height) override;
    void Free(ArgbImage* image, int width, int height) override;
};

// Per byte trunc(background x (1 - weight) + pixel x weight).
DWORD LerpArgb(DWORD pixel, DWORD background, double weight);

// Quarter turns (counter-clockwise 90, 180, clockwise 270); new images or null.
ArgbImage* RotateArgb90(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize);
ArgbImage* RotateArgb180(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize);
ArgbImage* RotateArgb270(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize);

// One pass of a shear: source row (or column) line moved by offset pixels with
// the sub-pixel weight, into the same line of target.
void ShearRow(PixelAccessor* accessor, const ArgbImage* source, int sourceW, int sourceH, ArgbImage* target,
              int targetW, int targetH, int line, int offset, double weight, DWORD background);
void ShearColumn(PixelAccessor* accessor, const ArgbImage* source, int sourceW, int sourceH, ArgbImage* target,
                 int targetW, int targetH, int line, int offset, double weight, DWORD background);

// Rotation by three shears (at most 45 degrees either way).
ArgbImage* ShearRotate(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize,
                       double degrees, DWORD background, bool afterQuarterTurn);

// Any angle: quarter turns by index arithmetic, the rest by shears. Positive
// angles turn counter-clockwise. outSize receives the new size.
ArgbImage* RotateArgbImage(PixelAccessor* accessor, const ArgbImage* image, int width, int height, double degrees,
                           SIZE* outSize, DWORD background);
