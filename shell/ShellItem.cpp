/*
 * Builds, copies and frees the variable-length records that describe files and folders, and turns
 * them back into paths and icon codes. A record holds either a full path or just its own name plus
 * a parent pointer; in the second case the path is joined by walking up the parents, so these must
 * outlive the item. CreateShellItem classifies a path as root, network, volume or archive through
 * type and attribute bits, and GetShellIconCode later reads the same bits. Memory comes from the
 * caller's list or, without one, from the program-wide allocator.
 */
#include "shell/ShellItem.h"

#include <cstring>

#include "base/SystemInfo.h"
#include "platform/wstring.h"
#include "shell/ArchiveHandler.h"
#include "shell/FileSystemHandler.h"
#include "shell/FolderHandler.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellItemList.h"
#include "shell/ShellStartup.h"

namespace {

// Each pass keeps this many pointers on the stack, so a path is joined without heap memory. Passes
// 0 to 1023 together cover 32 * 1024 = 32768 items.
constexpr int kPiecesPerPass = 32;
// Deeper chains than this are taken as broken (a loop of parents).
constexpr int kMaxPasses = 1024;

void* AllocRecord(ShellItemList* list, size_t size) {
    if (list) return list->Alloc(size);
    ShellAllocator* allocator = nullptr;
    GetShellAllocator(&allocator);
    return allocator->Alloc(size);
}

// Joins path pieces into a bounded buffer; a piece that does not fit starts
// the buffer again with "...", and a piece that does not fit even then is cut.
class PathJoiner {
public:
    PathJoiner(WCHAR* buffer, DWORD capacity) : m_buffer(buffer), m_capacity(capacity) {
        if (capacity) buffer[0] = 0;
    }

    void Append(const WCHAR* piece) {
        const size_t n = wcslen(piece);
        const size_t separator = piece[0] != u'\\' ? 1 : 0;
        // The 1 is for the terminator. With capacity 10, "\abc" in the buffer and the piece
        // "defgh", 4 + 1 + 5 + 1 = 11 is too much, so the text restarts and becomes "...\defgh", 9
        // characters and the NUL.
        if (m_length + separator + n + 1 > m_capacity) {
            m_shortened = true;
            m_length = 0;
            Put(u"...", 3);
        }
        if (separator) Put(u"\\", 1);
        Put(piece, n);
    }
    // The buffer holds exactly "\" (the root): count it as empty.
    void DropLoneRoot() {
        // The next piece brings its own separator, so keeping the root here would give "\\Windows"
        // instead of "\Windows".
        if (m_length == 1 && m_buffer[0] == u'\\') {
            m_length = 0;
            m_buffer[0] = 0;
        }
    }
    void MarkShortened() { m_shortened = true; }
    DWORD Length() const { return static_cast<DWORD>(m_length); }
    bool Shortened() const { return m_shortened; }
    WCHAR* Buffer() const { return m_buffer; }

private:
    // Copies what fits of n characters; the rest is lost and reported.
    void Put(const WCHAR* text, size_t n) {
        if (m_capacity == 0) {
            m_shortened = true;
            return;
        }
        const size_t room = m_capacity - 1 - m_length;
        if (n > room) {
            m_shortened = true;
            n = room;
        }
        std::memcpy(m_buffer + m_length, text, n * sizeof(WCHAR));
        m_length += n;
        m_buffer[m_length] = 0;
    }

    WCHAR* m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
    bool m_shortened = false;
};

// Collects pieces from the item upwards and writes them from the top down. In a chain of 40
// relative items the first pass holds the nearest 32, and the recursive call writes the 8 above
// them before this pass appends its own. An item with a full path ends the recursion when a pass
// starts at it.
void JoinFullPath(const ShellItem* item, PathJoiner& joiner, int pass) {
    if (item->typeFlags & SHELL_TYPE_FULL_PATH) {
        joiner.Append(item->path);
        return;
    }
    if (pass >= kMaxPasses) {
        joiner.MarkShortened();
        return;
    }
    const ShellItem* pieces[kPiecesPerPass];
    int count = 0;
    const ShellItem* at = item;
    while (at && count < kPiecesPerPass) {
        pieces[count++] = at;
        at = at->parent;
    }
    if (at) {
        // More ancestors than one pass holds: write theirs first.
        JoinFullPath(at, joiner, pass + 1);
        joiner.DropLoneRoot();
    } else if (wcscmp(pieces[count - 1]->path, u"\\") == 0) {
        --count;   // the root's own piece
    }
    for (int i = count - 1; i >= 0; --i) joiner.Append(pieces[i]->path);
}

}  // namespace

// The record must already have room for the path and its terminator, and its attributes must be
// set, because directories get no extension. "\My Documents\a.txt" gives nameOffset 14 and
// extensionOffset 15, the index of the dot itself. A path without a leading backslash is taken as
// a bare name with nameOffset 0. An extensionOffset of 0 means no extension.
void SetShellItemPath(ShellItem* item, const WCHAR* path) {
    item->extensionOffset = 0;
    item->nameOffset = 0;
    const size_t length = wcslen(path);
    std::memcpy(item->path, path, (length + 1) * sizeof(WCHAR));
    const WCHAR* text = item->path;
    if (text[0] == u'\\') item->nameOffset = static_cast<DWORD>(wcsrchr(text, u'\\') - text) + 1;
    if (!(item->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Searching from the name onwards keeps a dot in a parent folder's name from counting as
        // an extension.
        const WCHAR* dot = wcsrchr(text + item->nameOffset, u'.');
        if (dot) item->extensionOffset = static_cast<DWORD>(dot - text);
    }
}

ShellItem* CreateShellItem(const WCHAR* path, const WIN32_FIND_DATAW* find, ShellItem* parent, BOOL fullPath,
                           BOOL isVirtual, ShellItemList* list) {
    if (!path) return nullptr;
    const size_t length = wcslen(path);
    const size_t size = ShellItemSizeFor(length);
    // The size field is a WORD, so a larger record could not state its own length, which
    // CloneShellItem relies on.
    if (size > 0xFFFF) return nullptr;
    auto* item = static_cast<ShellItem*>(AllocRecord(list, size));
    if (!item) return nullptr;
    // Clears just the header; SetShellItemPath fills the text behind it.
    std::memset(item, 0, kShellItemHeaderSize);
    item->size = static_cast<WORD>(size);
    item->parent = parent;
    item->handler = GetFileSystemHandler();
    item->typeFlags = SHELL_KIND_FILE_SYSTEM | (fullPath ? SHELL_TYPE_FULL_PATH : 0);
    if (find) {
        item->attributes = find->dwFileAttributes;
        item->fileTime = find->ftLastWriteTime;
        // A nonzero high part means 4 GB or more, which the 32-bit low part cannot express.
        item->fileSize = find->nFileSizeHigh ? kShellFileSizeMarker : find->nFileSizeLow;
    } else {
        // Without a find record the time and size stay 0, and a path that cannot be queried gets
        // no attributes.
        const DWORD attributes = GetFileAttributesW(path);
        item->attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
    }
    item->attributes &= SHELL_ATTR_FILE_BITS;
    item->iconIndex = SHELL_NO_ICON;
    SetShellItemPath(item, path);

    // The first matching case wins: a virtual item becomes a network root whatever its path, and
    // the attributes found on disk are dropped.
    if (isVirtual) {
        item->attributes = FILE_ATTRIBUTE_DIRECTORY;
        item->typeFlags |= SHELL_TYPE_ROOT | SHELL_TYPE_NETWORK;
    } else if (wcscmp(path, u"\\") == 0) {
        item->attributes = FILE_ATTRIBUTE_DIRECTORY;
        item->typeFlags |= SHELL_TYPE_ROOT;
    } else if (item->attributes & FILE_ATTRIBUTE_TEMPORARY) {
        // A mounted volume: a storage card, or the network folder as a child of the root.
        const WCHAR* network = GetNetworkFolderName();
        // A child of the root carries its bare name, so the network folder's name is compared
        // without its leading backslash. The loop below keeps the first character and lowers the
        // rest: "NETWORK" becomes "Network".
        if (network && network[0] == u'\\' && _wcsicmp(path, network + 1) == 0) {
            item->attributes |= FILE_ATTRIBUTE_DIRECTORY;
            item->typeFlags |= SHELL_TYPE_NETWORK;
            for (WCHAR* p = item->path + 1; *p; ++p) *p = platform::ToLowerW(*p);
        }
    } else if (parent && (parent->typeFlags & (SHELL_TYPE_IN_NETWORK | SHELL_TYPE_NETWORK)) == SHELL_TYPE_NETWORK) {
        item->attributes |= FILE_ATTRIBUTE_DIRECTORY;
        item->typeFlags |= SHELL_TYPE_IN_NETWORK | SHELL_TYPE_NETWORK;
    }

    ArchiveHandler* archives = GetArchiveHandler();
    // The text passed on includes the dot. On a match the archive handler takes the place of the
    // file system handler set above.
    if (item->extensionOffset && archives && archives->IsArchiveExtension(item->path + item->extensionOffset)) {
        item->attributes |= SHELL_ATTR_ARCHIVE_FOLDER;
        item->handler = archives;
    }
    return item;
}

HRESULT PathToShellItem(const WCHAR* path, ShellItem** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    if (!path) return E_FAIL;
    WIN32_FIND_DATAW find;
    HANDLE search = FindFirstFileW(path, &find);
    if (search == INVALID_HANDLE_VALUE) return E_FAIL;   // nothing is built from an unset record
    FindClose(search);
    *out = CreateShellItem(path, &find, nullptr, TRUE, FALSE, nullptr);
    return *out ? S_OK : E_FAIL;
}

void FreeShellItem(ShellItem* item) {
    if (!item) return;
    // The handler pointer lies in the record, so it is released before the memory goes.
    if (item->handler) item->handler->Release();
    ShellAllocator* allocator = nullptr;
    GetShellAllocator(&allocator);
    allocator->Free(item);
}

ShellItem* CloneShellItem(ShellItemList* list, const ShellItem* item) {
    if (!item) return nullptr;
    void* copy = AllocRecord(list, item->size);
    // The size covers header and path, so the text is copied too; the parent pointer still names
    // the same parent.
    if (copy) std::memcpy(copy, item, item->size);
    return static_cast<ShellItem*>(copy);
}

// Answers the length without the terminator. A joined path that had to be shortened answers 0,
// although the buffer then holds the shortened text. A stored full path is cut instead: "\Windows"
// with capacity 5 gives "\Win" and 4.
DWORD GetShellItemFullPath(const ShellItem* item, WCHAR* buffer, DWORD capacity) {
    if (!item || !buffer || capacity == 0) return 0;
    if (item->typeFlags & SHELL_TYPE_FULL_PATH) {
        const size_t n = wcsnlen(item->path, capacity - 1);
        std::memcpy(buffer, item->path, n * sizeof(WCHAR));
        buffer[n] = 0;
        return static_cast<DWORD>(n);
    }
    PathJoiner joiner(buffer, capacity);
    JoinFullPath(item, joiner, 0);
    // JoinFullPath leaves out the root's own piece, so an empty, unshortened result means the item
    // is the root itself.
    if (joiner.Length() == 0 && !joiner.Shortened()) {
        if (capacity < 2) return 0;
        buffer[0] = u'\\';
        buffer[1] = 0;
        return 1;
    }
    return joiner.Shortened() ? 0 : joiner.Length();
}

// The order of the tests matters because the bits overlap. A virtual network root has both the
// root and the network bit, and a mounted network folder keeps the temporary attribute that
// otherwise means a storage card, so the network bit is tested first.
WORD GetShellIconCode(WORD typeFlags, DWORD attributes, WORD iconIndex) {
    if (typeFlags & SHELL_TYPE_NETWORK) {
        if (typeFlags & SHELL_TYPE_IN_NETWORK) return SHELL_ICON_IN_NETWORK;
        return (typeFlags & SHELL_TYPE_ROOT) ? SHELL_ICON_NETWORK_ROOT : SHELL_ICON_NETWORK_ITEM;
    }
    if (typeFlags & SHELL_TYPE_ROOT) return SHELL_ICON_DEVICE_ROOT;
    if (typeFlags & SHELL_TYPE_RECYCLE_BIN) return SHELL_ICON_RECYCLE_BIN;
    if (attributes & SHELL_ATTR_ARCHIVE_FOLDER) return SHELL_ICON_ARCHIVE;
    if (attributes & SHELL_ATTR_EXTENSION_ICON) return iconIndex;
    if (attributes & FILE_ATTRIBUTE_TEMPORARY) return SHELL_ICON_STORAGE_CARD;
    return SHELL_ICON_FOLDER;
}
