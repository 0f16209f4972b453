/*
 * Answers the shell's questions about FTP items: their icons, order, capabilities, texts and the
 * objects that act on them. The methods work from the items passed in and read names and
 * extensions through the offsets stored with the path. Folder and command objects are created
 * afresh for each request, while path copies and grown items come from the host's allocator. One
 * shared handler serves the module.
 */
#include "ftpshell/explorer/FtpRootHandler.h"

#include <cstring>
#include <new>

#include "base/ResourceStrings.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpColumns.h"
#include "ftpshell/explorer/FtpCommand.h"
#include "ftpshell/explorer/FtpFolder.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpSession.h"
#include "platform/clock.h"
#include "platform/wstring.h"
#include "shell/ShellAllocator.h"

namespace {

constexpr UINT kRootNameText = 27423;
constexpr int kRootNameChars = 32;
constexpr DWORD kSortBit = SHELL_SORT_ASCENDING;
// Masks on the capability bits: kUpKeeps is what a ".." item may keep, while the others are
// cleared from the result.
constexpr DWORD kUpKeeps = 0x7FFFFF8Cu;
constexpr DWORD kRootLoses = 0x177u;
constexpr DWORD kSessionLoses = 0x3u;
constexpr DWORD kSessionsLose = 0x147u;

const WCHAR* RootName() {
    static WCHAR name[kRootNameChars];
    LoadResString(kRootNameText, name, kRootNameChars, nullptr);
    return name;
}

const WCHAR* NameOf(const ShellItem* item) { return item->path + item->nameOffset; }
// The extension after its dot, or null.
const WCHAR* ExtensionOf(const ShellItem* item) {
    return item->extensionOffset ? item->path + item->extensionOffset + 1 : nullptr;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
int CompareNames(const ShellItem* a, const ShellItem* b) { return Sign(_wcsicmp(NameOf(a), NameOf(b))); }

}  // namespace

HRESULT FtpRootHandler::BindToFolder(HWND owner, ShellFolder** out) {
    if (!out) return E_FAIL;
    auto* folder = new (std::nothrow) FtpFolder(owner);
    *out = folder;
    if (!folder) return E_FAIL;
    // A new folder counts 0 references. This one belongs to the caller, who gives it up with
    // Release, as the destructor is private.
    folder->AddRef();
    return 0;
}

HRESULT FtpRootHandler::GetIconIndex(ShellItem* item, UINT flags, int* out) {
    if (!out) return E_FAIL;
    if (IsFtpRoot(item)) {
        *out = kFtpIconRoot;
    } else if (IsFtpSessionItem(item)) {
        const FtpSession* session = ItemSession(item);
        *out = session && session->IsConnected() ? SHELL_ICON_FOLDER + 24 : SHELL_ICON_FOLDER + 23;
    } else {
        *out = (flags & SHELL_ICON_OPEN) ? kFtpIconOpenFolder : kFtpIconFolder;
    }
    return 0;
}

HRESULT FtpRootHandler::MakePathItem(ShellItem* item, ShellItem** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!IsFtpItem(item)) return -1;
    ShellAllocator* allocator = TheFileShellHost().Allocator();
    auto* made = allocator ? static_cast<ShellItem*>(allocator->Alloc(kFtpPathItemSize)) : nullptr;
    if (!made) return -1;
    std::memset(made, 0, kFtpPathItemSize);
    // Only the header is copied; size, parent and path are replaced below. With a null parent and
    // a path that runs from the session's name, the copy no longer depends on the source's
    // ancestors or pool.
    std::memcpy(made, item, kShellItemHeaderSize);
    made->size = static_cast<WORD>(kFtpPathItemSize);
    made->parent = nullptr;
    made->typeFlags |= kFtpTypeAbsolute;
    constexpr int kChars = static_cast<int>((kFtpPathItemSize - kShellItemHeaderSize) / sizeof(WCHAR));
    WCHAR path[kChars];
    BuildFullPath(item, path, kChars, false);
    SetFtpItemPath(made, path);
    *out = made;
    return 0;
}

// On failure out still holds the old item, which stays usable. On success the block may have
// moved, so the caller must go on with *out. Growing needs an item from the host's allocator, not
// from a pool, and newPath must not point into the item itself.
HRESULT FtpRootHandler::RenameItem(ShellItem* item, const WCHAR* newPath, UINT, ShellItem** out) {
    if (out) *out = item;
    if (!item || !newPath) return -1;
    const size_t size = ShellItemSizeFor(wcslen(newPath));
    if (size > 0xFFFF) return -1;
    if (size > item->size) {
        ShellAllocator* allocator = TheFileShellHost().Allocator();
        auto* grown = allocator ? static_cast<ShellItem*>(allocator->Realloc(item, size)) : nullptr;
        if (!grown) return -1;
        item = grown;
        item->size = static_cast<WORD>(size);
    }
    SetFtpItemPath(item, newPath);
    if (out) *out = item;
    return 0;
}

// Neither item may be null. flip puts ".." and then folders first: -1 with the ascending bit, +1
// without it, so they still lead once a descending order is reversed. The key comparisons ignore
// the direction and leave that reversal to the caller.
int FtpRootHandler::CompareItems(DWORD mode, const ShellItem* a, const ShellItem* b) {
    const int flip = (mode & kSortBit) ? -1 : 1;
    const bool upA = IsUpItem(a), upB = IsUpItem(b);
    if (upA && upB) return 0;
    if (upA) return flip;
    if (upB) return -flip;
    const bool folderA = IsFolderItem(a), folderB = IsFolderItem(b);
    if (folderA && !folderB) return flip;
    if (!folderA && folderB) return -flip;
    const DWORD key = mode & 0xFF;
    // Among folders only the two date keys count; any other key, even an unknown one, orders them
    // by name.
    if (folderA && folderB && key != 4 && key != 8) return CompareNames(a, b);
    switch (key) {
        case 1: case 2: case 7: case 9: case 16:
            return CompareNames(a, b);
        case 3:
            // Sizes are unsigned, so they are compared rather than subtracted. Files stored with
            // the size marker tie here and go on to the names.
            if (a->fileSize != b->fileSize) return a->fileSize < b->fileSize ? -1 : 1;
            return CompareNames(a, b);
        case 4: case 8: {
            const LONG order = CompareFileTime(&a->fileTime, &b->fileTime);
            return order ? Sign(order) : CompareNames(a, b);
        }
        case 5: {
            const DWORD x = a->attributes & 0x2067, y = b->attributes & 0x2067;
            if (x != y) return x < y ? -1 : 1;
            return CompareNames(a, b);
        }
        case 6: {
            const WCHAR* x = ExtensionOf(a);
            const WCHAR* y = ExtensionOf(b);
            // Files without an extension come before those with one. Equal extensions return 0
            // without a look at the names.
            if (x && y) return Sign(_wcsicmp(x, y));
            if (x) return 1;
            if (y) return -1;
            return CompareNames(a, b);
        }
        default:
            return 0;
    }
}

HRESULT FtpRootHandler::GetAttributesOf(UINT count, ShellItem** items, DWORD* capabilities) {
    if (!capabilities) return E_FAIL;
    // The caller passes in the bits it asks about and gets back those that hold for the whole
    // selection. Bits are only cleared, so one file among ten folders is enough to drop
    // SFGAO_FOLDER.
    DWORD mask = *capabilities & ~SFGAO_CANLINK;
    if (count > 1) mask &= ~SFGAO_CANRENAME;
    for (UINT i = 0; items && i < count; ++i) {
        const ShellItem* item = items[i];
        if (!item) continue;
        if (IsUpItem(item)) {
            mask &= kUpKeeps;
            continue;
        }
        const bool folder = IsFolderItem(item);
        if (!folder && (item->typeFlags & kFtpTypeAbsolute)) mask &= ~SFGAO_HASSUBFOLDER;
        if (!folder) mask &= ~SFGAO_FOLDER;
        if (!(item->attributes & FILE_ATTRIBUTE_TEMPORARY)) mask &= ~SFGAO_REMOVABLE;
        if (!(item->attributes & FILE_ATTRIBUTE_READONLY)) mask &= ~SFGAO_READONLY;
        if (IsFtpRoot(item)) mask &= ~kRootLoses;
        // Several sessions lose 0x144 beyond the 0x3 that a single one loses.
        if (IsFtpSessionItem(item)) mask &= count > 1 ? ~kSessionsLose : ~kSessionLoses;
    }
    *capabilities = mask;
    return 0;
}

HRESULT FtpRootHandler::GetUIObjectOf(HWND owner, UINT count, ShellItem** items, const GUID* interfaceId,
                                     DWORD* option, void** out) {
    if (!out || !interfaceId) return -1;
    *out = nullptr;
    if (*interfaceId == SHELL_IID_COMMAND) {
        auto* command = new (std::nothrow) FtpCommand(owner, count, items, option ? *option : 0);
        if (!command) return E_OUTOFMEMORY;
        *out = static_cast<ShellCommand*>(command);
        return 0;
    }
    if (*interfaceId == SHELL_IID_COLUMNS) {
        *out = static_cast<ShellColumns*>(TheFtpColumns());
        return 0;
    }
    return -1;
}

// Without a buffer this returns a pointer into the item, or the root's static name, valid until
// the item is freed or renamed. With a buffer it fills and returns that, empty when there is
// nothing to show.
const WCHAR* FtpRootHandler::GetDetailText(ShellItem* item, UINT code, WCHAR* buffer, int capacity) {
    if (!item) return nullptr;
    const bool root = IsFtpRoot(item);
    const bool file = !IsFolderItem(item);
    if (!buffer) {
        switch (code) {
            case SHELL_DETAIL_PATH: return item->path;
            case SHELL_DETAIL_DISPLAY_NAME:
            case SHELL_DETAIL_NAME: return root ? RootName() : NameOf(item);
            case SHELL_DETAIL_EXTENSION:
            case SHELL_DETAIL_EXTENSION_2: return ExtensionOf(item);
            // This and the next code return the address of the raw field, not text; the caller
            // must cast it back.
            case SHELL_DETAIL_SIZE_FIELD: return reinterpret_cast<const WCHAR*>(&item->fileSize);
            case SHELL_DETAIL_TIME_FIELD: return reinterpret_cast<const WCHAR*>(&item->fileTime);
            default: return nullptr;
        }
    }
    if (capacity <= 0) return nullptr;
    buffer[0] = 0;
    switch (code) {
        case SHELL_DETAIL_PATH:
            lstrcpynW(buffer, item->path, capacity);
            break;
        case SHELL_DETAIL_DISPLAY_NAME:
        case SHELL_DETAIL_NAME: {
            if (root) {
                lstrcpynW(buffer, RootName(), capacity < kRootNameChars ? capacity : kRootNameChars);
                break;
            }
            const WCHAR* name = NameOf(item);
            int n = static_cast<int>(wcslen(name));
            // A file's display name ends before its dot: \srv\pub\a.txt has offsets 9 and 10, so n
            // is 1 and the text is a.
            if (code == SHELL_DETAIL_DISPLAY_NAME && file && item->extensionOffset)
                n = static_cast<int>(item->extensionOffset - item->nameOffset);
            lstrcpynW(buffer, name, n + 1 < capacity ? n + 1 : capacity);
            break;
        }
        case SHELL_DETAIL_SIZE:
            if (file) {
                // Whole kilobytes, rounded down but at least 1: 0 and 1536 bytes both show 1K,
                // 5000 bytes 4K.
                const DWORD k = item->fileSize / 1024;
                WCHAR text[16];
                swprintf(text, 16, u"%dK", static_cast<int>(k ? k : 1));
                lstrcpynW(buffer, text, capacity);
            }
            break;
        case SHELL_DETAIL_DATE_TIME:
        case SHELL_DETAIL_DATE:
            if (item->fileTime.dwLowDateTime || item->fileTime.dwHighDateTime) {
                if (code == SHELL_DETAIL_DATE) FormatDate(&item->fileTime, true, buffer, capacity);
                else FormatDateTime(&item->fileTime, true, buffer, capacity);
            }
            break;
        case SHELL_DETAIL_ATTRIBUTES: {
            // Room for the four letters and the terminator; another letter needs a larger array.
            WCHAR text[5];
            int n = 0;
            if (item->attributes & FILE_ATTRIBUTE_ARCHIVE) text[n++] = u'A';
            if (item->attributes & FILE_ATTRIBUTE_HIDDEN) text[n++] = u'H';
            if (item->attributes & FILE_ATTRIBUTE_READONLY) text[n++] = u'R';
            if (item->attributes & FILE_ATTRIBUTE_SYSTEM) text[n++] = u'S';
            text[n] = 0;
            lstrcpynW(buffer, text, capacity);
            break;
        }
        case SHELL_DETAIL_EXTENSION:
        case SHELL_DETAIL_EXTENSION_2:
            if (const WCHAR* extension = ExtensionOf(item)) lstrcpynW(buffer, extension, capacity);
            break;
        case SHELL_DETAIL_FOLDER: {
            WCHAR path[MAX_PATH];
            BuildFullPath(item, path, MAX_PATH, false);
            // Cuts the last component: \srv\pub\a.txt becomes \srv\pub, and \srv becomes empty,
            // which is shown as a single backslash.
            WCHAR* cut = path + wcslen(path);
            while (cut > path && *cut != u'\\') --cut;
            *cut = 0;
            lstrcpynW(buffer, path[0] ? path : u"\\", capacity);
            break;
        }
        case SHELL_DETAIL_FULL_PATH:
            BuildFullPath(item, buffer, capacity, false);
            break;
        default:
            break;
    }
    return buffer;
}

// Items are recognized by comparing their handler with this address, so there must be just one
// instance; it is built on the first call.
FolderHandler* FtpHandler() {
    static FtpRootHandler handler;
    return &handler;
}
