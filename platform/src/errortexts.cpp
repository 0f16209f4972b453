// The system's message texts for the Win32 error codes.

#include <algorithm>
#include <cstring>

#include "platform/resources.h"
#include "platform/wstring.h"

namespace {

// Turns a numeric Win32 error code into English text from a constant table. FormatMessageW checks
// the flags and the buffer, has FindErrorText search the table, and copies the text it gets into
// the caller's buffer. A request that cannot be served returns 0 and leaves the reason in the last
// error. The table never changes and these functions keep no other data between calls, so they
// need no lock.
struct ErrorText {
    DWORD code;
    // A string literal lives as long as the program, so the pointer can be handed out without
    // copying or freeing.
    const char16_t* text;
};

// Sorted by code.
constexpr ErrorText kErrorTexts[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough storage is available to process this command."},
    {11, u"An attempt was made to load a program with an incorrect format."},
    {12, u"The access code is invalid."},
    {13, u"The data is invalid."},
    {14, u"Not enough storage is available to complete this operation."},
    {15, u"The system cannot find the drive specified."},
    {16, u"The directory cannot be removed."},
    {17, u"The system cannot move the file to a different disk drive."},
    {18, u"There are no more files."},
    {19, u"The media is write protected."},
    {21, u"The device is not ready."},
    {23, u"Data error (cyclic redundancy check)."},
    {25, u"The drive cannot locate a specific area or track on the disk."},
    {29, u"The system cannot write to the specified device."},
    {30, u"The system cannot read from the specified device."},
    {31, u"A device attached to the system is not functioning."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {39, u"The disk is full."},
    {50, u"The request is not supported."},
    {53, u"The network path was not found."},
    {65, u"Network access is denied."},
    {67, u"The network name cannot be found."},
    {80, u"The file exists."},
    {82, u"The directory or file cannot be created."},
    {86, u"The specified network password is not correct."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {110, u"The system cannot open the device or file specified."},
    {111, u"The file name is too long."},
    {112, u"There is not enough space on the disk."},
    {120, u"This function is not supported on this system."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {131, u"An attempt was made to move the file pointer before the beginning of the file."},
    {145, u"The directory is not empty."},
    {160, u"One or more arguments are not correct."},
    {161, u"The specified path is invalid."},
    {170, u"The requested resource is in use."},
    {183, u"Cannot create a file when that file already exists."},
    {193, u"The application is not a valid application."},
    {206, u"The filename or extension is too long."},
    {232, u"The pipe is being closed."},
    {234, u"More data is available."},
    {258, u"The wait operation timed out."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {288, u"Attempt to release mutex not owned by caller."},
    {299, u"Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, u"Overlapped I/O event is not in a signaled state."},
    {997, u"Overlapped I/O operation is in progress."},
    {998, u"Invalid access to memory location."},
    {1009, u"The configuration registry database is corrupt."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1013, u"The configuration registry key could not be written."},
    {1014, u"One of the files in the registry database had to be recovered by use of a log or alternate copy. The recovery was successful."},
    {1015, u"The registry is corrupted."},
    {1016, u"An I/O operation initiated by the registry failed unrecoverably."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1062, u"The service has not been started."},
    {1155, u"No application is associated with the specified file for this operation."},
    {1168, u"Element not found."},
    {1223, u"The operation was canceled by the user."},
    {1225, u"The remote computer refused the network connection."},
    {1359, u"An internal error occurred."},
    {1400, u"Invalid window handle."},
    {1401, u"Invalid menu handle."},
    {1410, u"Class already exists."},
    {1411, u"Class does not exist."},
    {1413, u"Invalid index."},
    {1460, u"This operation returned because the timeout period expired."},
    {1812, u"The specified image file did not contain a resource section."},
    {1813, u"The specified resource type cannot be found in the image file."},
    {1814, u"The specified resource name cannot be found in the image file."},
    {1815, u"The specified resource language ID cannot be found in the image file."},
};

// Returns nullptr when the table has no entry for exactly this code. The binary search relies on
// ascending codes: an entry added out of order could be missed itself or hide others.
const char16_t* FindErrorText(DWORD code) {
    // Finds the first entry whose code is not below the wanted one: for 5 the entry for 5, but for
    // 7, which has none, the entry for 8.
    auto it = std::lower_bound(std::begin(kErrorTexts), std::end(kErrorTexts), code,
                               [](const ErrorText& e, DWORD c) { return e.code < c; });
    // The end test comes first, because a code above the last entry, such as 2000, leaves nothing
    // to dereference. The equality test then turns down a mere neighbour.
    return it != std::end(kErrorTexts) && it->code == code ? it->text : nullptr;
}

}  // namespace

// The size counts WCHARs with the terminator, the result counts them without it. The source,
// language and argument list are ignored, so the text is the same whatever language is asked for.
// The buffer is written only on success.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size,
                     va_list*) {
    // Only the system's own texts are kept here; they have no inserts, so
    // FORMAT_MESSAGE_IGNORE_INSERTS changes nothing.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE |
                  FORMAT_MESSAGE_ALLOCATE_BUFFER)) ||
        !buffer) {
        // A refused flag ends here even beside FORMAT_MESSAGE_FROM_SYSTEM. With
        // FORMAT_MESSAGE_ALLOCATE_BUFFER a Win32 caller passes the address of a pointer as the
        // buffer, and copying text there would overwrite that pointer.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t* text = FindErrorText(messageId);
    if (!text) {
        // Codes are matched as they come: the HRESULT 0x80070005 is not reduced to its Win32 code
        // 5 and ends here.
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const size_t length = wcslen(text);
    // The terminator needs room too: "Access is denied." has 17 characters, so a size of 18 is
    // enough and 17 fails. A text is never cut short.
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The table holds char16_t but the byte count uses WCHAR, so both must have the same width.
    std::memcpy(buffer, text, (length + 1) * sizeof(WCHAR));
    // No text in the table is empty, so 0 always means failure; even code 0 gives 37.
    return static_cast<DWORD>(length);
}
