/*
 * Carries out copying, moving, deleting, duplicating, restoring and encrypting of a list of shell
 * items. ProcessItems is the general walk: it rebuilds the shared source and destination path
 * buffers for an entry and sends files through CopyItem and CopyStream, while MoveItems,
 * RestoreItems and CryptItems run loops of their own. Replacing a file takes two steps: Overwrite
 * asks and moves the old file aside, and FinishOverwrite must follow once the outcome is known.
 * Confirm gathers answers given for all in two masks, and the loops stop once m_cancelled is set.
 */
#include <cstdlib>
#include <cstring>

#include "base/PromptDialog.h"
#include "base/ProgressDialog.h"
#include "base/ResourceStrings.h"
#include "base/ShellServices.h"
#include "base/ShowMessage.h"
#include "base/WaitCursor.h"
#include "gui/MessageFormat.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/ArchiveHandler.h"
#include "shell/CryptBinding.h"
#include "shell/FileErrors.h"
#include "shell/FileFolder.h"
#include "shell/FolderHandler.h"
#include "shell/RecycleBin.h"
#include "shell/RecycleIndex.h"
#include "shell/ShellFileStream.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/ShellPromptDialog.h"
#include "shell/ShellStartup.h"
#include "shell/ShellStream.h"
#include "shell/src/FileOperationContext.h"

namespace {

// An all-ones pointer means that the owner was asked and offered no options, while null means that
// it was not asked yet. It is only compared and must never be dereferenced.
const FileOpOptions* const kNoOptions = reinterpret_cast<const FileOpOptions*>(~static_cast<UINT_PTR>(0));
// Files with either bit get special treatment when they would be replaced: Overwrite may ask to go
// on without renaming them, and MoveItems leaves them alone.
constexpr DWORD kRomAttributes = FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE;
// Counted in characters with the terminator. MakeTempName adds up to 11 to the path length, so a
// path of 254 characters is the longest that fits.
constexpr int kTempNameCapacity = 265;
// Copy buffers' worth of data moved in one step from file to file.
constexpr DWORD kDirectBlocks = 256;
// Temporary names are tried this many times before the replace gives up.
constexpr int kTempNameTries = 64;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. A
// high part of 1 and a low part of 5 give 4294967301.
ULONGLONG SizeOf(const WIN32_FIND_DATAW& data) {
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A path below a root that stays below it: no empty, "." or ".." component,
// no drive colon or other separator.
bool IsSafeRelativePath(const WCHAR* path) {
    if (!path || !*path) return false;
    const WCHAR* start = path;
    // The loop has no end condition because the terminator is handled as the end of the last
    // component, and that branch always returns.
    for (const WCHAR* p = path;; ++p) {
        if (*p == u'\\' || *p == 0) {
            // For "a\..\b" the first component has length 1 and passes, the second is ".." and
            // fails the path. A leading, doubled or trailing backslash gives a component of length
            // 0 and fails as well.
            const size_t n = static_cast<size_t>(p - start);
            if (n == 0) return false;
            if (n == 1 && start[0] == u'.') return false;
            if (n == 2 && start[0] == u'.' && start[1] == u'.') return false;
            if (*p == 0) return true;
            start = p + 1;
        } else if (*p == u'/' || *p == u':' || *p < 0x20) {
            return false;
        }
    }
}

// Whether the first path component (from the first backslash to the second)
// is a mounted volume, and which.
bool MountedVolume(const WCHAR* path, WCHAR* component, int capacity) {
    component[0] = 0;
    const WCHAR* first = wcschr(path, u'\\');
    if (!first) return false;
    const WCHAR* second = wcschr(first + 1, u'\\');
    // The length counts the leading backslash: "\Card\a.txt" gives 5 and the component "\Card".
    // Without a second backslash the rest of the path is the component.
    const size_t length = second ? static_cast<size_t>(second - first) : wcslen(first);
    // The extra 1 is for the terminator. A length below 2 is a lone backslash, which names no
    // volume.
    if (length + 1 > static_cast<size_t>(capacity) || length < 2) return false;
    std::memcpy(component, first, length * sizeof(WCHAR));
    component[length] = 0;
    // Windows CE marks the root folder of mounted storage with the temporary attribute, which
    // tells it from an ordinary folder. The component is filled in for an ordinary folder too, so
    // callers must go by the return value.
    const DWORD attributes = GetFileAttributesW(component);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_TEMPORARY);
}

}  // namespace

// ---- Questions and notices -------------------------------------------------

LRESULT FileOperation::Notify(DWORD event, DWORD kind, const WCHAR* first, const WCHAR* second) {
    // Without an owner window, or with notices switched off, nothing is sent and the result is 0.
    // The record lives on the stack, which works because SendMessageW returns only after the owner
    // has handled it; a posted message would outlive it.
    if (!m_owner || (m_flags & FILEOP_FLAG_NO_NOTIFY)) return 0;
    FileOpChange change{};
    change.cbSize = sizeof(FileOpChange) - 2 * sizeof(DWORD);
    change.event = event;
    change.flags = 1;
    change.item1 = first;
    change.item2 = second;
    change.attributes = kind & 0xFFFF;
    return SendMessageW(m_owner, WM_FILEOP_CHANGE, 0, reinterpret_cast<LPARAM>(&change));
}

BOOL FileOperation::Confirm(DWORD question, const WCHAR* first, const WCHAR* second,
                            const WIN32_FIND_DATAW* firstData, const WIN32_FIND_DATAW* secondData) {
    // The kinds of a question decide; the presentation bits (several items,
    // the recycle-bin choice) are no part of what was answered for all.
    const DWORD kinds = question & 0x7E7FFFFFu;
    // All kinds of the question must be covered by earlier answers. With only FILEOP_ASK_DELETE in
    // m_yesMask, a question that adds FILEOP_ASK_READ_ONLY is still asked. The refusals are tested
    // first, so they win when both masks cover the question.
    if ((kinds & m_noMask) == kinds) return 0;
    if ((kinds & m_yesMask) == kinds) return 1;
    // With nobody to ask, whatever the masks did not already allow is refused.
    if (!m_owner) return 0;
    // The owner is asked for its options once per operation. Its reply counts only if it also
    // wrote 20 into the word; otherwise the sentinel is stored so that the message is not sent
    // again. The pointer is kept for later questions, so the owner's data has to outlive them.
    if (!m_options) {
        DWORD word = 0;
        const LRESULT reply = SendMessageW(m_owner, WM_FILEOP_OPTIONS, 0, reinterpret_cast<LPARAM>(&word));
        m_options = (word == 20 && reply) ? reinterpret_cast<const FileOpOptions*>(reply) : kNoOptions;
    }
    FileOpQuestion record{};
    record.cbSize = sizeof record;
    record.question = question;
    // Starts as what is already allowed. A prompt that leaves the field alone therefore adds
    // nothing new when it is merged into m_yesMask below.
    record.answers = m_yesMask;
    record.firstPath = first;
    record.secondPath = second;
    record.kind = 16;
    record.firstData = firstData;
    record.secondData = secondData;
    BOOL yes = 0;
    const bool deleting = (question & FILEOP_ASK_DELETE) != 0;
    // An owner without options answers the question itself: a nonzero reply means yes, and it can
    // change the answers through the record.
    if (m_options == kNoOptions) {
        yes = SendMessageW(m_owner, WM_FILEOP_QUESTION, 0, reinterpret_cast<LPARAM>(&record)) != 0;
    } else {
        // A nonzero fifth word hides the recycle-bin choice. Otherwise the check box starts from
        // the remembered choice, unless the bin is already bypassed in this operation.
        const bool withheld = m_options->words[4] != 0;
        if (deleting) {
            if (withheld) record.question |= FILEOP_ASK_NO_RECYCLE_CHOICE;
            else if (!m_bypassRecycleBin && GetRememberedRecycleChoice()) record.question |= FILEOP_ASK_RECYCLE;
        }
        if (m_fileCount > 1 || m_itemCount > 1) record.question |= FILEOP_ASK_SEVERAL;
        PromptDialog* prompt = GetPromptDialog();
        if (auto* shellPrompt = dynamic_cast<ShellPromptDialog*>(prompt)) {
            yes = shellPrompt->AskQuestion(&record, m_options->words) != 0;
        } else if (prompt) {
            // Another prompt (a stand-in) sees the request's first part.
            PromptRequest request{sizeof(PromptRequest), record.question, record.answers, first, {16, 0}};
            PromptState state{};
            for (int i = 0; i < 5; ++i) state.presets[i] = m_options->words[i];
            state.prompt = prompt;
            yes = prompt->Ask(&request, &state);
            record.answers = request.answer;
        }
        if (prompt) prompt->Release();
        // A withheld choice only hides the check box: the bin stays in use when it is enabled.
        if (deleting && withheld)
            m_bypassRecycleBin = FALSE;
        else
            m_bypassRecycleBin = (record.question & FILEOP_ASK_RECYCLE) ? FALSE : TRUE;
        // Done before the answer is looked at, so the state of the check box is remembered whether
        // the user agreed or not.
        if (deleting && !withheld) SetRememberedRecycleChoice((record.question & FILEOP_ASK_RECYCLE) ? 1 : 0);
    }
    // Cancel is a value of its own and not a bit, hence the comparison for equality. It has to be
    // tested before the masks are changed.
    if (record.answers == FILEOP_ANSWER_CANCEL) {
        Cancel();
        return 0;
    }
    if (yes) {
        if (record.answers & 0x7E7FFFFFu) m_yesMask |= record.answers;
        return 1;
    }
    // Only an answer for all (the whole question allowed for the rest) is
    // remembered; a plain Skip skips this item alone.
    if ((record.answers & 0x7E7FFFFFu) && (record.answers & kinds) == kinds) {
        // If the question was about overwriting and read-only together, an answer covering both is
        // stored and later files like it are refused silently; an answer covering only one of them
        // never gets here. After a refusal of deleting, non-empty folders are refused too, as
        // their question carries both bits.
        m_noMask |= record.answers;
        if (deleting) m_noMask |= FILEOP_ASK_NOT_EMPTY;
    }
    return 0;
}

// Returns 1 when the entry may be deleted. It also settles m_recycleDisabled, and its questions
// settle m_bypassRecycleBin, so it has to run before DeleteEntry, which reads both.
BOOL FileOperation::ConfirmDelete(ShellItem* entry, const WCHAR* path, BOOL notEmpty) {
    if (KindOf(entry) == SHELL_KIND_FILE_SYSTEM) {
        // A negative value means that the settings were not read yet, 0 that the bin can be used,
        // 1 that it cannot. The local starts at 1, so the bin counts as disabled if the call
        // leaves it untouched.
        if (m_recycleDisabled < 0) {
            DWORD disabled = 1;
            ReadRecycleSettings(&disabled, &m_recyclePercentage, 0);
            if (m_recyclePercentage == 0) disabled = 1;   // a limit of 0 keeps nothing
            m_recycleDisabled = disabled ? 1 : 0;
        }
    } else {
        m_recycleDisabled = 1;
    }
    DWORD base = FILEOP_ASK_DELETE;
    // The choice of using the bin makes no sense when there is no bin to use or when the item
    // already lies in one.
    if (m_recycleDisabled == 1 || (entry->attributes & SHELL_ATTR_IN_RECYCLE_BIN))
        base |= FILEOP_ASK_NO_RECYCLE_CHOICE;
    bool asked = false;
    if (entry->attributes & FILE_ATTRIBUTE_INROM) {
        // The user is told; whatever the answer, a file in ROM stays.
        Confirm(base | FILEOP_ASK_IN_ROM, path, nullptr, nullptr, nullptr);
        return 0;
    }
    // The more specific questions replace the plain one. A read-only folder that is not empty gets
    // two questions, and a refusal of either keeps it.
    if (entry->attributes & FILE_ATTRIBUTE_READONLY) {
        asked = true;
        if (!Confirm(base | FILEOP_ASK_READ_ONLY, path, nullptr, nullptr, nullptr)) return 0;
    }
    if ((entry->attributes & FILE_ATTRIBUTE_DIRECTORY) && notEmpty) {
        asked = true;
        if (!Confirm(base | FILEOP_ASK_NOT_EMPTY, path, nullptr, nullptr, nullptr)) return 0;
        // Agreeing to a non-empty folder grants plain deletion for the rest of the operation, so
        // its contents are not asked about one by one. A read-only file inside still raises its
        // question, because that bit was not granted here.
        m_yesMask |= FILEOP_ASK_DELETE;
    }
    // Reached without a question for a plain file or an empty folder; Confirm answers from the
    // masks when it can.
    if (!asked && !Confirm(base, path, nullptr, nullptr, nullptr)) return 0;
    return 1;
}

// A nonzero reply from the callback cancels the whole operation, and the result 1 lets the caller
// turn its own result into a cancellation. The callback sees the shared path buffers, which hold
// the current entry.
BOOL FileOperation::CallBack(ShellItem* entry, DWORD result) {
    if (!m_callback) return 0;
    if (m_callback(m_operation, entry, m_sourcePath, m_destinationPath, result, m_callbackContext)) {
        Cancel();
        return 1;
    }
    return 0;
}

// ---- Replacing files -------------------------------------------------------

WCHAR* FileOperation::MakeTempName(const WCHAR* path) {
    // The buffer is allocated once and used again, and FinishOverwrite reads the name from it
    // later. So only one replacement can be pending at a time: another call would lose the name of
    // the file set aside.
    if (!m_tempName) {
        m_tempName = static_cast<WCHAR*>(m_heap.Alloc(kTempNameCapacity * sizeof(WCHAR)));
        if (!m_tempName) return nullptr;
    }
    if (!m_randomSeeded) {
        // Mixing in the object's address gives two operations started in the same tick different
        // sequences.
        srand(static_cast<unsigned>(GetTickCount() ^ reinterpret_cast<UINT_PTR>(this)));
        m_randomSeeded = TRUE;
    }
    const size_t n = wcslen(path);
    // The 11 covers ".$", up to eight hexadecimal digits and the terminator. A longer path gets no
    // temporary name, and Overwrite then treats the replacement as failed.
    if (n + 11 > static_cast<size_t>(kTempNameCapacity)) return nullptr;
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        // 32 random bits: names of earlier runs left behind never use up the space.
        const unsigned number = (static_cast<unsigned>(rand()) << 16) ^ static_cast<unsigned>(rand());
        // For "\a.txt" and the number 0x1F this gives "\a.txt.$1F". The name stays in the same
        // folder, so setting the file aside is a rename and copies no data.
        swprintf(m_tempName, kTempNameCapacity, u"%s.$%X", path, number);
        if (GetFileAttributesW(m_tempName) == INVALID_FILE_ATTRIBUTES) return m_tempName;
    }
    return nullptr;
}

DWORD FileOperation::FinishOverwrite(BOOL failed) {
    // Callers need not know whether Overwrite moved a file aside: with nothing pending this counts
    // as success. Clearing the flag first makes a second call harmless.
    if (!m_tempPending) return 1;
    m_tempPending = FALSE;
    // The old file stays under its temporary name when it can be neither put
    // back nor removed; the user is told where it is.
    if (failed) {
        // MoveFileW does not replace an existing file, so what the failed write left under the
        // name has to go before the old file can come back.
        DeleteFileW(m_destinationPath);
        const BOOL back = MoveFileW(m_tempName, m_destinationPath);
        // As in other error reports here, a result of zero from ShowFileError ends the whole
        // operation.
        if (!back && !ShowFileError(4370, m_tempName, nullptr, GetLastError(), 1)) Cancel();
        return back;
    }
    const DWORD attributes = GetFileAttributesW(m_tempName);
    // DeleteFileW refuses read-only files, so the mark is taken off first.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(m_tempName, FILE_ATTRIBUTE_NORMAL);
    const BOOL removed = DeleteFileW(m_tempName);
    if (!removed && !ShowFileError(4371, m_tempName, nullptr, GetLastError(), 1)) Cancel();
    return removed;
}

// A result of 1 lets the caller write under the destination name and obliges it to call
// FinishOverwrite afterwards; 0 means declined or failed. Both data pointers may be null. When
// sourceData is given, its attributes may gain bits that the following CreateWrite receives.
BOOL FileOperation::Overwrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* sourceData,
                              const WIN32_FIND_DATAW* existing) {
    DWORD question = FILEOP_ASK_OVERWRITE;
    if (existing && (existing->dwFileAttributes & FILE_ATTRIBUTE_READONLY)) question |= FILEOP_ASK_READ_ONLY;
    // With the replace flag set no question is asked, but the old file is still set aside as
    // usual.
    if (!(m_flags & FILEOP_FLAG_REPLACE)) {
        if (folder && KindOf(folder) == SHELL_KIND_FILE_SYSTEM && KindOf(m_items[0]) == 0x030 && sourceData &&
            existing && SizeOf(*sourceData) > SizeOf(*existing))
            question |= FILEOP_ASK_RESUME;
        if (!Confirm(question, m_destinationPath, m_sourcePath, existing, sourceData)) return 0;
    }
    if (folder && (KindOf(folder) != SHELL_KIND_FILE_SYSTEM || (folder->attributes & SHELL_ATTR_ARCHIVE_FOLDER))) {
        // Not a file system: the new data is written first and the folder
        // replaces the old item when it is committed, so a failed write
        // leaves the old one in place.
        if (sourceData) sourceData->dwFileAttributes |= SHELL_INFO_REPLACE;
        (void)name;
        // Nothing was renamed on this path and m_tempPending is not set, so the later
        // FinishOverwrite has nothing to put back.
        return 1;
    }
    // The read-only mark is put back further down if the old file cannot be set aside.
    if (existing && (existing->dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(m_destinationPath, FILE_ATTRIBUTE_NORMAL);
    const WCHAR* temp = MakeTempName(m_destinationPath);
    // The old file is renamed and not deleted, so its data survives until the new file is
    // complete.
    if (temp && MoveFileW(m_destinationPath, temp)) {
        m_tempPending = TRUE;
        // The name can still exist after the rename, as when a RAM copy had covered a file in ROM.
        // The ROM bits found there are passed on with the new file's data.
        const DWORD left = GetFileAttributesW(m_destinationPath);
        if (sourceData && left != INVALID_FILE_ATTRIBUTES && (left & kRomAttributes))
            sourceData->dwFileAttributes |= left & kRomAttributes;
        return 1;
    }
    // Fetched at once, because the attribute calls below can replace it. It can be 0 when no
    // temporary name was found, and access denied is then reported in its place.
    const DWORD error = GetLastError();
    m_tempPending = FALSE;
    if (existing && (existing->dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(m_destinationPath, existing->dwFileAttributes & ~SHELL_INFO_REPLACE);
    // A ROM file that cannot be renamed is replaced only after the user agrees. Since nothing was
    // set aside, a later failure has no old file to restore.
    if (existing && (existing->dwFileAttributes & kRomAttributes)) {
        WCHAR text[600], caption[128];
        FormatFileText(text, 600, 4391, m_destinationPath);
        LoadResString(710, caption, 128, nullptr);
        if (ShowMessage(text, caption, MB_YESNO | MB_ICONEXCLAMATION | MB_TOPMOST) != IDYES) return 0;
        if (sourceData) sourceData->dwFileAttributes |= existing->dwFileAttributes & kRomAttributes;
        return 1;
    }
    if (!ShowFileError(4373, m_destinationPath, nullptr, error ? error : ERROR_ACCESS_DENIED, 1)) Cancel();
    return 0;
}

// ---- Copying ---------------------------------------------------------------

DWORD FileOperation::CreateDestination(const WCHAR* name, const WIN32_FIND_DATAW* source, ShellStream** stream) {
    // The first attempt doubles as the test for an existing file. On ERROR_FILE_EXISTS the
    // structure handed to CreateWrite serves as the existing file's data, which is why the second
    // attempt starts from a fresh copy of the source data.
    WIN32_FIND_DATAW copy = *source;
    DWORD error = m_destinationFolder->CreateWrite(m_destinationItem, name, &copy, stream);
    if (error != ERROR_FILE_EXISTS) return error;
    WIN32_FIND_DATAW replacing = *source;
    if (!Overwrite(m_destinationItem, name, &replacing, &copy)) {
        *stream = nullptr;
        // A skipped file still moves the bars forward, by one when files are counted and otherwise
        // by its size, so that the total comes out right. Returning 0 with a null stream is how
        // CopyStream recognises the skip.
        if (m_progress) {
            const ULONGLONG size = SizeOf(*source);
            if (AdvanceOverall((m_flags & FILEOP_FLAG_COUNT_FILES) ? 1 : size)) return FILEOP_CANCELLED;
            if (AdvanceFile(size)) return FILEOP_CANCELLED;
        }
        return 0;
    }
    return m_destinationFolder->CreateWrite(m_destinationItem, name, &replacing, stream);
}

// Writes either to the stream the operation was given, which is not closed here, or to one it
// opens in the destination folder and must commit and close. It returns 0 when the file was
// copied, ERROR_INVALID_PARAMETER when the user skipped it, and otherwise the error; the caller
// closes the source stream.
DWORD FileOperation::CopyStream(ShellStream* source, const WCHAR* name, const WIN32_FIND_DATAW* sourceData,
                                ShellItem* entry) {
    if (!name) name = sourceData->cFileName;
    // Keeps the device from suspending as idle during a long operation; it is repeated for each
    // file.
    SystemIdleTimerReset();
    ShellStream* destination = m_destinationStream;
    const bool own = destination == nullptr;
    DWORD error = 0;
    // The folder whose wording explains an error: the destination while the file is created,
    // written or committed, the source when reading fails, and none for a cancellation.
    ShellFolder* blamed = m_destinationFolder;
    if (own && m_destinationFolder) error = CreateDestination(name, sourceData, &destination);
    // A new file of ours (not one the folder replaces) is taken away again when the copy fails.
    const bool created = own && destination && !m_tempPending;
    const ULONGLONG size = SizeOf(*sourceData);
    m_fileBarActive = FALSE;
    m_fileDone = 0;
    m_fileShift = 0;
    if (m_progress && destination) {
        m_progress->SetText(kProgressOverallText, m_sourcePath);
        if (!(m_flags & FILEOP_FLAG_NO_DEST_TEXT)) m_progress->SetText(kProgressItemText, m_destinationPath);
        // The file's own bar; in a single-bar window that one bar starts
        // again for each file (unless it counts files).
        if (m_progress->HasTwoBars()) {
            // A file of up to four buffers shows a full bar at once. With a buffer of 16 KB, that
            // is a file of up to 64 KB.
            if (size <= 4ull * m_bufferSize) {
                m_progress->Update(kProgressItemBar, 100, 100);
            } else {
                while ((size >> m_fileShift) > 0x7FFFFFFFull) ++m_fileShift;
                // The range has to fit in 31 bits, so size and progress are shifted alike. A file
                // of 5368709120 bytes is still too large after one shift (2684354560) and gets a
                // shift of 2 and a range of 1342177280.
                m_progress->Update(kProgressItemBar, 0, static_cast<DWORD>(size >> m_fileShift));
                m_fileBarActive = TRUE;
            }
        } else if (!(m_flags & FILEOP_FLAG_COUNT_FILES)) {
            // The single bar starts anew for this file, so both its count and its scale are reset
            // before the new range is set.
            m_overallDone = 0;
            m_overallShift = 0;
            if (size <= 4ull * m_bufferSize) {
                m_progress->Update(kProgressOverallBar, 100, 100);
            } else {
                while ((size >> m_overallShift) > 0x7FFFFFFFull) ++m_overallShift;
                m_progress->Update(kProgressOverallBar, 0, static_cast<DWORD>(size >> m_overallShift));
            }
        }
        if (Pump()) Cancel();
    }
    // The user may have cancelled while the destination was being created or the messages were
    // handled. An earlier error keeps precedence.
    if (m_cancelled && !error) error = FILEOP_CANCELLED;
    if (!error && !destination) return ERROR_INVALID_PARAMETER;   // skipped at the question
    ULONGLONG copied = 0;
    if (!error) {
        ULONGLONG pending = 0;
        blamed = nullptr;
        // Between two files the data need not pass through the copy buffer,
        // and larger blocks cost no memory: progress still follows each block.
        auto* fileSource = dynamic_cast<ShellFileStream*>(source);
        auto* fileDestination = dynamic_cast<ShellFileStream*>(destination);
        const DWORD block = fileSource && fileDestination ? m_bufferSize * kDirectBlocks : m_bufferSize;
        while (copied < size && !m_cancelled) {
            const ULONGLONG left = size - copied;
            // The cast loses nothing, because the remainder is used only when it is smaller than a
            // block, which itself fits in 32 bits.
            const DWORD want = left < block ? static_cast<DWORD>(left) : block;
            DWORD got = 0, written = 0;
            if (fileSource && fileDestination) {
                got = written = fileDestination->CopyFrom(fileSource, want);
                // A short count with an error at the destination is made to look like a failed
                // write for the test below. With 1000 bytes wanted and 300 written, got becomes
                // 1000, and 300 < 1000 blames the destination. Without such an error the 300 bytes
                // count as a short read and the loop goes on.
                if (got < want && fileDestination->GetLastError()) got = want;   // a write failure
            } else {
                got = source->Read(m_buffer, want);
            }
            // The loop runs only while bytes are still due, so reading nothing is a failure here
            // and not a normal end of file, even if the source reports no error.
            if (got == 0) {
                error = source->GetLastError();
                if (!error) error = ERROR_READ_FAULT;
                blamed = m_sourceFolder;
                break;
            }
            if (!fileSource || !fileDestination) written = destination->Write(m_buffer, got);
            if (written < got) {
                error = destination->GetLastError();
                if (!error) error = ERROR_WRITE_FAULT;
                blamed = m_destinationFolder;
                break;
            }
            copied += got;
            pending += got;
            if (m_progress) {
                BOOL cancel = m_progress->Update(kProgressAddBytes, got, 0);
                // The bars and the window messages are served only after more than four buffers of
                // data, or at the end, to keep small blocks cheap. The results are joined with |=
                // so that each of the calls is made even after one has asked to cancel.
                if (pending > 4ull * m_bufferSize || copied >= size) {
                    if (!(m_flags & FILEOP_FLAG_COUNT_FILES)) cancel |= AdvanceOverall(pending);
                    cancel |= AdvanceFile(pending);
                    cancel |= Pump();
                    pending = 0;
                }
                if (cancel) {
                    Cancel();
                    error = FILEOP_CANCELLED;
                }
            }
        }
        if (!error && m_cancelled) error = FILEOP_CANCELLED;
        if (!error && copied < size) error = ERROR_HANDLE_EOF;
        // When files are counted, the step comes only after the whole file is written. A cancel at
        // this point leaves error at 0: this file is complete and is committed, and the operation
        // stops after it.
        if (!error && m_progress && (m_flags & FILEOP_FLAG_COUNT_FILES) && AdvanceOverall(1)) Cancel();
    }
    m_fileBarActive = FALSE;
    bool commitFailed = false;
    if (own && m_destinationFolder && destination) {
        if (!error) {
            // Only complete data is committed. A failed commit counts as a failed copy, but sets
            // commitFailed so that the cleanup below does not delete a file under that name.
            const DWORD committed = m_destinationFolder->CommitWrite(&destination, sourceData);
            if (committed) {
                error = committed;
                blamed = m_destinationFolder;
                commitFailed = true;
            }
        }
        // The stream is closed on success and failure alike, and before the deletion below,
        // because Windows normally refuses to delete a file that is still open.
        m_destinationFolder->CloseStream(&destination);
        // No incomplete copy stays under the file's name. A commit that failed
        // to name the file left it away (what stands under the name is not ours).
        if (error && created && !commitFailed && KindOf(m_destinationItem) == SHELL_KIND_FILE_SYSTEM &&
            !(m_destinationItem->attributes & SHELL_ATTR_ARCHIVE_FOLDER))
            m_destinationFolder->DeleteItem(m_destinationItem, name);
    }
    // Has to come after the stream is closed: on failure it deletes the new file and moves the old
    // one back to the same name, on success it removes the old one.
    FinishOverwrite(error != 0);
    if (error == FILEOP_CANCELLED) {
        Cancel();
        return error;
    }
    if (error) {
        const WCHAR* detail = blamed ? blamed->DescribeError(error) : nullptr;
        if (!ShowFileError((m_flags & FILEOP_FLAG_DELETE_EACH) ? 4366 : 4367, m_sourcePath, detail, error,
                           m_fileCount > 1))
            Cancel();
        return error;
    }
    if (m_destinationItem)
        Notify((entry && (entry->attributes & SHELL_ATTR_ARCHIVE_FOLDER)) ? FILEOP_EVENT_FOLDER_CHANGED
                                                                         : FILEOP_EVENT_ITEM_CHANGED,
               KindOf(m_destinationItem), m_destinationPath, nullptr);
    if ((m_flags & FILEOP_FLAG_NOTIFY_PAIRS) && !m_cancelled)
        Notify((m_flags & FILEOP_FLAG_DELETE_EACH) ? FILEOP_EVENT_MOVED : FILEOP_EVENT_COPIED, KindOf(m_items[0]),
               m_sourcePath, m_destinationPath);
    return 0;
}

// Opens the source, lets CopyStream do the work and closes the source again whatever the result.
// The callback hears of failures too, and can turn any result into a cancellation.
DWORD FileOperation::CopyItem(ShellItem* entry, const WCHAR* name) {
    WIN32_FIND_DATAW data{};
    ShellStream* stream = nullptr;
    DWORD result = m_sourceFolder->OpenRead(entry, &data, &stream);
    if (result) {
        if (result != FILEOP_CANCELLED) {
            // The name from the file data is shown if OpenRead filled it in before failing,
            // otherwise the full path.
            if (!ShowFileError(4310, data.cFileName[0] ? data.cFileName : m_sourcePath,
                               m_sourceFolder->DescribeError(result), result, m_fileCount > 1))
                Cancel();
        } else {
            Cancel();
        }
    } else {
        result = CopyStream(stream, name, &data, entry);
    }
    if (stream) m_sourceFolder->CloseStream(&stream);
    if (CallBack(entry, result)) result = FILEOP_CANCELLED;
    return result;
}

// ---- Deleting --------------------------------------------------------------

DWORD FileOperation::DeleteEntry(ShellItem* entry) {
    // A file inside a bin takes its record with it, whatever the settings.
    if (m_operation == FILEOP_DELETE && (entry->attributes & SHELL_ATTR_IN_RECYCLE_BIN))
        return DeleteToRecycleBin(m_sourcePath, m_recyclePercentage);
    // The bin is used only when ConfirmDelete found it enabled; the negative "not read yet" value
    // does not pass this test. The read-only mark is taken off before the file goes into the bin.
    if (m_operation == FILEOP_DELETE && m_recycleDisabled == 0 && !m_bypassRecycleBin) {
        if (entry->attributes & SHELL_ATTR_ARCHIVE_FOLDER)
            if (ArchiveHandler* archives = GetArchiveHandler()) archives->DetachArchive(entry, m_sourcePath);
        const DWORD attributes = GetFileAttributesW(m_sourcePath);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(m_sourcePath, attributes & ~FILE_ATTRIBUTE_READONLY);
        return DeleteToRecycleBin(m_sourcePath, m_recyclePercentage);
    }
    // With the bin disabled or bypassed, the source folder removes the entry directly.
    return m_sourceFolder->DeleteItem(entry, nullptr);
}

// Folders stay in the list until the walk has left them, since they can be removed only when
// empty. This goes backwards from the entry before the index, so that inner folders go first, and
// stops at the first folder that still contains the path; a null path removes all. With "\a",
// "\a\b", "\c.txt" and index 2, "\a\b" and then "\a" are deleted and the index becomes 0, still on
// "\c.txt".
void FileOperation::DeleteFinishedFolders(int* index, const WCHAR* path) {
    WCHAR entryPath[MAX_PATH];
    for (int k = *index - 1; k >= 0 && !m_cancelled; --k) {
        ShellItem* entry = m_list->GetAt(k);
        FullPath(entry, entryPath, MAX_PATH);
        if (path && IsAncestor(entryPath, path)) break;
        const DWORD error = m_sourceFolder->DeleteItem(entry, nullptr);
        if (error) {
            if (m_operation == FILEOP_MOVE) NoteDeleteFailure(error);
            if (!ShowFileError(4372, entryPath, m_sourceFolder->DescribeError(error), error, m_list->GetCount() >= 2))
                Cancel();
        } else {
            Notify(FILEOP_EVENT_FOLDER_REMOVED, KindOf(entry), entryPath, nullptr);
        }
        // The folder leaves the list even if it could not be deleted, so it is tried and reported
        // only once.
        m_list->RemoveAt(k);
        --*index;
    }
}

// Called when a file was not deleted. The folders above it cannot become empty, so they are taken
// off the list before DeleteFinishedFolders tries to remove them. Keeping "\a\b\x.txt" drops
// "\a\b" and "\a" from the list but not from the disk, and the index moves down once for each.
void FileOperation::ForgetAncestors(int* index, const WCHAR* path) {
    WCHAR entryPath[MAX_PATH];
    for (int k = *index; k >= 0; --k) {
        ShellItem* entry = m_list->GetAt(k);
        if (!entry) continue;
        FullPath(entry, entryPath, MAX_PATH);
        if (!IsAncestor(entryPath, path)) continue;
        m_list->RemoveAt(k);
        --*index;
    }
}

// ---- Duplicate names -------------------------------------------------------

int FileOperation::WriteCopyPrefix(WCHAR* at, int capacity, int number) {
    // The first copy gets the plain prefix, later ones the prefix with the number. The result
    // counts the space put after the prefix, so it is the offset at which the name goes; a failed
    // format gives 0.
    WCHAR text[64];
    if (number < 2) {
        LoadResString(4312, text, 64, nullptr);
    } else {
        const MessageArg args[] = {MessageArg(number)};
        FormatResText(text, 64, 4320, args, 1);
    }
    const int written = swprintf(at, static_cast<size_t>(capacity), u"%s ", text);
    return written < 0 ? 0 : written;
}

// Finds a free name for a copy and leaves it in m_destinationPath. It returns the number used, or
// 0 if none below 10000 is free. The length reported in dropped covers a prefix the name already
// has, so that copying a copy replaces the prefix and does not stack a second one.
int FileOperation::MakeCopyName(ShellItem* entry, int* dropped) {
    WCHAR name[MAX_PATH];
    ItemName(entry, name, MAX_PATH);
    *dropped = 0;
    WCHAR prefix[64];
    LoadResString(4312, prefix, 64, nullptr);
    const size_t prefixLength = wcslen(prefix);
    if (prefixLength && _wcsnicmp(name, prefix, prefixLength) == 0) {
        *dropped = static_cast<int>(prefixLength);
    } else if (const WCHAR* open = wcschr(name, u'(')) {
        // The number after the first parenthesis is used to build the numbered prefix again, which
        // is then compared with the start of the name. This needs no knowledge of the wording in
        // the resources. Text without digits gives 0 and normally matches nothing.
        const int number = static_cast<int>(wcstol(open + 1, nullptr, 10));
        WCHAR expected[64];
        const MessageArg args[] = {MessageArg(number)};
        FormatResText(expected, 64, 4320, args, 1);
        const size_t n = wcslen(expected);
        if (n && _wcsnicmp(name, expected, n) == 0) *dropped = static_cast<int>(n);
    }
    // The space after the prefix belongs to it. If the prefix were "Copy of", the name "Copy of
    // a.txt" would give 7 and then 8, leaving "a.txt".
    if (*dropped && name[*dropped] == u' ') ++*dropped;
    const int room = kFileOpPathCapacity - static_cast<int>(m_namePosition - m_destinationPath) - 1;
    for (int number = 1; number < 10000; ++number) {
        const int written = WriteCopyPrefix(m_namePosition, room, number);
        lstrcpynW(m_namePosition + written, name + *dropped, room - written);
        // A name counts as free when its attributes cannot be read. The prefix and the remaining
        // name are written again for each number, as the prefix can change in length.
        if (GetFileAttributesW(m_destinationPath) == INVALID_FILE_ATTRIBUTES) return number;
    }
    return 0;
}

// ---- The walk --------------------------------------------------------------

DWORD FileOperation::ComputeRoot(int selected, WCHAR* root, int* length) {
    // The root ends with a backslash, and the length includes it, so what follows it in a source
    // path is the relative name. An item "\docs\a" gives "\docs\" and 6. When only the contents
    // are copied, the item itself is the root.
    ShellItem* item = m_items[selected];
    ShellItem* base = m_operation == FILEOP_COPY_CONTENTS ? item : item->parent;
    if (base && !(item->attributes & SHELL_ATTR_IN_RECYCLE_BIN) && !(base->typeFlags & 0x400)) {
        // One character less than the buffer holds is offered, to leave room for the backslash
        // that may be added.
        FullPath(base, root, kFileOpPathCapacity - 1);
        size_t n = wcslen(root);
        if (n == 0 || root[n - 1] != u'\\') root[n++] = u'\\';
        root[n] = 0;
    } else {
        // The parent cannot be used here, so the root is cut from the item's own path after its
        // last backslash.
        FullPath(item, root, kFileOpPathCapacity - 1);
        WCHAR* slash = wcsrchr(root, u'\\');
        if (slash) {
            slash[1] = 0;
        } else {
            size_t n = wcslen(root);
            root[n++] = u'\\';
            root[n] = 0;
        }
    }
    *length = static_cast<int>(wcslen(root));
    return 0;
}

// Expects a folder before its contents, and the entries in the order of the selected items,
// because the search for the root only moves forward. Entries that are done leave the list while
// it is walked if sources are deleted, so each removal has to correct the index.
DWORD FileOperation::ProcessItems() {
    WCHAR* root = static_cast<WCHAR*>(m_heap.Alloc(kFileOpPathCapacity * sizeof(WCHAR)));
    if (!root) return ERROR_NOT_ENOUGH_MEMORY;
    int rootLength = 0;
    int selected = 0;
    ComputeRoot(selected, root, &rootLength);
    DWORD result = 0;
    const bool deleteEach = (m_flags & FILEOP_FLAG_DELETE_EACH) != 0;
    for (int i = 0; i < m_list->GetCount() && !m_cancelled; ++i) {
        ShellItem* entry = m_list->GetAt(i);
        FullPath(entry, m_sourcePath, kFileOpPathCapacity);
        // The container's path is the root without its final backslash: "\docs" has 5 characters
        // and the root "\docs\" has 6.
        if (m_operation == FILEOP_COPY_CONTENTS && _wcsnicmp(m_sourcePath, root, wcslen(m_sourcePath)) == 0 &&
            static_cast<int>(wcslen(m_sourcePath)) + 1 == rootLength) {
            // The container itself: only its contents are copied.
            continue;
        }
        if (deleteEach) {
            // Folders that the walk has left are removed before this entry is handled. The index
            // is corrected along with the list, and the entry fetched above stays the current one.
            DeleteFinishedFolders(&i, m_sourcePath);
            if (m_cancelled) break;
        }
        // An entry outside the current root belongs to a later selected item. If none of them
        // fits, the list and the selection do not match and the walk ends with an error.
        while (_wcsnicmp(m_sourcePath, root, static_cast<size_t>(rootLength)) != 0) {
            if (++selected >= static_cast<int>(m_itemCount)) {
                m_heap.Free(root);
                return ERROR_INVALID_DATA;
            }
            ComputeRoot(selected, root, &rootLength);
            // Prefix and dropped length belong to one selected item and must not carry over to the
            // next.
            m_prefixLength = m_droppedLength = 0;
            if (m_namePosition && m_destinationItem) {
                // The next selected item's names go behind the destination folder again.
                FullPath(m_destinationItem, m_destinationPath, kFileOpPathCapacity - 1);
                size_t n = wcslen(m_destinationPath);
                if (n == 0 || m_destinationPath[n - 1] != u'\\') m_destinationPath[n++] = u'\\';
                m_destinationPath[n] = 0;
                m_namePosition = m_destinationPath + n;
            }
        }
        const bool folder = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        DWORD entryResult = 0;
        bool deleted = false;
        const WCHAR* relative = m_sourcePath + rootLength;
        if (m_destinationFolder) {
            if (m_namePosition) {
                if (m_operation == FILEOP_DUPLICATE && KindOf(entry) == SHELL_KIND_FILE_SYSTEM) {
                    if (entry->parent && KindOf(m_destinationItem) == 0x410)
                        Notify(FILEOP_EVENT_FOLDER_CHANGED, KindOf(m_destinationItem), m_destinationPath, nullptr);
                    // No backslash means that this is the selected item itself, so a new name is
                    // chosen next to the original. Deeper entries keep the same prefix and dropped
                    // length: after "a" has received its prefix, "a\x.txt" gets the same one and
                    // lands inside the new folder.
                    if (!wcschr(relative, u'\\')) {
                        lstrcpynW(m_destinationPath, root, kFileOpPathCapacity);
                        m_namePosition = m_destinationPath + rootLength;
                        const int number = MakeCopyName(entry, &m_droppedLength);
                        m_prefixLength = number > 0 ? WriteCopyPrefix(m_namePosition, kFileOpPathCapacity - rootLength,
                                                                      number)
                                                    : 0;
                    }
                }
                const WCHAR* rest = relative;
                if (m_operation == FILEOP_DUPLICATE && static_cast<int>(wcslen(rest)) >= m_droppedLength)
                    rest += m_droppedLength;
                // The relative path is written behind the prefix, which MakeCopyName and
                // WriteCopyPrefix have already placed in the buffer.
                const int at = static_cast<int>(m_namePosition - m_destinationPath) + m_prefixLength;
                lstrcpynW(m_destinationPath + at, rest, kFileOpPathCapacity - at);
            }
            const WCHAR* name = m_namePosition ? m_namePosition : nullptr;
            if (name && !IsSafeRelativePath(name)) {
                // A module's entry whose name would lead out of the destination.
                entryResult = ERROR_INVALID_NAME;
                if (!ShowFileError(4367, m_sourcePath, nullptr, entryResult, m_fileCount > 1)) Cancel();
            } else if (folder) {
                entryResult = m_destinationFolder->CreateSubfolder(m_destinationItem, name);
                // A folder that already exists is no error: the contents are merged into it.
                if (entryResult == ERROR_ALREADY_EXISTS || entryResult == ERROR_FILE_EXISTS) entryResult = 0;
                if (entryResult) {
                    if (!ShowFileError(4375, nullptr, m_destinationFolder->DescribeError(entryResult), entryResult, 1))
                        Cancel();
                } else if (m_destinationItem) {
                    Notify(FILEOP_EVENT_FOLDER_CHANGED, KindOf(m_destinationItem), m_destinationPath, nullptr);
                }
            } else {
                entryResult = CopyItem(entry, name);
            }
        } else if (m_destinationStream && !folder) {
            entryResult = CopyItem(entry, nullptr);
        }
        result = entryResult;
        // Without deletion the entry stays in the list, and the next one is simply taken.
        if (m_cancelled || !deleteEach) continue;
        // The source is deleted only after a successful copy. A file skipped at the overwrite
        // question returns ERROR_INVALID_PARAMETER and so keeps its source. A plain delete copies
        // nothing and arrives here with 0.
        if (entryResult == 0 && !folder) {
            DWORD error = 0;
            bool kept = false;
            if (m_operation == FILEOP_DELETE) {
                if (!ConfirmDelete(entry, m_sourcePath, FALSE)) {
                    kept = true;
                } else {
                    error = DeleteEntry(entry);
                    if (CallBack(entry, error)) {
                        error = FILEOP_CANCELLED;
                    } else if (m_progress) {
                        m_progress->SetText(kProgressOverallText, m_sourcePath);
                        if (AdvanceOverall(1) || Pump()) Cancel();
                    }
                }
            } else {
                error = m_sourceFolder->DeleteItem(entry, nullptr);
                if (error) NoteDeleteFailure(error);
            }
            if (!kept && error && error != FILEOP_CANCELLED) {
                if (!ShowFileError(folder ? 4372 : 4371, m_sourcePath, m_sourceFolder->DescribeError(error), error, 1))
                    Cancel();
            } else if (!kept && !error) {
                deleted = true;
                Notify((entry->attributes & (SHELL_ATTR_ARCHIVE_FOLDER | FILE_ATTRIBUTE_DIRECTORY))
                           ? FILEOP_EVENT_FOLDER_REMOVED
                           : FILEOP_EVENT_DELETED,
                       KindOf(entry), m_sourcePath, nullptr);
            }
        }
        // Only folders handled without error stay, for DeleteFinishedFolders to remove later.
        // After a removal the index steps back, or the loop would jump over the next entry.
        if (!(folder && entryResult == 0)) {
            m_list->RemoveAt(i);
            --i;
            if (!deleted) ForgetAncestors(&i, m_sourcePath);
            if (m_operation == FILEOP_DELETE) result = 0;
        }
    }
    if (deleteEach && !m_cancelled) {
        // Starting behind the last entry and passing no path makes the call remove all folders
        // that are still waiting.
        int end = m_list->GetCount();
        DeleteFinishedFolders(&end, nullptr);
    }
    m_heap.Free(root);
    return result;
}

// ---- Fast move -------------------------------------------------------------

BOOL FileOperation::MoveItems() {
    // Tries to move the items by renaming alone. Finished items are taken off the front of
    // m_items, so after a result of 0 that array and its count describe what is still to be moved
    // in another way.
    WCHAR first[MAX_PATH], volumeA[MAX_PATH], volumeB[MAX_PATH];
    FullPath(m_items[0], first, MAX_PATH);
    const bool mountedA = MountedVolume(m_destinationPath, volumeA, MAX_PATH);
    const bool mountedB = MountedVolume(first, volumeB, MAX_PATH);
    // A rename cannot cross volumes. The two paths count as being on the same one if both are on
    // the same mounted volume or neither is on any.
    bool same = false;
    if (mountedA && mountedB) same = _wcsicmp(volumeA, volumeB) == 0;
    else if (!mountedA && !mountedB) same = true;
    if (!same) return 0;
    WaitCursor wait(TRUE);
    bool anything = false;
    while (m_itemCount > 0 && !m_cancelled) {
        ShellItem* item = m_items[0];
        FullPath(item, m_sourcePath, kFileOpPathCapacity);
        WCHAR name[MAX_PATH];
        ItemName(item, name, MAX_PATH);
        lstrcpynW(m_namePosition, name, kFileOpPathCapacity - static_cast<int>(m_namePosition - m_destinationPath));
        bool moved = MoveFileW(m_sourcePath, m_destinationPath) != 0;
        if (!moved) {
            WIN32_FILE_ATTRIBUTE_DATA data{};
            // MoveFileW also fails when the target exists. Only a plain file in the way can be
            // replaced; for any other cause, or a folder or ROM file, the loop ends with this item
            // still pending.
            if (!GetFileAttributesExW(m_destinationPath, GetFileExInfoStandard, &data) ||
                (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | kRomAttributes)))
                break;
            WIN32_FIND_DATAW existing{};
            // WIN32_FILE_ATTRIBUTE_DATA has the same layout as the start of WIN32_FIND_DATAW:
            // attributes, times and size. The file name stays empty.
            std::memcpy(&existing, &data, sizeof data);
            if (Overwrite(m_destinationItem, nullptr, nullptr, &existing)) {
                moved = MoveFileW(m_sourcePath, m_destinationPath) != 0;
                // If the second rename fails as well, the old file is put back before the loop
                // ends.
                FinishOverwrite(!moved);
                if (!moved) break;
            } else if (m_cancelled) {
                break;
            }
        }
        if (moved) {
            anything = true;
            if (m_flags & FILEOP_FLAG_NOTIFY_PAIRS)
                Notify(FILEOP_EVENT_MOVED, SHELL_KIND_FILE_SYSTEM, m_sourcePath, m_destinationPath);
            Notify((item->attributes & (FILE_ATTRIBUTE_DIRECTORY | SHELL_ATTR_ARCHIVE_FOLDER)) ? FILEOP_EVENT_FOLDER_REMOVED
                                                                                          : FILEOP_EVENT_DELETED,
                   SHELL_KIND_FILE_SYSTEM, m_sourcePath, nullptr);
        }
        // Reached for moved items and for those the user declined to replace. Both count as done,
        // so a declined item is not taken up again.
        ++m_items;
        --m_itemCount;
    }
    *m_namePosition = 0;
    if (anything) {
        WCHAR folderPath[kFileOpPathCapacity];
        lstrcpynW(folderPath, m_destinationPath, kFileOpPathCapacity);
        const size_t n = wcslen(folderPath);
        // The backslash at the end is dropped for the notice, except when the path is the root "\"
        // alone.
        if (n > 1 && folderPath[n - 1] == u'\\') folderPath[n - 1] = 0;
        Notify(FILEOP_EVENT_FOLDER_CHANGED, SHELL_KIND_FILE_SYSTEM, folderPath, nullptr);
    }
    return m_itemCount == 0;
}

// ---- Restoring from the recycle bin ----------------------------------------

DWORD FileOperation::RestoreItems() {
    WCHAR binRoot[MAX_PATH] = u"\\";
    LoadResString(4479, binRoot + 1, MAX_PATH - 1, nullptr);
    for (int i = 0; i < m_list->GetCount() && !m_cancelled; ++i) {
        ShellItem* entry = m_list->GetAt(i);
        if (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        FullPath(entry, m_sourcePath, kFileOpPathCapacity);
        WCHAR* slash = wcsrchr(m_sourcePath, u'\\');
        // A file directly below the root lies in no bin folder and is passed over.
        if (!slash || slash == m_sourcePath) continue;
        const WCHAR* name = slash + 1;
        WCHAR bin[MAX_PATH];
        // The count for lstrcpynW includes the terminator. With the last backslash at offset 4, a
        // count of 5 copies four characters, the folder without its backslash.
        lstrcpynW(bin, m_sourcePath, static_cast<int>(slash - m_sourcePath) + 1 < MAX_PATH
                                         ? static_cast<int>(slash - m_sourcePath) + 1
                                         : MAX_PATH);
        RecycleIndex* index = OpenRecycleIndex(bin, TRUE);
        if (!index) {
            ShowFileError(4366, m_sourcePath, nullptr, ERROR_NOT_ENOUGH_MEMORY, 0);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        // Find writes the original path into the destination buffer and returns the record's
        // number, which is needed again to remove the record after the move.
        const int record = index->Find(name, m_destinationPath, MAX_PATH);
        if (record < 0) {
            index->Release();   // no record: the file stays in the bin
            continue;
        }
        // The original path comes from a file: it must name a place below the root.
        if (m_destinationPath[0] != u'\\' || !FileFolder::IsRelativeName(m_destinationPath + 1)) {
            index->Release();
            if (!ShowFileError(4366, name, nullptr, ERROR_INVALID_NAME, 1)) {
                Cancel();
                return ERROR_INVALID_NAME;
            }
            continue;
        }
        // Missing folders of the original path, from the root down.
        for (WCHAR* p = m_destinationPath + 1; (p = wcschr(p, u'\\')) != nullptr; ++p) {
            *p = 0;
            // The path is cut at one backslash after another: for "\a\b\c.txt" this checks "\a"
            // and then "\a\b". A folder that cannot be created is not reported here; the move
            // below then fails and shows the error.
            if (GetFileAttributesW(m_destinationPath) == INVALID_FILE_ATTRIBUTES &&
                CreateDirectoryW(m_destinationPath, nullptr))
                Notify(FILEOP_EVENT_FOLDER_CREATED, SHELL_KIND_FILE_SYSTEM, m_destinationPath, nullptr);
            *p = u'\\';
        }
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(m_destinationPath, GetFileExInfoStandard, &data)) {
            WIN32_FIND_DATAW existing{};
            std::memcpy(&existing, &data, sizeof data);
            // If the user declines, neither the file nor its record is touched, and it can be
            // restored later.
            if (!Overwrite(entry, nullptr, nullptr, &existing)) {
                index->Release();
                continue;
            }
        }
        if (m_progress) {
            m_progress->SetText(kProgressOverallText, m_sourcePath);
            m_progress->SetText(kProgressItemText, m_destinationPath);
            // A cancel here takes effect after this file, which is still moved.
            if (AdvanceOverall(1) || Pump()) Cancel();
        }
        if (MoveFileW(m_sourcePath, m_destinationPath)) {
            FinishOverwrite(FALSE);
            WCHAR shown[MAX_PATH];
            swprintf(shown, MAX_PATH, u"%s\\%s", binRoot, name);
            // The notice names the file below the bin's display name and not by the folder it was
            // stored in.
            Notify(FILEOP_EVENT_DELETED, 0x810, shown, nullptr);
            const WCHAR* dot = wcsrchr(name, u'.');
            ArchiveHandler* archives = GetArchiveHandler();
            // An archive that the handler can open is shown like a folder, so it is announced with
            // the folder event.
            const bool archive = dot && archives && archives->IsAvailable() && archives->IsArchiveExtension(dot);
            Notify(archive ? FILEOP_EVENT_FOLDER_CHANGED : FILEOP_EVENT_ITEM_CHANGED, SHELL_KIND_FILE_SYSTEM,
                   m_destinationPath, nullptr);
            // The record goes only after the file has been moved. After a failed move the file can
            // still be matched with its original path.
            index->RemoveRange(record, record);
        } else {
            // Read before FinishOverwrite, whose own file calls would replace the error.
            const DWORD error = GetLastError();
            FinishOverwrite(TRUE);
            if (!ShowFileError(4366, name, nullptr, error, 1)) {
                index->Release();
                Cancel();
                return error;
            }
        }
        index->Release();
    }
    return 0;
}

// ---- Encrypting and decrypting through the module --------------------------

DWORD FileOperation::CryptItems() {
    const bool encrypt = m_operation == FILEOP_ENCRYPT;
    HWND progress = GetCryptProgressWindow(m_crypt, m_progress);
    int done = 0, skipped = 0;
    DWORD result = 0;
    for (int i = 0; i < m_list->GetCount() && !m_cancelled; ++i) {
        ShellItem* entry = m_list->GetAt(i);
        if (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        FullPath(entry, m_sourcePath, kFileOpPathCapacity);
        // The module turns the path into its target in place (a few characters longer).
        lstrcpynW(m_destinationPath, m_sourcePath, MAX_PATH);
        // A path of MAX_PATH characters or more was cut by the copy above and must not reach the
        // module. Such files, and those whose path the module refuses, are counted for the
        // summary.
        if (wcslen(m_sourcePath) >= MAX_PATH ||
            !(encrypt ? m_crypt->setEncryptionPath : m_crypt->setDecryptionPath)(m_crypt->context, m_destinationPath)) {
            ++skipped;
            continue;
        }
        if (m_progress) {
            m_progress->SetText(kProgressItemText, m_sourcePath);
            if (Pump()) Cancel();   // this file is still done
        }
        WIN32_FILE_ATTRIBUTE_DATA data{};
        const bool existed = GetFileAttributesExW(m_destinationPath, GetFileExInfoStandard, &data) != 0;
        if (existed) {
            WIN32_FIND_DATAW existing{};
            std::memcpy(&existing, &data, sizeof data);
            // A file whose target the user declines to replace is left as it is and does not count
            // as skipped in the summary.
            if (!Overwrite(nullptr, nullptr, nullptr, &existing)) continue;
        }
        ArchiveHandler* archives = GetArchiveHandler();
        if (!encrypt && existed && archives) archives->DetachArchive(nullptr, m_destinationPath);
        if (encrypt && archives && (entry->attributes & SHELL_ATTR_ARCHIVE_FOLDER) && m_crypt->options.deleteSource)
            archives->DetachArchive(entry, m_sourcePath);
        const int answer = (encrypt ? m_crypt->encryptFile : m_crypt->decryptFile)(m_crypt->context, m_sourcePath,
                                                                                 &m_crypt->options, progress, 0);
        FinishOverwrite(answer != 0);
        result = static_cast<DWORD>(answer);
        switch (answer) {
        case kCryptOk:
            ++done;
            // The source is reported as gone only if the module was told to delete it.
            if (m_crypt->options.deleteSource)
                Notify((entry->attributes & SHELL_ATTR_ARCHIVE_FOLDER) ? FILEOP_EVENT_FOLDER_REMOVED
                                                                       : FILEOP_EVENT_DELETED,
                       SHELL_KIND_FILE_SYSTEM, m_sourcePath, nullptr);
            Notify(FILEOP_EVENT_ITEM_CHANGED, SHELL_KIND_FILE_SYSTEM, m_destinationPath, nullptr);
            break;
        case kCryptNotEncrypted:
        case kCryptAlreadyEncrypted:
            break;
        case kCryptSourceKept:
            SetLastError(0);
            ShowFileError(4371, m_sourcePath, nullptr, 0, 0);
            break;
        case static_cast<int>(FILEOP_CANCELLED):
            Cancel();
            break;
        default: {
            WCHAR text[128] = {};
            m_crypt->getErrString(answer, text, 128);
            // The buffer starts zeroed and its last character is set again, so the text is
            // terminated even if the module fills all 128 characters. An empty text is passed on
            // as null.
            text[127] = 0;
            if (!ShowFileError(encrypt ? 4368 : 4369, m_sourcePath, text[0] ? text : nullptr, result, 1)) Cancel();
            break;
        }
        }
    }
    if (!m_cancelled && skipped > 0) {
        WCHAR summary[512], second[256], caption[33];
        const MessageArg doneArg[] = {MessageArg(done)};
        const MessageArg skippedArg[] = {MessageArg(skipped)};
        // Each part is limited to 256 characters with its terminator, so both together need at
        // most 255 + 255 + 1 = 511 of the 512.
        FormatResText(summary, 256, encrypt ? 4383 : 4384, doneArg, 1);
        FormatResText(second, 256, encrypt ? 4385 : 4386, skippedArg, 1);
        lstrcpynW(summary + wcslen(summary), second, 512 - static_cast<int>(wcslen(summary)));
        LoadResString(4347, caption, 33, nullptr);
        ShowMessage(summary, caption, MB_OK | MB_ICONINFORMATION);
    }
    return result;
}
