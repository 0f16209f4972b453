#pragma once
// The run context of one file operation: what the request asked, the bound
// folders, the expanded list, the progress window, the answers given so far
// and the path buffers. Private to the engine.

#include "base/PrivateHeap.h"
#include "platform/files.h"
#include "shell/FileOperation.h"

class ProgressDialog;
struct CryptBinding;
class ShellFolder;
class ShellItemList;
class ShellStream;

class FileOperation {
public:
    explicit FileOperation(const ShellFileOpRequest& request);
    ~FileOperation();
    FileOperation(const FileOperation&) = delete;
    FileOperation& operator=(const FileOperation&) = delete;

    DWORD Run();

private:
    // The run (FileOperation.cpp).
    BOOL CheckDestination();
    DWORD BindDestination();
    DWORD Prepare();
    DWORD StartProgress();
    void DeleteAfter();

    // Per item (FileOperationItems.cpp).
    DWORD ProcessItems();
    DWORD ComputeRoot(int selected, WCHAR* root, int* length);
    DWORD CopyItem(ShellItem* entry, const WCHAR* name);
    DWORD CreateDestination(const WCHAR* name, const WIN32_FIND_DATAW* source, ShellStream** stream);
    DWORD CopyStream(ShellStream* source, const WCHAR* name, const WIN32_FIND_DATAW* sourceData, ShellItem* entry);
    BOOL Overwrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* sourceData,
                   const WIN32_FIND_DATAW* existing);
    DWORD FinishOverwrite(BOOL failed);
    WCHAR* MakeTempName(const WCHAR* path);
    BOOL MoveItems();
    BOOL ConfirmDelete(ShellItem* entry, const WCHAR* path, BOOL notEmpty);
    BOOL Confirm(DWORD question, const WCHAR* first, const WCHAR* second, const WIN32_FIND_DATAW* firstData,
                 const WIN32_FIND_DATAW* secondData);
    LRESULT Notify(DWORD event, DWORD kind, const WCHAR* first, const WCHAR* second);
    void DeleteFinishedFolders(int* index, const WCHAR* path);
    void ForgetAncestors(int* index, const WCHAR* path);
    int MakeCopyName(ShellItem* entry, int* dropped);
    int WriteCopyPrefix(WCHAR* at, int capacity, int number);
    DWORD DeleteEntry(ShellItem* entry);
    DWORD RestoreItems();
    DWORD CryptItems();
    BOOL CallBack(ShellItem* entry, DWORD result);

    // Progress, in 64 bits and scaled to what a bar holds.
    BOOL AdvanceOverall(ULONGLONG amount);
    BOOL AdvanceFile(ULONGLONG amount);
    BOOL Pump();
    void Cancel(DWORD code = FILEOP_CANCELLED) {
        if (!m_cancelled) m_cancelled = code;
    }
    void NoteDeleteFailure(DWORD error) {
        if (!m_deleteFailure) m_deleteFailure = error;
    }

    // Helpers of both halves.
    const WCHAR* FullPath(ShellItem* item, WCHAR* buffer, int capacity);
    const WCHAR* ItemName(ShellItem* item, WCHAR* buffer, int capacity);
    static DWORD KindOf(const ShellItem* item);
    static BOOL IsAncestor(const WCHAR* ancestor, const WCHAR* path);

    ShellItem* m_destinationItem = nullptr;
    ShellItem** m_items = nullptr;
    UINT m_itemCount = 0;
    BOOL m_keptAwake = FALSE;
    ShellStream* m_destinationStream = nullptr;
    HWND m_owner = nullptr;
    DWORD m_operation = 0;
    DWORD m_flags = 0;
    FileOpCallback m_callback = nullptr;
    UINT_PTR m_callbackContext = 0;
    ProgressDialog* m_progress = nullptr;
    ShellFolder* m_sourceFolder = nullptr;
    ShellFolder* m_destinationFolder = nullptr;
    CryptBinding* m_crypt = nullptr;
    BOOL m_destinationFromRequest = FALSE;
    BYTE* m_buffer = nullptr;
    DWORD m_bufferSize = 32768;
    DWORD m_cancelled = 0;
    BOOL m_fileBarActive = FALSE;
    DWORD m_begun = 0;                   // 1 source, 2 destination
    ShellItemList* m_list = nullptr;
    PrivateHeap m_heap;
    DWORD m_fileCount = 0;
    ULONGLONG m_totalBytes = 0;
    const FileOpOptions* m_options = nullptr;   // kNoOptions when the owner has none
    DWORD m_yesMask = 0;
    DWORD m_noMask = 0;
    BOOL m_bypassRecycleBin = FALSE;
    int m_recycleDisabled = -1;
    DWORD m_recyclePercentage = 0;
    WCHAR* m_tempName = nullptr;
    BOOL m_tempPending = FALSE;
    BOOL m_randomSeeded = FALSE;
    WCHAR* m_sourcePath = nullptr;
    WCHAR* m_destinationPath = nullptr;
    WCHAR* m_namePosition = nullptr;
    DWORD m_deleteFailure = 0;           // the first source that could not be removed in a move

    // Progress scaling: bars hold 31 bits, sizes are 64.
    int m_overallShift = 0;
    ULONGLONG m_overallDone = 0;
    int m_fileShift = 0;
    ULONGLONG m_fileDone = 0;

    // The current selected item's duplicate prefix.
    int m_prefixLength = 0;
    int m_droppedLength = 0;
};

constexpr int kFileOpPathCapacity = 2048;
