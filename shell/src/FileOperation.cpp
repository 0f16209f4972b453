/*
 * Carries out one shell file operation (copy, move, delete, restore, encrypt, send and so on) from
 * a request to a single result code. ShellFileOperation turns away nested calls, then builds a
 * FileOperation on the stack and calls Run. Run fills the path buffers, tries a direct move where
 * both ends are file-system items, and otherwise prepares: it binds the folders, expands the
 * selection into m_list, gets a copy buffer and may open a progress window. The work then goes to
 * the restore, crypt or general item loop, the last one bracketed by BeginOperation and
 * EndOperation. Early returns need no cleanup of their own, because the destructor undoes whatever
 * the members show as acquired.
 */
#include <cstring>
#include <new>

#include "base/Power.h"
#include "base/ProgressDialog.h"
#include "base/ResourceStrings.h"
#include "base/ShellServices.h"
#include "base/WaitCursor.h"
#include "platform/system.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/CryptBinding.h"
#include "shell/FileErrors.h"
#include "shell/FileSystemHandler.h"
#include "shell/FolderHandler.h"
#include "shell/ObexSending.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/ShellStartup.h"
#include "shell/ShellStream.h"
#include "shell/src/FileOperationContext.h"

namespace {

// Set while a FileOperation exists, including the time its destructor takes.
bool g_running = false;
// Starts at 1 and outlives the single run: the last value set holds for later operations until the
// program ends.
BYTE g_rememberedRecycleChoice = 1;

// String ids for the progress window when neither folder supplies its own texts. A second id of 0
// means the item caption is not set, as for delete.
struct DefaultTexts {
    DWORD operation;
    UINT title, first, second;
};
const DefaultTexts kTexts[] = {
    {FILEOP_MOVE, 4328, 4323, 4324},    {FILEOP_DELETE, 4326, 4325, 0},     {FILEOP_ENCRYPT, 4333, 4323, 4331},
    {FILEOP_DECRYPT, 4334, 4323, 4332}, {FILEOP_BEAM, 4395, 4394, 4393},    {FILEOP_BLUETOOTH, 4396, 4394, 4393},
    {FILEOP_RESTORE, 4286, 4323, 4324},
};

// The shift that brings a 64-bit total into a bar's 31 bits.
int ShiftFor(ULONGLONG total) {
    // Finds the smallest shift that fits. A total of 5368709120 bytes is still 2684354560 after
    // one shift, above 0x7FFFFFFF, and 1342177280 after two, so the result is 2.
    int shift = 0;
    while ((total >> shift) > 0x7FFFFFFFull) ++shift;
    return shift;
}

}  // namespace

BYTE GetRememberedRecycleChoice() { return g_rememberedRecycleChoice; }
void SetRememberedRecycleChoice(BYTE choice) { g_rememberedRecycleChoice = choice; }

// ---- Context ---------------------------------------------------------------

FileOperation::FileOperation(const ShellFileOpRequest& request)
    : m_items(request.items), m_itemCount(request.itemCount), m_owner(request.ownerWindow),
      m_operation(request.operation), m_flags(request.flags) {
    // The request's destination is an untyped pointer and the flags alone tell its type. The
    // folder flag wins over the stream flag, and with neither it is taken as a ShellItem, so a
    // wrong flag means a wrong cast.
    if (m_flags & FILEOP_FLAG_DEST_FOLDER) {
        m_destinationFolder = static_cast<ShellFolder*>(request.destination);
        // A folder handed in by the request stays the caller's; this mark keeps the destructor
        // from releasing it.
        m_destinationFromRequest = m_destinationFolder != nullptr;
    } else if (m_flags & FILEOP_FLAG_DEST_STREAM) {
        m_destinationStream = static_cast<ShellStream*>(request.destination);
    } else {
        m_destinationItem = static_cast<ShellItem*>(request.destination);
    }
    if (m_flags & FILEOP_FLAG_CALLBACK) {
        m_callback = request.callback;
        m_callbackContext = request.callbackContext;
    }
    // A move that goes through the item loop is a copy plus removal of the sources. For a
    // destination of kind 0x040 or an archive, removal waits until the destination has ended its
    // operation; otherwise sources are marked for removal one by one, unless the request itself
    // asked for the later removal.
    if (m_operation == FILEOP_MOVE && m_itemCount > 0) {
        const ShellItem* d = m_destinationItem;
        if (d && ((d->typeFlags & SHELL_TYPE_KIND_MASK) == 0x040 || (d->attributes & SHELL_ATTR_ARCHIVE_FOLDER)))
            m_flags |= FILEOP_FLAG_DELETE_AFTER;
        else if (!(m_flags & FILEOP_FLAG_DELETE_AFTER))
            m_flags |= FILEOP_FLAG_DELETE_EACH;
        // The two removal flags exclude each other, and the later removal wins even if the request
        // set both.
        if (m_flags & FILEOP_FLAG_DELETE_AFTER) m_flags &= ~FILEOP_FLAG_DELETE_EACH;
    }
}

FileOperation::~FileOperation() {
    // A bit still set here means that Run left between BeginOperation and EndOperation, by an
    // early return or an exception. If the source's BeginOperation fails after the destination's
    // succeeded, for example, bit 2 is set and the destination is ended here as cancelled. This
    // must come before the folders are released below.
    if ((m_begun & 2) && m_destinationFolder) m_destinationFolder->EndOperation(FILEOP_CANCELLED);
    if ((m_begun & 1) && m_sourceFolder) m_sourceFolder->EndOperation(FILEOP_CANCELLED);
    m_begun = 0;
    if (m_progress) {
        m_progress->Pump();
        delete m_progress;   // closes the window
        m_progress = nullptr;
    }
    // The module's context ends before the module goes.
    if (m_crypt) DestroyCryptBinding(m_crypt);
    m_crypt = nullptr;
    if (m_keptAwake) KeepSystemAwake(FALSE);
    if (m_tempName) m_heap.Free(m_tempName);
    if (m_buffer) m_heap.Free(m_buffer);
    // The list was created with m_heap, so it is released here in the body, while that member
    // still exists.
    if (m_list) m_list->Release();
    if (m_sourceFolder) m_sourceFolder->Release();
    if (m_destinationFolder && !m_destinationFromRequest) m_destinationFolder->Release();
    if (m_sourcePath) m_heap.Free(m_sourcePath);
    if (m_destinationPath) m_heap.Free(m_destinationPath);
}

// Asks the item's handler for the path first and falls back on GetShellItemFullPath. The result is
// the caller's buffer, never null, and empty for a null item.
const WCHAR* FileOperation::FullPath(ShellItem* item, WCHAR* buffer, int capacity) {
    buffer[0] = 0;
    if (!item) return buffer;
    if (!item->handler || !item->handler->GetDetailText(item, SHELL_DETAIL_FULL_PATH, buffer, capacity))
        GetShellItemFullPath(item, buffer, static_cast<DWORD>(capacity));
    return buffer;
}

// Works like FullPath but for the name, with the tail of the stored path from nameOffset as the
// fallback. lstrcpynW cuts a name that does not fit and still terminates it.
const WCHAR* FileOperation::ItemName(ShellItem* item, WCHAR* buffer, int capacity) {
    buffer[0] = 0;
    if (!item) return buffer;
    if (!item->handler || !item->handler->GetDetailText(item, SHELL_DETAIL_NAME, buffer, capacity))
        lstrcpynW(buffer, item->path + item->nameOffset, capacity);
    return buffer;
}

// A null item gives 0, so callers can compare kinds without testing the pointer first.
DWORD FileOperation::KindOf(const ShellItem* item) { return item ? (item->typeFlags & SHELL_TYPE_KIND_MASK) : 0; }

// True only for a strict ancestor, ignoring case. "\A" is one of "\A\b" but not of "\AB" or of
// "\A" itself, because the character after the prefix must be a backslash. An ancestor that
// already ends in a backslash just needs something to follow it. Reading path[n] stays in bounds,
// since n equal characters were found before it.
BOOL FileOperation::IsAncestor(const WCHAR* ancestor, const WCHAR* path) {
    const size_t n = wcslen(ancestor);
    if (n == 0) return FALSE;
    if (ancestor[n - 1] == u'\\') return _wcsnicmp(ancestor, path, n) == 0 && path[n] != 0;
    return _wcsnicmp(ancestor, path, n) == 0 && path[n] == u'\\';
}

// ---- Progress --------------------------------------------------------------

BOOL FileOperation::AdvanceOverall(ULONGLONG amount) {
    if (!m_progress || amount == 0) return 0;
    // The step is the difference of two scaled totals, not the scaled amount, so small remainders
    // are not lost. With a shift of 2, three advances of 3 bytes give steps of 0, 1 and 1,
    // together 9 >> 2 = 2; scaling each amount alone would give 0 every time.
    const ULONGLONG before = m_overallDone >> m_overallShift;
    m_overallDone += amount;
    const ULONGLONG step = (m_overallDone >> m_overallShift) - before;
    if (step == 0) return 0;
    return m_progress->Update(kProgressOverallStep, static_cast<DWORD>(step), 1);
}

BOOL FileOperation::AdvanceFile(ULONGLONG amount) {
    // Uses the same scaling as AdvanceOverall but with the file's own total and shift, and does
    // nothing while the file bar is inactive.
    if (!m_progress || !m_fileBarActive || amount == 0) return 0;
    const ULONGLONG before = m_fileDone >> m_fileShift;
    m_fileDone += amount;
    const ULONGLONG step = (m_fileDone >> m_fileShift) - before;
    if (step == 0) return 0;
    return m_progress->Update(kProgressItemStep, static_cast<DWORD>(step), 1);
}

// A nonzero result means the user asked to stop; StartProgress answers it with Cancel. Without a
// window it is 0.
BOOL FileOperation::Pump() { return m_progress ? m_progress->Pump() : 0; }

// ---- Run -------------------------------------------------------------------

BOOL FileOperation::CheckDestination() {
    // Returns 1 to go on and 0 after an error has been shown. The tests below rely on the trailing
    // backslash that Run puts on m_destinationPath.
    const WCHAR* d = m_destinationPath;
    const size_t dLength = wcslen(d);
    const DWORD kind = KindOf(m_destinationItem);
    WCHAR s[kFileOpPathCapacity];
    for (UINT i = 0; i < m_itemCount; ++i) {
        ShellItem* item = m_items[i];
        // Paths of different kinds are not compared, since equal text would not mean the same
        // place.
        if (KindOf(item) != kind) continue;
        FullPath(item, s, kFileOpPathCapacity);
        const size_t sLength = wcslen(s);
        // An empty path would match as a prefix of any destination.
        if (sLength == 0) continue;
        // Catches a folder going into itself or below itself. With s = "\A" and d = "\A\B\", d[2]
        // is a backslash and the run is refused; with d = "\AB\" it is 'B' and the item passes.
        if (sLength <= dLength && _wcsnicmp(d, s, sLength) == 0 && d[sLength] == u'\\') {
            SetLastError(0);
            ShowFileError(4287, s, nullptr, 0xFFFFFFFF, 0);
            return 0;
        }
        // Catches an item that already lies directly in the destination: for d = "\A\", the item
        // "\A\x.txt" leaves "x.txt" with no further backslash, while "\A\B\x.txt" passes.
        if (sLength > dLength && _wcsnicmp(s, d, dLength) == 0 && !wcschr(s + dLength, u'\\')) {
            // The run becomes a duplicate only if the whole selection lies directly in the
            // destination. When a later item is the first to get here, item 0 has already failed
            // that condition, so the inner loop is not needed.
            bool all = i == 0 && kind == SHELL_KIND_FILE_SYSTEM;
            for (UINT k = 0; all && k < m_itemCount; ++k) {
                WCHAR other[kFileOpPathCapacity];
                FullPath(m_items[k], other, kFileOpPathCapacity);
                all = KindOf(m_items[k]) == kind && wcslen(other) > dLength && _wcsnicmp(other, d, dLength) == 0 &&
                      !wcschr(other + dLength, u'\\');
            }
            if (all) {
                m_operation = FILEOP_DUPLICATE;
                return 1;
            }
            SetLastError(0);
            WCHAR name[MAX_PATH];
            ShowFileError(4374, ItemName(item, name, MAX_PATH), nullptr, 0xFFFFFFFF, 0);
            return 0;
        }
    }
    return 1;
}

DWORD FileOperation::BindDestination() {
    if (m_itemCount == 0 || !m_items || !m_items[0]) return ERROR_NOT_SUPPORTED;
    // The first item's handler binds the source folder for the whole selection.
    ShellItem* first = m_items[0];
    FolderHandler* sourceHandler = first->handler;
    // A selected archive is normally treated as a plain file of the file system. Only
    // FILEOP_COPY_CONTENTS keeps the item's own handler.
    if ((first->attributes & SHELL_ATTR_ARCHIVE_FOLDER) && m_operation != FILEOP_COPY_CONTENTS)
        sourceHandler = GetFileSystemHandler();
    if (!sourceHandler) return ERROR_NOT_SUPPORTED;
    const HRESULT bound = sourceHandler->BindToFolder(m_owner, &m_sourceFolder);
    if (bound != S_OK || !m_sourceFolder) {
        // Cleared so that the destructor does not release a pointer left by a failed bind. S_OK
        // without a folder becomes an error below, so a return of 0 guarantees a source folder.
        m_sourceFolder = nullptr;
        return bound != S_OK ? static_cast<DWORD>(bound) : ERROR_NOT_SUPPORTED;
    }
    if ((m_flags & FILEOP_FLAG_DEST_FOLDER) && m_destinationFolder) return 0;
    switch (m_operation) {
    case FILEOP_DELETE:
        // Run tests m_destinationItem after Prepare; with it cleared, no BeginOperation is made on
        // a destination that was never bound.
        m_destinationItem = nullptr;
        m_flags |= 0x5D0000;
        return 0;
    case FILEOP_RESTORE:
        m_destinationItem = nullptr;
        m_flags |= 0x4D0000;
        return 0;
    case FILEOP_ENCRYPT:
    case FILEOP_DECRYPT:
        m_destinationItem = nullptr;
        // A non-null m_crypt is also what sends Run to CryptItems instead of the general loop.
        m_crypt = BindCryptModule(m_owner, m_operation == FILEOP_ENCRYPT);
        return m_crypt ? 0 : 6000;
    case FILEOP_BEAM:
    case FILEOP_BLUETOOTH: {
        // The destination is a device the sending layer lets the user choose.
        const ObexSendingHooks* hooks = GetObexSendingHooks();
        if (!hooks) return ERROR_NOT_SUPPORTED;
        if (m_operation == FILEOP_BLUETOOTH && !hooks->isWinsockPresent()) return ERROR_NOT_SUPPORTED;
        // The opened device folder has no item behind it, so Run does not call BeginOperation on
        // it. The destructor still releases it, as it did not come from the request.
        m_destinationItem = nullptr;
        m_flags |= FILEOP_FLAG_NO_DEST_TEXT;
        const DWORD opened = hooks->openDestination(m_owner, m_operation == FILEOP_BLUETOOTH, &m_destinationFolder);
        if (opened) m_destinationFolder = nullptr;
        return opened;
    }
    default:
        break;
    }
    // A stream is enough as a destination; m_destinationFolder then stays null, and later code has
    // to test it.
    if (!m_destinationItem) return m_destinationStream ? 0 : ERROR_NOT_SUPPORTED;
    FolderHandler* handler = m_destinationItem->handler;
    if (m_operation == FILEOP_DUPLICATE &&
        ((m_destinationItem->attributes & SHELL_ATTR_ARCHIVE_FOLDER) || KindOf(m_destinationItem) == 0x410))
        handler = GetFileSystemHandler();
    if (!handler) return ERROR_NOT_SUPPORTED;
    const HRESULT result = handler->BindToFolder(m_owner, &m_destinationFolder);
    if (result != S_OK || !m_destinationFolder) {
        m_destinationFolder = nullptr;
        return result != S_OK ? static_cast<DWORD>(result) : ERROR_NOT_SUPPORTED;
    }
    return 0;
}

DWORD FileOperation::Prepare() {
    m_list = CreateShellItemList(4096, &m_heap);
    if (!m_list) return ERROR_NOT_ENOUGH_MEMORY;
    if (const DWORD bound = BindDestination()) return bound;
    {
        WaitCursor wait(TRUE);
        // Delete expands the selection item by item, because a folder the user declines must stay
        // out of the list with its contents. The other operations expand everything in one
        // enumeration.
        if (m_operation == FILEOP_DELETE) {
            for (UINT i = 0; i < m_itemCount && !m_cancelled; ++i) {
                ShellItem* item = m_items[i];
                FullPath(item, m_sourcePath, kFileOpPathCapacity);
                if (!(item->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    if (!CloneShellItem(m_list, item)) return ERROR_NOT_ENOUGH_MEMORY;
                    ++m_fileCount;
                    // For this field the handler returns a pointer to a DWORD, not text, which is
                    // why no buffer is passed. The item's own fileSize counts when there is no
                    // such pointer.
                    const WCHAR* size =
                        item->handler ? item->handler->GetDetailText(item, SHELL_DETAIL_SIZE_FIELD, nullptr, 0) : nullptr;
                    m_totalBytes += size ? *reinterpret_cast<const DWORD*>(size) : item->fileSize;
                    continue;
                }
                BOOL notEmpty = FALSE;
                // One child is enough to know that the folder is not empty. The probe is skipped
                // once the yes mask already covers that question, and notEmpty then stays FALSE.
                if (!(m_yesMask & FILEOP_ASK_NOT_EMPTY)) {
                    if (m_sourceFolder->EnumBegin(0xFFFF, 1, &item, nullptr, nullptr, nullptr) == S_OK) {
                        ShellItem* child = nullptr;
                        if (m_sourceFolder->EnumNext(&child) == S_OK && child) {
                            notEmpty = TRUE;
                            // The probed child belongs to this code and goes back to the shell
                            // allocator.
                            ShellAllocator* allocator = nullptr;
                            GetShellAllocator(&allocator);
                            allocator->Free(child);
                        }
                        m_sourceFolder->EnumEnd();
                    }
                }
                if (!ConfirmDelete(item, m_sourcePath, notEmpty)) continue;
                // This second enumeration fills m_list, unlike the probe above. Its totals cover
                // this one folder, so they are added to the counts rather than stored over them.
                if (m_sourceFolder->EnumBegin(0x40FFFF, 1, &item, m_list, nullptr, nullptr) == S_OK) {
                    DWORD files = 0;
                    ULONGLONG bytes = 0;
                    m_sourceFolder->GetTotals(&files, &bytes);
                    m_fileCount += files;
                    m_totalBytes += bytes;
                    m_sourceFolder->EnumEnd();
                }
            }
        } else if (m_sourceFolder->EnumBegin(0xC0FFFF, m_itemCount, m_items, m_list, nullptr, nullptr) == S_OK) {
            m_sourceFolder->GetTotals(&m_fileCount, &m_totalBytes);
            m_sourceFolder->EnumEnd();
        }
        if (!(m_flags & FILEOP_FLAG_NO_DATA)) {
            // The smaller of the two folders' sizes is used. If memory is short the request is
            // halved until it succeeds, for example 65536, 32768, 16384, and only reaching 0 is an
            // error. m_bufferSize records what was really obtained.
            DWORD size = m_sourceFolder->GetBufferSize();
            if (m_destinationFolder) {
                const DWORD other = m_destinationFolder->GetBufferSize();
                if (other < size) size = other;
            }
            while (size > 0 && !(m_buffer = static_cast<BYTE*>(m_heap.Alloc(size)))) size /= 2;
            if (!m_buffer) return ERROR_NOT_ENOUGH_MEMORY;
            m_bufferSize = size;
        }
    }
    HideCursor();
    return StartProgress();
}

DWORD FileOperation::StartProgress() {
    // This function returns 0 on every path: a run without a progress window is a normal run, and
    // the progress helpers cope with a null m_progress.
    if (m_flags & FILEOP_FLAG_OPTION) return 0;
    // Eight or more files get a window whatever their size. Fewer get none when files are counted,
    // or when the bytes are under four buffers and neither end is remote: with a 32768-byte
    // buffer, three files of 20000 bytes make 60000, below 131072, so no window opens. A missing
    // destination item counts as remote.
    if (m_fileCount < 8) {
        if (m_flags & FILEOP_FLAG_COUNT_FILES) return 0;
        const bool remote = !m_destinationItem || KindOf(m_destinationItem) == 0x030 ||
                            (m_itemCount && KindOf(m_items[0]) == 0x030);
        if (m_totalBytes < 4ull * m_bufferSize && !remote) return 0;
    }
    // The overall bar runs in files or in bytes. Amounts given to AdvanceOverall must be in the
    // same unit, since the shift is chosen for this total.
    const ULONGLONG total = (m_flags & FILEOP_FLAG_COUNT_FILES) ? m_fileCount : m_totalBytes;
    m_overallShift = ShiftFor(total);
    BOOL twoBars = m_fileCount > 1;
    // The single-bar flag wins when both flags are set.
    if (m_flags & FILEOP_FLAG_SINGLE_BAR) twoBars = FALSE;
    else if (m_flags & FILEOP_FLAG_DOUBLE_BAR) twoBars = TRUE;
    m_progress = OpenProgressDialog(m_owner, static_cast<DWORD>(total >> m_overallShift), twoBars);
    if (!m_progress) return 0;
    // The destination folder may supply the texts first, then the source folder; the string table
    // serves only when both decline.
    BOOL texts = m_destinationFolder && m_destinationFolder->PrepareProgress(m_progress, m_operation);
    if (!texts) texts = m_sourceFolder && m_sourceFolder->PrepareProgress(m_progress, m_operation);
    if (!texts) {
        // These ids stand for operations that have no row in kTexts, such as a copy.
        UINT title = 4327, first = 4323, second = 4324;
        for (const DefaultTexts& t : kTexts)
            if (t.operation == m_operation) title = t.title, first = t.first, second = t.second;
        WCHAR text[256];
        m_progress->SetText(kProgressTitle, LoadResString(title, text, 256, nullptr));
        m_progress->SetText(kProgressOverallCaption, LoadResString(first, text, 256, nullptr));
        if (second) m_progress->SetText(kProgressItemCaption, LoadResString(second, text, 256, nullptr));
        m_progress->Pump();
    }
    if (m_operation == FILEOP_BLUETOOTH) m_progress->SetText(kProgressOverallText, m_destinationPath);
    if (m_progress->HasTwoBars()) m_progress->Update(kProgressItemBar, 100, 100);
    if (!(m_flags & FILEOP_FLAG_COUNT_FILES)) m_progress->Update(kProgressResetSpeed, 0, 0);
    // A cancel at this point is only noted and Prepare still succeeds. For runs through
    // ProcessItems, Run later turns it into FILEOP_CANCELLED.
    if (m_progress->Pump()) Cancel();
    m_keptAwake = KeepSystemAwake(TRUE);
    SystemIdleTimerReset();
    return 0;
}

void FileOperation::DeleteAfter() {
    // Going backwards removes contents before their folder wherever the list holds the folder
    // first.
    for (int i = m_list->GetCount() - 1; i >= 0 && !m_cancelled; --i) {
        ShellItem* entry = m_list->GetAt(i);
        // The path is taken before the deletion because Notify needs it afterwards.
        FullPath(entry, m_sourcePath, kFileOpPathCapacity);
        const DWORD error = m_sourceFolder->DeleteItem(entry, nullptr);
        if (error) {
            // One failure does not stop the others. The first error is kept, and Run returns it
            // for a move that otherwise succeeded.
            NoteDeleteFailure(error);
            continue;
        }
        Notify((entry->attributes & (SHELL_ATTR_ARCHIVE_FOLDER | FILE_ATTRIBUTE_DIRECTORY)) ? FILEOP_EVENT_FOLDER_REMOVED
                                                                                           : FILEOP_EVENT_DELETED,
               KindOf(entry), m_sourcePath, nullptr);
    }
}

DWORD FileOperation::Run() {
    if (m_itemCount == 0 || !m_items) return ERROR_INVALID_PARAMETER;
    m_sourcePath = static_cast<WCHAR*>(m_heap.Alloc(kFileOpPathCapacity * sizeof(WCHAR)));
    m_destinationPath = static_cast<WCHAR*>(m_heap.Alloc(kFileOpPathCapacity * sizeof(WCHAR)));
    if (!m_sourcePath || !m_destinationPath) return ERROR_NOT_ENOUGH_MEMORY;
    m_sourcePath[0] = m_destinationPath[0] = 0;
    if (m_destinationItem) {
        // One character is held back for the backslash added below. A path of 2046 characters puts
        // the backslash at index 2046 and the terminator at 2047, the last place in the buffer.
        FullPath(m_destinationItem, m_destinationPath, kFileOpPathCapacity - 1);
        size_t n = wcslen(m_destinationPath);
        if (n == 0 || m_destinationPath[n - 1] != u'\\') {
            m_destinationPath[n++] = u'\\';
            m_destinationPath[n] = 0;
        }
        m_namePosition = m_destinationPath + n;
        if (m_operation == FILEOP_COPY || m_operation == FILEOP_MOVE) {
            if (m_operation == FILEOP_MOVE && KindOf(m_items[0]) == SHELL_KIND_FILE_SYSTEM &&
                KindOf(m_destinationItem) == SHELL_KIND_FILE_SYSTEM) {
                // A nonzero result or a cancel ends the run with 0 before any folder is bound or
                // listed. Otherwise the move goes on by the copy and remove route.
                if (MoveItems() || m_cancelled) return 0;
            }
            if (!CheckDestination()) return ERROR_INVALID_PARAMETER;
        }
    }
    // Prepare must come before the tests below, since it may clear m_destinationItem and set
    // m_crypt.
    if (const DWORD prepared = Prepare()) return prepared;
    if (m_operation == FILEOP_RESTORE) return RestoreItems();
    if (m_crypt) return CryptItems();
    DWORD result = 0;
    if (m_destinationItem) {
        // The bit is set only after BeginOperation succeeds, so the destructor does not end an
        // operation that was never begun.
        if (const DWORD begun = m_destinationFolder->BeginOperation()) return begun;
        m_begun |= 2;
    }
    if (m_flags & (FILEOP_FLAG_DELETE_EACH | FILEOP_FLAG_DELETE_AFTER)) {
        if (const DWORD begun = m_sourceFolder->BeginOperation()) return begun;
        m_begun |= 1;
    }
    result = ProcessItems();
    if (result == 0 && m_cancelled) result = FILEOP_CANCELLED;
    if (m_begun & 2) {
        // Cleared before the call, so the destructor cannot end the destination a second time,
        // even if EndOperation throws.
        m_begun &= ~2u;
        // EndOperation receives the result so far and its return value replaces it. If that is
        // nonzero the run stops here, before DeleteAfter, so the sources are kept when the
        // destination did not complete.
        result = m_destinationFolder->EndOperation(result);
        if (result) return result;
    }
    if (m_flags & FILEOP_FLAG_DELETE_AFTER) DeleteAfter();
    if (m_begun & 1) {
        m_begun &= ~1u;
        result = m_sourceFolder->EndOperation(result);
    }
    // A move that could not take every source away did not complete.
    if (result == 0 && m_operation == FILEOP_MOVE && m_deleteFailure) result = m_deleteFailure;
    return result;
}

DWORD ShellFileOperation(ShellFileOpRequest* request) {
    // The size field must match exactly, which rejects a request built to another layout before
    // its other fields are read.
    if (!request || request->cbSize != sizeof(ShellFileOpRequest)) return ERROR_INVALID_PARAMETER;
    // The progress and question windows dispatch messages while a run is
    // under way; a run started from one of them would work on the same
    // folders and buffers.
    if (g_running) return ERROR_BUSY;
    if (request->operation == FILEOP_BEAM || request->operation == FILEOP_BLUETOOTH) {
        const ObexSendingHooks* hooks = GetObexSendingHooks();
        if (!hooks) return ERROR_NOT_SUPPORTED;
        // The other vendor's sender, when present, takes Bluetooth sends whole.
        if (request->operation == FILEOP_BLUETOOTH && hooks->isBtFileSenderAvailable())
            return hooks->sendFilesViaBtStack(request->ownerWindow, request->items, request->itemCount) ? 0
                                                                                                  : ERROR_NOT_SUPPORTED;
    }
    // The returns above come before this point, so they leave the flag alone; from here on the
    // code must reach the line that clears it.
    g_running = true;
    DWORD result = FILEOP_FAULT;
    {
        // The inner block ends the context before g_running is cleared. Its destructor still pumps
        // messages for the progress window, and a call arriving through them must get ERROR_BUSY.
        FileOperation operation(*request);
        try {
            result = operation.Run();
        } catch (...) {
            // An error of ours thrown inside the run; the context still cleans up.
            result = FILEOP_FAULT;
        }
    }
    HideCursor();
    g_running = false;
    return result;
}
