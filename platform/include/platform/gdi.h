/*
 * Declares the drawing interface that callers use to build graphics objects, select them into a
 * device context and paint through it. Plain records such as LOGFONTW, LOGPEN and LOGBRUSH
 * describe an object, a create call turns the record into a handle, and SelectObject makes that
 * handle current for later drawing. The context also carries the state that the drawing calls
 * share: colours, modes, viewport origin, clip and current position. Callers that change it for a
 * while put it back, either with the value the setter answered or with a SaveDC and RestoreDC
 * pair. The unsuffixed text and font names are inline forwards to the wide functions, so text here
 * is WCHAR throughout.
 */
#pragma once
// Drawing: device contexts on memory bitmaps (DIB sections) and on windows,
// bitmaps, pens, brushes, fonts, blits, shapes, gradients and text.
// Bitmaps are bottom-up DIBs with rows padded to 4 bytes unless created with
// a negative height; the screen is a 16-bit RGB565 surface.

#include <string>

#include "platform/dib.h"
#include "platform/types.h"

// ---- Records ---------------------------------------------------------------

// BITMAPINFOHEADER, RGBQUAD and BITMAPINFO come from dib.h. With
// BI_BITFIELDS the three DWORD masks (red, green, blue) follow the header
// where the colour table would start; palettes of up to 256 entries.

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // This is the distance between rows, not the width in pixels times the pixel size. For a DIB
    // it includes the padding: 10 pixels of 24 bits need 30 bytes but occupy 32, so code that
    // walks rows must step by this field.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
typedef BITMAP* LPBITMAP;

// The BITMAP stands first, so a reader that knows only BITMAP finds its fields at the same
// offsets. Keep the member order, because GetObjectW hands records over as raw bytes with a size.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// The width is a POINT, but by GDI convention only its x counts; y is ignored.
struct LOGPEN { UINT lopnStyle; POINT lopnWidth; COLORREF lopnColor; };
struct LOGBRUSH { UINT lbStyle; COLORREF lbColor; ULONG_PTR lbHatch; };

// Counts the terminating zero, so a face name has at most 31 characters. Longer names must be cut
// before they are copied into lfFaceName.
#define LF_FACESIZE 32
struct LOGFONTW {
    // By GDI convention the sign chooses what is measured: a positive height is the whole
    // character cell, a negative one the cell less its internal leading. A value of -16 therefore
    // gives slightly larger letters than 16 in a face that has internal leading.
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;        // tenths of a degree; 0, 900, 1800 and 2700 are drawn
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW LOGFONT;
typedef LOGFONTW* LPLOGFONTW;

struct TEXTMETRICW {
    // The cell height is tmAscent plus tmDescent. tmExternalLeading lies outside it and has to be
    // added for the distance between lines.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
typedef TEXTMETRICW TEXTMETRIC;

typedef USHORT COLOR16;
// Each channel has 16 bits with the intensity in the high byte. An 8-bit value of 0x80 must be
// passed as 0x8000; unshifted, 0x0080 is nearly black.
struct TRIVERTEX { LONG x; LONG y; COLOR16 Red; COLOR16 Green; COLOR16 Blue; COLOR16 Alpha; };
// Both members are indexes into the vertex array given to GradientFill, not coordinates. The pair
// {0, 1} spans the rectangle between vertices[0] and vertices[1].
struct GRADIENT_RECT { ULONG UpperLeft; ULONG LowerRight; };
struct GRADIENT_TRIANGLE { ULONG Vertex1; ULONG Vertex2; ULONG Vertex3; };

// SourceConstantAlpha scales the whole source, 255 leaving it unchanged. With AC_SRC_ALPHA in
// AlphaFormat the source also needs 32-bit pixels whose colours are already multiplied by their
// alpha.
struct BLENDFUNCTION { BYTE BlendOp; BYTE BlendFlags; BYTE SourceConstantAlpha; BYTE AlphaFormat; };

// ---- Constants -------------------------------------------------------------

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_PATTERN 3
#define BS_DIBPATTERNPT 6

// Ternary raster operations
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 of each code are a truth table over pattern 0xF0, source 0xCC and destination
// 0xAA. SRCPAINT is 0xCC | 0xAA = 0xEE, SRCAND is 0xCC & 0xAA = 0x88 and PATINVERT is 0xF0 ^ 0xAA
// = 0x5A. A code whose table does not depend on 0xCC needs no source, which is what PatBlt can
// take.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Binary raster operations (pens and brush fills of shapes)
#define R2_BLACK 1
// Each mode is a four-bit truth table plus 1, with the pen as 1100 and the destination as 1010.
// R2_XORPEN gives 0110, which is 6, so its value is 7; R2_COPYPEN gives 1100, which is 12, so its
// value is 13.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define TRANSPARENT 1
#define OPAQUE 2

#define STRETCH_ANDSCANS 1
#define STRETCH_ORSCANS 2
#define STRETCH_DELETESCANS 3
#define BLACKONWHITE STRETCH_ANDSCANS
#define WHITEONBLACK STRETCH_ORSCANS
#define COLORONCOLOR STRETCH_DELETESCANS
#define HALFTONE 4
#define BILINEAR 5

#define GRADIENT_FILL_RECT_H 0
#define GRADIENT_FILL_RECT_V 1
#define GRADIENT_FILL_TRIANGLE 2

#define AC_SRC_OVER 0
#define AC_SRC_ALPHA 1

#define ERROR 0
// An empty result is a success with its own code, distinct from ERROR at 0. Testing a region or
// clip answer for nonzero therefore does not tell whether anything is left to draw.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// A COLORREF keeps its colour in the low 24 bits, so a value with every bit set cannot be mistaken
// for white, 0x00FFFFFF.
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
// All bits set, not null: a plain null check does not catch it.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// Fonts
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_COMPAT_QUALITY 6
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0
#define FF_SWISS 0x20

// Text alignment
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit, so horizontal alignment must be compared under the mask 6 and not
// tested bit by bit. In the same way TA_BASELINE, 24, contains TA_BOTTOM, 8.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// DrawText
#define DT_TOP 0x00000000
// Zero, like DT_TOP: these are the defaults when no other alignment bit is set and cannot be
// detected with a bit test.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000

// GetDeviceCaps
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// ---- Objects ---------------------------------------------------------------

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// The table belongs to the bitmap selected into the context, so select the bitmap first. A start
// of 16 and a count of 4 address entries 16 to 19.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HFONT CreateFontIndirectW(const LOGFONTW* font);
inline HFONT CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }
HGDIOBJ GetStockObject(int which);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, void* buffer);
inline int GetObject(HGDIOBJ object, int size, void* buffer) { return GetObjectW(object, size, buffer); }
DWORD GetObjectType(HGDIOBJ object);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// The destination must already be a region handle, since the call fills it rather than creating
// one. Joining (0,0,10,10) with (10,0,20,10) gives one rectangle, while joining it with
// (10,10,20,20) does not.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);   // rectangular results only
int GetRgnBox(HRGN region, RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);

// ---- Device contexts -------------------------------------------------------

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Answers the object that was selected before. Keep it and select it back before deleting your own
// object, so that the context never refers to a deleted one.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);

// Clipping is by one rectangle.
int SelectClipRgn(HDC dc, HRGN region);                 // null removes the clip
// Can only shrink the clip. To widen it again, select a null region or restore a state saved
// beforehand.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);
int GetClipRgn(HDC dc, HRGN region);

// ---- Drawing ---------------------------------------------------------------

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                int swidth, int sheight, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                    int swidth, int sheight, UINT transparentColor);
inline BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                             int sheight, UINT transparentColor) {
    return TransparentBlt(dest, x, y, width, height, source, sx, sy, swidth, sheight, transparentColor);
}
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                int swidth, int sheight, BLENDFUNCTION blend);
// Takes the pixels and their header straight from memory, so no bitmap or source context has to be
// created. Bits and info must agree on depth, row order and padding.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth,
                  int sheight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                      UINT usage);
// Moves the pixels of scrollRect (all of the DC when null) by (dx, dy) within
// clipRect; the uncovered part is answered in update.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scrollRect, const RECT* clipRect, HRGN updateRegion,
              RECT* update);

// On the RGB565 screen a colour keeps only 5, 6 and 5 bits per channel, so GetPixel need not
// answer exactly the colour that was set.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Starts at the current position, which MoveToEx sets, and moves it to (x, y). By GDI convention
// the end pixel itself is not drawn, so joined segments do not paint a shared point twice.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
// The mode decides how the untyped mesh is read: GRADIENT_TRIANGLE records for
// GRADIENT_FILL_TRIANGLE, GRADIENT_RECT records for the other two. meshCount counts records, not
// bytes or vertices.
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount,
                  ULONG mode);

// ---- Text ------------------------------------------------------------------

int DrawTextW(HDC dc, const WCHAR* text, int count, RECT* rect, UINT format);
inline int DrawText(HDC dc, const WCHAR* text, int count, RECT* rect, UINT format) {
    return DrawTextW(dc, text, count, rect, format);
}
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                 const int* dx);
inline BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                       const int* dx) {
    return ExtTextOutW(dc, x, y, options, rect, text, count, dx);
}
BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count);
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size);
inline BOOL GetTextExtentPoint32(HDC dc, const WCHAR* text, int count, SIZE* size) {
    return GetTextExtentPoint32W(dc, text, count, size);
}
inline BOOL GetTextExtentPointW(HDC dc, const WCHAR* text, int count, SIZE* size) {
    return GetTextExtentPoint32W(dc, text, count, size);
}
// Measures how much text fits a width: fit receives the number of characters and dx the running
// widths. With characters 8 pixels wide and a maxExtent of 20, fit is 2 and dx starts 8, 16. The
// dx array needs room for count entries.
BOOL GetTextExtentExPointW(HDC dc, const WCHAR* text, int count, int maxExtent, int* fit, int* dx,
                           SIZE* size);
inline BOOL GetTextExtentExPoint(HDC dc, const WCHAR* text, int count, int maxExtent, int* fit, int* dx,
                                 SIZE* size) {
    return GetTextExtentExPointW(dc, text, count, maxExtent, fit, dx, size);
}
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
inline BOOL GetTextMetrics(HDC dc, TEXTMETRICW* metrics) { return GetTextMetricsW(dc, metrics); }
int GetTextFaceW(HDC dc, int count, WCHAR* face);

namespace platform {

// A bitmap over pixels the caller owns (rows as the header describes); the
// pixels must outlive the bitmap.
HBITMAP CreateBitmapOnPixels(const BITMAPINFO* info, void* bits);
// Bytes per row of a DIB of this width and depth (padded to 4 bytes).
inline int DibStride(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }
// The font file fontconfig chose for a face name (the default face when
// nothing matches); empty when no font is installed.
std::string FontFileFor(const WCHAR* faceName, int weight, bool italic);

}  // namespace platform
