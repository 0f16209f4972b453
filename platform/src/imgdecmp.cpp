/*
 * Collects picture bytes from the caller's callback until it returns 0, decodes them with
 * LoadPngBitmap and passes the bitmap on for the caller to own; a picture beyond the caller's size
 * limits fails instead of being scaled.
 */
#include "platform/imgdecmp.h"

#include <vector>

#include "platform/gdi.h"
#include "platform/shellicons.h"

namespace {

constexpr size_t kMaxPictureBytes = 64u << 20;   // as the shell's loader reads at most

}  // namespace

HRESULT DecompressImageIndirect(DecompressImageInfo* info) {
    if (!info || info->dwSize < sizeof(DecompressImageInfo) || !info->pfnGetData || !info->phBM ||
        info->ppImageRender)
        return E_INVALIDARG;
    *info->phBM = nullptr;
    std::vector<BYTE> bytes;
    char chunk[4096];
    for (;;) {
        const DWORD got = info->pfnGetData(chunk, sizeof chunk, info->lParam);
        if (got == 0) break;
        // The first test must come first: a count above 4096 would make the insert read past
        // chunk.
        if (got > sizeof chunk || bytes.size() + got > kMaxPictureBytes) return E_FAIL;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    HBITMAP bitmap = platform::LoadPngBitmap(bytes.data(), bytes.size());
    if (!bitmap) return E_FAIL;
    BITMAP shape{};
    if (GetObjectW(bitmap, sizeof shape, &shape) != static_cast<int>(sizeof shape) ||
        (info->iMaxWidth > 0 && shape.bmWidth > info->iMaxWidth) ||
        (info->iMaxHeight > 0 && shape.bmHeight > info->iMaxHeight)) {
        // The bitmap has not been handed out yet, so it must be freed here.
        DeleteObject(bitmap);
        return E_FAIL;
    }
    if (info->pfnImageProgress) info->pfnImageProgress(nullptr, TRUE, info->lParam);
    *info->phBM = bitmap;
    return S_OK;
}
