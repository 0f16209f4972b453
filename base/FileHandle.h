#pragma once
#include "platform/types.h"

// A platform file handle, closed when owned.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(HANDLE handle, BOOL owned) : m_handle(handle), m_owned(owned) {}
    virtual ~FileHandle();

    // Closes an owned handle, then CreateFileW: shared for reading unless the
    // access includes GENERIC_WRITE; attributes 0 = FILE_ATTRIBUTE_NORMAL.
    BOOL Open(const WCHAR* path, DWORD access, DWORD disposition, DWORD attributes);
    void Close();
    HANDLE Get() const { return m_handle; }
    BOOL IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

private:
    HANDLE m_handle = nullptr;
    BOOL m_owned = FALSE;
};
