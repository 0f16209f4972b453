#pragma once
// Shared by the file, search, module and registry code: device-path
// resolution, volumes, attributes and injected faults.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace platform::device {

struct Resolved {
    std::string linux;                       // absolute Linux path
    std::u16string device;                   // "\A\b", with the names as found on disk
    std::vector<std::u16string> components;  // the device path's names
    bool exists = false;                     // the whole path exists
    bool parentExists = false;               // every name but the last exists as a folder
    struct stat st {};                       // lstat of the path when it exists
    int volume = 0;                          // 0 = the root volume, n = storage card n
};

// Resolves a device path. False with the last error set (ERROR_INVALID_PARAMETER,
// ERROR_PATH_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME,
// ERROR_ACCESS_DENIED for a symbolic link). wildcardsInLast admits * and ?
// in the last name (search patterns).
bool Resolve(const WCHAR* path, Resolved* out, bool wildcardsInLast = false);

// The device root, created with the standard folders on first use.
std::string Root();

// The error for a missing path: ERROR_FILE_NOT_FOUND when its folder exists,
// else ERROR_PATH_NOT_FOUND.
DWORD MissingError(const Resolved& r);
// errno -> the device's error code.
DWORD ErrorFromErrno(int err);
// Sets the last error from errno and answers FALSE.
BOOL FailErrno();
inline BOOL Fail(DWORD error) { ::SetLastError(error); return FALSE; }

// True (with the last error set) when an injected fault refuses op on the path.
bool Refused(DWORD operation, const Resolved& r);
bool Refused(DWORD operation, const std::u16string& devicePath);

// Attributes as the device reports them for a resolved, existing path.
DWORD Attributes(const Resolved& r);
DWORD AttributesOf(const std::string& linuxPath, const struct stat& st, bool storageCardRoot);
// Stored (extended-attribute) bits.
DWORD StoredBits(const std::string& linuxPath);
bool SetStoredBits(const std::string& linuxPath, DWORD bits);
bool IsStorageCardRoot(const Resolved& r);

// Times
FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);
FILETIME CreationTime(const std::string& linuxPath, const struct stat& st);
bool SetCreationTime(const std::string& linuxPath, const FILETIME& ft);

// Simulated volume space: false (ERROR_DISK_FULL set) when growing by delta
// bytes does not fit; delta may be negative (space given back).
bool TakeVolumeSpace(int volume, long long delta);
// Sizes injected for the volume of r; false when the volume has none.
bool InjectedVolumeSize(const Resolved& r, ULONGLONG* total, ULONGLONG* free);

// Share table of the files open in this process.
bool OpenBlocksRemoval(const struct stat& st);              // file open without FILE_SHARE_DELETE
bool OpenBelow(const std::string& linuxFolder);             // any file open inside the folder

// The storage-card enumeration of the system module "note_prj.dll": the
// configured cards as find records; the search ends with FindClose.
HANDLE FindFirstFlashCard(WIN32_FIND_DATAW* data);
BOOL FindNextFlashCard(HANDLE search, WIN32_FIND_DATAW* data);

// Case-insensitive name equality as the device compares names.
// The settings a device holds from its first start, before any program
// wrote to its registry: the power manager's time-outs and the display's
// (system.cpp); HKEY_LOCAL_MACHINE when machine is set, else HKEY_CURRENT_USER.
struct RegistryDefault {
    bool machine;
    const WCHAR* path;
    const WCHAR* name;
    DWORD value;
};
const RegistryDefault* DeviceRegistryDefaults(size_t* count);
// Writes the registry's pending changes to the current device's file (before the root changes).
void FlushRegistryBeforeRootChange();

bool SameName(const std::u16string& a, const std::u16string& b);
std::u16string Lower(const std::u16string& s);

}  // namespace platform::device
