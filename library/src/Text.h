#pragma once
// Bounded copies of wide texts into fixed buffers.
#include "platform/types.h"
#include "platform/wstring.h"

namespace library_text {

// Copies src into dst of capacity characters; false (dst emptied) when it does not fit.
inline bool Copy(WCHAR* dst, size_t capacity, const WCHAR* src)
{
    size_t n = src ? wcslen(src) : 0;
    if (n >= capacity) {
        if (capacity) dst[0] = 0;
        return false;
    }
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    dst[n] = 0;
    return true;
}

// Appends src; false (dst unchanged) when it does not fit.
inline bool Append(WCHAR* dst, size_t capacity, const WCHAR* src)
{
    size_t have = wcslen(dst);
    size_t n = wcslen(src);
    if (have + n >= capacity) return false;
    for (size_t i = 0; i <= n; ++i) dst[have + i] = src[i];
    return true;
}

}  // namespace library_text
