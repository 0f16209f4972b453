#pragma once
// The file-operation engine: copies, moves, deletes and duplicates sets of
// shell items for the browser, the sending commands and the explorer
// modules. A caller fills one ShellFileOpRequest and calls
// ShellFileOperation on the GUI thread; the engine talks back to the
// request's owner window with the messages below, shows a progress window
// for large work and answers one Win32 result code.

#include "platform/files.h"
#include "platform/types.h"

struct ShellItem;

// Operation codes.
constexpr DWORD FILEOP_COPY = 30001;
constexpr DWORD FILEOP_MOVE = 30002;
constexpr DWORD FILEOP_DELETE = 30006;
constexpr DWORD FILEOP_ENCRYPT = 30009;
constexpr DWORD FILEOP_DECRYPT = 30010;
constexpr DWORD FILEOP_DUPLICATE = 30013;
constexpr DWORD FILEOP_COPY_CONTENTS = 30021;
constexpr DWORD FILEOP_BEAM = 30025;
constexpr DWORD FILEOP_BLUETOOTH = 30026;
constexpr DWORD FILEOP_RESTORE = 30030;

// Request flags (some are set by the engine on its own copy).
constexpr DWORD FILEOP_FLAG_NO_NOTIFY = 0x00000002;
constexpr DWORD FILEOP_FLAG_REPLACE = 0x00000004;
constexpr DWORD FILEOP_FLAG_NOTIFY_PAIRS = 0x00000008;
constexpr DWORD FILEOP_FLAG_SINGLE_BAR = 0x00010000;
constexpr DWORD FILEOP_FLAG_DOUBLE_BAR = 0x00020000;
constexpr DWORD FILEOP_FLAG_NO_DEST_TEXT = 0x00040000;
constexpr DWORD FILEOP_FLAG_COUNT_FILES = 0x00080000;
constexpr DWORD FILEOP_FLAG_DELETE_EACH = 0x00100000;
constexpr DWORD FILEOP_FLAG_DELETE_AFTER = 0x00200000;
constexpr DWORD FILEOP_FLAG_NO_DATA = 0x00400000;
constexpr DWORD FILEOP_FLAG_OPTION = 0x00800000;
constexpr DWORD FILEOP_FLAG_CALLBACK = 0x02000000;
constexpr DWORD FILEOP_FLAG_DEST_FOLDER = 0x40000000;
constexpr DWORD FILEOP_FLAG_DEST_STREAM = 0x80000000;

// Results besides the Win32 codes.
constexpr DWORD FILEOP_CANCELLED = 12000;
constexpr DWORD FILEOP_FAULT = 0xFFFFFFFF;
// The engine's own file results (their texts are among the file errors).
constexpr DWORD FILEOP_ERROR_NO_TRANSFER = 12004;
constexpr DWORD FILEOP_ERROR_CANNOT_CONTINUE = 12006;
constexpr DWORD FILEOP_ERROR_IN_ROM = 12007;

// Messages sent to the owner window.
constexpr UINT WM_FILEOP_QUESTION = 32513;   // lParam FileOpQuestion*; non-zero reply = yes
constexpr UINT WM_FILEOP_CHANGE = 32514;     // lParam FileOpChange*
constexpr UINT WM_FILEOP_OPTIONS = 32515;    // lParam DWORD* (0); reply FileOpOptions*, word set to 20

// Question bits.
constexpr DWORD FILEOP_ASK_DELETE = 0x1;
constexpr DWORD FILEOP_ASK_OVERWRITE = 0x2;
constexpr DWORD FILEOP_ASK_RESUME = 0x4;
constexpr DWORD FILEOP_ASK_SEVERAL = 0x00800000;
constexpr DWORD FILEOP_ASK_RECYCLE = 0x01000000;
constexpr DWORD FILEOP_ASK_IN_ROM = 0x10000000;
constexpr DWORD FILEOP_ASK_READ_ONLY = 0x20000000;
constexpr DWORD FILEOP_ASK_NOT_EMPTY = 0x40000000;
constexpr DWORD FILEOP_ASK_NO_RECYCLE_CHOICE = 0x80000000;
constexpr DWORD FILEOP_ANSWER_CANCEL = 0xFFFFFFFF;

// Change events of FileOpChange.
constexpr DWORD FILEOP_EVENT_DELETED = 4;
constexpr DWORD FILEOP_EVENT_FOLDER_CREATED = 8;
constexpr DWORD FILEOP_EVENT_FOLDER_REMOVED = 16;
constexpr DWORD FILEOP_EVENT_FOLDER_CHANGED = 0x1000;
constexpr DWORD FILEOP_EVENT_ITEM_CHANGED = 0x2000;
constexpr DWORD FILEOP_EVENT_COPIED = 0x01000000;
constexpr DWORD FILEOP_EVENT_MOVED = 0x02000000;

// Called after each file and each deletion; non-zero cancels the run.
typedef DWORD (*FileOpCallback)(DWORD operation, ShellItem* entry, const WCHAR* sourcePath,
                                const WCHAR* destinationPath, DWORD result, UINT_PTR context);

struct ShellFileOpRequest {
    DWORD cbSize;              // sizeof(ShellFileOpRequest)
    DWORD operation;
    DWORD flags;
    HWND ownerWindow;          // 0: no questions can be asked, every question counts as no
    DWORD itemCount;
    ShellItem** items;
    void* destination;         // ShellItem*, ShellFolder* (DEST_FOLDER) or ShellStream* (DEST_STREAM)
    FileOpCallback callback;   // with FILEOP_FLAG_CALLBACK
    UINT_PTR callbackContext;
};

// One question to the owner window or the prompt dialog.
struct FileOpQuestion {
    DWORD cbSize;              // sizeof(FileOpQuestion)
    DWORD question;
    DWORD answers;             // in: kinds answered yes for all; out: the answer bits, all set = cancel
    const WCHAR* firstPath;    // the file asked about (the destination of an overwrite)
    const WCHAR* secondPath;   // the source of an overwrite, else 0
    WORD kind;                 // 16: file-system paths
    WORD reserved;
    const WIN32_FIND_DATAW* firstData;
    const WIN32_FIND_DATAW* secondData;
};

// The owner's confirmation settings: [0] non-empty folders, [1] overwriting,
// [2] deleting, [3] read-only and ROM files (0 = allowed without asking),
// [4] withhold the recycle-bin choice.
struct FileOpOptions {
    DWORD words[5];
};

// The change notification (the layout of a change notice with one record).
struct FileOpChange {
    DWORD referenceCount;      // 0
    DWORD cbSize;              // bytes from `event` on
    DWORD event;
    DWORD flags;               // 1: the items are paths
    const WCHAR* item1;
    const WCHAR* item2;
    DWORD attributes;          // low 16 bits: the kind of the items
};

// The engine's only entry point. A call made while a run is under way on
// the same thread (from a message it dispatched) is refused with ERROR_BUSY.
DWORD ShellFileOperation(ShellFileOpRequest* request);

// The program-wide remembered recycle-bin choice of delete questions (1 at start).
BYTE GetRememberedRecycleChoice();
void SetRememberedRecycleChoice(BYTE choice);
