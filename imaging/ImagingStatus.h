#pragma once
#include "platform/types.h"

// Status codes of the imaging engine and the photo library. 0 is success;
// a code with bit 29 clear is a Win32 error code passed through unchanged.
constexpr DWORD IMG_E_OUTOFMEMORY = 0x20000001;
constexpr DWORD IMG_E_INTERNAL = 0x20000002;
constexpr DWORD IMG_E_INVALIDPATH = 0x20000003;
constexpr DWORD IMG_E_CANNOTOPEN = 0x20000004;
constexpr DWORD IMG_E_CANNOTCREATE = 0x20000005;
constexpr DWORD IMG_E_READ = 0x20000006;
constexpr DWORD IMG_E_WRITE = 0x20000007;
constexpr DWORD IMG_E_CORRUPT = 0x20000008;
constexpr DWORD IMG_E_UNSUPPORTED = 0x20000009;
constexpr DWORD IMG_E_VERSION = 0x2000000A;
constexpr DWORD IMG_E_COMPRESSION = 0x2000000B;
constexpr DWORD IMG_E_LZW = 0x2000000C;
constexpr DWORD IMG_E_CMYK = 0x2000000D;
constexpr DWORD IMG_E_32BIT = 0x2000000E;
constexpr DWORD IMG_E_ABORTED = 0x2000000F;
constexpr DWORD IMG_E_NOTHING = 0x20000010;
constexpr DWORD IMG_E_FRAMEINDEX = 0x20000011;
constexpr DWORD IMG_E_CANNOTSAVE = 0x20000012;
constexpr DWORD IMG_E_COLORMODE = 0x20000013;
constexpr DWORD IMG_E_SAVEMEMORY = 0x20000014;
constexpr DWORD IMG_E_NOTHINGTODRAW = 0x20000015;
constexpr DWORD IMG_E_NOPICTURE = 0x20000016;
constexpr DWORD IMG_E_LOCKED = 0x20000017;

constexpr DWORD IMG_FIRST_STATUS = IMG_E_OUTOFMEMORY;
constexpr DWORD IMG_LAST_STATUS = IMG_E_LOCKED;

// The value that means "no colour" for keys, fills, tints and backgrounds.
constexpr DWORD CLR_NO_COLOR = 0x1FFFFFF;

// String id of the text shown for an imaging status code; 0 for a code that
// is not one of them.
UINT GetImageStatusStringId(DWORD status);
// The English text of that string, for callers without a string table.
const WCHAR* GetImageStatusText(DWORD status);
