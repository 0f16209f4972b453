/*
 * Deletes cache files and removes picture notes below one folder, or below the user's picture
 * folders and the storage cards when no folder is given. The caller's flags choose what goes. The
 * walk is recursive and uses a single path buffer: each level appends names to it and cuts it back
 * before going on. The progress callback is asked once per folder, and its request to stop travels
 * up through all levels as -1. While pictures are rewritten, a global flag marks the resulting
 * change notices as the program's own.
 */
#include "browser/ClearCache.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/FileUtils.h"
#include "base/MessagePump.h"
#include "base/WaitCursor.h"
#include "imaging/BrowserPaths.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "library/ItemFactory.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/wstring.h"

namespace {

// Appends text at length; false (nothing changed) when it would not fit MAX_PATH.
bool Append(WCHAR* path, size_t length, const WCHAR* text) {
    // The caller must pass the current length of path. With MAX_PATH at 260, 250 characters plus 9
    // still fit with the terminator, while 10 more are refused.
    const size_t extra = wcslen(text);
    if (length + extra >= MAX_PATH) return false;
    std::memcpy(path + length, text, (extra + 1) * sizeof(WCHAR));
    return true;
}

// Deletes each file (not folder) of the folder matching "*.extension".
void DeleteFilesLike(const WCHAR* folder, const WCHAR* pattern) {
    WCHAR path[MAX_PATH];
    lstrcpynW(path, folder, MAX_PATH);
    const size_t length = wcslen(path);
    if (!Append(path, length, pattern)) return;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(path, &data);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Cuts off the pattern or the previous file name, so each name is added to the bare
        // folder. A file whose path would be too long is skipped.
        path[length] = 0;
        if (Append(path, length, u"\\") && Append(path, length + 1, data.cFileName)) DeleteFileW(path);
    } while (FindNextFileW(search, &data));
    FindClose(search);
}

// Takes the title and text out of a JPEG's EXIF comment; true when the file was rewritten.
bool ClearExifNotes(const WCHAR* path) {
    ImageMetadata* metadata = ReadImageMetadata(path);
    if (!metadata) return false;
    bool rewritten = false;
    ImageNotes notes;
    // Only a comment with a title or text that is not empty leads to a rewrite, so other pictures
    // keep their file untouched.
    if (notes.ReadFromExif(metadata) && ((notes.GetText() && notes.GetText()[0]) || (notes.GetTitle() && notes.GetTitle()[0]))) {
        notes.SetString(nullptr, ImageNotes::kTitle);
        notes.SetString(nullptr, ImageNotes::kText);
        if (notes.WriteToExif(metadata)) rewritten = WriteImageMetadata(metadata, path) != 0;
    }
    metadata->Release();
    return rewritten;
}

bool IsSystemFolder(const WCHAR* path) {
    for (int folder : {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES}) {
        WCHAR system[MAX_PATH] = {};
        if (!SHGetSpecialFolderPathW(nullptr, system, folder, FALSE) || !system[0]) continue;
        const size_t n = wcslen(system);
        // The match must end at a component boundary: "\Windows" covers "\Windows\Fonts" but not
        // "\WindowsOld".
        if (_wcsnicmp(path, system, n) == 0 && (path[n] == 0 || path[n] == u'\\')) return true;
    }
    return false;
}

// The folders a walk over "the whole device" covers: the user's documents and
// pictures folders and the storage cards, none inside another.
std::vector<std::u16string> UserPictureRoots() {
    std::vector<std::u16string> roots;
    auto add = [&roots](const WCHAR* path) {
        if (!path || !path[0] || IsSystemFolder(path)) return;
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        std::u16string candidate(path);
        while (!candidate.empty() && candidate.back() == u'\\') candidate.pop_back();
        for (const std::u16string& r : roots) {
            const size_t n = r.size();
            // With "\My Documents" taken, "\My Documents\My Pictures" is dropped, while "\My
            // Documents2" stays because its next character is not a backslash.
            if (candidate.size() >= n && _wcsnicmp(candidate.c_str(), r.c_str(), n) == 0 &&
                (candidate.size() == n || candidate[n] == u'\\'))
                return;   // inside a root already taken
        }
        roots.push_back(candidate);
    };
    // The order matters: a candidate is compared only with roots already taken, so an outer folder
    // has to come before the ones inside it.
    for (int folder : {CSIDL_PERSONAL, CSIDL_MYPICTURES}) {
        WCHAR path[MAX_PATH] = {};
        if (SHGetSpecialFolderPathW(nullptr, path, folder, FALSE)) add(path);
    }
    // Storage cards are the root's folders marked temporary.
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(u"\\*", &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const DWORD card = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
            // Both bits must be set; an ordinary folder lacks the temporary one and is passed
            // over.
            if ((data.dwFileAttributes & card) != card || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            WCHAR path[MAX_PATH] = u"\\";
            if (Append(path, 1, data.cFileName)) add(path);
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    return roots;
}

}  // namespace

bool HasImageFileLike(const WCHAR* pattern) {
    WIN32_FIND_DATAW data{};
    HANDLE search = pattern ? FindFirstFileW(pattern, &data) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        // One supported picture is enough and ends the search; folders do not count, whatever
        // their name.
        found = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsSupportedImageFile(data.cFileName);
    } while (!found && FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

// Clears one folder and all below it. The path must sit in a buffer of MAX_PATH characters without
// a trailing backslash, and it has its old text again on return. The result counts only deleted
// cache files, not notes or rewritten pictures; -1 means that the callback stopped the walk.
int ClearCacheFolder(WCHAR* path, DWORD flags, ClearCacheProgress progress, void* context) {
    const size_t folderLength = wcslen(path);
    if (!Append(path, folderLength, u"\\")) return 0;
    const size_t length = folderLength + 1;
    struct Restore {
        WCHAR* path;
        size_t length;
        // Runs on each return from here on, so the caller can go on appending to the same buffer.
        ~Restore() { path[length] = 0; }
    } restore{path, folderLength};
    // The callback sees the path with its trailing backslash, before anything in this folder is
    // deleted.
    if (progress && progress(path, context)) return -1;

    int count = 0;
    // The two cache files of the folder.
    const struct {
        DWORD flag;
        const WCHAR* name;
    } caches[] = {{CLEAR_IMAGE_CACHE, u"ZAlbum.za_"}, {CLEAR_FOLDER_CACHE, u"Folder.pn_"}};
    for (const auto& cache : caches) {
        if (!(flags & cache.flag) || !Append(path, length, cache.name)) continue;
        if (FileExists(path) && DeleteFileW(path)) ++count;
        path[length] = 0;
    }

    if (!Append(path, length, u"*")) return count;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(path, &data);
    // Cut back at once: the search has its pattern, and the loop needs the bare folder to append
    // names to.
    path[length] = 0;
    if (search == INVALID_HANDLE_VALUE) return count;
    bool rewrote = false;
    bool flagSet = false;
    do {
        const WCHAR* name = data.cFileName;
        // Links are not followed (the platform leaves them out; a reparse point is skipped too).
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (wcscmp(name, u".") == 0 || wcscmp(name, u"..") == 0) continue;
            if (!Append(path, length, name)) continue;   // a path that would not fit is skipped
            if (IsSystemFolder(path)) {
                path[length] = 0;
                continue;
            }
            const int inner = ClearCacheFolder(path, flags, progress, context);
            path[length] = 0;
            // A stop from below still has to close this level's search and clear the flag if this
            // level set it.
            if (inner < 0) {
                FindClose(search);
                if (flagSet) g_ownChangePending = 0;
                return inner;
            }
            count += inner;
            continue;
        }
        if (!(flags & (CLEAR_NOTES_FILES | CLEAR_VOICE_NOTES | CLEAR_EXIF_NOTES))) continue;
        const WCHAR* dot = wcsrchr(name, u'.');
        if (!dot || !Append(path, length, name)) continue;
        const WCHAR* extension = dot + 1;
        if ((flags & CLEAR_NOTES_FILES) && _wcsicmp(extension, u"znt") == 0) {
            DeleteFileW(path);
        } else if ((flags & CLEAR_VOICE_NOTES) && _wcsicmp(extension, u"wav") == 0) {
            WCHAR pattern[MAX_PATH];
            // A recording goes only when a picture shares its name: for "a.wav" the folder is
            // searched for "a.*". Other sound files are kept.
            if (ReplaceFileExtension(pattern, path, u"*") && HasImageFileLike(pattern)) DeleteFileW(path);
        } else if ((flags & CLEAR_EXIF_NOTES) && (_wcsicmp(extension, u"jpg") == 0 || _wcsicmp(extension, u"jpeg") == 0)) {
            // The browser ignores the change notices of the program's own rewrites.
            if (g_ownChangePending == 0) {
                g_ownChangePending = 1;
                // Only the level that found the flag clear sets it and later clears it; a
                // subfolder entered while it is set leaves it alone.
                flagSet = true;
            }
            // The call has to stand on the left of the or; the other way round, the first
            // rewritten picture would keep all later ones from being handled.
            rewrote = ClearExifNotes(path) || rewrote;
        }
        path[length] = 0;
    } while (FindNextFileW(search, &data));
    FindClose(search);
    if (flagSet) {
        if (rewrote) {
            // The notices of the rewrites arrive while the flag still says they are ours.
            Sleep(100);
            PumpMessages();
        }
        g_ownChangePending = 0;
    }
    return count;
}

int ClearCacheFiles(const WCHAR* folder, DWORD flags, ClearCacheProgress progress, void* context) {
    WaitCursor wait(progress == nullptr);
    // The shared cache folder is emptied of these files even when a single folder was asked for,
    // and they are not part of the returned count.
    if (flags & CLEAR_FOLDER_CACHE) {
        WCHAR cache[MAX_PATH] = {};
        if (GetImageCacheFolder(cache) && cache[0]) DeleteFilesLike(cache, u"\\*.pn_");
    }
    WCHAR path[MAX_PATH] = {};
    if (folder && folder[0]) {
        // The limit leaves room for the backslash that ClearCacheFolder adds.
        if (wcslen(folder) >= MAX_PATH - 1) return 0;
        lstrcpynW(path, folder, MAX_PATH);
        size_t n = wcslen(path);
        while (n > 0 && path[n - 1] == u'\\') path[--n] = 0;
        // Trailing backslashes are gone by now because ClearCacheFolder adds its own; "\" has
        // become an empty path, which it turns back into the root.
        return ClearCacheFolder(path, flags, progress, context);
    }
    // The whole device: the user's pictures and the cards, never the system's folders.
    int count = 0;
    for (const std::u16string& root : UserPictureRoots()) {
        lstrcpynW(path, root.c_str(), MAX_PATH);
        const int result = ClearCacheFolder(path, flags, progress, context);
        // A stop ends the whole walk, and the count of the roots already done is not reported.
        if (result < 0) return result;
        count += result;
    }
    return count;
}
