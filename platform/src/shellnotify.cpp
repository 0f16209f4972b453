/*
 * Turns folder changes reported by the platform's watcher into WM_FILECHANGEINFO messages for the
 * window that registered. The watch callback builds a notice on the heap and posts its pointer, so
 * the receiver owns it and must pass it to SHChangeNotifyFree. g_lock guards the map from window
 * to watch id and is not held while a watch is started or stopped.
 */
#include "platform/shellnotify.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/files.h"
#include "platform/wstring.h"

namespace {

std::mutex g_lock;
std::map<HWND, int> g_watches;   // window -> watch id

WCHAR* CopyPath(const std::u16string& path)
{
    // The extra unit holds the terminator. SHChangeNotifyFree releases this with delete[], so the
    // two must stay matched.
    WCHAR* copy = new WCHAR[path.size() + 1];
    std::memcpy(copy, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return copy;
}

// Fills in what the change itself does not carry: the file's time and size.
void FillFileFacts(FILECHANGEINFO* info, const std::u16string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // When the query fails, as for a file already deleted, the time and size keep the zeros the
    // notice was created with.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        info->ftModified = data.ftLastWriteTime;
        info->nFileSize = data.nFileSizeLow;
    }
}

}  // namespace

BOOL SHChangeNotifyRegister(HWND window, SHCHANGENOTIFYENTRY* entry)
{
    if (!window || !entry) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A window has one watch at most. The old one goes first and is not restored if the new one
    // cannot be started.
    SHChangeNotifyDeregister(window);
    int id = platform::WatchFolder(entry->pszWatchDir, entry->fRecursive != 0, entry->dwEventMask,
                                   [window](const platform::FileChange& change) {
                                       auto* notify = new FILECHANGENOTIFY{};
                                       notify->dwRefCount = 1;
                                       notify->fci.cbSize = sizeof(FILECHANGEINFO);
                                       notify->fci.wEventId = static_cast<LONG>(change.event);
                                       notify->fci.uFlags = SHCNF_PATH;
                                       notify->fci.dwItem1 = reinterpret_cast<UINT_PTR>(CopyPath(change.path));
                                       if (!change.secondPath.empty())
                                           notify->fci.dwItem2 = reinterpret_cast<UINT_PTR>(CopyPath(change.secondPath));
                                       notify->fci.dwAttributes = change.attributes;
                                       // When a change carries two paths, the facts are those of
                                       // the second.
                                       FillFileFacts(&notify->fci,
                                                     change.secondPath.empty() ? change.path : change.secondPath);
                                       // A message that was not posted has no receiver to free the
                                       // notice, so it is freed here.
                                       if (!PostMessageW(window, WM_FILECHANGEINFO, 0, reinterpret_cast<LPARAM>(notify)))
                                           SHChangeNotifyFree(notify);
                                   });
    if (id <= 0) return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    g_watches[window] = id;
    return TRUE;
}

BOOL SHChangeNotifyDeregister(HWND window)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto found = g_watches.find(window);
        if (found == g_watches.end()) return FALSE;
        id = found->second;
        // Erasing under the lock lets only one of two simultaneous callers stop this watch.
        g_watches.erase(found);
    }
    platform::UnwatchFolder(id);
    return TRUE;
}

void SHChangeNotifyFree(FILECHANGENOTIFY* notify)
{
    if (!notify) return;
    delete[] reinterpret_cast<WCHAR*>(notify->fci.dwItem1);
    // A change without a second path left this at 0, and delete[] on null does nothing.
    delete[] reinterpret_cast<WCHAR*>(notify->fci.dwItem2);
    delete notify;
}
