// Searching folders of the emulated device: FindFirstFileW / FindNextFileW
// with the wildcards * and ?, names compared regardless of case. Symbolic
// links are not listed (they are never followed).

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "device_internal.h"
#include "platform/wstring.h"

using namespace platform::device;

namespace {

// State behind a find handle. The whole result list is built when the search is opened, so later
// steps only walk through it and do not see changes made to the folder in between.
class FindObject : public platform::KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    // Index of the entry the next step hands out. The opening functions set it to 1 because they
    // have already returned entry 0.
    size_t next = 0;
};

// Example: "a*c" against "abcc". After 'a' the star is noted with resume at 'b'; 'b' fails against
// 'c', so resume moves to the first 'c', which matches but leaves a character over; one more retry
// matches the last 'c' and the result is true.
bool Match(const char16_t* p, const char16_t* s) {
    // Iterative wildcard match with one back-tracking point for '*'.
    const char16_t* star = nullptr;
    const char16_t* resume = nullptr;
    while (*s) {
        if (*p == u'*') {
            star = p++;
            resume = s;
        } else if (*p == u'?' || (*p && *p == *s)) {
            ++p;
            ++s;
        } else if (star) {
            // The text after the star did not fit here, so the star takes in one more character
            // and matching restarts right behind it.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == u'*') ++p;
    return *p == 0;
}

// Names are compared lower-cased; "*.*" means every name, and "name.*" also
// finds "name" without an extension.
bool NameMatches(const std::u16string& pattern, const std::u16string& name) {
    if (pattern == u"*.*" || pattern == u"*") return true;
    if (Match(pattern.c_str(), name.c_str())) return true;
    // For "readme.*" and the name "readme", the text tried is "readme.", where the star matches
    // nothing.
    return pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u".*") == 0 &&
           name.find(u'.') == std::u16string::npos && Match(pattern.c_str(), (name + u".").c_str());
}

// The registry's own files in the root are not part of the device's view.
bool IsPrivateRootEntry(const char* name) { return std::strncmp(name, ".registry", 9) == 0; }

// The name must be shorter than MAX_PATH, as it is copied with its terminator into the fixed
// cFileName array.
void Fill(WIN32_FIND_DATAW* d, const std::u16string& name, const std::string& linux, const struct stat& st,
          bool cardRoot) {
    *d = WIN32_FIND_DATAW{};
    d->dwFileAttributes = AttributesOf(linux, st, cardRoot);
    d->ftCreationTime = CreationTime(linux, st);
    d->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
    d->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        // The size is split into two 32-bit halves: 5 GiB (0x140000000) gives high 1 and low
        // 0x40000000. Directories keep the zeros from the reset above.
        d->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
        d->nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    d->dwOID = static_cast<DWORD>(st.st_ino);
    std::copy(name.begin(), name.end(), d->cFileName);
    d->cFileName[name.size()] = 0;
}

}  // namespace

HANDLE FindFirstFileW(const WCHAR* pattern, LPWIN32_FIND_DATAW data) {
    if (!data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    Resolved r;
    if (!Resolve(pattern, &r, true)) return INVALID_HANDLE_VALUE;
    // No components means the path has no last name that could serve as a pattern.
    if (r.components.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A missing folder is reported differently from a folder in which nothing matches.
    if (!r.parentExists) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<FindObject>();
    const std::u16string& last = r.components.back();
    // Storage cards and the registry's files are looked for only among direct children of the
    // root.
    const bool inRoot = r.components.size() == 1;
    if (last.find_first_of(u"*?") == std::u16string::npos) {
        if (r.exists) {
            // Without wildcards the name comes from the resolved device path, not from the
            // caller's spelling.
            const size_t slash = r.device.rfind(u'\\');
            search->entries.emplace_back();
            Fill(&search->entries.back(), r.device.substr(slash + 1), r.linux, r.st, IsStorageCardRoot(r));
        }
    } else {
        const std::string folder = r.linux.substr(0, r.linux.rfind('/'));
        const std::u16string lowerPattern = Lower(last);
        // The lower-cased name is kept beside each entry as its sort key.
        std::vector<std::pair<std::u16string, WIN32_FIND_DATAW>> found;
        const auto cards = platform::StorageCards();
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(dir)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                if (inRoot && IsPrivateRootEntry(e->d_name)) continue;
                std::u16string name = platform::FromUtf8(e->d_name);
                // Names that do not survive the trip to UTF-16 could not be opened again.
                if (name.size() >= MAX_PATH || platform::ToUtf8(name) != e->d_name) continue;
                std::u16string lower = Lower(name);
                if (!NameMatches(lowerPattern, lower)) continue;
                const std::string linux = folder + "/" + e->d_name;
                struct stat st {};
                // lstat looks at the link itself, which lets links be recognised and skipped; an
                // entry that vanished since readdir is skipped too.
                if (::lstat(linux.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
                bool cardRoot = false;
                if (inRoot && S_ISDIR(st.st_mode))
                    for (const auto& c : cards) cardRoot = cardRoot || SameName(c, name);
                found.emplace_back(lower, WIN32_FIND_DATAW{});
                Fill(&found.back().second, name, linux, st, cardRoot);
            }
            ::closedir(dir);
        }
        // readdir gives no defined order, so sorting makes listings repeatable.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& f : found) search->entries.push_back(f.second);
    }
    if (search->entries.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = search->entries[0];
    search->next = 1;
    ::SetLastError(NO_ERROR);
    return platform::MakeHandle(search);
}

namespace platform::device {

// Lists the storage cards whose folders exist, using the same FindObject as a file search. No card
// at all is reported as ERROR_NO_MORE_FILES.
HANDLE FindFirstFlashCard(WIN32_FIND_DATAW* data) {
    if (!data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<FindObject>();
    for (const auto& card : platform::StorageCards()) {
        Resolved r;
        if (!Resolve((u"\\" + card).c_str(), &r) || !r.exists || !S_ISDIR(r.st.st_mode)) continue;
        search->entries.emplace_back();
        // The leading backslash is cut off, leaving the bare card name.
        Fill(&search->entries.back(), r.device.substr(1), r.linux, r.st, true);
    }
    if (search->entries.empty()) {
        ::SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    *data = search->entries[0];
    search->next = 1;
    return platform::MakeHandle(search);
}

// Works because both kinds of search put a FindObject behind the handle.
BOOL FindNextFlashCard(HANDLE search, WIN32_FIND_DATAW* data) { return FindNextFileW(search, data); }

}  // namespace platform::device

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
    auto search = platform::LookupHandleAs<FindObject>(handle);
    if (!search) return Fail(ERROR_INVALID_HANDLE);
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    // The index stays at the end, so repeated calls keep failing in the same way.
    if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = search->entries[search->next++];
    return TRUE;
}

// The type check refuses handles of other kinds before CloseHandle could close them.
BOOL FindClose(HANDLE handle) {
    if (!platform::LookupHandleAs<FindObject>(handle)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
}
