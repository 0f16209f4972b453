#pragma once
#include "base/FileHandle.h"
#include "base/Stream.h"
#include "platform/types.h"

// A stream over a platform file.
class FileStream : public Stream {
public:
    // Opens the file; the stream exists even when the open failed (its
    // handle is then 0 or -1, which CheckStream detects).
    FileStream(const WCHAR* path, DWORD access, DWORD disposition, DWORD attributes);
    // Wraps a handle that stays the caller's.
    explicit FileStream(HANDLE attached);
    ~FileStream() override = default;

    UINT_PTR GetHandle() override { return reinterpret_cast<UINT_PTR>(m_file.Get()); }
    BOOL SetBufferSize(DWORD) override { return TRUE; }
    DWORD Read(void* buffer, DWORD count) override;
    DWORD Peek(const BYTE**, DWORD*) override { return 0; }
    DWORD Write(const void* buffer, DWORD count) override;
    DWORD Seek(LONG offset, int origin) override;
    DWORD Tell() override;
    DWORD GetSize() override;
    BOOL IsEndOfStream() override;
    LONG_PTR Option(UINT, LONG_PTR) override { return 0; }

    // Cuts the file at the current position.
    BOOL Truncate();

private:
    FileHandle m_file;
};
