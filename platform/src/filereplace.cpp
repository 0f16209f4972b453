// Replacing one file by another in a single step (DeleteAndRenameFile).
#include <cstdio>

#include "platform/files.h"
#include "platform/src/device_internal.h"

using namespace platform::device;

BOOL DeleteAndRenameFile(const WCHAR* destination, const WCHAR* source) {
    Resolved to, from;
    if (!Resolve(destination, &to) || !Resolve(source, &from)) return FALSE;
    if (!to.exists) return Fail(MissingError(to));
    if (!from.exists) return Fail(MissingError(from));
    if (S_ISDIR(to.st.st_mode) || S_ISDIR(from.st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (to.st.st_dev == from.st.st_dev && to.st.st_ino == from.st.st_ino) return Fail(ERROR_ACCESS_DENIED);
    if (from.volume != to.volume) return Fail(ERROR_NOT_SAME_DEVICE);
    if (Refused(platform::kFileDelete, to) || Refused(platform::kFileMove, from)) return FALSE;
    if ((to.st.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (OpenBlocksRemoval(to.st) || OpenBlocksRemoval(from.st)) return Fail(ERROR_SHARING_VIOLATION);
    // rename() replaces the destination atomically: at every moment one of
    // the two contents is there under the destination's name.
    if (::rename(from.linux.c_str(), to.linux.c_str()) != 0) return FailErrno();
    TakeVolumeSpace(to.volume, -static_cast<long long>(to.st.st_size));
    return TRUE;
}
