#pragma once
// The device's file system. Device paths ("\My Documents\x.jpg") name files
// below the device root on Linux; names are found regardless of case, paths
// are limited to MAX_PATH characters, no path leads out of the root and no
// symbolic link is followed. Storage cards are configured top-level folders
// that report FILE_ATTRIBUTE_TEMPORARY and form volumes of their own.

#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/types.h"

// Access, sharing, dispositions
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attributes
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_INROM 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800u
#define FILE_ATTRIBUTE_ROMSTATICREF 0x00001000u
#define FILE_ATTRIBUTE_ROMMODULE 0x00002000u
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Flags accepted with the attributes of CreateFileW (no effect here)
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

// Seeking
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// The device's find record: 40 bytes of attributes, times, sizes and object
// id, then the name (560 bytes in all).
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATA;

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
typedef WIN32_FILE_ATTRIBUTE_DATA* LPWIN32_FILE_ATTRIBUTE_DATA;
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0, GetFileExMaxInfoLevel };

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
    DWORD dwOID;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

// Files
HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);

// Attributes
DWORD GetFileAttributesW(const WCHAR* path);
BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes);
BOOL GetFileAttributesExW(const WCHAR* path, GET_FILEEX_INFO_LEVELS level, LPVOID info);

// Searching
HANDLE FindFirstFileW(const WCHAR* pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE search);

// Names
BOOL DeleteFileW(const WCHAR* path);
BOOL MoveFileW(const WCHAR* existing, const WCHAR* target);
BOOL CopyFileW(const WCHAR* existing, const WCHAR* target, BOOL failIfExists);
BOOL CreateDirectoryW(const WCHAR* path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(const WCHAR* path);
// Replaces the existing file `destination` by the existing file `source`
// (which then no longer exists under its own name) in one step.
BOOL DeleteAndRenameFile(const WCHAR* destination, const WCHAR* source);

// Volumes and folders
BOOL GetDiskFreeSpaceExW(const WCHAR* path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);
DWORD GetTempPathW(DWORD length, WCHAR* buffer);    // "\Temp\"

// Special folders (the identifiers the programs ask for)
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000b
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_NETWORK 0x0012
#define CSIDL_FONTS 0x0014
#define CSIDL_APPDATA 0x001a
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
// Answers the folder's device path (at most MAX_PATH characters with the
// terminator); FALSE when the folder is unknown, or missing and create is 0.
BOOL SHGetSpecialFolderPath(HWND owner, WCHAR* path, int folder, BOOL create);
BOOL SHGetSpecialFolderPathW(HWND owner, WCHAR* path, int folder, BOOL create);

// The same calls under the names without the W, as the programs call them
// (functions, not macros, so that members of the same name stay untouched).
inline HANDLE CreateFile(const WCHAR* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE templateFile) {
    return CreateFileW(path, access, share, security, disposition, flags, templateFile);
}
inline DWORD GetFileAttributes(const WCHAR* path) { return GetFileAttributesW(path); }
inline BOOL SetFileAttributes(const WCHAR* path, DWORD attributes) { return SetFileAttributesW(path, attributes); }
inline BOOL GetFileAttributesEx(const WCHAR* path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    return GetFileAttributesExW(path, level, info);
}
inline HANDLE FindFirstFile(const WCHAR* pattern, LPWIN32_FIND_DATAW data) { return FindFirstFileW(pattern, data); }
inline BOOL FindNextFile(HANDLE search, LPWIN32_FIND_DATAW data) { return FindNextFileW(search, data); }
inline BOOL DeleteFile(const WCHAR* path) { return DeleteFileW(path); }
inline BOOL MoveFile(const WCHAR* existing, const WCHAR* target) { return MoveFileW(existing, target); }
inline BOOL CopyFile(const WCHAR* existing, const WCHAR* target, BOOL failIfExists) {
    return CopyFileW(existing, target, failIfExists);
}
inline BOOL CreateDirectory(const WCHAR* path, LPSECURITY_ATTRIBUTES security) { return CreateDirectoryW(path, security); }
inline BOOL RemoveDirectory(const WCHAR* path) { return RemoveDirectoryW(path); }
inline BOOL GetDiskFreeSpaceEx(const WCHAR* path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                               ULARGE_INTEGER* totalFree) {
    return GetDiskFreeSpaceExW(path, freeToCaller, total, totalFree);
}
inline DWORD GetTempPath(DWORD length, WCHAR* buffer) { return GetTempPathW(length, buffer); }

namespace platform {

// The Linux directory holding the device's file system: SUITE_DEVICE_ROOT,
// else $XDG_DATA_HOME/suite-device, else ~/.local/share/suite-device. It is
// created on first use with the device's standard folders.
std::string DeviceRoot();
// Tests point the device at a directory of their own ("" = the default again).
void SetDeviceRoot(const std::string& linuxDirectory);

// The Linux path a device path names (the existing entries found regardless
// of case, the rest as given). False with the last error set when the path is
// too long, invalid, leads out of the root or through a symbolic link.
bool DevicePathToLinux(const WCHAR* devicePath, std::string* linuxPath);
// The device path of a Linux path inside the root; false for one outside.
bool LinuxPathToDevice(const std::string& linuxPath, std::u16string* devicePath);

// Storage cards: top-level folders of the root, each a volume of its own,
// reported with FILE_ATTRIBUTE_TEMPORARY. Missing folders are created. The
// default list comes from SUITE_STORAGE_CARDS (names separated by ';').
void SetStorageCards(const std::vector<std::u16string>& names);
std::vector<std::u16string> StorageCards();

// Special folders: replace the answer for one identifier (null = the device
// has no such folder); ResetSpecialFolders restores the standard table.
void SetSpecialFolderPath(int folder, const WCHAR* devicePath);
void ResetSpecialFolders();

// Refused operations for tests.
enum FileOperation : DWORD {
    kFileOpenRead = 0x1,        // CreateFileW without write access
    kFileOpenWrite = 0x2,       // CreateFileW with write access, or creating
    kFileRead = 0x4,
    kFileWrite = 0x8,           // WriteFile, SetEndOfFile
    kFileDelete = 0x10,
    kFileMove = 0x20,           // either name of MoveFileW
    kFileCopy = 0x40,           // either name of CopyFileW
    kFileCreateDirectory = 0x80,
    kFileRemoveDirectory = 0x100,
    kFileSetAttributes = 0x200, // SetFileAttributesW, SetFileTime
    kFileAnyOperation = 0xFFFF,
};
// The operations in mask on devicePath (or anything below it; null = every
// path) fail with error, count times (-1 = until cleared). Typical errors:
// ERROR_SHARING_VIOLATION or ERROR_LOCK_VIOLATION (locked), ERROR_ACCESS_DENIED
// or ERROR_WRITE_PROTECT (read-only), ERROR_DISK_FULL.
void InjectFileFault(DWORD operations, const WCHAR* devicePath, DWORD error, int count = -1);
void ClearFileFaults();
// The volume holding devicePath ("\" or a storage card) reports these sizes;
// writes that grow files take from its free bytes and fail with
// ERROR_DISK_FULL when they would exceed them.
void SetVolumeSize(const WCHAR* devicePath, ULONGLONG totalBytes, ULONGLONG freeBytes);
void ClearVolumeSizes();

// Raw stored attributes (hidden, system, archive, temporary, ROM bits), for
// tests that need what the programs cannot set, such as files in ROM.
// False when the file system keeps no extended attributes.
bool SetStoredAttributes(const WCHAR* devicePath, DWORD attributes);

}  // namespace platform
