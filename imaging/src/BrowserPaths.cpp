/*
 * Works out where pictures, albums and the image cache live, and picks names for new albums. A
 * storage card is preferred over the device's own documents folder, with a fixed path as the last
 * resort. Callers pass buffers of MAX_PATH characters, and the length checks keep each joined path
 * inside them.
 */
#include "imaging/BrowserPaths.h"

#include "base/Paths.h"
#include "base/StorageCards.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/wstring.h"

namespace {

// Appends text to the MAX_PATH buffer; false (buffer unchanged) when it does not fit.
bool Append(WCHAR* buffer, const WCHAR* text) {
    const size_t used = wcslen(buffer), more = wcslen(text);
    if (used + more >= MAX_PATH) return false;
    wcscpy(buffer + used, text);
    return true;
}

// CreateDirectoryW makes one level only, so callers must create a parent before its child.
void CreateIfMissing(const WCHAR* path) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(path, nullptr);
}

}  // namespace

bool IsJpegFileName(const WCHAR* path) {
    if (!path) return false;
    const WCHAR* dot = wcsrchr(path, u'.');
    if (!dot) return false;
    ++dot;
    return _wcsicmp(dot, u"jpg") == 0 || _wcsicmp(dot, u"jpe") == 0 || _wcsicmp(dot, u"jpeg") == 0;
}

WCHAR* MakeDefaultAlbumName(WCHAR* buffer, const WCHAR* folder) {
    // The user's own date, not the one of UTC.
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR name[64];
    swprintf(name, 64, u"Album %4d%02d%02d", now.wYear, now.wMonth, now.wDay);
    wcscpy(buffer, name);
    if (!folder) return buffer;
    WCHAR candidate[MAX_PATH];
    auto taken = [&](const WCHAR* tried) {
        CombinePathOrUrl(candidate, folder, tried);
        if (!Append(candidate, u".zab")) return false;
        const DWORD attributes = GetFileAttributesW(candidate);
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    // Tries the plain name, then name(2), name(3) and so on while a .zab file of that name exists.
    // A directory does not count as taken, and a path too long to test ends the search with the
    // current name.
    for (int n = 2; taken(buffer) && n < 100000; ++n) swprintf(buffer, MAX_PATH, u"%s(%d)", name, n);
    return buffer;
}

namespace {

WCHAR* PicturesFolder(WCHAR* buffer, BOOL albums, bool create) {
    buffer[0] = 0;
    WIN32_FIND_DATAW card;
    HANDLE search = FindFirstStorageCard(&card);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        // A card path that does not fit is dropped whole, so the personal folder is tried next
        // instead of a cut-off path.
        if (!(Append(buffer, u"\\") && Append(buffer, card.cFileName) && Append(buffer, u"\\My Documents")))
            buffer[0] = 0;
    }
    if (!buffer[0] && !SHGetSpecialFolderPath(nullptr, buffer, CSIDL_PERSONAL, create)) buffer[0] = 0;
    // 12 is the length of the longer subfolder name with its backslash. At most 247 characters
    // pass, and 247 + 12 = 259 leaves room for the terminator, so the Append below cannot fail.
    if (!buffer[0] || wcslen(buffer) + 12 >= MAX_PATH) wcscpy(buffer, u"\\My Documents");
    if (create) CreateIfMissing(buffer);
    Append(buffer, albums ? u"\\My Albums" : u"\\My Pictures");
    if (create) CreateIfMissing(buffer);
    return buffer;
}

}  // namespace

WCHAR* GetPicturesFolder(void*, WCHAR* buffer, BOOL albums) { return PicturesFolder(buffer, albums, true); }

bool FindNewAlbumsFolder(WCHAR* buffer) {
    // Passes false for create, so merely looking for the folder does not make it.
    PicturesFolder(buffer, TRUE, false);
    const DWORD attributes = GetFileAttributesW(buffer);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

WCHAR* GetImageCacheFolder(WCHAR* buffer) {
    buffer[0] = 0;
    if (GetModuleFileNameW(nullptr, buffer, MAX_PATH) == 0) buffer[0] = 0;
    RemoveFileName(buffer);
    // 10 covers the backslash, the eight letters and the terminator.
    if (wcslen(buffer) + 10 >= MAX_PATH) buffer[0] = 0;   // keep room for the name
    AppendBackslash(buffer);
    wcscpy(buffer + wcslen(buffer), u"ImgCache");
    CreateIfMissing(buffer);
    return buffer;
}
