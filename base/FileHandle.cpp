/*
 * Opens a file through CreateFileW and closes it only when owned, so a handle attached as not
 * owned stays open after this object is gone.
 */
#include "base/FileHandle.h"

#include "platform/files.h"

FileHandle::~FileHandle() { Close(); }

void FileHandle::Close() {
    if (m_owned && IsValid()) CloseHandle(m_handle);
    m_handle = nullptr;
    m_owned = FALSE;
}

BOOL FileHandle::Open(const WCHAR* path, DWORD access, DWORD disposition, DWORD attributes) {
    Close();
    const DWORD share = (access & GENERIC_WRITE) ? 0 : FILE_SHARE_READ;
    m_handle = CreateFileW(path, access, share, nullptr, disposition,
                           attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    m_owned = IsValid();
    return m_owned;
}
