// Files of the emulated device: open files with the device's sharing rules,
// reading, writing, seeking, sizes and times; attributes; deleting, moving
// and copying; folders and volume space.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "device_internal.h"
#include "platform/filecopy.h"
#include "platform/wstring.h"

using namespace platform::device;

namespace {

// Either bit of the pair is enough, because CreateFileW tests with a plain AND. An access of 0
// gives neither right, and the handle then serves for sizes, times and attributes.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL;

class FileObject;

// Every file open in this process, for the sharing rules.
struct ShareTable {
    // Guards the vector from the share check of a new open until that open is entered.
    std::mutex lock;
    // Plain pointers that own nothing: CreateFileW adds an object and the object's destructor
    // takes it out again.
    std::vector<FileObject*> open;
};

// The table is allocated once and not destroyed, so a FileObject released while the process exits
// can still lock it.
ShareTable& Shares() {
    static ShareTable* table = new ShareTable;
    return *table;
}

// One successful CreateFileW. It owns the descriptor, and its device and inode numbers identify
// the file in share checks, whatever path was used to open it.
class FileObject : public platform::KernelObject {
public:
    int fd = -1;
    // The rights the caller asked for. The descriptor may allow more, so reading and writing check
    // these flags and not the open mode.
    bool canRead = false;
    bool canWrite = false;
    DWORD share = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string linux;
    // The path handed to Refused when an operation starts from a handle and has no Resolved at
    // hand.
    std::u16string device;
    int volume = 0;
    // Set just before the object enters the table. An open that fails earlier is destroyed without
    // touching the lock, which CreateFileW still holds while it builds the object.
    bool registered = false;

    ~FileObject() override {
        // The mutex is not recursive, so the last reference to a registered object must not be
        // dropped while the same thread holds the table lock.
        if (registered) {
            ShareTable& t = Shares();
            std::lock_guard<std::mutex> guard(t.lock);
            std::erase(t.open, this);
        }
        if (fd >= 0) ::close(fd);
    }
};

// Whether a new open (read/write access, share mode) is compatible with the
// opens of the same file already in the table. Called with the table locked.
// Opens without read or write access take no part in sharing.
bool ShareAllows(const ShareTable& t, const struct stat& st, bool read, bool write, DWORD share) {
    if (!read && !write) return true;
    for (const FileObject* f : t.open) {
        // Opens of other files and opens with neither right are passed over.
        if (f->dev != st.st_dev || f->ino != st.st_ino || !(f->canRead || f->canWrite)) continue;
        // The check runs both ways: first the new access against what the earlier open shares,
        // then the earlier access against what the new one shares. A reader sharing only
        // FILE_SHARE_READ thus refuses a new writer, and a new reader sharing only FILE_SHARE_READ
        // is refused while a writer is open.
        if (read && !(f->share & FILE_SHARE_READ)) return false;
        if (write && !(f->share & FILE_SHARE_WRITE)) return false;
        if (f->canRead && !(share & FILE_SHARE_READ)) return false;
        if (f->canWrite && !(share & FILE_SHARE_WRITE)) return false;
    }
    return true;
}

// Returns null with ERROR_INVALID_HANDLE set when the handle is no open file. The shared pointer
// keeps the object and its descriptor alive for the length of the calling function, even if
// another thread closes the handle meanwhile.
std::shared_ptr<FileObject> FileOf(HANDLE handle) {
    auto file = platform::LookupHandleAs<FileObject>(handle);
    if (!file) ::SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// A file marked as in ROM counts as read-only even without the read-only attribute.
bool IsReadOnly(const Resolved& r) {
    return (Attributes(r) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_INROM)) != 0;
}

// Gives -1 when fstat fails and leaves errno for the caller's FailErrno.
long long FileSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The attributes a caller may store on creation. Read-only is missing here because files carry it
// in their permission bits, and the ROM bits are missing so that a caller cannot set them.
constexpr DWORD kCreationBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                FILE_ATTRIBUTE_TEMPORARY;

HANDLE Invalid() { return INVALID_HANDLE_VALUE; }

}  // namespace

// Opens or creates a file in three stages: resolve and validate, open under the share-table lock,
// then register the object and make its handle. Failure returns INVALID_HANDLE_VALUE; success sets
// the last error to 0 or ERROR_ALREADY_EXISTS.
HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
    Resolved r;
    if (!Resolve(path, &r)) return Invalid();
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return Invalid();
    }
    const bool read = access & kReadAccess;
    const bool write = access & kWriteAccess;
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // Folders cannot be opened through this function, and neither can a path without components.
    if (r.exists && (S_ISDIR(r.st.st_mode) || r.components.empty())) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return Invalid();
    }
    const bool creating = !r.exists && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
    // An open that creates or empties a file is put to Refused as a write, even if the caller
    // asked for read access alone.
    if (Refused(write || creating || truncate ? platform::kFileOpenWrite : platform::kFileOpenRead, r))
        return Invalid();

    auto file = std::make_shared<FileObject>();
    file->canRead = read;
    file->canWrite = write;
    file->share = shareMode;
    file->volume = r.volume;
    file->device = r.device;
    // Write access opens the descriptor for both directions; ReadFile still turns away a handle
    // whose canRead is false.
    const int mode = write ? O_RDWR : O_RDONLY;
    DWORD lastError = 0;

    ShareTable& t = Shares();
    // Held from the share check to the entry in the table, so that two threads cannot both pass
    // the check with conflicting opens. Being declared after the file object, the guard is
    // released before that object on return.
    std::lock_guard<std::mutex> guard(t.lock);
    if (!r.exists) {
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
            ::SetLastError(MissingError(r));
            return Invalid();
        }
        if (!r.parentExists) {
            ::SetLastError(ERROR_PATH_NOT_FOUND);
            return Invalid();
        }
        // O_EXCL makes the open fail if the file has appeared since Resolve looked, so a file that
        // was not share-checked is not opened here by mistake.
        file->fd = ::open(r.linux.c_str(), mode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file->fd < 0) {
            ::SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
            return Invalid();
        }
        SetStoredBits(r.linux, flagsAndAttributes & kCreationBits);
        // Permissions are checked when a file is opened, so this handle can still fill the file it
        // has just made read-only.
        if (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ::fchmod(file->fd, 0444);
    } else {
        if (disposition == CREATE_NEW) {
            ::SetLastError(ERROR_FILE_EXISTS);
            return Invalid();
        }
        // TRUNCATE_EXISTING demands write access from the caller, while CREATE_ALWAYS empties the
        // file without it.
        if (disposition == TRUNCATE_EXISTING && !write) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return Invalid();
        }
        if ((write || truncate) && IsReadOnly(r)) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return Invalid();
        }
        if (!ShareAllows(t, r.st, read, write, shareMode)) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return Invalid();
        }
        // Truncating needs a writable descriptor even when the caller asked
        // for less.
        file->fd = ::open(r.linux.c_str(), (truncate ? O_RDWR : mode) | O_NOFOLLOW | O_CLOEXEC);
        if (file->fd < 0) {
            FailErrno();
            return Invalid();
        }
        if (truncate) {
            // A negative amount returns space to the volume: emptying a file of 5000 bytes passes
            // -5000.
            TakeVolumeSpace(r.volume, -static_cast<long long>(r.st.st_size));
            if (::ftruncate(file->fd, 0) != 0) {
                FailErrno();
                return Invalid();
            }
        }
        // CREATE_ALWAYS replaces the stored attributes of the old file by the caller's;
        // OPEN_ALWAYS leaves them as they are.
        if (disposition == CREATE_ALWAYS) {
            SetStoredBits(r.linux, flagsAndAttributes & kCreationBits);
            if (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ::fchmod(file->fd, 0444);
        }
        // The handle is still returned; this code only tells the caller that the file was there
        // before. It is kept in a variable because the calls that follow may change the last
        // error.
        if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) lastError = ERROR_ALREADY_EXISTS;
    }
    // Read from the descriptor, since for a file created above the earlier result of Resolve holds
    // no inode.
    struct stat st {};
    ::fstat(file->fd, &st);
    file->dev = st.st_dev;
    file->ino = st.st_ino;
    file->linux = r.linux;
    file->registered = true;
    t.open.push_back(file.get());
    HANDLE handle = platform::MakeHandle(file);
    ::SetLastError(lastError);
    return handle;
}

// Reads until the request is filled or the file ends, joining short reads. At the end of the file
// it succeeds with a count of 0, and after an error the count still tells how much arrived.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
    if (read) *read = 0;
    auto file = FileOf(handle);
    if (!file) return FALSE;
    if (!file->canRead) return Fail(ERROR_ACCESS_DENIED);
    // A null buffer is accepted when nothing is to be read.
    if (toRead && !buffer) return Fail(ERROR_INVALID_PARAMETER);
    if (Refused(platform::kFileRead, file->device)) return FALSE;
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0) {
            // A signal came before any data was transferred, so the same read is tried again.
            if (errno == EINTR) continue;
            if (read) *read = done;
            return FailErrno();
        }
        if (n == 0) break;  // end of file: success with what was there
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

// Takes volume space for the growth first, then writes until everything is out or an error occurs.
// CopyFileW relies on this: success means the full count was written.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    auto file = FileOf(handle);
    if (!file) return FALSE;
    if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (toWrite && !buffer) return Fail(ERROR_INVALID_PARAMETER);
    if (Refused(platform::kFileWrite, file->device)) return FALSE;
    if (toWrite == 0) return TRUE;
    const off_t pos = ::lseek(file->fd, 0, SEEK_CUR);
    const long long size = FileSize(file->fd);
    // Only bytes beyond the present end cost space. Writing 300 bytes at 900 in a file of 1000
    // gives 900 + 300 - 1000 = 200. At position 1500 a write of 100 gives 600, which counts the
    // gap too.
    const long long growth = static_cast<long long>(pos) + toWrite - size;
    if (growth > 0 && !TakeVolumeSpace(file->volume, growth)) return FALSE;
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            return FailErrno();
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

namespace {

// Shared by both SetFilePointer functions. It works out an absolute target first, so a refused
// seek leaves the file position where it was.
bool Seek(FileObject& file, long long distance, DWORD method, long long* result) {
    long long base = 0;
    switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = ::lseek(file.fd, 0, SEEK_CUR); break;
    case FILE_END: base = FileSize(file.fd); break;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
    // A base of -1 means that lseek or fstat failed and errno is set.
    if (base < 0) return FailErrno();
    // With FILE_END on a file of 1000 bytes, a distance of -100 gives 900, and -1200 gives -200,
    // which is refused. A target beyond the end is accepted and does not lengthen the file by
    // itself.
    const long long target = base + distance;
    if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
    if (::lseek(file.fd, static_cast<off_t>(target), SEEK_SET) < 0) return FailErrno();
    *result = target;
    return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
    auto file = FileOf(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high half, the low half is taken as unsigned and the two form one signed 64-bit
    // number: high -1 and low -16 give -16, but high 0 and low -1 give 4294967295. Without a high
    // half the distance is signed, so -1 means one byte back.
    long long d = distanceHigh ? static_cast<long long>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                        static_cast<uint32_t>(distance))
                               : static_cast<long long>(distance);
    long long result = 0;
    if (!Seek(*file, d, method, &result)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(result >> 32);
    ::SetLastError(NO_ERROR);
    // A valid low half can equal INVALID_SET_FILE_POINTER. The last error cleared above lets the
    // caller tell that position from a failure.
    return static_cast<DWORD>(result);
}

// The full position goes out through newPosition, which stays untouched on failure, so no return
// value is ambiguous here.
BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    auto file = FileOf(handle);
    if (!file) return FALSE;
    long long result = 0;
    if (!Seek(*file, distance.QuadPart, method, &result)) return FALSE;
    if (newPosition) newPosition->QuadPart = result;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    auto file = FileOf(handle);
    if (!file) return INVALID_FILE_SIZE;
    long long size = FileSize(file->fd);
    if (size < 0) {
        FailErrno();
        return INVALID_FILE_SIZE;
    }
    // A file of 5368709120 bytes gives 1 in the high half and 1073741824 as the return value. The
    // last error is cleared afterwards because a low half may equal INVALID_FILE_SIZE.
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    ::SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    auto file = FileOf(handle);
    if (!file) return FALSE;
    if (!size) return Fail(ERROR_INVALID_PARAMETER);
    long long s = FileSize(file->fd);
    if (s < 0) return FailErrno();
    size->QuadPart = s;
    return TRUE;
}

// Cuts or extends the file to the current position, which itself does not move.
BOOL SetEndOfFile(HANDLE handle) {
    auto file = FileOf(handle);
    if (!file) return FALSE;
    if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (Refused(platform::kFileWrite, file->device)) return FALSE;
    const off_t pos = ::lseek(file->fd, 0, SEEK_CUR);
    const long long size = FileSize(file->fd);
    // The difference is signed: with 1000 bytes and position 400 it returns 600, and with position
    // 1500 it takes 500. Doing this first lets a full volume refuse the extension before the file
    // changes.
    if (!TakeVolumeSpace(file->volume, static_cast<long long>(pos) - size)) return FALSE;
    if (::ftruncate(file->fd, pos) != 0) return FailErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto file = FileOf(handle);
    if (!file) return FALSE;
    if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (::fsync(file->fd) != 0) return FailErrno();
    return TRUE;
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    auto file = FileOf(handle);
    if (!file) return FALSE;
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) return FailErrno();
    // The creation time is looked up through the path and the stat data; the other two come from
    // the descriptor alone.
    if (creation) *creation = CreationTime(file->linux, st);
    if (lastAccess) *lastAccess = FileTimeFromTimespec(st.st_atim);
    if (lastWrite) *lastWrite = FileTimeFromTimespec(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    auto file = FileOf(handle);
    if (!file) return FALSE;
    if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (Refused(platform::kFileSetAttributes, file->device)) return FALSE;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 0;
    // UTIME_OMIT tells futimens to leave that time alone, so a null pointer from the caller keeps
    // the old value.
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess) times[0] = TimespecFromFileTime(*lastAccess);
    if (lastWrite) times[1] = TimespecFromFileTime(*lastWrite);
    if ((lastAccess || lastWrite) && ::futimens(file->fd, times) != 0) return FailErrno();
    // futimens has no place for a creation time, so it is set separately and by path.
    if (creation) SetCreationTime(file->linux, *creation);
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
    auto file = FileOf(handle);
    if (!file) return FALSE;
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) return FailErrno();
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = AttributesOf(file->linux, st, false);
    info->ftCreationTime = CreationTime(file->linux, st);
    info->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
    info->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
    // Together with the file index below, this lets a caller see whether two handles refer to the
    // same file.
    info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    info->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    info->nFileSizeLow = static_cast<DWORD>(st.st_size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
    info->nFileIndexLow = static_cast<DWORD>(st.st_ino);
    info->dwOID = static_cast<DWORD>(st.st_ino);
    return TRUE;
}

// Attributes

DWORD GetFileAttributesW(const WCHAR* path) {
    Resolved r;
    if (!Resolve(path, &r)) return INVALID_FILE_ATTRIBUTES;
    if (!r.exists) {
        ::SetLastError(MissingError(r));
        return INVALID_FILE_ATTRIBUTES;
    }
    return Attributes(r);
}

BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes) {
    Resolved r;
    if (!Resolve(path, &r)) return FALSE;
    if (!r.exists) return Fail(MissingError(r));
    if (r.components.empty()) return Fail(ERROR_ACCESS_DENIED);
    if (Refused(platform::kFileSetAttributes, r)) return FALSE;
    // ROM bits belong to the file; a program cannot set or clear them.
    const DWORD rom = StoredBits(r.linux) & (FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE);
    // Other bits, such as FILE_ATTRIBUTE_DIRECTORY, are dropped silently and do not make the call
    // fail.
    DWORD bits = attributes & (FILE_ATTRIBUTE_READONLY | kCreationBits);
    if (S_ISDIR(r.st.st_mode)) {
        if (IsStorageCardRoot(r)) bits &= ~FILE_ATTRIBUTE_TEMPORARY;
    } else {
        mode_t mode = r.st.st_mode & 07777;
        // Setting read-only removes write permission for everyone, 0644 to 0444; clearing it
        // returns only the owner's, 0444 to 0644.
        mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        if (::chmod(r.linux.c_str(), mode) != 0) return FailErrno();
        // For a file the permission bits now hold this attribute, so it is not stored a second
        // time. A folder keeps it among the stored bits.
        bits &= ~FILE_ATTRIBUTE_READONLY;
    }
    SetStoredBits(r.linux, bits | rom);  // absent where the file system keeps none
    return TRUE;
}

BOOL GetFileAttributesExW(const WCHAR* path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info) return Fail(ERROR_INVALID_PARAMETER);
    Resolved r;
    if (!Resolve(path, &r)) return FALSE;
    if (!r.exists) return Fail(MissingError(r));
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    *data = WIN32_FILE_ATTRIBUTE_DATA{};
    data->dwFileAttributes = Attributes(r);
    data->ftCreationTime = CreationTime(r.linux, r.st);
    data->ftLastAccessTime = FileTimeFromTimespec(r.st.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(r.st.st_mtim);
    // For a folder both size fields keep the zero they were given above.
    if (!S_ISDIR(r.st.st_mode)) {
        data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(r.st.st_size) >> 32);
        data->nFileSizeLow = static_cast<DWORD>(r.st.st_size);
    }
    return TRUE;
}

// Share-table questions for removal and renaming.

namespace platform::device {

// Unlike ShareAllows, this also counts opens without read or write access: any open of the file
// that lacks FILE_SHARE_DELETE blocks. It takes the table lock itself, so the caller must not hold
// it.
bool OpenBlocksRemoval(const struct stat& st) {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> guard(t.lock);
    for (const FileObject* f : t.open)
        if (f->dev == st.st_dev && f->ino == st.st_ino && !(f->share & FILE_SHARE_DELETE)) return true;
    return false;
}

bool OpenBelow(const std::string& linuxFolder) {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> guard(t.lock);
    // The closing slash keeps neighbours apart: for the folder /r/a, an open /r/a/x matches and
    // /r/ab/x does not.
    const std::string prefix = linuxFolder + "/";
    for (const FileObject* f : t.open)
        if (f->linux.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

}  // namespace platform::device

// Names

BOOL DeleteFileW(const WCHAR* path) {
    Resolved r;
    if (!Resolve(path, &r)) return FALSE;
    if (!r.exists) return Fail(MissingError(r));
    if (S_ISDIR(r.st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (Refused(platform::kFileDelete, r)) return FALSE;
    // Checked here because unlink looks at the permissions of the folder and not at those of the
    // file.
    if (IsReadOnly(r)) return Fail(ERROR_ACCESS_DENIED);
    if (OpenBlocksRemoval(r.st)) return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(r.linux.c_str()) != 0) return FailErrno();
    // The space goes back only once the file has really been unlinked.
    TakeVolumeSpace(r.volume, -static_cast<long long>(r.st.st_size));
    return TRUE;
}

// Renames within one volume, so no volume space is taken or returned. An existing target is
// refused unless it is the source itself under another spelling.
BOOL MoveFileW(const WCHAR* existing, const WCHAR* target) {
    Resolved from, to;
    if (!Resolve(existing, &from)) return FALSE;
    if (!from.exists) return Fail(MissingError(from));
    if (!Resolve(target, &to)) return FALSE;
    if (from.components.empty() || IsStorageCardRoot(from) || to.components.empty())
        return Fail(ERROR_ACCESS_DENIED);
    if (Refused(platform::kFileMove, from) || Refused(platform::kFileMove, to)) return FALSE;
    std::string destination = to.linux;
    if (to.exists) {
        // Only a new spelling of the same name is allowed onto an existing entry.
        if (to.st.st_dev != from.st.st_dev || to.st.st_ino != from.st.st_ino) return Fail(ERROR_ALREADY_EXISTS);
        // Keeps the source's folder and takes the last name as the caller spelled it:
        // /r/Docs/a.txt with a target ending in A.TXT becomes /r/Docs/A.TXT.
        destination = from.linux.substr(0, from.linux.rfind('/') + 1) + platform::ToUtf8(to.components.back());
        if (destination == from.linux) return TRUE;
    } else if (!to.parentExists) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (from.volume != to.volume) return Fail(ERROR_NOT_SAME_DEVICE);
    const bool folder = S_ISDIR(from.st.st_mode);
    if (folder) {
        // A folder cannot move into itself: for /r/a, the destination /r/a/b begins with /r/a/ and
        // is refused.
        if (destination.compare(0, from.linux.size() + 1, from.linux + "/") == 0) return Fail(ERROR_ACCESS_DENIED);
        // For a folder one open file below it is enough to refuse, whatever that open shares. A
        // single file is judged by FILE_SHARE_DELETE.
        if (OpenBelow(from.linux)) return Fail(ERROR_SHARING_VIOLATION);
    } else if (OpenBlocksRemoval(from.st)) {
        return Fail(ERROR_SHARING_VIOLATION);
    }
    if (::rename(from.linux.c_str(), destination.c_str()) != 0) return FailErrno();
    return TRUE;
}

// Built on the handle functions above, so share rules, Refused and volume space apply to the copy
// as to any other reading and writing.
BOOL CopyFileW(const WCHAR* existing, const WCHAR* target, BOOL failIfExists) {
    Resolved from, to;
    if (!Resolve(existing, &from)) return FALSE;
    if (!from.exists) return Fail(MissingError(from));
    if (S_ISDIR(from.st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!Resolve(target, &to)) return FALSE;
    if (Refused(platform::kFileCopy, from) || Refused(platform::kFileCopy, to)) return FALSE;
    if (to.exists) {
        if (failIfExists) return Fail(ERROR_FILE_EXISTS);
        // Compared by device and inode, so a different spelling of the source is recognised too.
        if (to.st.st_dev == from.st.st_dev && to.st.st_ino == from.st.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    }
    const DWORD attributes = Attributes(from);
    HANDLE in = CreateFileW(existing, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return FALSE;
    // The copy keeps the source's attributes; read-only is set once it is written.
    HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                             attributes & kCreationBits, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        // Saved because CloseHandle may change the last error.
        DWORD error = ::GetLastError();
        CloseHandle(in);
        return Fail(error);
    }
    std::vector<char> buffer(65536);
    BOOL ok = TRUE;
    DWORD error = 0;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            ok = FALSE;
            error = ::GetLastError();
            break;
        }
        if (got == 0) break;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr)) {
            ok = FALSE;
            error = ::GetLastError();
            break;
        }
    }
    if (ok) {
        FILETIME created, written;
        // Times are set after the last write, since writing would renew the modification time. The
        // access time is not carried over.
        GetFileTime(in, &created, nullptr, &written);
        SetFileTime(out, &created, nullptr, &written);
    }
    // Both handles must be closed before the deletion below: the target was opened with share mode
    // 0, which would make DeleteFileW fail with a sharing violation.
    CloseHandle(in);
    CloseHandle(out);
    if (!ok) {
        DeleteFileW(target);  // no half copy is left behind
        // Sets the error of the copy again, as DeleteFileW may have replaced it.
        return Fail(error);
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(target, attributes & ~FILE_ATTRIBUTE_NORMAL);
    ::SetLastError(NO_ERROR);
    return TRUE;
}

// Creates one level only; a missing parent gives ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryW(const WCHAR* path, LPSECURITY_ATTRIBUTES) {
    Resolved r;
    if (!Resolve(path, &r)) return FALSE;
    if (r.exists) return Fail(ERROR_ALREADY_EXISTS);
    if (!r.parentExists) return Fail(ERROR_PATH_NOT_FOUND);
    if (Refused(platform::kFileCreateDirectory, r)) return FALSE;
    if (::mkdir(r.linux.c_str(), 0777) != 0) return FailErrno();
    return TRUE;
}

BOOL RemoveDirectoryW(const WCHAR* path) {
    Resolved r;
    if (!Resolve(path, &r)) return FALSE;
    if (!r.exists) return Fail(MissingError(r));
    if (!S_ISDIR(r.st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (r.components.empty() || IsStorageCardRoot(r)) return Fail(ERROR_ACCESS_DENIED);
    if (Refused(platform::kFileRemoveDirectory, r)) return FALSE;
    if (Attributes(r) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    if (::rmdir(r.linux.c_str()) != 0) {
        // POSIX lets rmdir report a folder that still has entries as EEXIST or ENOTEMPTY; the
        // first is translated here, and other codes go through FailErrno.
        if (errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
        return FailErrno();
    }
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(const WCHAR* path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
    Resolved r;
    if (!Resolve(path ? path : u"\\", &r)) return FALSE;
    if (!r.exists) return Fail(ERROR_PATH_NOT_FOUND);
    ULONGLONG size = 0, free = 0;
    // Injected figures take precedence; the host's file system is asked only when there are none.
    if (!InjectedVolumeSize(r, &size, &free)) {
        std::string volume = platform::DeviceRoot();
        if (r.volume > 0) {
            Resolved card;
            // On another volume the first path component leads to its folder, so \Card\a\b is
            // measured at \Card. If that does not resolve, the device root is used.
            if (Resolve((u"\\" + r.components[0]).c_str(), &card)) volume = card.linux;
        }
        struct statvfs vfs {};
        if (::statvfs(volume.c_str(), &vfs) != 0) return FailErrno();
        // Widened before multiplying so that large volumes do not overflow: 1000 blocks of 4096
        // bytes give 4096000.
        size = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
        free = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
    }
    if (freeToCaller) freeToCaller->QuadPart = free;
    if (total) total->QuadPart = size;
    if (totalFree) totalFree->QuadPart = free;
    return TRUE;
}

namespace {

// copy_file_range does not say which side failed, so these codes are put down to the destination
// and others, such as EIO, to the source.
bool IsWriteErrno(int err) {
    return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS || err == EPERM;
}

}  // namespace

// Copies up to the given number of bytes from one handle's position to the other's and moves both.
// The return value is the count copied, which can be above 0 even when the last error reports a
// failure.
DWORD platform::CopyFileData(HANDLE source, HANDLE destination, DWORD bytes, BOOL* writeFailed) {
    BOOL ignored = FALSE;
    // Gives the code below a valid place to write to when the caller does not want the flag.
    if (!writeFailed) writeFailed = &ignored;
    *writeFailed = FALSE;
    auto in = FileOf(source);
    if (!in) return 0;
    auto out = FileOf(destination);
    if (!out) {
        *writeFailed = TRUE;
        return 0;
    }
    if (!in->canRead) return Fail(ERROR_ACCESS_DENIED);
    if (!out->canWrite) {
        *writeFailed = TRUE;
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (Refused(platform::kFileRead, in->device)) return 0;
    if (Refused(platform::kFileWrite, out->device)) {
        *writeFailed = TRUE;
        return 0;
    }
    const off_t from = ::lseek(in->fd, 0, SEEK_CUR);
    const long long left = FileSize(in->fd) - static_cast<long long>(from);
    // With 1000 bytes, position 400 and a request for 1000, 600 are left and 600 are wanted. At or
    // past the end the result is 0 with last error 0, which sets it apart from a failure.
    const DWORD want = left <= 0 ? 0 : left < static_cast<long long>(bytes) ? static_cast<DWORD>(left) : bytes;
    ::SetLastError(0);
    if (want == 0) return 0;
    const off_t at = ::lseek(out->fd, 0, SEEK_CUR);
    const long long size = FileSize(out->fd);
    const long long growth = static_cast<long long>(at) + want - size;
    if (growth > 0 && !TakeVolumeSpace(out->volume, growth)) {
        *writeFailed = TRUE;
        return 0;
    }
    DWORD done = 0;
    int failure = 0;
    bool fallback = false;
    while (done < want && !failure) {
        ssize_t n = -1;
        if (!fallback) {
            // Null offsets make the kernel use and advance both file positions, so the fallback
            // can take over at any point without seeking.
            n = ::copy_file_range(in->fd, nullptr, out->fd, nullptr, want - done, 0);
            // These codes mean that this pair of files cannot be copied inside the kernel. The
            // rest of the call then uses read and write.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                fallback = true;
                continue;
            }
        } else {
            char block[65536];
            const size_t chunk = std::min<size_t>(sizeof block, want - done);
            n = ::read(in->fd, block, chunk);
            if (n > 0) {
                ssize_t put = 0;
                while (put < n) {
                    const ssize_t w = ::write(out->fd, block + put, static_cast<size_t>(n - put));
                    if (w < 0 && errno == EINTR) continue;
                    if (w < 0) break;
                    put += w;
                }
                // If 40000 of 65536 bytes were written, the source steps back by 25536, so both
                // positions again stand after the same byte.
                if (put < n) {
                    // What was read but not written is read again by the next call.
                    ::lseek(in->fd, put - n, SEEK_CUR);
                    failure = errno ? errno : EIO;
                    *writeFailed = TRUE;
                    // The break skips the addition at the end of the loop, so the part that was
                    // written is counted here.
                    done += static_cast<DWORD>(put);
                    break;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            *writeFailed = IsWriteErrno(errno) ? TRUE : FALSE;
            break;
        }
        if (n == 0) break;   // the source ended meanwhile
        done += static_cast<DWORD>(n);
    }
    // Space taken for bytes that did not arrive goes back to the volume.
    if (growth > 0) {
        // With position 900, size 1000 and 300 wanted, 200 were taken. If 150 arrive, the file
        // grew by 50 and 150 go back; if 50 arrive, it did not grow and all 200 go back.
        const long long grown = static_cast<long long>(at) + done - size;
        const long long unused = growth - (grown > 0 ? grown : 0);
        if (unused > 0) TakeVolumeSpace(out->volume, -unused);
    }
    // Set last, so that the calls in between cannot overwrite the reason for the failure.
    if (failure) ::SetLastError(ErrorFromErrno(failure));
    return done;
}
