/*
 * Lists, counts, opens, writes and deletes file-system entries for the shell's item records.
 * EnumBegin stores the caller's flags and pointers and starts a search on the first item; EnumNext
 * passes finds through Filter until one becomes a record, and GetTotals drives the same steps over
 * the selected items. They share one search handle, find record and path buffer, so an object runs
 * one enumeration at a time. A file is written by CreateWrite, then finished by CommitWrite, or
 * given up by CloseStream alone.
 */
#include "shell/FileFolder.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/memory.h"
#include "platform/wstring.h"
#include "shell/ArchiveHandler.h"
#include "shell/FolderHandler.h"
#include "shell/ShellFileStream.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/ShellStartup.h"

// OpenRead and CreateWrite copy an attribute record straight over the start of a find record,
// which works only while the leading fields of both lie at the same offsets.
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeLow) == offsetof(WIN32_FILE_ATTRIBUTE_DATA, nFileSizeLow),
              "the find record begins with the attribute record");

namespace {

constexpr DWORD kAttributeRecordBytes = sizeof(WIN32_FILE_ATTRIBUTE_DATA);
const WCHAR kRecycledFolder[] = u"~Recycled";
const WCHAR kRecycleIndex[] = u"~Recycle.zrb";

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The item's full path into a MAX_PATH buffer; 0 when it does not fit.
size_t FullPath(const ShellItem* item, WCHAR* buffer) {
    if (!item) return 0;
    const DWORD n = GetShellItemFullPath(item, buffer, MAX_PATH);
    // Paths of up to 258 characters pass. Callers read 0 as "too long", and a null item gives the
    // same answer.
    return n < MAX_PATH - 1 ? n : 0;
}

// folder + separator + name into buffer; false when the result would not fit.
bool JoinName(WCHAR* buffer, size_t length, const WCHAR* name, bool separator) {
    const size_t n = wcslen(name);
    // A separator is counted even when none is written. With a length of 250 a name of 8
    // characters fits, filling the buffer with its terminator, and one of 9 does not.
    if (length + 1 + n >= MAX_PATH) return false;
    if (separator) buffer[length++] = u'\\';
    std::memcpy(buffer + length, name, (n + 1) * sizeof(WCHAR));
    return true;
}

bool EndsWithExtension(const WCHAR* name, size_t length, const WCHAR* extension) {
    // The name must have at least three characters and the extension exactly three; Filter checks
    // the length and the dot before it calls.
    return _wcsicmp(name + length - 3, extension) == 0;
}

DWORD PlainAttributes(DWORD attributes) {
    // The directory bit and the replace marker must not reach SetFileAttributesW. When no bit is
    // left, FILE_ATTRIBUTE_NORMAL stands for "no attributes".
    attributes &= SHELL_ATTR_FILE_BITS & ~(FILE_ATTRIBUTE_DIRECTORY | SHELL_INFO_REPLACE);
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// A free name beside path for a file that is being written: the path with
// ".$" and a number behind it, or "~$" and a number in the same folder when
// that is too long; false when neither fits.
bool MakePartialName(const WCHAR* path, WCHAR* out) {
    // The counter is shared by all folders and threads, hence the atomic step; it makes two calls
    // within the same clock tick get different numbers.
    static unsigned counter = 0;
    const size_t n = wcslen(path);
    const WCHAR* slash = wcsrchr(path, u'\\');
    const size_t folder = slash ? static_cast<size_t>(slash + 1 - path) : 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const unsigned number =
            (GetTickCount() * 2654435761u) ^ __atomic_add_fetch(&counter, 0x9E3779B9u, __ATOMIC_RELAXED);
        // ".$" and up to eight hex digits take 10 characters, so a path of 249 is the longest that
        // still leaves room for the terminator.
        if (n + 10 < MAX_PATH) {
            swprintf(out, MAX_PATH, u"%s.$%X", path, number);
        } else if (folder + 11 < MAX_PATH) {
            std::memcpy(out, path, folder * sizeof(WCHAR));
            swprintf(out + folder, MAX_PATH - folder, u"~$%X", number);
        } else {
            return false;
        }
        // Only a name that no file answers to is taken; after 16 occupied ones CreateWrite falls
        // back to writing in place.
        if (GetFileAttributesW(out) == INVALID_FILE_ATTRIBUTES) return true;
    }
    return false;
}

bool Remove(const WCHAR* path, bool folder) { return folder ? RemoveDirectoryW(path) : DeleteFileW(path); }

// A file record's bytes; records hold 32 bits, so files of 4 GB and more are asked.
ULONGLONG RecordBytes(const ShellItem* record) {
    // The marker in the size field means the real size did not fit. The file is then asked: a high
    // part of 1 and a low part of 5 give 4294967301 bytes. If that fails, the marker itself is
    // returned as the size.
    if (record->fileSize != kShellFileSizeMarker) return record->fileSize;
    WCHAR path[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!FullPath(record, path) || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return record->fileSize;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

FileFolder::FileFolder(HWND owner) : m_owner(owner) {}

FileFolder::~FileFolder() { CloseSearch(); }

ULONG FileFolder::AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_references, 1, __ATOMIC_ACQ_REL)); }

ULONG FileFolder::Release() {
    const LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_ACQ_REL);
    // The object deletes itself with the last reference, so it must live on the heap and not be
    // touched after the final Release.
    if (left <= 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

// ---- Enumeration -----------------------------------------------------------

void FileFolder::CloseSearch() {
    if (m_search != INVALID_HANDLE_VALUE) FindClose(m_search);
    // Resetting the handle makes a second call harmless and also serves as the end mark that
    // EnumNext tests.
    m_search = INVALID_HANDLE_VALUE;
}

void FileFolder::StartSearch(ShellItem* item) {
    // Any enumeration still running on this object ends here. Leaving early below keeps the search
    // closed, so the item simply lists as empty.
    CloseSearch();
    m_current = item;
    m_inRecycleBin = false;
    m_namePosition = nullptr;
    m_searchPath[0] = 0;
    if (!item) return;
    if ((item->attributes & FILE_ATTRIBUTE_HIDDEN) && _wcsicmp(item->path + item->nameOffset, kRecycledFolder) == 0)
        m_inRecycleBin = true;
    size_t n = FullPath(item, m_searchPath);
    if (n == 0) return;   // too long to search
    if (IsFolder(item->attributes)) {
        if (m_searchPath[n - 1] != u'\\') m_searchPath[n++] = u'\\';
        if (n + 1 >= MAX_PATH) return;
        // For "C:\Docs" the buffer becomes "C:\Docs\*" and this position points at the star.
        // Filter later puts each found name there, or cuts the path there to get the bare folder.
        m_namePosition = m_searchPath + n;
        m_searchPath[n++] = u'*';
        m_searchPath[n] = 0;
    } else if (item->parent) {
        // A single file is searched by its own path, so its record belongs under the file's
        // parent. The name position stays null, which tells Filter that the path is already
        // complete.
        m_current = item->parent;
    }
    m_search = FindFirstFileW(m_searchPath, &m_find);
}

bool FileFolder::Advance() {
    if (m_search == INVALID_HANDLE_VALUE) return false;
    if (FindNextFileW(m_search, &m_find)) return true;
    // Closing at the end lets EnumNext return the last record first and report the end on the
    // following call.
    CloseSearch();
    return false;
}

HRESULT FileFolder::EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* list, void* extra,
                              void* context) {
    // The items, the list, the context and the extra pointer are kept, not copied, so they must
    // outlive the enumeration. Only the first item is listed here; GetTotals goes through all of
    // them.
    if (count == 0 || !items) return E_FAIL;
    m_flags = flags;
    m_count = count;
    m_items = items;
    m_list = list;
    m_filterContext = context;
    m_filter = nullptr;
    m_patterns = nullptr;
    m_iconTable = nullptr;
    m_mask = 0;
    // The mask collects the attributes that were not asked for. With all 16 low flag bits set it
    // stays 0 and no attribute excludes an entry.
    if ((flags & 0xFFFF) != 0xFFFF) {
        if (!(flags & SHELL_ENUM_ROM)) m_mask |= SHELL_INFO_REPLACE;   // the ROM bits
        if (!(flags & SHELL_ENUM_READONLY)) m_mask |= FILE_ATTRIBUTE_READONLY;
        if (!(flags & SHELL_ENUM_HIDDEN)) m_mask |= FILE_ATTRIBUTE_HIDDEN;
        if (!(flags & SHELL_ENUM_SYSTEM)) m_mask |= FILE_ATTRIBUTE_SYSTEM;
        if (!(flags & SHELL_ENUM_FOLDERS)) m_mask |= FILE_ATTRIBUTE_DIRECTORY;
    }
    m_foldersOnly = (flags & SHELL_ENUM_FOLDERS) && !(flags & SHELL_ENUM_FILES);
    ArchiveHandler* archives = GetArchiveHandler();
    m_archivesAsFolders = (flags & SHELL_ENUM_ARCHIVES_AS_FOLDERS) && archives && archives->IsAvailable();
    // The flags decide what the extra pointer is, and the first match wins: patterns, then a
    // filter function, then an icon table.
    if (flags & SHELL_ENUM_PATTERNS) {
        m_patterns = static_cast<WCHAR*>(extra);
        // The patterns are strings in a row, ended by an empty one. They are lowered in place
        // because MatchPattern lowers only the name, so the buffer must be writable.
        for (WCHAR* p = m_patterns; p && *p; p += wcslen(p) + 1) _wcslwr(p);
    } else if (flags & SHELL_ENUM_FILTER) {
        m_filter = reinterpret_cast<ShellEnumFilter>(extra);
    } else if (flags & SHELL_ENUM_ICON_TABLE) {
        m_iconTable = static_cast<const ShellIconTableEntry*>(extra);
    }
    StartSearch(items[0]);
    return S_OK;
}

const ShellIconTableEntry* FileFolder::FindIcon(const WCHAR* name) const {
    const WCHAR* dot = m_iconTable ? wcsrchr(name, u'.') : nullptr;
    // Longer extensions cannot match, since table entries hold at most 12 characters, and they
    // would overrun the copy below.
    if (!dot || wcslen(dot + 1) > 12) return nullptr;
    WCHAR extension[13];
    wcscpy(extension, dot + 1);
    _wcslwr(extension);
    for (const ShellIconTableEntry* e = m_iconTable; e->inUse; ++e) {
        // An entry that uses all 12 characters may lack a terminator, so its length is bounded.
        // Entries must be in lower case, as only the name's extension is lowered.
        const size_t n = wcsnlen(e->extension, 12);
        if (n == wcslen(extension) && wcsncmp(e->extension, extension, n) == 0) return e;
    }
    return nullptr;
}

FileFolder::Verdict FileFolder::Filter(ShellItem** record) {
    const DWORD attributes = m_find.dwFileAttributes;
    const bool folder = IsFolder(attributes);
    const WCHAR* name = m_find.cFileName;
    // A wanted folder gets past the mask even when it is read-only or system; hidden folders are
    // dealt with separately below.
    if ((attributes & m_mask) && !(folder && (m_flags & SHELL_ENUM_FOLDERS))) return Verdict::kSkip;

    const ShellIconTableEntry* icon = folder ? nullptr : FindIcon(name);
    if (!folder) {
        // With only folders wanted, a file stays if it is an archive shown as a folder or has an
        // entry in the icon table. Patterns are not applied in this case.
        if (m_foldersOnly) {
            ArchiveHandler* archives = GetArchiveHandler();
            const WCHAR* dot = wcsrchr(name, u'.');
            const bool archive =
                m_archivesAsFolders && !m_inRecycleBin && archives && dot && archives->IsArchiveExtension(dot);
            if (!archive && !icon) return Verdict::kSkip;
        } else {
            if (m_inRecycleBin && _wcsicmp(name, kRecycleIndex) == 0) return Verdict::kSkip;
            const size_t length = wcslen(name);
            // Program modules count as system files whatever their attributes say. In "a.dll" the
            // length is 5, so the dot is looked for at index 1.
            if (!(m_flags & SHELL_ENUM_SYSTEM) && length > 3 && name[length - 4] == u'.' &&
                (EndsWithExtension(name, length, u"dll") || EndsWithExtension(name, length, u"cpl") ||
                 EndsWithExtension(name, length, u"drv")))
                return Verdict::kSkip;
            if (m_patterns) {
                bool matched = false;
                for (const WCHAR* p = m_patterns; *p && !matched; p += wcslen(p) + 1) matched = MatchPattern(name, p);
                if (!matched) return Verdict::kSkip;
            }
        }
    } else if (attributes & FILE_ATTRIBUTE_HIDDEN) {
        // A hidden folder needs the hidden flag, and the recycle folder is left out even then.
        if ((m_mask & FILE_ATTRIBUTE_HIDDEN) || _wcsicmp(name, kRecycledFolder) == 0) return Verdict::kSkip;
    }

    if (m_filter) {
        // The filter function gets the folder's path with its closing backslash, so the star or
        // the previous name is cut off first. The running search does not need the buffer any
        // more.
        if (m_namePosition) *m_namePosition = 0;
        const DWORD answer = m_filter(m_searchPath, &m_find, m_filterContext);
        if (answer == 0) return Verdict::kSkip;
        if (answer == SHELL_FILTER_END) return Verdict::kEnd;
    }

    ShellItem* made = nullptr;
    if (m_flags & SHELL_ENUM_FULL_PATHS) {
        if (m_namePosition) {
            const size_t at = static_cast<size_t>(m_namePosition - m_searchPath);
            // No separator is asked for, because the one before the name position is already in
            // the buffer.
            if (!JoinName(m_searchPath, at, name, false)) return Verdict::kSkip;   // too long for a path
        }
        made = CreateShellItem(m_searchPath, &m_find, nullptr, TRUE, FALSE, m_list);
    } else {
        made = CreateShellItem(name, &m_find, m_current, FALSE, FALSE, m_list);
    }
    // A record that cannot be made is passed over like an unwanted entry, so the enumeration goes
    // on without reporting it.
    if (!made) return Verdict::kSkip;
    if (m_inRecycleBin) made->attributes |= SHELL_ATTR_IN_RECYCLE_BIN;
    if (icon) {
        made->iconIndex = icon->iconIndex;
        made->attributes |= SHELL_ATTR_EXTENSION_ICON;
        made->typeFlags |= SHELL_TYPE_OWN_ICON;
    }
    made->tag = m_current ? m_current->tag : 0;
    *record = made;
    return Verdict::kKeep;
}

HRESULT FileFolder::TakeParentLink(DWORD* flags, ShellItem* folder, ShellItemList* list, ShellItem** out) {
    // S_FALSE means "no link due", and the caller goes on with real entries. The flag is cleared
    // once seen, so the ".." entry comes at most once for each EnumBegin.
    if (!(*flags & SHELL_ENUM_PARENT_LINK)) return S_FALSE;
    *flags &= ~SHELL_ENUM_PARENT_LINK;
    if (!(*flags & SHELL_ENUM_FILES)) return S_FALSE;
    ShellItem* up =
        CreateShellItem(u"..", nullptr, folder, (*flags & SHELL_ENUM_FULL_PATHS) ? TRUE : FALSE, FALSE, list);
    if (!up) return E_OUTOFMEMORY;
    up->attributes = SHELL_ATTR_PARENT_LINK | FILE_ATTRIBUTE_DIRECTORY;
    up->extensionOffset = 0;
    up->tag = folder ? folder->tag : 0;
    *out = up;
    return S_OK;
}

HRESULT FileFolder::EnumNext(ShellItem** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    const HRESULT link = TakeParentLink(&m_flags, m_current, m_list, out);
    if (link != S_FALSE) return link;
    // Skipped entries are stepped over until one is kept or the search closes. E_FAIL is the
    // normal end of the list as well as the answer when the filter function stops it.
    while (m_search != INVALID_HANDLE_VALUE) {
        ShellItem* record = nullptr;
        switch (Filter(&record)) {
        case Verdict::kEnd:
            CloseSearch();
            return E_FAIL;
        case Verdict::kKeep:
            // The search moves on before the record is handed out, so the next call starts with an
            // entry that has not been judged yet.
            Advance();
            *out = record;
            return S_OK;
        case Verdict::kSkip:
            Advance();
            break;
        }
    }
    return E_FAIL;
}

HRESULT FileFolder::EnumEnd() {
    CloseSearch();
    return S_OK;
}

DWORD FileFolder::WalkTotals(ShellItem* folder, DWORD* count, ULONGLONG* bytes) {
    // Subfolders are only noted during the listing and entered afterwards, because descending
    // restarts the one search this object has.
    StartSearch(folder);
    std::vector<int> folders;
    ShellItem* record = nullptr;
    while (EnumNext(&record) == S_OK) {
        if (record->attributes & SHELL_ATTR_PARENT_LINK) continue;
        if (IsFolder(record->attributes)) {
            // The index is found by taking the new record to be the last in the list. A folder for
            // which that does not hold is not entered.
            int index = m_list->GetCount() - 1;
            if (m_list->GetAt(index) != record) continue;   // not kept in the list
            folders.push_back(index);
        } else {
            ++*count;
            if ((record->typeFlags & SHELL_TYPE_KIND_MASK) == SHELL_KIND_FILE_SYSTEM) *bytes += RecordBytes(record);
        }
    }
    if (m_flags & SHELL_ENUM_RECURSIVE_TOTALS) {
        // Each folder moves behind everything listed so far, then its own
        // contents follow it: every folder stands before its contents.
        for (size_t i = 0; i < folders.size(); ++i) {
            // Each earlier move took one entry out from in front, so the noted index drops by one
            // per move: folders noted at 3 and 5 are moved from 3 and then from 4. The recursion
            // rearranges only entries behind these.
            m_list->MoveToEnd(folders[i] - static_cast<int>(i));
            WalkTotals(m_list->GetAt(m_list->GetCount() - 1), count, bytes);
        }
    }
    return 0;
}

HRESULT FileFolder::GetTotals(DWORD* fileCount, ULONGLONG* totalBytes) {
    ShellItemList* own = nullptr;
    // EnumBegin must have run, since the items and flags come from it.
    if (!m_list) {
        // Records made for counting go with a list of our own.
        own = CreateShellItemList(4096, nullptr);
        if (!own) return E_OUTOFMEMORY;
        m_list = own;
    }
    DWORD files = 0;
    ULONGLONG bytes = 0;
    HRESULT result = S_OK;
    for (UINT i = 0; i < m_count; ++i) {
        // The walk works on copies in the list, so the caller's own records are neither moved nor
        // used as parents.
        ShellItem* copy = CloneShellItem(m_list, m_items[i]);
        if (!copy) {
            result = E_OUTOFMEMORY;
            break;
        }
        if (copy->attributes & SHELL_ATTR_PARENT_LINK) continue;
        if (IsFolder(copy->attributes)) {
            WalkTotals(copy, &files, &bytes);
        } else {
            // Files that were selected directly count without passing Filter; only the contents of
            // folders are filtered.
            ++files;
            if ((copy->typeFlags & SHELL_TYPE_KIND_MASK) == SHELL_KIND_FILE_SYSTEM) bytes += RecordBytes(copy);
        }
    }
    if (own) {
        CloseSearch();
        // The current item may be one of the copies that go with the list, so the pointer is
        // dropped before the release.
        m_current = nullptr;
        m_list = nullptr;
        own->Release();
    }
    // Both totals are written even when memory ran out, and then cover only the items handled so
    // far.
    if (fileCount) *fileCount = files;
    if (totalBytes) *totalBytes = bytes;
    return result;
}

// ---- Files -----------------------------------------------------------------

DWORD FileFolder::OpenRead(ShellItem* item, WIN32_FIND_DATAW* info, ShellStream** out) {
    if (out) *out = nullptr;
    WCHAR path[MAX_PATH];
    if (!FullPath(item, path)) return ERROR_FILENAME_EXCED_RANGE;
    if (info) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // Only the leading attribute fields are overwritten. The record is filled before the file
        // is opened, so the caller has it even when opening fails.
        if (GetFileAttributesExW(path, GetFileExInfoStandard, &data)) std::memcpy(info, &data, kAttributeRecordBytes);
        if (!item->handler || !item->handler->GetDetailText(item, SHELL_DETAIL_NAME, info->cFileName, MAX_PATH))
            lstrcpynW(info->cFileName, item->path + item->nameOffset, MAX_PATH);
        // In CreateWrite this bit means "replace the target", so it must not travel along when the
        // record of a source is passed on to a write.
        info->dwFileAttributes &= ~SHELL_INFO_REPLACE;
    }
    DWORD error = 0;
    ShellFileStream* stream = OpenFileStream(path, FALSE, &error);
    // Without an out pointer the call only tests whether the file can be opened.
    if (out) *out = stream;
    else if (stream) stream->Release();
    return error;
}

DWORD FileFolder::CreateWrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* info, ShellStream** out) {
    if (out) *out = nullptr;
    if (!IsRelativeName(name)) return ERROR_INVALID_NAME;
    WCHAR path[MAX_PATH];
    const size_t n = FullPath(folder, path);
    if (!n || !JoinName(path, n, name, n > 1)) return ERROR_FILENAME_EXCED_RANGE;
    // Unless the replace bit is set, an existing target stops the call. Its attributes, times and
    // size then overwrite the caller's record, which therefore no longer describes the source.
    if (!info || !(info->dwFileAttributes & SHELL_INFO_REPLACE)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
            if (info) std::memcpy(info, &data, kAttributeRecordBytes);
            return ERROR_FILE_EXISTS;
        }
    }
    DWORD error = 0;
    WCHAR temp[MAX_PATH];
    // The data goes to a free temporary name beside the target and takes the
    // target's name when committed; a name too long for that is written in place.
    if (!out || !MakePartialName(path, temp)) {
        ShellFileStream* stream = OpenFileStream(path, TRUE, &error);
        if (out) *out = stream;
        else if (stream) stream->Release();
        return error;
    }
    // The target keeps its name and contents while the data is being written under the temporary
    // one.
    ShellFileStream* stream = OpenFileStream(temp, TRUE, &error);
    if (stream) stream->SetFinalPath(path, info && (info->dwFileAttributes & SHELL_INFO_REPLACE));
    *out = stream;
    return error;
}

DWORD FileFolder::CloseStream(ShellStream** stream) {
    if (!stream || !*stream) return 0;
    // CommitWrite ends here as well, after a failed commit and after a successful one. The
    // caller's pointer is null afterwards, so closing twice does nothing.
    auto* written = dynamic_cast<ShellFileStream*>(*stream);
    if (written && written->HasFinalPath()) {
        written->Discard();   // closed without a commit: the partial file goes
    } else if ((*stream)->GetLastError() == ERROR_DISK_FULL) {
        if (auto* file = dynamic_cast<ShellFileStream*>(*stream)) {
            file->Discard();   // no incomplete copy stays behind
        } else {
            // Other kinds of stream cannot be discarded, so their file is cut to zero length; the
            // pointer must go to the start first, because the end is set at its position.
            SetFilePointer((*stream)->GetHandle(), 0, nullptr, FILE_BEGIN);
            SetEndOfFile((*stream)->GetHandle());
        }
    }
    (*stream)->Release();
    *stream = nullptr;
    return 0;
}

DWORD FileFolder::CommitWrite(ShellStream** stream, const WIN32_FIND_DATAW* info) {
    if (!stream || !*stream) return 0;
    std::u16string path;
    auto* file = dynamic_cast<ShellFileStream*>(*stream);
    HANDLE handle = (*stream)->GetHandle();
    // The file ends at the current position, so the stream must stand behind the last byte written
    // when it is committed.
    SetEndOfFile(handle);
    // The times need the open handle and therefore come before the commit and the close.
    if (info) SetFileTime(handle, &info->ftCreationTime, &info->ftLastAccessTime, &info->ftLastWriteTime);
    if (file) {
        if (const DWORD error = file->Commit()) {
            CloseStream(stream);
            return error;
        }
        // The path is copied because the stream is released before the attributes are set. For
        // other kinds of stream it stays empty and no attributes are set.
        path = file->Path();
    }
    CloseStream(stream);
    // The attributes go to the stream's own file, whatever this folder did since.
    if (info && !path.empty()) SetFileAttributesW(path.c_str(), PlainAttributes(info->dwFileAttributes));
    return 0;
}

DWORD FileFolder::CreateSubfolder(ShellItem* folder, const WCHAR* name) {
    if (!IsRelativeName(name)) return ERROR_INVALID_NAME;
    WCHAR path[MAX_PATH];
    const size_t n = FullPath(folder, path);
    if (!n || !JoinName(path, n, name, path[n - 1] != u'\\')) return ERROR_FILENAME_EXCED_RANGE;
    // Only the last component is created: for "a\b" the folder "a" must exist already.
    if (CreateDirectoryW(path, nullptr)) return 0;
    const DWORD error = GetLastError();
    // A failure without an error code still has to answer something other than 0, which means
    // success.
    return error ? error : ERROR_DIRECTORY;
}

DWORD FileFolder::DeleteItem(ShellItem* item, const WCHAR* name) {
    // With a name the child of that name is deleted, without one the item itself.
    if (name && !IsRelativeName(name)) return ERROR_INVALID_NAME;
    WCHAR path[MAX_PATH];
    const size_t n = FullPath(item, path);
    if (!n) return ERROR_FILENAME_EXCED_RANGE;
    bool folder = IsFolder(item->attributes);
    if (name) {
        if (!JoinName(path, n, name, path[n - 1] != u'\\')) return ERROR_FILENAME_EXCED_RANGE;
        // What the named child is decides how it is removed.
        const DWORD attributes = GetFileAttributesW(path);
        folder = attributes != INVALID_FILE_ATTRIBUTES && IsFolder(attributes);
    }
    if (!folder) {
        ArchiveHandler* archives = GetArchiveHandler();
        // The archive handler is told before the file goes; for a named child there is no record
        // to pass, only the path.
        if (archives) archives->DetachArchive(name ? nullptr : item, path);
    }
    if (Remove(path, folder)) return 0;
    // The error is saved at once, since the attribute query that follows can replace it.
    DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        // The read-only attribute can block deletion, so it is taken off for one more try. Folders
        // must be empty in either case, as nothing here removes their contents.
        SetFileAttributesW(path, PlainAttributes(attributes & ~FILE_ATTRIBUTE_READONLY));
        if (Remove(path, folder)) return 0;
        error = GetLastError();
        // What stays keeps its protection.
        SetFileAttributesW(path, PlainAttributes(attributes));
    }
    if (error) return error;
    return folder ? ERROR_DIRECTORY : ERROR_FILE_NOT_FOUND;
}

ShellFileStream* FileFolder::OpenFileStream(const WCHAR* path, BOOL write, DWORD* error) {
    DWORD failure = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!write) {
        file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            // The first try keeps writers out while the file is read. If someone already has it
            // open for writing, the second try allows that; other errors are final.
            if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION)
                file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (file == INVALID_HANDLE_VALUE) failure = GetLastError() ? GetLastError() : ERROR_READ_FAULT;
    } else {
        // No sharing is allowed while writing, and an existing file of this name is emptied.
        file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            WCHAR folders[MAX_PATH];
            const WCHAR* slash = path ? wcsrchr(path, u'\\') : nullptr;
            const size_t end = slash ? static_cast<size_t>(slash - path) : 0;
            if (end > 0 && end < MAX_PATH) {
                std::memcpy(folders, path, end * sizeof(WCHAR));
                folders[end] = 0;
                if (GetFileAttributesW(folders) == INVALID_FILE_ATTRIBUTES) {
                    // Missing folders are made from the top down: for "C:\A\B\f.txt" it tries
                    // "C:", "C:\A" and, after the loop, "C:\A\B". Results are ignored because
                    // existing levels fail too; the second attempt to create the file decides.
                    for (size_t i = 1; i < end; ++i) {
                        if (folders[i] != u'\\') continue;
                        folders[i] = 0;
                        CreateDirectoryW(folders, nullptr);
                        folders[i] = u'\\';
                    }
                    CreateDirectoryW(folders, nullptr);
                    file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
                }
            }
            if (file == INVALID_HANDLE_VALUE) failure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        }
    }
    ShellFileStream* stream = nullptr;
    if (file != INVALID_HANDLE_VALUE) {
        stream = platform::AllocationShouldFail() ? nullptr : new (std::nothrow) ShellFileStream(file, path);
        if (!stream) {
            // No stream exists to take over the handle, so it is closed here.
            CloseHandle(file);
            failure = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    if (error) *error = failure;
    return stream;
}

// ---- Names -----------------------------------------------------------------

bool FileFolder::MatchPattern(const WCHAR* name, const WCHAR* pattern) {
    // The pattern must already be in lower case. A star stands for any run of characters, even
    // none, and a question mark for exactly one.
    for (;;) {
        if (!*name) {
            while (*pattern == u'*') ++pattern;
            // At the end of the name only stars may be left over, so "readme" matches "readme*"
            // but not "readme?".
            return !*pattern;
        }
        if (*pattern == u'*') {
            while (*pattern == u'*') ++pattern;
            if (!*pattern) return true;
            if (!wcschr(pattern, u'*')) {
                // The rest holds no star: it must match the end of the name.
                const size_t restName = wcslen(name), restPattern = wcslen(pattern);
                if (restName < restPattern) return false;
                // For "report.txt" and "*.txt" the last 4 of 10 characters are compared, starting
                // at index 6, which needs no search.
                return MatchPattern(name + restName - restPattern, pattern);
            }
            // With another star to come, each place where the next pattern character fits is
            // tried. For "abac" and "*a*c" the first "a" fits, and the rest "bac" matches "*c".
            for (; *name; ++name) {
                if ((*pattern == u'?' || platform::ToLowerW(*name) == *pattern) && MatchPattern(name + 1, pattern + 1))
                    return true;
            }
            return false;
        }
        // This also refuses a name that goes on after the pattern has ended, since the terminator
        // equals no character of the name.
        if (*pattern != u'?' && *pattern != platform::ToLowerW(*name)) return false;
        ++name;
        ++pattern;
    }
}

bool FileFolder::IsRelativeName(const WCHAR* name) {
    if (!name || !*name) return false;
    WCHAR part[MAX_PATH];
    for (const WCHAR* start = name;;) {
        const WCHAR* end = wcschr(start, u'\\');
        const size_t n = end ? static_cast<size_t>(end - start) : wcslen(start);
        // An empty part comes from a leading, doubled or trailing backslash and makes the name
        // invalid; the upper bound protects the part buffer.
        if (n == 0 || n >= MAX_PATH) return false;
        std::memcpy(part, start, n * sizeof(WCHAR));
        part[n] = 0;
        // Each part is checked by itself, so "a\b.txt" passes while "..\b.txt" and "a\nul" do not.
        if (!IsPlainName(part)) return false;
        if (!end) return true;
        start = end + 1;
    }
}

bool FileFolder::IsPlainName(const WCHAR* name) {
    if (!name || !*name) return false;
    for (const WCHAR* p = name; *p; ++p) {
        // Separators and the colon would let the name point outside the folder it is joined to, or
        // at a drive.
        if (*p == u'\\' || *p == u'/' || *p == u':' || *p < 0x20) return false;
    }
    if (wcscmp(name, u".") == 0 || wcscmp(name, u"..") == 0) return false;
    // Device names, with or without an extension.
    const WCHAR* dot = wcschr(name, u'.');
    // Only the text before the first dot counts: "con.txt" has a base of 3 and is refused,
    // "console" has 7 and passes.
    const size_t base = dot ? static_cast<size_t>(dot - name) : wcslen(name);
    static const WCHAR* const kDevices[] = {u"con", u"prn", u"aux", u"nul"};
    if (base == 3) {
        for (const WCHAR* device : kDevices)
            if (_wcsnicmp(name, device, 3) == 0) return false;
    }
    // Exactly one digit must follow: "com1" and "LPT1.txt" are refused, while "com10" and "comx"
    // pass.
    if (base == 4 && (_wcsnicmp(name, u"com", 3) == 0 || _wcsnicmp(name, u"lpt", 3) == 0) &&
        platform::IsDigitW(name[3]))
        return false;
    return true;
}
