#pragma once
// Change notifications for device folders, from inotify. The shell's
// registration for windows (which posts WM_FILECHANGEINFO) stands on this:
// the callback runs on the watch's own thread and gets device paths.

#include <functional>
#include <string>

#include "platform/types.h"

// Event codes of the shell's change notifications
#define SHCNE_RENAMEITEM 0x00000001
#define SHCNE_CREATE 0x00000002
#define SHCNE_DELETE 0x00000004
#define SHCNE_MKDIR 0x00000008
#define SHCNE_RMDIR 0x00000010
#define SHCNE_ATTRIBUTES 0x00000800
#define SHCNE_UPDATEDIR 0x00001000
#define SHCNE_UPDATEITEM 0x00002000
#define SHCNE_RENAMEFOLDER 0x00020000
#define SHCNE_ALLEVENTS 0x7FFFFFFF

namespace platform {

struct FileChange {
    DWORD event = 0;              // one SHCNE_* code
    std::u16string path;          // device path (the old name of a rename)
    std::u16string secondPath;    // the new name of a rename, else empty
    DWORD attributes = 0;         // FILE_ATTRIBUTE_DIRECTORY for folders, else 0
};

using FileChangeCallback = std::function<void(const FileChange&)>;

// Watches a device folder (null or "\" = the whole device) for the events in
// mask, below it too when subtree is set. Answers an id (> 0), or 0 with the
// last error set when the folder does not exist or cannot be watched.
// Files moved in from outside the folder are reported as created, files
// moved out as deleted; contents changes are reported when the writer closes
// the file.
int WatchFolder(const WCHAR* devicePath, bool subtree, DWORD eventMask, FileChangeCallback callback);
// Ends a watch; no callback of it runs after this returns (unless called
// from that callback itself, which is allowed).
void UnwatchFolder(int id);

}  // namespace platform
