#pragma once
// Image lists, the rows of equally sized masked images that tree and list
// controls draw their item icons from, and icons, the masked pictures that
// go into them. Both are handles of their own (neither GDI nor kernel).

#include <vector>

#include "platform/types.h"

SUITE_DECLARE_HANDLE(HIMAGELIST);

// ImageList_Create flags. Every list keeps 32-bit pixels with a mask
// whatever colour depth it is asked for.
#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

// ImageList_Draw styles: every style draws the image through its mask.
#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001

#ifndef CLR_NONE
#define CLR_NONE 0xFFFFFFFFu
#endif
#ifndef CLR_DEFAULT
#define CLR_DEFAULT 0xFF000000u
#endif

// A list of images of cx x cy pixels; null for sizes below 1.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Cuts the bitmap into images of the list's width from its left edge (the top
// cy rows; a narrower rest is dropped) and appends them. Pixels of the mask
// colour are transparent (CLR_DEFAULT: the colour of the top-left pixel;
// CLR_NONE: none), and so are pixels of alpha 0 in a 32-bit bitmap that
// carries alpha. Answers the index of the first new image, -1 on failure.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// Replaces image `index` by the icon, or appends it for index -1 (an icon of
// another size is scaled to the list's). Answers the image's index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
// Removes image `index`; -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int index);
inline BOOL ImageList_RemoveAll(HIMAGELIST list) { return ImageList_Remove(list, -1); }
// Draws image `index` with its top-left corner at (x, y).
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

BOOL DestroyIcon(HICON icon);

// Icons of a module's resources. The suite's compiled resources hold string
// tables and dialog templates only, so these answer null with
// ERROR_RESOURCE_NAME_NOT_FOUND; callers go on without the icon.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

namespace platform {

// An icon of width x height pixels given top row first as 0xAARRGGBB words
// (not premultiplied; alpha 0 is transparent). Null for sizes below 1.
HICON CreateIconFromPixels(int width, int height, const DWORD* argb);
// The icon's size; false for a handle that is not an icon.
bool GetIconSize(HICON icon, int* width, int* height);
// Its pixels as CreateIconFromPixels takes them (top row first, 0xAARRGGBB,
// not premultiplied); false for a handle that is not an icon.
bool GetIconPixels(HICON icon, int* width, int* height, std::vector<DWORD>* argb);
// Live image lists and icons, for tests that check nothing is left behind.
int LiveImageListCount();
int LiveIconCount();

}  // namespace platform
