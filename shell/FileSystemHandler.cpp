/*
 * Describes and creates the ShellItem records of files and folders: their texts, icons, sort order
 * and permitted actions. A record keeps its path in one variable-length block, with offsets to the
 * name and to the extension's dot, so code that changes the path must keep the offsets in step.
 * ParseDisplayName and MakePathItem produce new records, and RenameItem may move a record to
 * another address. CompareItems and GetAttributesOf work from the record's fields, though the
 * subfolder test also searches the disk. GetDetailText either lends pointers into the record or
 * fills the caller's buffer.
 */
#include "shell/FileSystemHandler.h"

#include <cstring>
#include <new>
#include <string>

#include "base/FileUtils.h"
#include "base/ResourceStrings.h"
#include "base/SizeAndDate.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/wstring.h"
#include "shell/ArchiveHandler.h"
#include "shell/ArchiveEntryObject.h"
#include "shell/FileFolder.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellItem.h"
#include "shell/ShellPromptDialog.h"
#include "shell/ShellStartup.h"

namespace {

constexpr UINT kMyDeviceText = 4321;
constexpr UINT kMyNetworkText = 4322;

const WCHAR* NameOf(const ShellItem* item) { return item->path + item->nameOffset; }
bool IsFolder(const ShellItem* item) { return (item->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsParentLink(const ShellItem* item) { return (item->attributes & SHELL_ATTR_PARENT_LINK) != 0; }

int CompareNames(const ShellItem* a, const ShellItem* b) { return _wcsicmp(NameOf(a), NameOf(b)); }

// Case-insensitive comparison of two counted texts.
int CompareCounted(const WCHAR* a, size_t na, const WCHAR* b, size_t nb) {
    // The texts are parts of longer paths without a terminator of their own, hence the counts. The
    // common length decides first; on a tie the shorter text sorts first, so "\a" comes before
    // "\a\b".
    const size_t n = na < nb ? na : nb;
    const int c = n ? _wcsnicmp(a, b, n) : 0;
    if (c) return c;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Subtracting would wrap: 0 minus 0xFFFFFFFF gives 1, which would sort the smaller value last.
int CompareUnsigned(DWORD a, DWORD b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The capacity must be at least 1, or the subtraction goes negative and the cast makes it huge;
// GetDetailText checks this beforehand. With capacity 4 and length 10, three characters and the
// terminator are written.
void CopyBounded(WCHAR* buffer, int capacity, const WCHAR* text, size_t length) {
    const size_t n = length < static_cast<size_t>(capacity - 1) ? length : static_cast<size_t>(capacity - 1);
    std::memcpy(buffer, text, n * sizeof(WCHAR));
    buffer[n] = 0;
}

// The folder path followed by a backslash (unless it ends with one) and a pattern.
std::u16string SearchPattern(const WCHAR* folder, const WCHAR* pattern) {
    std::u16string text = folder;
    // The root "\" gives "\*" rather than "\\*", while "\docs" gives "\docs\*".
    if (text.empty() || text.back() != u'\\') text += u'\\';
    return text + pattern;
}

}  // namespace

void FormatShellSize(DWORD size, WCHAR* buffer, int capacity) {
    if (size < 1024) {
        swprintf(buffer, static_cast<size_t>(capacity), u"%uB", size);
        return;
    }
    // Divisions round down, so 1536 bytes show as "1K". Kilobytes are used up to 9999K; 10240000
    // bytes make 10000 kilobytes and show as "9M". The marker is tested before the megabyte case,
    // which would print it as an ordinary size.
    const DWORD kilobytes = size / 1024;
    if (kilobytes < 10000) {
        swprintf(buffer, static_cast<size_t>(capacity), u"%uK", kilobytes);
    } else if (size == kShellFileSizeMarker) {
        swprintf(buffer, static_cast<size_t>(capacity), u">4G");
    } else {
        swprintf(buffer, static_cast<size_t>(capacity), u"%uM", kilobytes / 1024);
    }
}

HRESULT FileSystemHandler::BindToFolder(HWND owner, ShellFolder** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    FileFolder* folder = platform::AllocationShouldFail() ? nullptr : new (std::nothrow) FileFolder(owner);
    if (!folder) return E_OUTOFMEMORY;
    // A new folder's count starts at 0, so this takes the reference that the caller receives and
    // must release.
    folder->AddRef();
    *out = folder;
    return S_OK;
}

HRESULT FileSystemHandler::GetIconIndex(ShellItem* item, UINT flags, int* out) {
    if (!item || !out) return E_FAIL;
    if (flags & (SHELL_ICON_BY_KIND | SHELL_ICON_OPEN)) {
        // Either flag selects the code worked out from the item's kind; without them the index
        // stored in the record is returned. Only the plain folder code has an open form, so other
        // items keep theirs.
        WORD code = GetShellIconCode(item->typeFlags, item->attributes, item->iconIndex);
        if ((flags & SHELL_ICON_OPEN) && code == SHELL_ICON_FOLDER)
            code = SHELL_ICON_OPEN_FOLDER;
        *out = code;
    } else {
        *out = item->iconIndex;
    }
    return S_OK;
}

HRESULT FileSystemHandler::ParseDisplayName(const WCHAR* path, void*, ShellItem** out, DWORD* capabilities) {
    if (!out) return E_FAIL;
    *out = nullptr;
    if (!path || path[0] != u'\\') return E_FAIL;
    WIN32_FIND_DATAW find;
    HANDLE search = FindFirstFileW(path, &find);
    if (search == INVALID_HANDLE_VALUE) return E_FAIL;
    // The search serves only to prove that the path exists and to fetch its data, so the handle is
    // closed before the record is made.
    FindClose(search);
    ShellItem* item = CreateShellItem(path, &find, nullptr, TRUE, FALSE, nullptr);
    if (!item) return E_FAIL;
    // The capabilities are input as well as output: the caller sets the bits it wants to know
    // about, and those the item lacks are cleared.
    if (capabilities && item->handler) item->handler->GetAttributesOf(1, &item, capabilities);
    *out = item;
    return S_OK;
}

HRESULT FileSystemHandler::MakePathItem(ShellItem* item, ShellItem** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    if (!item) return E_FAIL;
    ShellAllocator* allocator = nullptr;
    GetShellAllocator(&allocator);
    // The record is given the full fixed capacity whatever the path's present length, so
    // RenameItem can later put a longer path in place without reallocating.
    constexpr size_t kSize = ShellItemSizeFor(kPathItemCapacity);
    static_assert(kSize <= 0xFFFF, "a record's size fits its size field");
    auto* copy = static_cast<ShellItem*>(allocator->Alloc(kSize));
    if (!copy) return E_OUTOFMEMORY;
    // Only the header is copied. Its offsets belong to the old path text and are worked out again
    // once the full path has been written.
    std::memcpy(copy, item, kShellItemHeaderSize);
    copy->size = static_cast<WORD>(kSize);
    copy->parent = nullptr;
    copy->handler = GetFileSystemHandler();
    // The item's own handler supplies the path, although the copy is assigned to the file system's
    // handler. If it has no answer, the copy gets an empty path.
    FolderHandler* source = item->handler ? item->handler : this;
    if (!source->GetDetailText(item, SHELL_DETAIL_FULL_PATH, copy->path, kPathItemCapacity)) copy->path[0] = 0;
    copy->typeFlags |= SHELL_TYPE_FULL_PATH;
    const WCHAR* text = copy->path;
    const WCHAR* slash = wcsrchr(text, u'\\');
    // For "\docs\a.txt" the last backslash is at 5, so the name starts at 6 and the dot is at 7.
    // An offset of 0 means no backslash here, and no extension below.
    copy->nameOffset = slash ? static_cast<DWORD>(slash - text) + 1 : 0;
    copy->extensionOffset = 0;
    // Folders have no extension, so a folder "v1.2" keeps its whole name. Searching from the name
    // onwards keeps a dot in a parent folder from being taken for the extension.
    if (!(copy->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const WCHAR* dot = wcsrchr(text + copy->nameOffset, u'.');
        if (dot) copy->extensionOffset = static_cast<DWORD>(dot - text);
    }
    *out = copy;
    return S_OK;
}

HRESULT FileSystemHandler::RenameItem(ShellItem* item, const WCHAR* newPath, UINT, ShellItem** out) {
    if (out) *out = nullptr;
    if (!item || !newPath) return -1;
    const size_t needed = ShellItemSizeFor(wcslen(newPath));
    // The record's size field is a WORD, so a longer record could not state its own size.
    if (needed > 0xFFFF) return -1;
    if (item->size < needed) {
        ShellAllocator* allocator = nullptr;
        GetShellAllocator(&allocator);
        // The record may move, after which the caller's old pointer is dead and the one in *out
        // must be used. On failure *out stays null and the old pointer remains valid.
        auto* moved = static_cast<ShellItem*>(allocator->Realloc(item, needed));
        if (!moved) return -1;   // the record stays as it was
        item = moved;
        item->size = static_cast<WORD>(needed);
    }
    SetShellItemPath(item, newPath);
    if (out) *out = item;
    return S_OK;
}

int FileSystemHandler::CompareItems(DWORD mode, const ShellItem* a, const ShellItem* b) {
    const bool ascending = (mode & SHELL_SORT_ASCENDING) != 0;
    const UINT column = mode & 0xFF;
    // Parent links and folders take the direction into account, while the column comparisons below
    // are the same for both. A caller that reverses the result for descending order thus still
    // gets the parent link first, then folders, then files.
    if (IsParentLink(a)) return ascending ? -1 : 1;
    if (IsParentLink(b)) return ascending ? 1 : -1;
    const bool folderA = IsFolder(a), folderB = IsFolder(b);
    if (folderA && folderB) {
        // Two folders are compared by name in every column but the date ones.
        if (column != SHELL_DETAIL_DATE_TIME && column != SHELL_DETAIL_DATE) return CompareNames(a, b);
    } else if (folderA != folderB) {
        // Folder against file gives -1 when ascending and 1 when descending; file against folder
        // gives the opposite.
        return (folderA == ascending) ? -1 : 1;
    }
    int result = 0;
    switch (column) {
    case SHELL_DETAIL_PATH:
    case SHELL_DETAIL_DISPLAY_NAME:
    case SHELL_DETAIL_NAME:
    case SHELL_DETAIL_FULL_PATH:
        return CompareNames(a, b);
    case SHELL_DETAIL_SIZE:
        result = CompareUnsigned(a->fileSize, b->fileSize);
        break;
    case SHELL_DETAIL_DATE_TIME:
    case SHELL_DETAIL_DATE:
        result = CompareFileTime(&a->fileTime, &b->fileTime);
        break;
    case SHELL_DETAIL_ATTRIBUTES:
        result = CompareUnsigned(a->attributes & 0x2067, b->attributes & 0x2067);
        break;
    case SHELL_DETAIL_EXTENSION:
        if (a->extensionOffset && b->extensionOffset) {
            // Both texts start at the dot. An item without an extension sorts before one that has
            // it, and two without are left to the name comparison at the end.
            result = _wcsicmp(a->path + a->extensionOffset, b->path + b->extensionOffset);
        } else if (a->extensionOffset || b->extensionOffset) {
            result = a->extensionOffset ? 1 : -1;
        }
        break;
    case SHELL_DETAIL_FOLDER:
        // The character before each name must be a backslash for the folder parts to be counted
        // texts. "\b\x.txt" and "\a\y.txt" are then compared as "\b" and "\a", with names breaking
        // a tie; otherwise whole paths are compared.
        if (a->nameOffset && b->nameOffset && a->path[a->nameOffset - 1] == u'\\' &&
            b->path[b->nameOffset - 1] == u'\\') {
            result = CompareCounted(a->path, a->nameOffset - 1, b->path, b->nameOffset - 1);
            return result ? result : CompareNames(a, b);
        }
        return _wcsicmp(a->path, b->path);
    default:
        return 0;
    }
    // Equal values fall back to the name, so items of the same size or date still have a definite
    // order.
    return result ? result : CompareNames(a, b);
}

HRESULT FileSystemHandler::GetAttributesOf(UINT count, ShellItem** items, DWORD* capabilities) {
    if (!capabilities) return E_FAIL;
    // Starts from the bits the caller asked about and clears what an item does not support, so the
    // answer holds for the whole selection. Renaming needs exactly one item.
    DWORD result = *capabilities;
    if (count != 1) result &= ~SFGAO_CANRENAME;
    ArchiveHandler* archives = GetArchiveHandler();
    for (UINT i = 0; i < count && items; ++i) {
        const ShellItem* item = items[i];
        if (!item) continue;
        const bool folder = IsFolder(item), parentLink = IsParentLink(item);
        const bool archive = (item->attributes & SHELL_ATTR_ARCHIVE_FOLDER) != 0;
        // This test can search the disk, so it runs only while the bit is still set; the first
        // item without subfolders or archives clears it and spares the rest the search.
        if ((result & SFGAO_HASSUBFOLDER) && (item->typeFlags & SHELL_TYPE_FULL_PATH) &&
            (item->typeFlags & 0x0FFF) != (SHELL_KIND_FILE_SYSTEM | SHELL_TYPE_NETWORK) && !archive && !parentLink) {
            bool keep = false;
            if (folder && !(item->attributes & SHELL_ATTR_IN_RECYCLE_BIN)) {
                keep = HasSubfolder(SearchPattern(item->path, u"*").c_str()) ||
                       (archives && archives->FolderHasArchives(item->path));
            }
            if (!keep) result &= ~SFGAO_HASSUBFOLDER;
        }
        if (archive) {
            result &= ~SFGAO_CANLINK;
            if (item->moduleData) {
                // An archive item's module data must be an ArchiveEntryObject, as the cast is
                // unchecked. Without module data, the first letter of the extension decides.
                auto* entry = static_cast<ArchiveEntryObject*>(item->moduleData);
                if (!(entry->GetDropCapabilities(&result, result) & 1)) result &= ~SFGAO_DROPTARGET;
            } else if (item->extensionOffset &&
                       platform::ToLowerW(item->path[item->extensionOffset + 1]) == u'r') {
                result &= ~SFGAO_DROPTARGET;   // rar and split archives take no drops
            }
        } else if (!folder) {
            // Archives take the branch above, so an archive keeps the folder bit even when it is a
            // file on disk.
            result &= ~SFGAO_FOLDER;
        }
        const bool volume = (item->attributes & FILE_ATTRIBUTE_TEMPORARY) != 0;
        if (!volume) result &= ~SFGAO_REMOVABLE;
        if (!(item->attributes & FILE_ATTRIBUTE_READONLY)) result &= ~SFGAO_READONLY;
        if (parentLink || volume || (item->typeFlags & (SHELL_TYPE_ROOT | SHELL_TYPE_NETWORK)))
            result &= ~(SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE);
        if (parentLink) result &= ~(SFGAO_CANCOPY | SFGAO_HASPROPSHEET);
        // In the recycle bin a file may still be moved or deleted, but a folder may not. One item
        // outside the bin is enough to withdraw restoring for the whole selection.
        if (item->attributes & SHELL_ATTR_IN_RECYCLE_BIN) {
            result &= ~(SFGAO_CANCOPY | SFGAO_CANRENAME | SFGAO_DROPTARGET);
            if (folder) result &= ~(SFGAO_CANMOVE | SFGAO_CANDELETE);
        } else {
            result &= ~SHELL_CAP_RESTORABLE;
        }
    }
    *capabilities = result;
    return S_OK;
}

HRESULT FileSystemHandler::GetUIObjectOf(HWND, UINT, ShellItem**, const GUID* interfaceId, DWORD*, void** out) {
    if (out) *out = nullptr;
    if (!interfaceId) return E_NOTIMPL;
    // This program makes neither a command nor a column-details object.
    if (*interfaceId == SHELL_IID_COMMAND || *interfaceId == SHELL_IID_COLUMNS) return E_OUTOFMEMORY;
    // The overwrite and delete questions are asked by the program-wide prompt.
    if (*interfaceId == SHELL_IID_PROMPT) {
        if (!out) return E_FAIL;
        PromptDialog* prompt = GetShellPromptDialog();
        if (!prompt) return E_OUTOFMEMORY;
        *out = prompt;
        return S_OK;
    }
    return E_NOTIMPL;
}

const WCHAR* FileSystemHandler::GetDetailText(ShellItem* item, UINT code, WCHAR* buffer, int capacity) {
    if (!item) return nullptr;
    code &= 0xFF;
    const WCHAR* name = NameOf(item);
    const WCHAR* extension = item->extensionOffset ? item->path + item->extensionOffset + 1 : nullptr;
    // Without a buffer nothing is copied: the result points into the record and is good only while
    // the record stays in place. The size and time field codes return the address of the raw
    // field, which the caller must cast back.
    if (!buffer) {
        switch (code) {
        case SHELL_DETAIL_PATH: return item->path;
        case SHELL_DETAIL_DISPLAY_NAME:
        case SHELL_DETAIL_NAME: return name;
        case SHELL_DETAIL_EXTENSION:
        case SHELL_DETAIL_EXTENSION_2: return extension;
        case SHELL_DETAIL_SIZE_FIELD: return reinterpret_cast<const WCHAR*>(&item->fileSize);
        case SHELL_DETAIL_TIME_FIELD: return reinterpret_cast<const WCHAR*>(&item->fileTime);
        default: return nullptr;
        }
    }
    if (capacity <= 0) return nullptr;
    WCHAR text[64];
    const bool root = (item->typeFlags & SHELL_TYPE_ROOT) != 0;
    switch (code) {
    case SHELL_DETAIL_PATH:
        CopyBounded(buffer, capacity, item->path, wcslen(item->path));
        break;
    case SHELL_DETAIL_DISPLAY_NAME:
    case SHELL_DETAIL_NAME:
        if (root) {
            LoadResString((item->typeFlags & SHELL_TYPE_NETWORK) ? kMyNetworkText : kMyDeviceText, buffer, capacity,
                          nullptr);
        } else if (code == SHELL_DETAIL_DISPLAY_NAME && extension) {
            // The extension pointer is one past the dot, so for "a.txt" the length is 2 - 1 - 0 =
            // 1 and "a" is shown.
            CopyBounded(buffer, capacity, name, static_cast<size_t>(extension - 1 - name));
        } else {
            CopyBounded(buffer, capacity, name, wcslen(name));
        }
        break;
    case SHELL_DETAIL_SIZE:
        text[0] = 0;
        if (!IsFolder(item)) FormatShellSize(item->fileSize, text, 64);
        CopyBounded(buffer, capacity, text, wcslen(text));
        break;
    case SHELL_DETAIL_DATE_TIME:
    case SHELL_DETAIL_DATE:
        text[0] = 0;
        // A zero time means that none is known and gives an empty text instead of a meaningless
        // date.
        if (item->fileTime.dwLowDateTime || item->fileTime.dwHighDateTime) {
            if (code == SHELL_DETAIL_DATE) FormatFileDate(&item->fileTime, text, TRUE);
            else FormatFileDateTime(&item->fileTime, text, TRUE);
        }
        CopyBounded(buffer, capacity, text, wcslen(text));
        break;
    case SHELL_DETAIL_ATTRIBUTES: {
        size_t n = 0;
        if (item->attributes & FILE_ATTRIBUTE_ARCHIVE) text[n++] = u'A';
        if (item->attributes & FILE_ATTRIBUTE_HIDDEN) text[n++] = u'H';
        if (item->attributes & FILE_ATTRIBUTE_READONLY) text[n++] = u'R';
        if (item->attributes & FILE_ATTRIBUTE_SYSTEM) text[n++] = u'S';
        // Both ROM attributes share one letter. The text is not terminated here, so its length is
        // passed on.
        if (item->attributes & (FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE)) text[n++] = u'M';
        CopyBounded(buffer, capacity, text, n);
        break;
    }
    case SHELL_DETAIL_EXTENSION:
    case SHELL_DETAIL_EXTENSION_2:
        CopyBounded(buffer, capacity, extension ? extension : u"", extension ? wcslen(extension) : 0);
        break;
    case SHELL_DETAIL_FOLDER: {
        WCHAR full[kPathItemCapacity];
        GetShellItemFullPath(item, full, kPathItemCapacity);
        WCHAR* slash = wcsrchr(full, u'\\');
        // For "\a.txt" the only backslash is at 0, which would leave an empty folder, so "\" is
        // written. A path without a backslash gets the same answer.
        const size_t n = slash ? static_cast<size_t>(slash - full) : 0;
        if (n == 0) CopyBounded(buffer, capacity, u"\\", 1);
        else CopyBounded(buffer, capacity, full, n);
        break;
    }
    case SHELL_DETAIL_FULL_PATH:
        GetShellItemFullPath(item, buffer, static_cast<DWORD>(capacity));
        break;
    case SHELL_DETAIL_SIZE_FIELD:
    case SHELL_DETAIL_TIME_FIELD:
        // The raw fields have no text form, so a buffer gets an empty text and is still returned;
        // an unknown code also empties it but returns null.
        buffer[0] = 0;
        break;
    default:
        buffer[0] = 0;
        return nullptr;
    }
    return buffer;
}
