#pragma once
// The shell's file icons (SHGetFileInfo) and its picture-file loader
// (SHLoadImageFile). The icons are our own stock pictures: a folder, an open
// folder, a storage card and a document, at the small or large icon size.

#include "platform/imagelist.h"
#include "platform/types.h"

struct SHFILEINFO {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
};
typedef SHFILEINFO SHFILEINFOW;

#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_SHELLICONSIZE 0x000000004
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100

// Only icons are answered: with SHGFI_ICON, info->hIcon is a new icon (the
// caller destroys it with DestroyIcon) of SM_CXSMICON (SHGFI_SMALLICON) or
// SM_CXICON pixels and info->iIcon the stock picture's number. The
// attributes are those given (SHGFI_USEFILEATTRIBUTES; the path need not
// exist) or the path's own. A folder with FILE_ATTRIBUTE_TEMPORARY is a
// storage card. Answers 0 (ERROR_NOT_SUPPORTED) for other requests, and for
// a path that does not exist.
DWORD_PTR SHGetFileInfo(const WCHAR* path, DWORD fileAttributes, SHFILEINFO* info, UINT infoSize, UINT flags);
inline DWORD_PTR SHGetFileInfoW(const WCHAR* path, DWORD fileAttributes, SHFILEINFO* info, UINT infoSize,
                                UINT flags) {
    return SHGetFileInfo(path, fileAttributes, info, infoSize, flags);
}

// Stock pictures' numbers in iIcon.
#define SHELL_STOCK_FOLDER 0
#define SHELL_STOCK_OPEN_FOLDER 1
#define SHELL_STOCK_STORAGE_CARD 2
#define SHELL_STOCK_DOCUMENT 3

// Loads a PNG file as a bottom-up DIB section: 32 bits with its alpha (not
// premultiplied) when the picture has transparency, else 24 bits. Null when
// the file cannot be read or is not a sound PNG picture (other formats give
// ERROR_NOT_SUPPORTED). The caller deletes the bitmap.
HBITMAP SHLoadImageFile(const WCHAR* path);

namespace platform {

// Decodes PNG bytes as SHLoadImageFile does.
HBITMAP LoadPngBitmap(const BYTE* data, size_t size);

}  // namespace platform
