// The emulated device's file system: the root, path resolution regardless of
// case, storage cards, special folders, stored attributes and injected faults.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "device_internal.h"
#include "platform/clock.h"
#include "platform/src/deviceids.h"
#include "platform/wstring.h"

namespace platform::device {
namespace {

// Both attributes hold a plain decimal number as text without a terminating zero, written by
// WriteXattrNumber and read back by ReadXattrNumber.
const char kAttributesXattr[] = "user.suite.attributes";
const char kCreatedXattr[] = "user.suite.created";

// Bits kept in the extended attribute. Read-only of files is the write
// permission instead; of folders it is stored, since a folder without write
// permission would refuse new entries, which the device's does not.
constexpr DWORD kStoredMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_TEMPORARY |
                              FILE_ATTRIBUTE_ROMMODULE;

struct Fault {
    DWORD operations;
    std::u16string path;  // lower case, "" = every path
    DWORD error;
    // A positive count is the number of refusals left; zero or less keeps the fault until
    // ClearFileFaults.
    int count;
};

struct VolumeSize {
    ULONGLONG total;
    ULONGLONG free;
};

struct State {
    // Recursive because PrepareRoot runs while Root holds it and comes back through
    // CreateDeviceFolders, Resolve and Root on the same thread; a plain mutex would deadlock
    // there.
    std::recursive_mutex lock;
    bool rootSet = false;
    std::string root;
    std::string prepared;  // the root whose standard folders exist
    // False until SetStorageCards is called or PrepareRoot has read the environment. After that
    // the environment is not consulted again, and the card list carries over when the root
    // changes.
    bool cardsSet = false;
    std::vector<std::u16string> cards;
    // Overrides for kSpecialFolders. An id without an entry falls back to that table, while an
    // entry holding nullopt makes the folder unavailable.
    std::map<int, std::optional<std::u16string>> specialFolders;
    std::vector<Fault> faults;
    std::map<std::u16string, VolumeSize> volumes;  // by lower-case volume name, "" = root
};

// The state is never deleted, so it stays usable by code that runs during static destruction at
// process exit.
State& S() {
    static State* state = new State;
    return *state;
}

const char* const kStandardFolders[] = {
    "My Documents", "Program Files", "Temp", "Application Data", "Windows",
    "Windows/Start Menu", "Windows/Start Menu/Programs", "Windows/StartUp",
};

struct SpecialFolder {
    int id;
    const char16_t* path;
};
const SpecialFolder kSpecialFolders[] = {
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_FAVORITES, u"\\Windows\\Favorites"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_RECENT, u"\\Windows\\Recent"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    {CSIDL_MYMUSIC, u"\\My Documents\\My Music"},
    {CSIDL_MYVIDEO, u"\\My Documents\\My Videos"},
    {CSIDL_DESKTOPDIRECTORY, u"\\Windows\\Desktop"},
    {CSIDL_FONTS, u"\\Windows\\Fonts"},
    {CSIDL_APPDATA, u"\\Application Data"},
    {CSIDL_WINDOWS, u"\\Windows"},
    {CSIDL_PROGRAM_FILES, u"\\Program Files"},
    {CSIDL_MYPICTURES, u"\\My Documents\\My Pictures"},
};

// Takes the first source that is set and not empty: the explicit root, the XDG data directory,
// then the home directory. With HOME=/home/u alone the result is
// /home/u/.local/share/suite-device.
std::string DefaultRoot() {
    if (const char* env = std::getenv("SUITE_DEVICE_ROOT"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/suite-device";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/suite-device";
}

std::vector<std::u16string> DefaultCards() {
    std::vector<std::u16string> cards;
    const char* env = std::getenv("SUITE_STORAGE_CARDS");
    if (!env) return cards;
    std::u16string all = platform::FromUtf8(env), cur;
    // The extra semicolon flushes the last name through the same branch as the others. Empty names
    // are dropped, so "A;;B" gives A and B.
    for (char16_t c : all + u";") {
        if (c == u';') {
            if (!cur.empty()) cards.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return cards;
}

// Creates each prefix in turn: "/a/b" makes "/a", then "/a/b". Searching from pos + 1 steps over
// the leading slash. Results of mkdir are ignored, since existing folders are the normal case; a
// root that could not be made shows up later, when Resolve calls lstat on it.
void MakeDirs(const std::string& path) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty()) ::mkdir(cur.c_str(), 0777);
    }
}

// Creates the device folder named by a device path (every missing name).
bool CreateDeviceFolders(const std::u16string& path);

void PrepareRoot(State& s, const std::string& root) {
    if (s.prepared == root) return;
    // Recorded before any folder is created. CreateDeviceFolders calls Resolve, which calls Root
    // and so this function again; the early return above ends that recursion and also keeps
    // s.cards unchanged while the loop below walks it.
    s.prepared = root;
    MakeDirs(root);
    for (const char* folder : kStandardFolders) {
        std::u16string p = u"\\" + platform::FromUtf8(folder);
        std::replace(p.begin(), p.end(), u'/', u'\\');
        CreateDeviceFolders(p);
    }
    if (!s.cardsSet) {
        s.cards = DefaultCards();
        s.cardsSet = true;
    }
    for (const auto& card : s.cards) CreateDeviceFolders(u"\\" + card);
}

bool HasWildcard(const std::u16string& s) {
    return s.find_first_of(u"*?") != std::u16string::npos;
}

// Judges one name, not a path: SplitPath has already consumed both kinds of slash. Wildcards pass
// only for search patterns.
bool ValidName(const std::u16string& name, bool wildcards) {
    for (char16_t c : name) {
        if (c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|') return false;
        if (!wildcards && (c == u'*' || c == u'?')) return false;
    }
    return true;
}

// Splits a device path into names, applying "." and "..". False when ".."
// would leave the root.
bool SplitPath(const WCHAR* path, std::vector<std::u16string>* out, bool* lastHasWildcard) {
    out->clear();
    std::u16string cur;
    auto flush = [&]() -> bool {
        // Empty names and "." add nothing, so doubled, leading and trailing slashes do not matter:
        // "\A\\.\B\" gives the names A and B, as does "A\B" without a leading slash.
        if (cur.empty() || cur == u".") {
        } else if (cur == u"..") {
            // The last name is undone textually, before any disk lookup, so "\A\..\B" gives B even
            // when A does not exist.
            if (out->empty()) return false;
            out->pop_back();
        } else {
            out->push_back(cur);
        }
        cur.clear();
        return true;
    };
    for (const WCHAR* p = path; *p; ++p) {
        if (*p == u'\\' || *p == u'/') {
            if (!flush()) return false;
        } else {
            cur += *p;
        }
    }
    if (!flush()) return false;
    *lastHasWildcard = !out->empty() && HasWildcard(out->back());
    return true;
}

// Gives the form in which Refused compares fault paths: one backslash before each name and none at
// the end. The root itself becomes the empty string, which there covers every path.
std::u16string NormalLower(const WCHAR* path) {
    std::vector<std::u16string> names;
    bool wild = false;
    std::u16string out;
    if (!SplitPath(path, &names, &wild)) return u"\x01";  // matches nothing
    for (const auto& n : names) out += u"\\" + Lower(n);
    return out;
}

// Walks the path from the root and creates what is missing. An existing folder counts as success,
// an existing file in the way as failure.
bool CreateDeviceFolders(const std::u16string& path) {
    Resolved r;
    if (!Resolve(path.c_str(), &r)) return false;
    if (r.exists) return S_ISDIR(r.st.st_mode);
    std::u16string partial;
    for (const auto& name : r.components) {
        partial += u"\\" + name;
        Resolved step;
        // Each prefix is resolved afresh so that it sees the folder made in the previous round,
        // and so that existing parents keep their spelling on disk: "\temp\New" creates New inside
        // an existing Temp.
        if (!Resolve(partial.c_str(), &step)) return false;
        if (step.exists) {
            if (!S_ISDIR(step.st.st_mode)) return false;
            continue;
        }
        // EEXIST is accepted because another thread or process may have created the folder since
        // it was resolved.
        if (::mkdir(step.linux.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Returns 1 and sets the value when the attribute could be read, else 0 with the value untouched,
// so callers initialise it first. A missing attribute, a file system without attributes, an empty
// value and one longer than 31 bytes all count as absent.
DWORD ReadXattrNumber(const std::string& path, const char* name, unsigned long long* value) {
    char buf[32];
    ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf - 1);
    if (n <= 0) return 0;
    buf[n] = 0;
    *value = std::strtoull(buf, nullptr, 10);
    return 1;
}

bool WriteXattrNumber(const std::string& path, const char* name, unsigned long long value) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%llu", value);
    return ::lsetxattr(path.c_str(), name, buf, static_cast<size_t>(n), 0) == 0;
}

}  // namespace

std::u16string Lower(const std::u16string& s) {
    std::u16string out(s);
    for (auto& c : out) c = platform::ToLowerW(c);
    return out;
}

// Compares one UTF-16 unit at a time with the same folding as Lower, so two names are equal here
// exactly when their Lower forms are. The maps keyed by lower-case names rely on that.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::ToLowerW(a[i]) != platform::ToLowerW(b[i])) return false;
    return true;
}

// Trailing slashes are stripped before the root is used, because callers append "/" and a name to
// it and LinuxPathToDevice expects a slash right after it.
std::string Root() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string root = s.rootSet ? s.root : DefaultRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    PrepareRoot(s, root);
    return root;
}

// Walks the names from the root, building the Linux path and the device path side by side. Success
// does not mean the path exists. For "\temp\new.txt" with only a folder Temp on disk, the results
// end in "/Temp/new.txt" and "\Temp\new.txt", with exists false and parentExists true.
bool Resolve(const WCHAR* path, Resolved* out, bool wildcardsInLast) {
    *out = Resolved{};
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    const size_t length = ::wcslen(path);
    if (length == 0) return Fail(ERROR_PATH_NOT_FOUND);
    // The limit counts the terminating zero, so the longest accepted path has MAX_PATH - 1
    // characters.
    if (length >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
    bool lastWild = false;
    if (!SplitPath(path, &out->components, &lastWild)) return Fail(ERROR_PATH_NOT_FOUND);
    for (size_t i = 0; i < out->components.size(); ++i) {
        bool last = i + 1 == out->components.size();
        if (!ValidName(out->components[i], last && wildcardsInLast)) return Fail(ERROR_INVALID_NAME);
    }

    std::string cur = Root();
    bool chain = true;  // every name so far exists as a folder
    out->exists = true;
    // This fills st with the root's data, which is the answer for "\". For a missing path st keeps
    // that data, so callers must check exists before they use it.
    if (::lstat(cur.c_str(), &out->st) != 0) return FailErrno();
    for (size_t i = 0; i < out->components.size(); ++i) {
        const std::u16string& name = out->components[i];
        const bool last = i + 1 == out->components.size();
        // Taken before the last name is looked up, so it speaks of the names before it.
        // MissingError depends on this to tell a missing file from a missing folder.
        if (last) out->parentExists = chain;
        // Below a missing name, or for a search pattern, nothing is looked up and the name is
        // appended as typed. The Linux path is therefore complete even for something yet to be
        // created. A pattern gets this far only with wildcardsInLast, since ValidName refuses it
        // otherwise.
        if (!chain || (last && lastWild)) {
            cur += "/" + platform::ToUtf8(name);
            out->device += u"\\" + name;
            out->exists = false;
            continue;
        }
        std::string candidate = cur + "/" + platform::ToUtf8(name);
        std::u16string found = name;
        struct stat st {};
        // The exact spelling is tried first. It saves reading the folder and wins when several
        // entries differ only in case.
        bool exists = ::lstat(candidate.c_str(), &st) == 0;
        if (!exists) {
            // Not under this spelling: look for the name regardless of case.
            if (DIR* dir = ::opendir(cur.c_str())) {
                std::string best;
                while (dirent* e = ::readdir(dir)) {
                    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                    std::u16string entry = platform::FromUtf8(e->d_name);
                    // Among several entries that match, the lowest in byte order is taken, so the
                    // choice does not depend on the order readdir delivers: with "FILE" and "File"
                    // on disk, "file" finds "FILE".
                    if (SameName(entry, name) && (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0))
                        best = e->d_name;
                }
                ::closedir(dir);
                if (!best.empty()) {
                    candidate = cur + "/" + best;
                    found = platform::FromUtf8(best);
                    // Looked up again for its data; should the entry have vanished since the
                    // folder was read, the name counts as missing.
                    exists = ::lstat(candidate.c_str(), &st) == 0;
                }
            }
        }
        cur = candidate;
        out->device += u"\\" + found;
        if (!exists) {
            chain = false;
            out->exists = false;
            continue;
        }
        if (S_ISLNK(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);  // never followed
        if (last) {
            out->st = st;
        } else if (!S_ISDIR(st.st_mode)) {
            // A file in the middle of a path breaks the chain, so the names below it are not
            // looked up and parentExists ends up false.
            chain = false;
            out->exists = false;
        }
    }
    if (out->components.empty()) out->parentExists = true;
    out->linux = cur;
    if (out->device.empty()) out->device = u"\\";
    if (!out->components.empty()) {
        State& s = S();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // The volume follows from the first name alone and is set for missing paths too. With
        // cards A and B, "\b\x.txt" is on volume 2.
        for (size_t i = 0; i < s.cards.size(); ++i)
            if (SameName(s.cards[i], out->components[0])) out->volume = static_cast<int>(i) + 1;
    }
    return true;
}

DWORD MissingError(const Resolved& r) {
    return r.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD ErrorFromErrno(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case ELOOP: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY: return ERROR_BUSY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
    }
}

BOOL FailErrno() { return Fail(ErrorFromErrno(errno)); }

// Faults are tried in the order they were injected, and the first whose operations and path both
// match decides the error. Each refusal uses up one of a limited fault's count.
bool Refused(DWORD operation, const std::u16string& devicePath) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.faults.empty()) return false;
    std::u16string lower = Lower(devicePath);
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (!(it->operations & operation)) continue;
        const std::u16string& p = it->path;
        // A fault covers its path and everything below it. The backslash check keeps it to whole
        // names: "\temp" refuses "\Temp\a.txt" but not "\Temporary".
        bool match = p.empty() || lower == p ||
                     (lower.size() > p.size() && lower.compare(0, p.size(), p) == 0 && lower[p.size()] == u'\\');
        if (!match) continue;
        // Copied first, because the erase below destroys the fault.
        DWORD error = it->error;
        if (it->count > 0 && --it->count == 0) s.faults.erase(it);
        ::SetLastError(error);
        return true;
    }
    return false;
}

bool Refused(DWORD operation, const Resolved& r) { return Refused(operation, r.device); }

bool IsStorageCardRoot(const Resolved& r) { return r.components.size() == 1 && r.volume != 0; }

DWORD StoredBits(const std::string& linuxPath) {
    unsigned long long v = 0;
    ReadXattrNumber(linuxPath, kAttributesXattr, &v);
    return static_cast<DWORD>(v) & kStoredMask;
}

bool SetStoredBits(const std::string& linuxPath, DWORD bits) {
    bits &= kStoredMask;
    if (bits == 0) {
        if (::lremovexattr(linuxPath.c_str(), kAttributesXattr) == 0) return true;
        // ENODATA means there was nothing to remove, and a file system without extended attributes
        // has no bits stored either, so the wanted state holds in both cases.
        return errno == ENODATA || errno == ENOTSUP;
    }
    return WriteXattrNumber(linuxPath, kAttributesXattr, bits);
}

// Combines the stored bits with what the stat data says. A plain file with mode 0444 and hidden
// stored reports hidden and read-only.
DWORD AttributesOf(const std::string& linuxPath, const struct stat& st, bool storageCardRoot) {
    DWORD a = StoredBits(linuxPath);
    if (S_ISDIR(st.st_mode)) {
        a |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        a &= ~FILE_ATTRIBUTE_READONLY;
        if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    }
    if (storageCardRoot) a |= FILE_ATTRIBUTE_TEMPORARY;
    // FILE_ATTRIBUTE_NORMAL stands for no attributes at all and is not combined with others.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

DWORD Attributes(const Resolved& r) {
    if (r.components.empty()) return FILE_ATTRIBUTE_DIRECTORY;
    return AttributesOf(r.linux, r.st, IsStorageCardRoot(r));
}

// FILETIME counts 100-nanosecond steps from 1601, Unix time seconds from 1970; the constant is the
// distance in seconds. One second and 500 ns after 1970 gives 11644473601 * 10000000 + 5. Times
// before 1601 become zero, and fractions of a step are cut off.
FILETIME FileTimeFromTimespec(const struct timespec& ts) {
    const long long secs = static_cast<long long>(ts.tv_sec) + 11644473600LL;
    if (secs < 0) return FILETIME{0, 0};
    return MakeFileTime(static_cast<uint64_t>(secs) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100);
}

// The shift to 1970 is done on signed whole seconds, so earlier times give a negative tv_sec while
// tv_nsec stays between 0 and 999999900.
struct timespec TimespecFromFileTime(const FILETIME& ft) {
    const uint64_t v = FileTimeValue(ft);
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(static_cast<long long>(v / 10000000ULL) - 11644473600LL);
    ts.tv_nsec = static_cast<long>((v % 10000000ULL) * 100);
    return ts;
}

// A time set through SetCreationTime comes first, then the birth time if the file system reports
// one, and last the modification time.
FILETIME CreationTime(const std::string& linuxPath, const struct stat& st) {
    unsigned long long v = 0;
    if (ReadXattrNumber(linuxPath, kCreatedXattr, &v)) return MakeFileTime(v);
    struct statx sx {};
    if (::statx(AT_FDCWD, linuxPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME)) {
        struct timespec ts {};
        ts.tv_sec = sx.stx_btime.tv_sec;
        ts.tv_nsec = sx.stx_btime.tv_nsec;
        return FileTimeFromTimespec(ts);
    }
    return FileTimeFromTimespec(st.st_mtim);
}

bool SetCreationTime(const std::string& linuxPath, const FILETIME& ft) {
    return WriteXattrNumber(linuxPath, kCreatedXattr, FileTimeValue(ft));
}

// Keeps free between 0 and total for volumes sized by SetVolumeSize; other volumes are not
// limited. With 100 of 1000 bytes free, a delta of 150 fails and changes nothing, while -950
// brings free to 1000, not 1050.
bool TakeVolumeSpace(int volume, long long delta) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.volumes.empty() || delta == 0) return true;
    // Volume numbers start at 1, the card list at 0. The result must be the same key SetVolumeSize
    // stores: the lower-case card name, or empty for the root volume.
    std::u16string key = volume > 0 && static_cast<size_t>(volume) <= s.cards.size() ? Lower(s.cards[volume - 1]) : u"";
    auto it = s.volumes.find(key);
    if (it == s.volumes.end()) return true;
    if (delta > 0) {
        if (static_cast<ULONGLONG>(delta) > it->second.free) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        it->second.free -= static_cast<ULONGLONG>(delta);
    } else {
        it->second.free = std::min(it->second.total, it->second.free + static_cast<ULONGLONG>(-delta));
    }
    return true;
}

// Sizes injected for the volume of r; false when the volume has none.
bool InjectedVolumeSize(const Resolved& r, ULONGLONG* total, ULONGLONG* free) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::u16string key = r.volume > 0 ? Lower(r.components[0]) : u"";
    auto it = s.volumes.find(key);
    if (it == s.volumes.end()) return false;
    *total = it->second.total;
    *free = it->second.free;
    return true;
}

}  // namespace platform::device

using namespace platform::device;

namespace platform {

std::string DeviceRoot() { return device::Root(); }

void SetDeviceRoot(const std::string& linuxDirectory) {
    // Has to come before the root changes, since pending changes are written to the file of the
    // device that is current at that moment.
    device::FlushRegistryBeforeRootChange();   // what was changed there goes to that device's file
    State& s = S();
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        s.rootSet = !linuxDirectory.empty();
        s.root = linuxDirectory;
        // Makes the next Root call create the standard and card folders again, even when the same
        // directory is set once more. An empty directory name goes back to DefaultRoot.
        s.prepared.clear();
    }
    // The thread ids and window handles this process already uses stay its
    // own on the new device: no program started there may count in their blocks.
    if (!linuxDirectory.empty()) platform::ClaimDeviceWideIds();
}

// Also succeeds for a path that does not exist yet; the result is then where it would be created.
bool DevicePathToLinux(const WCHAR* devicePath, std::string* linuxPath) {
    Resolved r;
    if (!Resolve(devicePath, &r)) return false;
    *linuxPath = r.linux;
    return true;
}

// Works on the text alone and does not check that the path exists. With the root "/d", "/d/Temp/a"
// becomes "\Temp\a", while "/data" is refused because no slash follows the prefix.
bool LinuxPathToDevice(const std::string& linuxPath, std::u16string* devicePath) {
    std::string root = device::Root();
    if (linuxPath == root) {
        *devicePath = u"\\";
        return true;
    }
    if (linuxPath.size() <= root.size() || linuxPath.compare(0, root.size(), root) != 0 ||
        linuxPath[root.size()] != '/')
        return false;
    std::u16string out = platform::FromUtf8(linuxPath.substr(root.size()));
    std::replace(out.begin(), out.end(), u'/', u'\\');
    *devicePath = out;
    return true;
}

void SetStorageCards(const std::vector<std::u16string>& names) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.cards = names;
    s.cardsSet = true;
    s.prepared.clear();  // create the folders with the next use of the root
}

std::vector<std::u16string> StorageCards() {
    // Called for its effect: the first use of the root loads the cards from the environment if
    // none were set.
    device::Root();
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.cards;
}

// A null path makes the folder unavailable; to return to the built-in paths, use
// ResetSpecialFolders.
void SetSpecialFolderPath(int folder, const WCHAR* devicePath) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (devicePath) s.specialFolders[folder] = std::u16string(devicePath);
    else s.specialFolders[folder] = std::nullopt;
}

void ResetSpecialFolders() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.specialFolders.clear();
}

// A null path refuses the operations everywhere. Other paths are normalised first, so case,
// slashes and dots in them do not matter.
void InjectFileFault(DWORD operations, const WCHAR* devicePath, DWORD error, int count) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.faults.push_back(Fault{operations, devicePath ? NormalLower(devicePath) : u"", error, count});
}

void ClearFileFaults() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.faults.clear();
}

// Any path on a card names that card's volume, since only the first name is compared; null and
// paths outside the cards mean the root volume. Free space is capped at the total.
void SetVolumeSize(const WCHAR* devicePath, ULONGLONG totalBytes, ULONGLONG freeBytes) {
    std::vector<std::u16string> names;
    bool wild = false;
    std::u16string key;
    if (devicePath && SplitPath(devicePath, &names, &wild) && !names.empty()) {
        for (const auto& card : StorageCards())
            if (SameName(card, names[0])) key = Lower(card);
    }
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.volumes[key] = VolumeSize{totalBytes, std::min(freeBytes, totalBytes)};
}

void ClearVolumeSizes() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.volumes.clear();
}

// Replaces the whole stored set, keeping only the bits in kStoredMask. The path must exist.
bool SetStoredAttributes(const WCHAR* devicePath, DWORD attributes) {
    Resolved r;
    if (!Resolve(devicePath, &r) || !r.exists) return false;
    return SetStoredBits(r.linux, attributes);
}

}  // namespace platform

BOOL SHGetSpecialFolderPath(HWND, WCHAR* path, int folder, BOOL create) {
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    // Leaves the caller an empty string on every failure below.
    path[0] = 0;
    if (folder & 0x8000) create = TRUE;  // CSIDL_FLAG_CREATE
    folder &= 0xff;
    std::optional<std::u16string> answer;
    {
        State& s = S();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        auto it = s.specialFolders.find(folder);
        if (it != s.specialFolders.end()) {
            answer = it->second;
        } else {
            for (const auto& f : kSpecialFolders)
                if (f.id == folder) answer = std::u16string(f.path);
        }
    }
    // Covers unknown ids and folders made unavailable by an override. The length limit leaves room
    // for the terminating zero in a buffer of MAX_PATH characters.
    if (!answer || answer->empty() || answer->size() >= MAX_PATH) return Fail(ERROR_FILE_NOT_FOUND);
    Resolved r;
    if (!Resolve(answer->c_str(), &r)) return FALSE;
    // Not all special folders are among the standard ones: Fonts, for example, is missing on a
    // fresh root until a call with create makes it.
    if (!r.exists) {
        if (!create) return Fail(ERROR_FILE_NOT_FOUND);
        if (!CreateDeviceFolders(*answer)) return Fail(ERROR_PATH_NOT_FOUND);
    } else if (!S_ISDIR(r.st.st_mode)) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    ::wcscpy(path, answer->c_str());
    return TRUE;
}

BOOL SHGetSpecialFolderPathW(HWND owner, WCHAR* path, int folder, BOOL create) {
    return SHGetSpecialFolderPath(owner, path, folder, create);
}

DWORD GetTempPathW(DWORD length, WCHAR* buffer) {
    static const char16_t kTemp[] = u"\\Temp\\";
    const DWORD n = 6;
    CreateDeviceFolders(u"\\Temp");
    // On success the length excludes the terminating zero, but the size asked for includes it: a
    // buffer of 6 is left untouched and gets 7, a buffer of 7 is filled and gets 6.
    if (!buffer || length <= n) return n + 1;
    ::wcscpy(buffer, kTemp);
    return n;
}
