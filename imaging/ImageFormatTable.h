#pragma once
// The picture formats of the suite, in their order. The program's built-in
// table and the format plug-in's exported table are this one list; each
// module that includes it holds its own copy (constexpr, internal linkage),
// so the program's records and the plug-in's stay apart.
#include "imaging/ImageLoadInterface.h"

constexpr ImageFormatRecord kImageFormatTable[12] = {
    {u"Standard JPEG Format", u"jpg", u"jpg\0jpe\0jpeg\0", 0xC7000000},
    {u"Standard THM Format", u"thm", u"thm\0", 0x40000000},
    {u"Window Bitmap Format", u"bmp", u"2bp\0bmp\0", 0xC0000000},
    {u"WAP Bitmap Format", u"wbmp", u"wbmp\0", 0x40000000},
    {u"Graphics Interchange Format", u"gif", u"gif\0", 0xC0000000},
    {u"ZSoft Publisher's Paintbrush", u"pcx", u"pcx\0", 0x40000000},
    {u"KODAK PhotoCD Format", u"pcd", u"pcd\0", 0x40000000},
    {u"Adobe Photoshop Format", u"psd", u"psd\0", 0x40000000},
    {u"Portable Graymap Format", u"pgm", u"pgm\0ppm\0pbm\0", 0x40000000},
    {u"Tag Image File Format", u"tif", u"tif\0tiff\0cfx\0tfx\0fax\0jfx\0", 0x40000000},
    {u"Portable Network Format", u"png", u"png\0", 0xC0000000},
    {nullptr, nullptr, nullptr, 0},
};
