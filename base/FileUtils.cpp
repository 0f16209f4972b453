#include "base/FileUtils.h"

#include <string>

#include "base/Paths.h"
#include "platform/wstring.h"

namespace {

bool IsFolder(const WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A free name beside path for the target while it is put aside.
std::u16string AsideName(const WCHAR* path) {
    for (int i = 0; i < 1000; ++i) {
        std::u16string candidate = path;
        candidate += platform::Format(u".~%d", i);
        if (!FileExists(candidate.c_str())) return candidate;
    }
    return {};
}

// The file is copied over the target, then the source goes (later, when it
// cannot go now).
BOOL CopyAndDelete(const WCHAR* source, const WCHAR* target) {
    if (!CopyFileW(source, target, FALSE)) return FALSE;
    if (DeleteFileW(source)) return TRUE;
    return DeleteFileLater(source);
}

// The text as a number read back through a printf format holding one %d;
// answers the characters matched, 0 when it does not match.
size_t MatchFormat(const WCHAR* text, const WCHAR* format, int* number) {
    const WCHAR* d = wcsstr(format, u"%d");
    if (!d) return 0;
    const size_t prefix = static_cast<size_t>(d - format);
    if (_wcsnicmp(text, format, prefix) != 0) return 0;
    const WCHAR* p = text + prefix;
    if (!platform::IsDigitW(*p)) return 0;
    int value = 0;
    while (platform::IsDigitW(*p) && value < 100000000) value = value * 10 + (*p++ - u'0');
    const WCHAR* suffix = d + 2;
    const size_t suffixLength = wcslen(suffix);
    if (_wcsnicmp(p, suffix, suffixLength) != 0) return 0;
    *number = value;
    return static_cast<size_t>(p - text) + suffixLength;
}

}  // namespace

namespace {

DWORD AttributesOf(const WCHAR* path) {
    return path && path[0] ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool FileExists(const WCHAR* path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

BOOL DirectoryExists(const WCHAR* path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

bool PlainFileExists(const WCHAR* path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL GetFileFindData(const WCHAR* pathOrPattern, WIN32_FIND_DATAW* data) {
    HANDLE search = FindFirstFileW(pathOrPattern, data);
    if (search == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(search);
    return TRUE;
}

DWORD GetFileSizeByName(const WCHAR* path) {
    WIN32_FIND_DATAW data;
    return GetFileFindData(path, &data) ? data.nFileSizeLow : 0;
}

BOOL HasSubfolder(const WCHAR* pattern) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return FALSE;
    BOOL found = FALSE;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(data.cFileName, u".") != 0 &&
            wcscmp(data.cFileName, u"..") != 0)
            found = TRUE;
    } while (!found && FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

BOOL MoveFileReplace(const WCHAR* source, const WCHAR* target) {
    if (!source || !target) return FALSE;
    std::u16string aside;
    if (IsFile(target) && _wcsicmp(source, target) != 0) {
        // A file replaced by a file of its volume in one step: at every moment
        // one of the two stands under the target's name, so that a program
        // killed here loses neither.
        if (IsFile(source) && DeleteAndRenameFile(target, source)) return TRUE;
        aside = AsideName(target);
        if (aside.empty() || !MoveFileW(target, aside.c_str())) {
            // The target cannot be moved aside (it is locked, say): copying
            // over it either works or leaves it as it was.
            return IsFile(source) ? CopyAndDelete(source, target) : FALSE;
        }
    }
    if (MoveFileW(source, target)) {
        if (!aside.empty() && !DeleteFileW(aside.c_str())) DeleteFileLater(aside.c_str());
        return TRUE;
    }
    const DWORD error = GetLastError();
    if (!aside.empty()) MoveFileW(aside.c_str(), target);

    BOOL result = FALSE;
    if (IsFolder(source)) {
        // The folder's contents are not moved here: only an empty folder
        // counts as moved.
        const bool created = CreateDirectoryW(target, nullptr) != 0;
        if (created && RemoveDirectoryW(source)) result = TRUE;
        else if (created) RemoveDirectoryW(target);
    } else if (IsFile(source)) {
        result = CopyAndDelete(source, target);
    }
    if (!result) SetLastError(error);
    return result;
}

BOOL DeleteFileLater(const WCHAR* path) {
    if (!path || path[0] != u'\\') return FALSE;
    WCHAR folder[MAX_PATH];
    // The volume: the first component when it is a storage card.
    const WCHAR* second = wcschr(path + 1, u'\\');
    bool card = false;
    if (second) {
        const size_t length = static_cast<size_t>(second - path);
        if (length < MAX_PATH) {
            wcsncpy(folder, path, length);
            folder[length] = 0;
            const DWORD attributes = GetFileAttributesW(folder);
            card = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                   (attributes & FILE_ATTRIBUTE_TEMPORARY);
        }
    }
    if (!card) {
        wcscpy(folder, u"\\Windows");
        CreateDirectoryW(folder, nullptr);
    }
    CombinePath(folder, folder, u"FilesToBeDeleted");
    if (!IsFolder(folder) && !CreateDirectoryW(folder, nullptr)) return FALSE;
    WCHAR destination[MAX_PATH];
    CombinePath(destination, folder, GetFileName(path));
    if (MoveFileW(path, destination)) return TRUE;
    if (!FileExists(destination)) return FALSE;
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(destination);
    return MoveFileW(path, destination);
}

WCHAR* MakeUniqueName(WCHAR* path, int capacity, const WCHAR* base, const WCHAR* format) {
    if (!path || capacity < 1) return nullptr;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return path;

    std::u16string folder;   // up to and with the backslash before the name
    std::u16string name;     // the existing file's name; empty for a folder
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder) {
        folder = path;
        if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    } else {
        const WCHAR* slash = wcsrchr(path, u'\\');
        if (!slash) return nullptr;
        folder.assign(path, static_cast<size_t>(slash + 1 - path));
        name = slash + 1;
    }
    if (!base) base = u"Copy of";

    // A name that already carries the base (or reads back through the
    // format) continues its count.
    int number = 0;
    std::u16string rest = name;
    if (!name.empty()) {
        const size_t baseLength = wcslen(base);
        int formatted = 0;
        size_t matched = 0;
        if (format && (matched = MatchFormat(name.c_str(), format, &formatted)) != 0) {
            number = formatted;
            rest = name.substr(matched);
        } else if (_wcsnicmp(name.c_str(), base, baseLength) == 0) {
            number = 1;
            size_t p = baseLength;
            size_t q = p;
            while (q < name.size() && name[q] == u' ') ++q;
            if (q < name.size() && name[q] == u'(') {
                size_t r = q + 1;
                while (r < name.size() && platform::IsDigitW(name[r])) ++r;
                if (r > q + 1 && r < name.size() && name[r] == u')') p = r + 1;
            }
            rest = name.substr(p);
        }
        while (!rest.empty() && rest.front() == u' ') rest.erase(rest.begin());
    }

    for (int count = number; count < number + 100000; ++count) {
        std::u16string candidate;
        if (count == 0) candidate = base;
        else if (format) candidate = platform::Format(format, count);
        else candidate = platform::Format(u"%s (%d)", base, count);
        if (!isFolder && !rest.empty()) candidate += u" " + rest;
        const std::u16string full = folder + candidate;
        if (full.size() + 1 > static_cast<size_t>(capacity)) return nullptr;
        if (!FileExists(full.c_str())) {
            wcscpy(path, full.c_str());
            return path;
        }
    }
    return nullptr;
}
