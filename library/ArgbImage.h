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
    // Room for width x height words from the current Allocator (one word when empty), or null.
    static DWORD* AllocPixels(int width, int height);
};
