/*
 * Turns an image file, or encoded image bytes already in memory, into a GDI bitmap. From Windows
 * Mobile 5 on, the shell loads the file; before that, the whole file is read into a buffer and
 * handed to the decoder, which can pull it in pieces through a callback. A failure gives a null
 * bitmap, and a bitmap that is returned belongs to the caller.
 */
#include "imaging/BitmapFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/SystemInfo.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/imgdecmp.h"
#include "platform/shellicons.h"
#include "platform/windows.h"

namespace {

// The decoder's reads from the block handed to DecodeImageWithImgdecmp.
struct MemorySource {
    const BYTE* data;
    DWORD size;
    DWORD position;
};

// Hands out at most what is left, so position never passes size and the unsigned subtraction
// cannot wrap. With 10 bytes left, a request for 64 copies 10 and the next one returns 0.
DWORD ReadFromMemory(LPSTR buffer, DWORD size, LPARAM lParam) {
    auto* source = reinterpret_cast<MemorySource*>(lParam);
    const DWORD n = std::min(size, source->size - source->position);
    if (n) std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    return n;
}

void IgnoreProgress(void*, BOOL, LPARAM) {}

// Gives 0 by 0 for a null or unreadable bitmap. A negative height is made positive, so callers can
// test for an empty picture with <= 0.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP shape{};
    if (!bitmap || GetObjectW(bitmap, sizeof shape, &shape) != static_cast<int>(sizeof shape)) return SIZE{0, 0};
    return SIZE{shape.bmWidth, shape.bmHeight < 0 ? -shape.bmHeight : shape.bmHeight};
}

int DisplayBitsPerPixel(HDC dc) {
    // The depth is asked once and kept for the life of the process, so only the first call's dc
    // counts.
    static const int bits = [dc] {
        HDC screen = dc ? dc : GetDC(nullptr);
        const int b = GetDeviceCaps(screen, BITSPIXEL);
        if (!dc) ReleaseDC(nullptr, screen);
        return b;
    }();
    return bits;
}

}  // namespace

HBITMAP DecodeImageWithImgdecmp(const BYTE* data, DWORD size, SIZE* out, int scale, int bitDepth, HDC dc) {
    if (out) *out = SIZE{0, 0};
    if (!data || !size) return nullptr;
    MemorySource source{data, size, 0};
    HBITMAP bitmap = nullptr;
    DecompressImageInfo info{};
    info.dwSize = sizeof info;
    info.pbBuffer = const_cast<BYTE*>(data);
    info.dwBufferMax = size;
    info.dwBufferCurrent = size;
    info.phBM = &bitmap;
    info.iBitDepth = bitDepth == -1 ? DisplayBitsPerPixel(dc) : bitDepth;
    info.hdc = dc;
    info.iScale = scale;
    info.iMaxWidth = 10000;
    info.iMaxHeight = 10000;
    info.pfnGetData = ReadFromMemory;
    info.pfnImageProgress = IgnoreProgress;
    info.crTransparentOverride = static_cast<COLORREF>(-1);
    info.lParam = reinterpret_cast<LPARAM>(&source);
    const HRESULT result = DecompressImageIndirect(&info);
    const SIZE shape = BitmapSize(bitmap);
    if (out) *out = shape;
    // A bitmap that comes with a failure code or an empty size is deleted here, because the caller
    // gets null and could not free it.
    if (result < 0 || shape.cx <= 0 || shape.cy <= 0) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

HBITMAP LoadImageFileAsBitmap(const WCHAR* path, SIZE* size) {
    if (size) *size = SIZE{0, 0};
    if (!path) return nullptr;
    if (IsWindowsMobile5OrLater()) {
        HBITMAP bitmap = SHLoadImageFile(path);
        if (bitmap && size) *size = BitmapSize(bitmap);
        return bitmap;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const DWORD length = GetFileSize(file, nullptr);
    std::vector<BYTE> bytes;
    DWORD got = 0;
    bool read = false;
    // Pictures for this path are icons: a file past 64 MB is not one.
    if (length != INVALID_FILE_SIZE && length > 0 && length <= (64u << 20)) {
        bytes.resize(length);
        // A short read counts as a failure, so the decoder is not given a partly filled buffer.
        read = ReadFile(file, bytes.data(), length, &got, nullptr) && got == length;
    }
    CloseHandle(file);
    if (!read) return nullptr;
    return DecodeImageWithImgdecmp(bytes.data(), length, size, 100, -1, nullptr);
}
