/*
 * Lists FTP folders for the host and opens, creates, counts and deletes what is in them. EnumBegin
 * stores the request, EnumNext hands out one item per call and moves through the given parents
 * with OpenNextParent, and EnumEnd closes what is still open. GetTotals walks the same given items
 * to add up files and bytes. The stream and delete calls share MakeRemotePath, which turns an item
 * into a server path and makes sure a session is set. The first session used is kept in m_session,
 * and later steps go through it.
 */
#include "ftpshell/explorer/FtpFolder.h"

#include <cstring>
#include <new>

#include "base/HttpConnection.h"
#include "base/ResourceStrings.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpRootHandler.h"
#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "ftpshell/explorer/FtpStream.h"
#include "ftpshell/explorer/PasswordCrypto.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sockets.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/ShellItemList.h"

namespace {

constexpr UINT kEstablishText = 27469, kAddInCaption = 27451;
constexpr UINT kFailedText = 27476, kLostText = 27477, kListCaption = 27411;
constexpr DWORD kInternetTimeoutMs = 30000;
constexpr size_t kErrorLogBytes = 500;
constexpr WCHAR kErrorLogName[] = u"FTP_Error.txt";
constexpr int kSessionKeyChars = 64;

// The cursor of a step that waits on the server, restored when the step ends.
class WaitCursor {
public:
    WaitCursor() : m_old(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(m_old); }
    // Puts the earlier cursor back while a message box waits for the user; Show brings the wait
    // cursor back for the next server step.
    void Hide() { SetCursor(m_old); }
    void Show() { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }

private:
    HCURSOR m_old;
};

void ToFindData(const FtpEntry& entry, const WCHAR* name, WIN32_FIND_DATAW* find) {
    std::memset(find, 0, sizeof *find);
    find->dwFileAttributes = entry.attributes;
    // An entry has a single time, which fills all three fields. Its 64-bit size is split in two:
    // 0x100000005 gives a high part of 1 and a low part of 5.
    find->ftCreationTime = find->ftLastAccessTime = find->ftLastWriteTime = entry.time;
    find->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    find->nFileSizeLow = static_cast<DWORD>(entry.size);
    lstrcpynW(find->cFileName, name, MAX_PATH);
}

bool ConnectionCountIsZero() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Connections", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Starting at 1 and checking the type means that only a value really read as zero counts as no
    // connection.
    DWORD count = 1, size = sizeof count, type = 0;
    const bool read = RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_DWORD;
    RegCloseKey(key);
    return read && count == 0;
}

}  // namespace

// The session is not deleted here: the folder only uses it, while the crypto object is its own.
FtpFolder::~FtpFolder() {
    CloseListing();
    delete m_crypto;
}

ULONG FtpFolder::AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_references, 1, __ATOMIC_ACQ_REL)); }

ULONG FtpFolder::Release() {
    // The new count is kept in a local variable because the members are gone after the delete.
    const LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_ACQ_REL);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Keeps the caller's item array by pointer, so it must stay valid until the enumeration or the
// count is finished. A filter passed without its flag is ignored.
HRESULT FtpFolder::EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* pool, void* filter,
                             void* context) {
    if (count == 0 || !items) return E_INVALIDARG;
    m_flags = flags;
    m_count = count;
    m_items = items;
    m_pool = pool;
    m_filter = (flags & kFtpEnumFilter) ? reinterpret_cast<ShellEnumFilter>(filter) : nullptr;
    m_filterContext = (flags & kFtpEnumFilter) ? context : nullptr;
    return 0;
}

void FtpFolder::CloseListing() {
    if (m_listing && m_session) m_session->CloseList(m_listing);
    // Once cleared, a repeated call does nothing, so EnumEnd and the destructor can both close.
    m_listing = nullptr;
}

HRESULT FtpFolder::EnumEnd() {
    CloseListing();
    m_rootListing = false;
    return 0;
}

int FtpFolder::Ask(UINT text, UINT caption, UINT type) {
    WCHAR message[256];
    WCHAR title[128];
    LoadResString(text, message, 256, nullptr);
    LoadResString(caption, title, 128, nullptr);
    return MessageBoxW(m_owner, message, title, type);
}

void FtpFolder::ShowErrorLog(FtpSession* session) {
    FtpStream* log = nullptr;
    if (session->OpenErrorLog(&log) || !log) return;
    char bytes[kErrorLogBytes];
    // At most 500 bytes of the log are shown. They are written out raw by count, so no terminator
    // is needed.
    const DWORD n = log->Read(bytes, sizeof bytes);
    log->Release();
    if (n == 0) return;
    // The user's temporary folder: the program's folder may not be writable.
    WCHAR path[MAX_PATH];
    const DWORD folder = GetTempPathW(MAX_PATH, path);
    // GetTempPathW returns the length without the terminator and the path ends in a backslash, so
    // the name is simply appended. The name has 13 characters, so a folder of up to 246 fits in
    // 260. A too-long path, reported as a larger number, fails the same test.
    if (folder == 0 || folder + wcslen(kErrorLogName) >= MAX_PATH) return;
    CreateDirectoryW(path, nullptr);
    wcscat(path, kErrorLogName);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes, n, &written, nullptr) && written == n;
    // The file was opened without sharing, so it has to be closed before another program can open
    // it.
    CloseHandle(file);
    if (!ok) return;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = m_owner;
    info.lpVerb = u"OpenDoc";
    info.lpFile = path;
    info.nShow = SW_SHOW;
    ShellExecuteExW(&info);
}

// Tries once, and a second time if the network seems to be down and the user agrees to establish a
// connection. Declining that, or failing to open the internet session, gives E_FAIL; a failure
// reported to the user gives E_ABORT, whether or not the log was viewed.
HRESULT FtpFolder::ConnectSession(FtpSession* session) {
    int error = session->Connect();
    if (!error) return 0;
    if (error == WSAENETDOWN || ConnectionCountIsZero()) {
        if (Ask(kEstablishText, kAddInCaption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return E_FAIL;
        HttpConnection internet(kInternetTimeoutMs);
        if (!internet.OpenSession()) return E_FAIL;
        // The internet object stays in scope during this second attempt. The session is checked
        // first so that one connected in the meantime is not connected again.
        error = session->IsConnected() ? 0 : session->Connect();
        if (!error) return 0;
    }
    if (Ask(kFailedText, kListCaption, MB_YESNO | MB_ICONERROR) == IDYES) ShowErrorLog(session);
    return E_ABORT;
}

HRESULT FtpFolder::OpenNextParent() {
    CloseListing();
    if (m_nextParent >= m_count) return E_FAIL;
    // Advances before any check, so a parent that fails is not tried again by the next call.
    // Running out of parents is what ends an enumeration.
    ShellItem* parent = m_items[m_nextParent++];
    m_parent = parent;
    if (!IsFtpItem(parent)) return E_NOTIMPL;
    if (IsFtpRoot(parent)) {
        // The root can be listed only on its own, not as one of several parents.
        if (m_count != 1) return E_FAIL;
        m_rootListing = true;
        return 0;
    }
    FtpSession* session = nullptr;
    WCHAR path[kPathChars];
    path[0] = 0;
    if (IsFtpSessionItem(parent)) {
        BOOL created = 0;
        session = GetOrCreateSession(parent->path, &created);
        if (!session) return E_OUTOFMEMORY;
        if (created) {
            // A session item kept by the host from an earlier run: its settings
            // come from the registry as they do in a root listing.
            HKEY key = nullptr;
            const bool loaded = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, KEY_READ, &key) ==
                                    ERROR_SUCCESS &&
                                session->Store(key, 0, nullptr);
            if (key) RegCloseKey(key);
            if (!loaded) {
                // Takes the empty record out again, so it is not found later under this name as if
                // its settings had been loaded.
                RemoveSession(session);
                return E_FAIL;
            }
        }
    } else {
        session = ItemSession(parent);
        if (!session) return E_FAIL;
        if (!BuildFullPath(parent, path, kPathChars, true) && path[0]) return E_FAIL;
    }
    // Entries are read and listings closed through m_session, so the parents of one enumeration
    // have to belong to the same session. Only the parent that sets it triggers connecting.
    if (!m_session) {
        m_session = session;
        if (!session->IsConnected()) {
            const HRESULT connected = ConnectSession(session);
            if (connected < 0) return connected;
        }
    }
    const bool foldersOnly = !(m_flags & kFtpEnumFiles);
    WaitCursor wait;
    int error = session->OpenList(path, &m_listing, foldersOnly);
    if (error) {
        wait.Hide();
        if (Ask(kLostText, kListCaption, MB_OKCANCEL | MB_ICONERROR) != IDOK) return E_ABORT;
        wait.Show();
        // A session can count as connected although the server has dropped it. One full reconnect
        // and one more try follow before giving up.
        if (session->Disconnect() || session->Connect()) return E_FAIL;
        error = session->OpenList(path, &m_listing, foldersOnly);
        if (error) {
            m_listing = nullptr;
            return E_FAIL;
        }
    }
    m_namePosition = 0;
    m_path[0] = 0;
    if (m_flags & kFtpEnumAbsolute) {
        const int n = BuildFullPath(parent, m_path, kPathChars - 1, false);
        // For the parent "\Site\pub" the length is 9: the separator goes to index 9 and names
        // start at 10. The limit keeps room for the separator and the terminator. In relative mode
        // names start at 0.
        if (n == 0 || n >= kPathChars - 2) {
            CloseListing();
            return E_FAIL;
        }
        m_path[n] = u'\\';
        m_path[n + 1] = 0;
        m_namePosition = n + 1;
    }
    return m_listing ? 0 : E_FAIL;
}

FtpSession* FtpFolder::NextSavedSession() {
    HKEY key = nullptr;
    // Creates the key if it is not there yet, so a device without saved sessions yields an empty
    // list.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return nullptr;
    // Built on the first call and kept for the rest of the listing. The pass phrase is wiped from
    // the stack as soon as the object has been made from it.
    if (!m_crypto) {
        char phrase[128];
        GetFtpPassPhrase(phrase, sizeof phrase);
        m_crypto = new (std::nothrow) PasswordCrypto(phrase);
        SecureZeroMemory(phrase, sizeof phrase);
    }
    FtpSession* found = nullptr;
    // A session that cannot be loaded is passed over; the listing goes on.
    while (!found) {
        WCHAR name[kSessionKeyChars];
        DWORD length = kSessionKeyChars;
        // The index moves on for skipped names too and is a member, so the next call continues
        // after the session returned by this one.
        if (RegEnumKeyExW(key, m_nextSession++, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (wcslen(name) >= static_cast<size_t>(kSessionNameChars)) continue;    // no session can carry it
        BOOL created = 0;
        FtpSession* session = GetOrCreateSession(name, &created);
        if (!session) break;
        // Only a new record is loaded. One already in the list keeps its current settings and
        // connection.
        if (created && !session->Store(key, 0, m_crypto)) {
            RemoveSession(session);
            continue;
        }
        found = session;
    }
    RegCloseKey(key);
    return found;
}

HRESULT FtpFolder::EnumNext(ShellItem** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (m_flags & kFtpEnumFirstCall) {
        // Cleared before anything can fail, so the up item is offered once at most. A folders-only
        // enumeration goes straight on to the listing.
        m_flags &= ~kFtpEnumFirstCall;
        if (m_flags & kFtpEnumFiles) {
            *out = CreateUpItem(ItemSession(m_items[0]), m_items[0], m_pool);
            return *out ? 0 : E_OUTOFMEMORY;
        }
    }
    // Each pass opens the next parent if needed and then reads one entry. Skipped entries and
    // finished listings lead to another pass, so the caller sees one continuous sequence.
    for (;;) {
        if (!m_listing && !m_rootListing) {
            const HRESULT opened = OpenNextParent();
            if (opened < 0) return opened;
        }
        if (m_rootListing) {
            if (!IsFtpRoot(m_parent)) return E_NOTIMPL;
            FtpSession* session = NextSavedSession();
            ShellItem* item = session ? CreateFtpItem(session->Name(), session, m_pool) : nullptr;
            if (!item) return E_OUTOFMEMORY;
            item->parent = m_parent;
            *out = item;
            return 0;
        }
        WCHAR name[MAX_PATH];
        FtpEntry entry{};
        const int error = m_session->ReadListEntry(m_listing, name, &entry);
        if (error) {
            // A read error, including the end of the entries, closes this listing; the next pass
            // opens the following parent.
            CloseListing();
            continue;
        }
        const size_t length = wcslen(name);
        if (m_namePosition + length >= static_cast<size_t>(kPathChars)) {
            // Its full path would not fit the path buffer: passed over.
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            continue;
        }
        // The name goes behind the parent's prefix, overwriting the previous one. The filter gets
        // a pointer to the name part, so it sees the bare name in both modes.
        std::memcpy(m_path + m_namePosition, name, (length + 1) * sizeof(WCHAR));
        if (m_filter) {
            WIN32_FIND_DATAW find;
            ToFindData(entry, name, &find);
            const DWORD verdict = m_filter(m_path + m_namePosition, &find, m_filterContext);
            // The filter can stop the whole enumeration or, with 0, pass over this entry. Any
            // other answer accepts it.
            if (verdict == SHELL_FILTER_END) return E_FAIL;
            if (verdict == 0) continue;
        }
        const bool absolute = (m_flags & kFtpEnumAbsolute) != 0;
        ShellItem* item = CreateChildItem(&entry, absolute ? m_path : name, m_parent, m_pool);
        if (!item) return E_OUTOFMEMORY;
        if (!(m_flags & kFtpEnumFiles) && IsFolderItem(item)) item->iconIndex = kFtpIconFolder;
        if (absolute && item->path[0] == u'\\') {
            // The path of such an item already starts at the root, so a parent link would add the
            // leading part twice; the flag marks it as complete.
            item->parent = nullptr;
            item->typeFlags |= kFtpTypeAbsolute;
        }
        *out = item;
        return 0;
    }
}

// Adds the files under a server path to the running totals without creating items. An empty path
// is the session's top folder. Subfolders are entered only with the recursive flag.
HRESULT FtpFolder::CountFolder(FtpSession* session, const WCHAR* path, DWORD* count, ULONGLONG* size) {
    FtpListing* listing = nullptr;
    if (session->OpenList(path, &listing, false)) return E_FAIL;
    // The subfolders' paths, one after another with their terminators, are
    // kept until the listing is closed: the connection serves one at a time.
    WCHAR* found = nullptr;
    size_t used = 0, capacity = 0;
    const size_t base = wcslen(path);
    bool failed = false;
    WCHAR name[MAX_PATH];
    FtpEntry entry{};
    while (!session->ReadListEntry(listing, name, &entry)) {
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ++*count;
            *size += entry.size;
            continue;
        }
        if (!(m_flags & kFtpEnumRecursiveTotals)) continue;
        // For "pub" and "docs" this is 3 + 1 + 4 = 8, stored as 9 with the terminator. At the top
        // folder there is no base and no separator.
        const size_t length = base + (base ? 1 : 0) + wcslen(name);
        if (length >= static_cast<size_t>(kPathChars)) continue;     // too deep to name: not counted
        if (used + length + 1 > capacity) {
            // Since used never exceeds capacity, the new size holds the old contents and the new
            // path; a first path of 8 characters gives 18.
            const size_t grown = (capacity + length + 1) * 2;
            auto* bigger = new (std::nothrow) WCHAR[grown];
            if (!bigger) {
                // Leaves the loop instead of returning, so the listing is still closed and the
                // buffer freed below.
                failed = true;
                break;
            }
            if (found) std::memcpy(bigger, found, used * sizeof(WCHAR));
            delete[] found;
            found = bigger;
            capacity = grown;
        }
        WCHAR* at = found + used;
        std::memcpy(at, path, base * sizeof(WCHAR));
        size_t n = base;
        if (base) at[n++] = u'\\';
        std::memcpy(at + n, name, (wcslen(name) + 1) * sizeof(WCHAR));
        used += length + 1;
    }
    session->CloseList(listing);
    HRESULT result = failed ? E_OUTOFMEMORY : 0;
    // Steps from one stored path to the next by its length plus the terminator, and stops at the
    // first folder that fails.
    for (size_t at = 0; result >= 0 && at < used; at += wcslen(found + at) + 1)
        result = CountFolder(session, found + at, count, size);
    delete[] found;
    return result;
}

// Counts as CountFolder does but also leaves an item in the pool for each entry. A folder's own
// entries come together, followed by those of its subfolders: with a, B and c, where B holds d,
// the pool receives a, B, c, d.
HRESULT FtpFolder::CountItems(FtpSession* session, ShellItem* folder, DWORD* count, ULONGLONG* size) {
    WCHAR path[kPathChars];
    path[0] = 0;
    if (!IsFtpSessionItem(folder) && !BuildFullPath(folder, path, kPathChars, true) && path[0]) return E_FAIL;
    FtpListing* listing = nullptr;
    if (session->OpenList(path, &listing, false)) return E_FAIL;
    // Every entry becomes an item of the pool, in order: the caller's work
    // list. Subfolders are listed once this listing is closed.
    ShellItem** subfolders = nullptr;
    int found = 0, capacity = 0;
    bool failed = false;
    WCHAR name[MAX_PATH];
    FtpEntry entry{};
    while (!session->ReadListEntry(listing, name, &entry)) {
        ShellItem* item = CreateChildItem(&entry, name, folder, m_pool);
        if (!item) {
            failed = true;
            break;
        }
        if (!IsFolderItem(item)) {
            ++*count;
            *size += entry.size;
            continue;
        }
        if (!(m_flags & kFtpEnumRecursiveTotals)) continue;
        if (found == capacity) {
            // The array grows from 32 to 64, 128 and so on. It holds only pointers; the items
            // themselves belong to the pool, so just the array is deleted at the end.
            const int grown = capacity ? capacity * 2 : 32;
            auto* bigger = new (std::nothrow) ShellItem*[grown];
            if (!bigger) {
                failed = true;
                break;
            }
            if (subfolders) std::memcpy(bigger, subfolders, found * sizeof *subfolders);
            delete[] subfolders;
            subfolders = bigger;
            capacity = grown;
        }
        subfolders[found++] = item;
    }
    session->CloseList(listing);
    HRESULT result = failed ? E_OUTOFMEMORY : 0;
    for (int i = 0; result >= 0 && i < found; ++i) result = CountItems(session, subfolders[i], count, size);
    delete[] subfolders;
    return result;
}

// Adds to the numbers passed in without clearing them, so the caller has to set both to zero
// first. The items are those given to EnumBegin.
HRESULT FtpFolder::GetTotals(DWORD* fileCount, ULONGLONG* totalBytes) {
    if (!fileCount || !totalBytes) return E_INVALIDARG;
    for (UINT i = 0; i < m_count; ++i) {
        ShellItem* item = m_items[i];
        if (!IsFtpItem(item)) return E_INVALIDARG;
        // A copy of each given item in the pool heads its part of the work list.
        ShellItem* copy = item;
        if (m_pool) {
            // Items vary in length, so the item's own size field says how many bytes to copy.
            copy = static_cast<ShellItem*>(m_pool->Alloc(item->size));
            if (!copy) return E_OUTOFMEMORY;
            std::memcpy(copy, item, item->size);
        }
        if (!IsFolderItem(item)) {
            ++*fileCount;
            *totalBytes += item->fileSize;
            continue;
        }
        FtpSession* session = ItemSession(item);
        if (!session) return E_FAIL;
        if (!m_session) {
            m_session = session;
            if (!session->IsConnected()) {
                const HRESULT connected = ConnectSession(session);
                if (connected < 0) return connected;
            }
        }
        HRESULT counted;
        if (m_pool) {
            // The copy, not the caller's item, becomes the parent of the items created below it,
            // so the work list refers to the pool's own entries.
            counted = CountItems(session, copy, fileCount, totalBytes);
        } else {
            WCHAR path[kPathChars];
            path[0] = 0;
            if (!IsFtpSessionItem(item) && !BuildFullPath(item, path, kPathChars, true) && path[0]) return E_FAIL;
            counted = CountFolder(session, path, fileCount, totalBytes);
        }
        if (counted < 0) return counted;
    }
    return 0;
}

// Writes the server path of an item, or of a name inside it, and returns 0 or an error code. On
// success m_session is set, which the callers rely on. A needed connection is made without the
// questions that ConnectSession asks.
int FtpFolder::MakeRemotePath(ShellItem* item, const WCHAR* name, WCHAR* buffer, int length) {
    buffer[0] = 0;
    if (!IsFtpItem(item)) return ERROR_INVALID_PARAMETER;
    FtpSession* session = ItemSession(item);
    if (!session) return ERROR_INVALID_PARAMETER;
    if (!m_session) {
        m_session = session;
        if (!session->IsConnected()) {
            const int error = session->Connect();
            if (error) return error;
        }
    }
    int n = BuildFullPath(item, buffer, length, true);
    if (!n && buffer[0]) return ERROR_FILENAME_EXCED_RANGE;
    if (name) {
        const size_t add = wcslen(name) + 1;
        // The added length includes the terminator, and the strict limit leaves one more place for
        // the separator: "pub" and "a.txt" give 3 + 6 = 9 and need a buffer of at least 10.
        if (static_cast<size_t>(n) + add >= static_cast<size_t>(length)) return ERROR_FILENAME_EXCED_RANGE;
        // No separator is added after an empty path or after one that is just a backslash, so none
        // is doubled.
        if (n > 0 && !(n == 1 && buffer[0] == u'\\')) buffer[n++] = u'\\';
        std::memcpy(buffer + n, name, add * sizeof(WCHAR));
    }
    return 0;
}

DWORD FtpFolder::OpenRead(ShellItem* item, WIN32_FIND_DATAW* info, ShellStream** out) {
    if (out) *out = nullptr;
    if (!out) return ERROR_INVALID_PARAMETER;
    WCHAR path[kPathChars];
    int error = MakeRemotePath(item, nullptr, path, kPathChars);
    if (error) return static_cast<DWORD>(error);
    // Filled from the listed item without asking the server, so the values are as old as the
    // listing.
    if (info) {
        std::memset(info, 0, sizeof *info);
        lstrcpynW(info->cFileName, item->path + item->nameOffset, MAX_PATH);
        info->dwFileAttributes = item->attributes & SHELL_ATTR_FILE_BITS;
        info->nFileSizeLow = item->fileSize;
        info->ftCreationTime = info->ftLastAccessTime = info->ftLastWriteTime = item->fileTime;
    }
    FtpStream* stream = nullptr;
    error = m_session->OpenFile(path, kFtpReadMode, nullptr, &stream);
    if (error) return static_cast<DWORD>(error);
    *out = stream;
    return 0;
}

DWORD FtpFolder::CreateWrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* info, ShellStream** out) {
    if (out) *out = nullptr;
    if (!out || !name) return ERROR_INVALID_PARAMETER;
    WCHAR path[kPathChars];
    int error = MakeRemotePath(folder, name, path, kPathChars);
    if (error) return static_cast<DWORD>(error);
    // Both fields are marked as given even without info, in which case they are zero.
    FtpInfo given{kFtpInfoAttributes | kFtpInfoSize, 0, 0};
    if (info) {
        // With the directory bit left in, opening for writing would ask for a folder, as
        // CreateSubfolder does on purpose.
        given.attributes = info->dwFileAttributes & ~(FILE_ATTRIBUTE_DIRECTORY | SHELL_INFO_REPLACE);
        given.size = (static_cast<uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
    }
    FtpStream* stream = nullptr;
    error = m_session->OpenFile(path, kFtpWriteMode, &given, &stream);
    if (error) return static_cast<DWORD>(error);
    *out = stream;
    return 0;
}

DWORD FtpFolder::CloseStream(ShellStream** stream) {
    if (!stream || !*stream) return 0;
    // The cast relies on the stream coming from OpenRead or CreateWrite, which hand out FtpStream
    // objects.
    auto* ftp = static_cast<FtpStream*>(*stream);
    *stream = nullptr;
    if (!m_session) {
        ftp->Release();
        return 0;
    }
    // The session closes the file, and its error code goes back to the caller, who should check it
    // after writing.
    return static_cast<DWORD>(m_session->CloseFile(ftp));
}

DWORD FtpFolder::CreateSubfolder(ShellItem* folder, const WCHAR* name) {
    // An empty name would leave the parent's own path with a trailing separator, so it is refused
    // before connecting.
    if (!name || !name[0]) return ERROR_INVALID_NAME;
    WCHAR path[kPathChars];
    const int error = MakeRemotePath(folder, name, path, kPathChars);
    if (error) return static_cast<DWORD>(error);
    FtpInfo info{kFtpInfoAttributes, FILE_ATTRIBUTE_DIRECTORY, 0};
    return static_cast<DWORD>(m_session->OpenFile(path, kFtpWriteMode, &info, nullptr));
}

// With a null name the item itself is deleted; otherwise the entry of that name inside it.
DWORD FtpFolder::DeleteItem(ShellItem* item, const WCHAR* name) {
    WCHAR path[kPathChars];
    const int error = MakeRemotePath(item, name, path, kPathChars);
    if (error) return static_cast<DWORD>(error);
    return static_cast<DWORD>(m_session->Delete(path));
}
