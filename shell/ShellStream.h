#pragma once
// An open byte stream in or out of a shell folder. Reference-counted: the
// folder operation that made it hands out one reference.

#include "platform/types.h"

class ShellStream {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual DWORD Read(void* buffer, DWORD count) = 0;          // bytes read
    virtual DWORD Write(const void* buffer, DWORD count) = 0;   // bytes written
    virtual DWORD Seek(DWORD position) = 0;                     // absolute; the new position
    virtual DWORD Tell() = 0;
    virtual HANDLE GetHandle() = 0;
    // The error of the last Read, Write or Seek (0 after success).
    virtual DWORD GetLastError() = 0;

protected:
    ~ShellStream() = default;
};
