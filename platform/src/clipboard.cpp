// The device's clipboard: blocks of LocalAlloc memory (and bitmaps) by
// format, opened by one caller of the device at a time. What a program puts
// there reaches the others through the "clipboard" file of the runtime
// directory (ClipboardFile.h): the program that closes the clipboard after
// changing it writes the file, and the next one that opens it reads it. A
// lock on "clipboard.lock", held from OpenClipboard to CloseClipboard, keeps
// one program at a time (and goes with a program that ends).

#include "platform/clipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/src/ClipboardFile.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace {

using platform::ClipboardFile;
using platform::ClipboardItem;

// One instance serves the whole program, and its fields are read and changed with `lock` held.
// `open` and `thread` say which thread may use the blocks; the blocks themselves stay here after
// closing, for the next open.
struct Clipboard {
    std::mutex lock;
    bool open = false;
    HWND owner = nullptr;
    DWORD thread = 0;
    // Owned by the clipboard, one block per format; FreeBlock releases them.
    std::map<UINT, HANDLE> blocks;
    bool changed = false;        // emptied or set since it was opened: written when closed
    int deviceLock = -1;         // "clipboard.lock", held while open
    // Equal to the file's generation, it means the blocks here need no reloading.
    uint64_t generation = 0;     // of the file last read or written
};

Clipboard& Board() {
    static Clipboard board;
    return board;
}

// Call with the lock held. Opening belongs to a thread, so another thread of the same program is
// refused as well.
bool OpenedByCaller(const Clipboard& c) { return c.open && c.thread == GetCurrentThreadId(); }

bool IsBitmapFormat(UINT format) { return format == CF_BITMAP; }

// Bitmaps are GDI objects and everything else is LocalAlloc memory, so the format decides how a
// block is released.
void FreeBlock(UINT format, HANDLE block) {
    if (IsBitmapFormat(format)) DeleteObject(static_cast<HGDIOBJ>(block));
    else LocalFree(block);
}

void FreeAllLocked(Clipboard& c) {
    for (auto& [format, block] : c.blocks) FreeBlock(format, block);
    c.blocks.clear();
}

std::string FilePath() { return platform::DeviceRuntimeDirectory() + "/clipboard"; }

// On false, *bytes may hold part of the file. The size is checked after each chunk, so an
// oversized file is given up at most one chunk past the limit instead of being read to its end.
bool ReadWhole(const std::string& path, std::string* bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bytes->clear();
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes->append(chunk, static_cast<size_t>(n));
        if (bytes->size() > ClipboardFile::kLargest) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// The clipboard as the device has it; false when there is no (readable) file.
bool ReadDevice(ClipboardFile* file) {
    std::string bytes;
    if (!ReadWhole(FilePath(), &bytes)) return false;
    if (ClipboardFile::Read(bytes, file)) return true;
    std::fprintf(stderr, "clipboard: the device's clipboard file is damaged; it counts as empty\n");
    *file = ClipboardFile{};
    return true;
}

// A 32-bit top-down DIB section of width x height; its pixels in *bits.
HBITMAP MakeDib(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, the row order in which items carry their
    // pixels.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// A bitmap's pixels, copied through a DIB of our own (whatever its depth).
bool BitmapItem(HBITMAP bitmap, ClipboardItem* item) {
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm)) return false;
    const int width = bm.bmWidth, height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    if (width <= 0 || height <= 0 || width > ClipboardFile::kLargestBitmap || height > ClipboardFile::kLargestBitmap)
        return false;
    void* bits = nullptr;
    HBITMAP copy = MakeDib(width, height, &bits);
    if (!copy || !bits) {
        if (copy) DeleteObject(copy);
        return false;
    }
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, copy);
    const bool ok = BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY) != FALSE;
    // Both bitmaps leave their device contexts before these are deleted: a bitmap still selected
    // into one cannot be deleted, and `copy` is deleted below.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    if (ok) {
        item->bitmap = true;
        item->width = width;
        item->height = height;
        // Rows of 32-bit pixels need no padding, so 100 x 50 gives exactly 20000 bytes. The cast
        // comes first so that the product is computed in size_t, not int.
        item->bytes.assign(static_cast<const char*>(bits), static_cast<size_t>(width) * height * 4);
        for (size_t i = 3; i < item->bytes.size(); i += 4) item->bytes[i] = static_cast<char>(0xFF);   // opaque
    }
    DeleteObject(copy);
    return ok;
}

// Makes a new block that the caller owns, or null on failure; LoadLocked leaves such a format out.
HANDLE BlockOf(const ClipboardItem& item) {
    if (item.bitmap) {
        void* bits = nullptr;
        HBITMAP bitmap = MakeDib(item.width, item.height, &bits);
        if (bitmap && bits) std::memcpy(bits, item.bytes.data(), item.bytes.size());
        return bitmap;
    }
    // An empty item still asks for one byte, so it comes back as a small block and its format is
    // not lost.
    HLOCAL block = LocalAlloc(LMEM_FIXED, item.bytes.empty() ? 1 : item.bytes.size());
    if (block && !item.bytes.empty()) std::memcpy(block, item.bytes.data(), item.bytes.size());
    return block;
}

// What another program put on the clipboard since we last looked replaces ours.
void LoadLocked(Clipboard& c) {
    ClipboardFile file;
    // Without a file, or with the generation already held, the present blocks stay. That also
    // keeps blocks that WriteLocked could not write out.
    if (!ReadDevice(&file) || file.generation == c.generation) return;
    FreeAllLocked(c);
    for (const ClipboardItem& item : file.items)
        if (HANDLE block = BlockOf(item)) c.blocks[item.format] = block;
    c.generation = file.generation;
}

// Saves the blocks under the next generation: after reading 4 it writes 5, which makes other
// programs holding 4 reload. c.generation moves on only once the file is in place, so after a
// failure the next open still matches the old file and keeps the blocks here.
void WriteLocked(Clipboard& c) {
    ClipboardFile file;
    file.generation = c.generation + 1;
    for (const auto& [format, block] : c.blocks) {
        ClipboardItem item;
        item.format = format;
        if (IsBitmapFormat(format)) {
            // A bitmap whose pixels cannot be copied is left out of the file but stays available
            // in this program.
            if (!BitmapItem(static_cast<HBITMAP>(block), &item)) continue;
        } else {
            // The whole block is saved, not just the text up to a terminator; GetClipboardText
            // looks for the end itself.
            item.bytes.assign(static_cast<const char*>(block), LocalSize(block));
        }
        // The map is sorted, so when there are too many items the highest format numbers are the
        // ones dropped.
        if (file.items.size() < ClipboardFile::kMostItems) file.items.push_back(std::move(item));
    }
    const std::string bytes = file.Write();
    if (bytes.size() > ClipboardFile::kLargest) {
        std::fprintf(stderr, "clipboard: %zu bytes are too many for the device's clipboard; kept here only\n",
                     bytes.size());
        return;
    }
    // The new content is written beside the file and renamed over it. IsClipboardFormatAvailable
    // reads without the device lock and so sees the old file or the new one, never half of one.
    const std::string path = FilePath(), temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    // A write may take only part: if 65536 of 100000 bytes go first, the next call continues there
    // with 34464. A result of 0 ends the loop as a failure, since it would otherwise never finish.
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        c.generation = file.generation;
    } else {
        ::unlink(temporary.c_str());
        std::fprintf(stderr, "clipboard: could not write the device's clipboard\n");
    }
}

}  // namespace

// Does not wait: a clipboard already open fails at once, even for the thread that opened it.
BOOL OpenClipboard(HWND owner) {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string lockPath = platform::DeviceRuntimeDirectory() + "/clipboard.lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {   // another program has it open
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // May be -1 when the lock file could not be opened; the clipboard opens regardless, and
    // CloseClipboard then has nothing to release.
    c.deviceLock = fd;
    c.open = true;
    c.owner = owner;
    c.thread = GetCurrentThreadId();
    c.changed = false;
    // Loaded after taking the device lock, so that a program holding it cannot replace the file
    // between this read and our own write.
    LoadLocked(c);
    return TRUE;
}

BOOL CloseClipboard() {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!OpenedByCaller(c)) return FALSE;
    // Written before the device lock is released below, so the next program to open finds the new
    // content.
    if (c.changed) WriteLocked(c);
    c.changed = false;
    c.open = false;
    c.owner = nullptr;
    if (c.deviceLock >= 0) ::close(c.deviceLock);   // lets the next program in
    c.deviceLock = -1;
    return TRUE;
}

// The empty state counts as a change too: closing without setting anything writes a file with no
// items.
BOOL EmptyClipboard() {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!OpenedByCaller(c)) return FALSE;
    FreeAllLocked(c);
    c.changed = true;
    return TRUE;
}

// On success the clipboard owns `data` and the caller must not free it; on null it still belongs
// to the caller, as SetClipboardText relies on.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!OpenedByCaller(c) || !data || !format) return nullptr;
    auto it = c.blocks.find(format);
    // Setting the same handle again must not free it, or the map would keep a dead block.
    if (it != c.blocks.end() && it->second != data) FreeBlock(format, it->second);
    c.blocks[format] = data;
    c.changed = true;
    return data;
}

// The handle stays the clipboard's. It is valid until its format is replaced, the clipboard is
// emptied, or a later open loads newer content.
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
    ClipboardFile file;
    // Works without opening. While closed, a file of another generation answers directly and no
    // blocks are loaded; while open, the blocks may hold unsaved changes, so they answer.
    if (!c.open && ReadDevice(&file) && file.generation != c.generation) {
        for (const ClipboardItem& item : file.items)
            if (item.format == format) return TRUE;
        return FALSE;
    }
    return c.blocks.count(format) ? TRUE : FALSE;
}

namespace platform {

bool SetClipboardText(const WCHAR* text) {
    if (!text) return false;
    const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
    HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
    if (!block) return false;
    std::memcpy(block, text, bytes);
    // The copy is made before opening, so running out of memory leaves the old content alone. The
    // calls below each take the lock themselves, so it must not be held here.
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
    // Set first, so that a failure past this point leaves an empty string.
    out[0] = 0;
    if (!OpenClipboard(nullptr)) return false;
    bool ok = false;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        // A block is text up to its terminator or its end, whichever comes first.
        const size_t units = LocalSize(block) / sizeof(WCHAR);
        const WCHAR* text = static_cast<const WCHAR*>(block);
        // Text that does not fit is cut and still counts as success: with capacity 4, "hello"
        // gives "hel" and the terminator.
        size_t n = 0;
        while (n < units && text[n] && n + 1 < static_cast<size_t>(capacity)) ++n;
        std::memcpy(out, text, n * sizeof(WCHAR));
        out[n] = 0;
        ok = true;
    }
    CloseClipboard();
    return ok;
}

// Closes the clipboard whichever thread opened it, and drops unsaved changes.
void ResetClipboard() {
    Clipboard& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    FreeAllLocked(c);
    c.open = false;
    c.owner = nullptr;
    c.changed = false;
    if (c.deviceLock >= 0) ::close(c.deviceLock);
    c.deviceLock = -1;
    ::unlink(FilePath().c_str());
    // With the file gone, numbering starts over and the next write carries generation 1.
    c.generation = 0;
}

}  // namespace platform
