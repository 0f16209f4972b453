// Opening an item's file, or downloading the picture a URL names into a
// temporary file first.
#include <cstdio>

#include "base/FileUtils.h"
#include "base/Paths.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "library/ItemCollection.h"
#include "library/src/Text.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

// The downloaded files; emptying the list deletes them.
void DeleteDownloadedFile(void* slot, int index)
{
    // The file is deleted before FreeSlotString runs, because the path is read from the string
    // that call frees.
    WCHAR* path = *static_cast<WCHAR**>(slot);
    if (path) DeleteFileW(path);
    FreeSlotString(slot, index);
}

struct DownloadList : StringList {
    DownloadList() { freeCallback = DeleteDownloadedFile; }
};

DownloadList& Downloads()
{
    static DownloadList list;
    return list;
}

// A temporary name that stays inside "\Temp" and differs for every URL: a
// hash of the whole URL, then the URL's file name with every character that
// could name another folder or a device replaced.
void TemporaryPathFor(const WCHAR* url, WCHAR* out)
{
    unsigned long long hash = 1469598103934665603ull;
    // The product wraps modulo 2^64, which is well defined for an unsigned type. The query is
    // hashed too, so two URLs that differ only after the question mark get different names.
    for (const WCHAR* p = url; *p; ++p) hash = (hash ^ *p) * 1099511628211ull;
    const WCHAR* last = wcsrchr(url, u'/');
    const WCHAR* name = last ? last + 1 : url;
    WCHAR safe[64];
    int n = 0;
    for (const WCHAR* p = name; *p && *p != u'?' && *p != u'#' && n < 63; ++p) {
        WCHAR c = *p;
        // A dot is kept only after a character that is not itself a dot, so "a..b" becomes "a._b"
        // and a leading dot becomes an underscore.
        bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                     c == u'_' || (c == u'.' && n > 0 && safe[n - 1] != u'.');
        safe[n++] = plain ? c : u'_';
    }
    safe[n] = 0;
    // The longest result is 6 + 16 + 1 + 63 = 86 characters, well within MAX_PATH.
    swprintf(out, MAX_PATH, u"\\Temp\\%08x%08x_%s", static_cast<unsigned>(hash >> 32), static_cast<unsigned>(hash),
             safe);
}

}  // namespace

// Tells three cases apart. An empty out means the URL gets no temporary name, a filled out with 0
// means it still has to be downloaded, and 1 means the file is listed and still on disk.
// OpenImageSource depends on out being set even when the result is 0.
BOOL IsDownloadedUrl(const WCHAR* url, WCHAR* out)
{
    out[0] = 0;
    if (!url || !IsHttpUrl(url) || !wcsrchr(url, u'/')) return 0;
    TemporaryPathFor(url, out);
    DownloadList& list = Downloads();
    for (int i = 0; i < list.GetCount(); ++i) {
        const WCHAR* kept = list.GetString(i);
        if (kept && _wcsicmp(kept, out) == 0) return FileExists(out) ? 1 : 0;
    }
    return 0;
}

void ClearDownloadedFiles() { Downloads().RemoveAll(); }

Stream* OpenImageSource(const WCHAR* pathOrUrl, BOOL buffered, Allocator* allocator)
{
    if (!pathOrUrl || !*pathOrUrl) return nullptr;
    WCHAR temporary[MAX_PATH];
    const WCHAR* path = pathOrUrl;
    if (IsHttpUrl(pathOrUrl)) {
        if (!IsDownloadedUrl(pathOrUrl, temporary)) {
            if (!temporary[0]) return nullptr;
            CreateDirectoryW(u"\\Temp", nullptr);
            Stream* remote = nullptr;
            if (OpenStreamBuffered(&remote, pathOrUrl, 0x8000, 0, FALSE, allocator) != 0 || !remote) return nullptr;
            BOOL saved = SaveStreamToFile(remote, temporary, allocator);
            ReleaseStream(remote);
            if (!saved) return nullptr;
            // Only a path whose save succeeded is listed, so the next call for this URL can skip
            // the download.
            Downloads().Add(temporary);
        }
        path = temporary;
    }
    Stream* stream = nullptr;
    int result = buffered ? OpenStreamBuffered(&stream, path, 0x8000, 0, FALSE, allocator)
                          : OpenStream(&stream, path, TRUE, 0);
    if (result != 0 || !stream) return nullptr;
    UINT_PTR handle = stream->GetHandle();
    // A stream can open and still have no usable handle; 0 and -1 both count as none, and the
    // stream is released here because the caller gets null.
    if (handle == 0 || handle == static_cast<UINT_PTR>(-1)) {
        stream->Release();
        return nullptr;
    }
    return stream;
}
