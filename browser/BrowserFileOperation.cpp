/*
 * Runs a shell file operation on a list of image items and takes the mark off each one that
 * succeeds. StartShellFileOperation turns the destination path into a shell item;
 * BrowserFileOperation does the same for the sources and passes them to ShellFileOperation. Files
 * are described by their paths, while album entries become virtual items whose handler binds a
 * folder that lists them and opens their streams. Each shell item points back to its image item
 * through ownerData, which the handler, the folder and the callback rely on, so the image items
 * and their array must outlive the operation.
 */
#include "browser/BrowserFileOperation.h"

#include <cstring>
#include <new>

#include "base/DynArray.h"
#include "base/Stream.h"
#include "platform/clock.h"
#include "library/FileItem.h"
#include "library/ImageItem.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/FolderHandler.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/ShellStream.h"

namespace {

// The same bit as kMarked in BrowserCommands.cpp. Both work on m_flags, so the two values must
// stay equal.
constexpr DWORD kMarked = 8;            // the mark bit of an item's flags
constexpr WORD kBrowserItemKind = 0x110;
// A virtual item has no time, size or path: the record up to an empty path.
constexpr WORD kVirtualItemSize = static_cast<WORD>(ShellItemSizeFor(0));

// The slot holds the item pointer itself, unlike the page's selection, which holds indexes. The
// caller keeps i below the count.
ImageItem* ItemAt(const DynArray* items, int i) {
    ImageItem* item = nullptr;
    std::memcpy(&item, items->GetSlot(i), sizeof item);
    return item;
}

// Gives null for a null item and for an item whose ownerData is 0, so callers have to test the
// result.
ImageItem* OwnerOf(const ShellItem* item) { return item ? reinterpret_cast<ImageItem*>(item->ownerData) : nullptr; }

// Never returns null, so the result can go straight into string functions.
const WCHAR* NameOf(const ImageItem* item) { return item && item->m_name ? item->m_name : u""; }

// Returns the last dot and what follows: "a.b.jpg" gives ".jpg", a name without a dot gives null.
const WCHAR* ExtensionOf(const ImageItem* item) {
    const WCHAR* name = item && item->m_name ? item->m_name : u"";
    const WCHAR* dot = nullptr;
    for (const WCHAR* p = name; *p; ++p)
        if (*p == u'.') dot = p;
    return dot;
}

// The album entry's stream as a shell stream.
class BrowserItemStream final : public ShellStream {
public:
    // Takes over the caller's reference to the base stream, which the last Release gives back. The
    // count starts at 0, so the creator has to call AddRef.
    explicit BrowserItemStream(Stream* base) : m_base(base) {}
    ULONG AddRef() override { return static_cast<ULONG>(__atomic_add_fetch(&m_references, 1, __ATOMIC_ACQ_REL)); }
    ULONG Release() override {
        const LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_ACQ_REL);
        if (left <= 0) {
            m_base->Release();
            delete this;
            return 0;
        }
        return static_cast<ULONG>(left);
    }
    DWORD Read(void* buffer, DWORD count) override {
        const DWORD done = m_base->Read(buffer, count);
        // An error is looked up only if something was asked for and nothing came. Asking for 4096
        // bytes and getting 100 counts as success and clears the last error.
        m_lastError = count && !done ? m_base->GetLastError() : 0;
        return done;
    }
    DWORD Write(const void* buffer, DWORD count) override {
        const DWORD done = m_base->Write(buffer, count);
        m_lastError = count && !done ? m_base->GetLastError() : 0;
        return done;
    }
    DWORD Seek(DWORD position) override {
        const DWORD at = m_base->Seek(static_cast<LONG>(position), 0);
        // 0xFFFFFFFF is the failure value of a position; any other result clears the last error.
        m_lastError = at == 0xFFFFFFFFu ? m_base->GetLastError() : 0;
        return at;
    }
    DWORD Tell() override {
        const DWORD at = m_base->Tell();
        m_lastError = at == 0xFFFFFFFFu ? m_base->GetLastError() : 0;
        return at;
    }
    HANDLE GetHandle() override { return reinterpret_cast<HANDLE>(m_base->GetHandle()); }
    DWORD GetLastError() override { return m_lastError; }

private:
    ~BrowserItemStream() = default;
    Stream* m_base;
    DWORD m_lastError = 0;
    LONG m_references = 0;
};

// Lists the run's virtual items and opens their streams; nothing is written.
class BrowserItemFolder final : public ShellFolder {
public:
    // Keeps the array and the list by pointer without copying them, so both must stay valid until
    // the listing ends.
    HRESULT EnumBegin(DWORD, UINT count, ShellItem** items, ShellItemList* list, void*, void*) override {
        m_count = count;
        m_items = items;
        m_list = list;
        m_index = 0;
        return S_OK;
    }
    // Hands out a clone, so the records in the array still belong to BrowserFileOperation, which
    // frees them. E_FAIL marks the end of the list.
    HRESULT EnumNext(ShellItem** out) override {
        if (!out) return E_FAIL;
        *out = nullptr;
        if (m_index >= m_count) return E_FAIL;
        *out = CloneShellItem(m_list, m_items[m_index++]);
        return S_OK;
    }
    // Counts from the current position to the end and adds to the caller's values instead of
    // setting them: three items of 100, 200 and 300 bytes add 3 and 600. Afterwards the position
    // is at the end, so the listing has to be rewound before the items can be read again.
    HRESULT GetTotals(DWORD* count, ULONGLONG* bytes) override {
        ShellItem* item = nullptr;
        while (EnumNext(&item) == S_OK) {
            if (count) ++*count;
            if (bytes && OwnerOf(item)) *bytes += OwnerOf(item)->m_record.facts.fileSize;
        }
        return S_OK;
    }
    HRESULT EnumEnd() override {
        // Only the position is reset; the array stays attached.
        m_index = 0;
        return S_OK;
    }
    // Opens the image item's own stream and wraps it. On success the caller holds one reference,
    // which CloseStream drops.
    DWORD OpenRead(ShellItem* item, WIN32_FIND_DATAW* info, ShellStream** out) override {
        if (out) *out = nullptr;
        ImageItem* owner = OwnerOf(item);
        Stream* base = owner ? owner->OpenStream() : nullptr;
        if (!base) return static_cast<DWORD>(E_OUTOFMEMORY);
        auto* stream = new (std::nothrow) BrowserItemStream(base);
        if (!stream) {
            // The wrapper does not exist, so nobody else would release the base stream.
            base->Release();
            return static_cast<DWORD>(E_OUTOFMEMORY);
        }
        if (info) {
            // Clearing the record first leaves the fields not set below, such as the high half of
            // the size, at 0.
            std::memset(info, 0, sizeof *info);
            info->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
            info->ftLastWriteTime = owner->m_record.facts.fileTime;
            info->nFileSizeLow = owner->m_record.facts.fileSize;
            lstrcpynW(info->cFileName, NameOf(owner), MAX_PATH);
        }
        stream->AddRef();
        // If the caller wants no stream, the one reference is dropped at once, which frees both
        // the wrapper and the base stream.
        if (out) *out = stream;
        else stream->Release();
        return 0;
    }
    // Album entries can only be read here: this method and the other changing ones refuse, so the
    // folder can be a source but not a destination.
    DWORD CreateWrite(ShellItem*, const WCHAR*, WIN32_FIND_DATAW*, ShellStream**) override {
        return static_cast<DWORD>(E_NOTIMPL);
    }
    DWORD CloseStream(ShellStream** stream) override {
        if (stream && *stream) (*stream)->Release();
        if (stream) *stream = nullptr;
        return 0;
    }
    DWORD CommitWrite(ShellStream**, const WIN32_FIND_DATAW*) override { return static_cast<DWORD>(E_NOTIMPL); }
    DWORD CreateSubfolder(ShellItem*, const WCHAR*) override { return static_cast<DWORD>(E_NOTIMPL); }
    DWORD DeleteItem(ShellItem*, const WCHAR*) override { return static_cast<DWORD>(E_NOTIMPL); }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (!left) delete this;
        return left;
    }

private:
    ~BrowserItemFolder() = default;
    UINT m_count = 0;
    ShellItem** m_items = nullptr;
    ShellItemList* m_list = nullptr;
    UINT m_index = 0;
    ULONG m_references = 0;
};

// The handler of one run's virtual items (one reference per item).
class BrowserItemHandler final : public FolderHandler {
public:
    // Each call makes a new folder with its own position. It knows no items until EnumBegin gives
    // it the array.
    HRESULT BindToFolder(HWND, ShellFolder** out) override {
        if (!out) return E_FAIL;
        auto* folder = new (std::nothrow) BrowserItemFolder();
        if (folder) folder->AddRef();
        *out = folder;
        return S_OK;
    }
    HRESULT GetIconIndex(ShellItem*, UINT, int*) override { return E_NOTIMPL; }
    HRESULT ParseDisplayName(const WCHAR*, void*, ShellItem**, DWORD*) override { return E_NOTIMPL; }
    HRESULT MakePathItem(ShellItem*, ShellItem**) override { return E_NOTIMPL; }
    HRESULT RenameItem(ShellItem*, const WCHAR*, UINT, ShellItem**) override { return E_NOTIMPL; }
    int CompareItems(DWORD mode, const ShellItem* a, const ShellItem* b) override {
        return CompareAlbumEntries(mode, OwnerOf(a), OwnerOf(b));
    }
    HRESULT GetAttributesOf(UINT, ShellItem**, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetUIObjectOf(HWND, UINT, ShellItem**, const GUID*, DWORD*, void**) override { return E_NOTIMPL; }
    // Works in two ways, chosen by the buffer. With a buffer it copies text and knows only the
    // path and the full path. Without one it returns pointers into the image item, valid only as
    // long as the item keeps them. Only the low byte of the code selects the detail.
    const WCHAR* GetDetailText(ShellItem* item, UINT code, WCHAR* buffer, int capacity) override {
        ImageItem* owner = OwnerOf(item);
        const UINT kind = code & 0xFF;
        if (buffer) {
            if (capacity <= 0) return buffer;
            buffer[0] = 0;
            if (kind == SHELL_DETAIL_PATH) lstrcpynW(buffer, NameOf(owner), capacity);
            else if (kind == SHELL_DETAIL_FULL_PATH && capacity > 1) {
                // An entry has no folder of its own, so its full path is its name behind one
                // backslash: "a.jpg" gives "\a.jpg".
                buffer[0] = u'\\';
                lstrcpynW(buffer + 1, NameOf(owner), capacity - 1);
            } else {
                return nullptr;
            }
            return buffer;
        }
        if (!owner) return nullptr;
        switch (kind) {
        case SHELL_DETAIL_PATH:
        case SHELL_DETAIL_DISPLAY_NAME:
        case SHELL_DETAIL_NAME: return NameOf(owner);
        case SHELL_DETAIL_EXTENSION:
        case SHELL_DETAIL_EXTENSION_2: {
            // Here the extension comes without its dot: "a.b.jpg" gives "jpg".
            const WCHAR* dot = wcsrchr(NameOf(owner), u'.');
            return dot ? dot + 1 : nullptr;
        }
        // The size and time fields are not text: the pointer leads to the raw number or FILETIME,
        // and the caller must cast it back.
        case SHELL_DETAIL_SIZE_FIELD: return reinterpret_cast<const WCHAR*>(&owner->m_record.facts.fileSize);
        case SHELL_DETAIL_TIME_FIELD: return reinterpret_cast<const WCHAR*>(&owner->m_record.facts.fileTime);
        default: return nullptr;
        }
    }
    ULONG AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_references, 1, __ATOMIC_ACQ_REL)); }
    ULONG Release() override {
        const LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_ACQ_REL);
        if (left <= 0) {
            delete this;
            return 0;
        }
        return static_cast<ULONG>(left);
    }

private:
    ~BrowserItemHandler() = default;
    LONG m_references = 0;
};

// Skips empty slots, so it can also clean up an array that was only partly filled. The handler is
// released first, because its pointer is stored in the record that is freed next.
void FreeItems(ShellItem** items, int count) {
    ShellAllocator* allocator = nullptr;
    GetShellAllocator(&allocator);
    for (int i = 0; i < count; ++i) {
        if (!items[i]) continue;
        if (items[i]->handler) items[i]->handler->Release();
        allocator->Free(items[i]);
    }
    delete[] items;
}

}  // namespace

// Called with the result of an item; 0 means success and clears its mark. Failed items stay
// marked, so the user can see them and try again.
DWORD BrowserFileOpCallback(DWORD, ShellItem* item, const WCHAR* sourcePath, const WCHAR*, DWORD result,
                            UINT_PTR context) {
    ImageItem* owner = OwnerOf(item);
    const auto* items = reinterpret_cast<const DynArray*>(context);
    if (result || !items) return 0;
    for (int i = 0; i < items->GetCount(); ++i) {
        ImageItem* candidate = ItemAt(items, i);
        if (!candidate) continue;
        // The file system's folder lists a selected file by a record of its
        // own, without owner data: such an entry is known by its path.
        bool same = candidate == owner;
        // Reads the path of each candidate in turn until one matches, ignoring case.
        if (!owner && sourcePath) {
            WCHAR path[MAX_PATH] = {};
            same = candidate->GetProperty(ImageItem::kPropertyPath, path, 0) && _wcsicmp(path, sourcePath) == 0;
        }
        if (same) {
            candidate->m_flags &= ~kMarked;
            break;
        }
    }
    return 0;
}

// Orders two entries by the detail in the low byte of mode, with the name deciding ties. A null
// entry comes before any other, and two nulls are equal.
int CompareAlbumEntries(DWORD mode, const ImageItem* a, const ImageItem* b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    int result = 0;
    switch (mode & 0xFF) {
    case SHELL_DETAIL_PATH:
    case SHELL_DETAIL_DISPLAY_NAME:
    case SHELL_DETAIL_NAME:
    case SHELL_DETAIL_FULL_PATH:
    case SHELL_DETAIL_ATTRIBUTES:   // every entry reads as a plain file
    case SHELL_DETAIL_FOLDER:       // every entry lies in the one album
        break;
    case SHELL_DETAIL_SIZE: {
        const DWORD x = a->m_record.facts.fileSize, y = b->m_record.facts.fileSize;
        // Compared, not subtracted: the sizes are unsigned, and 0 minus 3000000000 would wrap to
        // 1294967296 and look greater.
        result = x < y ? -1 : x > y ? 1 : 0;
        break;
    }
    case SHELL_DETAIL_DATE_TIME:
    case SHELL_DETAIL_DATE:
        result = CompareFileTime(&a->m_record.facts.fileTime, &b->m_record.facts.fileTime);
        break;
    case SHELL_DETAIL_EXTENSION: {
        const WCHAR* x = ExtensionOf(a);
        const WCHAR* y = ExtensionOf(b);
        if (x && y) result = _wcsicmp(x, y);
        else if (x || y) result = x ? 1 : -1;
        break;
    }
    default:
        // An unknown detail makes all entries equal; not even the name is compared.
        return 0;
    }
    return result ? result : _wcsicmp(NameOf(a), NameOf(b));
}

// Returns -1 if the operation could not be prepared, E_FAIL if it ran and reported an error, and 0
// on success. The destination may be null and remains the caller's to free.
LONG BrowserFileOperation(HWND window, DWORD operation, const DynArray* items, ShellItem* destination, BOOL option) {
    const int count = items ? items->GetCount() : 0;
    ShellAllocator* allocator = nullptr;
    if (count < 1 || GetShellAllocator(&allocator) < 0 || !allocator) return -1;
    // The empty parentheses set all slots to null, which FreeItems needs if a later step fails
    // halfway.
    auto** shellItems = new (std::nothrow) ShellItem*[count]();
    if (!shellItems) return -1;
    ImageItem* first = ItemAt(items, 0);
    // The parent of the first item decides for the whole list, so all items must come from the
    // same place.
    FileItem* parent = first ? first->GetParent() : nullptr;
    if (parent && parent->m_kind == kItemAlbum) {
        auto* handler = new (std::nothrow) BrowserItemHandler();
        if (!handler) {
            delete[] shellItems;
            return -1;
        }
        handler->AddRef();   // held while the items are made
        for (int i = 0; i < count; ++i) {
            auto* item = static_cast<ShellItem*>(allocator->Alloc(kVirtualItemSize));
            if (!item) {
                FreeItems(shellItems, count);
                handler->Release();
                return -1;
            }
            std::memset(item, 0, kVirtualItemSize);
            item->size = kVirtualItemSize;
            item->handler = handler;
            // One reference per item: three items bring the count to 4 with the one held here. The
            // Release after the loop leaves 3, which FreeItems gives back.
            handler->AddRef();
            item->ownerData = reinterpret_cast<UINT_PTR>(ItemAt(items, i));
            item->typeFlags = kBrowserItemKind;
            shellItems[i] = item;
        }
        handler->Release();
    } else {
        for (int i = 0; i < count; ++i) {
            ImageItem* owner = ItemAt(items, i);
            WCHAR path[MAX_PATH] = {};
            // One item without a usable path stops everything before any file is touched.
            if (!owner || !owner->GetProperty(ImageItem::kPropertyPath, path, 0) ||
                PathToShellItem(path, &shellItems[i]) != S_OK) {
                FreeItems(shellItems, count);
                return -1;
            }
            // Lets the callback recognize the item directly wherever the operation passes this
            // record on.
            shellItems[i]->ownerData = reinterpret_cast<UINT_PTR>(owner);
        }
    }
    ShellFileOpRequest request{};
    request.cbSize = sizeof request;
    request.operation = operation;
    request.flags = FILEOP_FLAG_CALLBACK | (option ? FILEOP_FLAG_OPTION : 0);
    request.ownerWindow = window;
    request.itemCount = static_cast<DWORD>(count);
    request.items = shellItems;
    request.destination = destination;
    request.callback = BrowserFileOpCallback;
    // The callback searches this array for the finished item and clears its mark.
    request.callbackContext = reinterpret_cast<UINT_PTR>(items);
    const DWORD result = ShellFileOperation(&request);
    // The records are freed as soon as the call returns, so the operation must be done with them
    // by then.
    FreeItems(shellItems, count);
    return result ? static_cast<LONG>(E_FAIL) : 0;
}

// Takes the destination as a path; null is allowed for operations that need none. The shell item
// made from it is freed here after the operation, whatever its result.
LONG StartShellFileOperation(HWND window, DWORD operation, const DynArray* items, const WCHAR* destination,
                             BOOL option) {
    ShellItem* folder = nullptr;
    if (destination && PathToShellItem(destination, &folder) != S_OK) return -1;
    const LONG result = BrowserFileOperation(window, operation, items, folder, option);
    if (folder) FreeShellItem(folder);
    return result;
}
