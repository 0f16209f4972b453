// The clipboard: blocks of LocalAlloc memory by format, opened by one caller
// at a time.

#include "platform/clipboard.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/memory.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace {

struct Clipboard {
    std::mutex lock;
    bool open = false;
    HWND owner = nullptr;
    DWORD thread = 0;
    std::map<UINT, HANDLE> blocks;
};

Clipboard& Board() {
    static Clipboard board;
    return board;
}

bool OpenedByCaller(const Clipboard& c) { return c.open && c.thread == GetCurrentThreadId(); }

void FreeAllLocked(Clipboard& c) {
    for (auto& [format, block] : c.blocks) LocalFree(block);
    c.blocks.clear();
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.open = true;
    c.owner = owner;
    c.thread = GetCurrentThreadId();
    return TRUE;
}

BOOL CloseClipboard() {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!OpenedByCaller(c)) return FALSE;
    c.open = false;
    c.owner = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!OpenedByCaller(c)) return FALSE;
    FreeAllLocked(c);
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!OpenedByCaller(c) || !data || !format) return nullptr;
    auto it = c.blocks.find(format);
    if (it != c.blocks.end() && it->second != data) LocalFree(it->second);
    c.blocks[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!OpenedByCaller(c)) return nullptr;
    auto it = c.blocks.find(format);
    return it == c.blocks.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.blocks.count(format) ? TRUE : FALSE;
}

namespace platform {

bool SetClipboardText(const WCHAR* text) {
    if (!text) return false;
    const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
    HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
    if (!block) return false;
    std::memcpy(block, text, bytes);
    if (!OpenClipboard(nullptr)) {
        LocalFree(block);
        return false;
    }
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    if (!ok) LocalFree(block);
    CloseClipboard();
    return ok;
}

bool GetClipboardText(WCHAR* out, int capacity) {
    if (!out || capacity <= 0) return false;
    out[0] = 0;
    if (!OpenClipboard(nullptr)) return false;
    bool ok = false;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        // A block is text up to its terminator or its end, whichever comes first.
        const size_t units = LocalSize(block) / sizeof(WCHAR);
        const WCHAR* text = static_cast<const WCHAR*>(block);
        size_t n = 0;
        while (n < units && text[n] && n + 1 < static_cast<size_t>(capacity)) ++n;
        std::memcpy(out, text, n * sizeof(WCHAR));
        out[n] = 0;
        ok = true;
    }
    CloseClipboard();
    return ok;
}

void ResetClipboard() {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    FreeAllLocked(c);
    c.open = false;
    c.owner = nullptr;
}

}  // namespace platform
