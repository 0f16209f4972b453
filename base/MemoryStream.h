#pragma once
#include "base/Stream.h"
#include "platform/types.h"

// A stream over a block of memory of a fixed capacity.
class MemoryStream : public Stream {
public:
    // A stream over size bytes at block; ownedBlock (malloc'd, or null) is
    // freed with the stream.
    MemoryStream(void* block, DWORD size, void* ownedBlock = nullptr);
    ~MemoryStream() override;

    UINT_PTR GetHandle() override { return reinterpret_cast<UINT_PTR>(m_start); }
    BOOL SetBufferSize(DWORD) override { return TRUE; }
    // Reads run to the capacity, not to the written length.
    DWORD Read(void* buffer, DWORD count) override;
    DWORD Peek(const BYTE**, DWORD*) override { return 0; }
    // Writes what fits; the written length becomes the new position.
    DWORD Write(const void* buffer, DWORD count) override;
    // Origin 2 counts a positive offset back from the end; the result is kept
    // inside 0..capacity; an unknown origin moves to the start.
    DWORD Seek(LONG offset, int origin) override;
    DWORD Tell() override { return static_cast<DWORD>(m_current - m_start); }
    // The written length, or the capacity when nothing was written.
    DWORD GetSize() override;
    BOOL IsEndOfStream() override;
    LONG_PTR Option(UINT, LONG_PTR) override { return 0; }

private:
    BYTE* m_start = nullptr;
    BYTE* m_current = nullptr;
    void* m_owned = nullptr;
    DWORD m_capacity = 0;
    LONG m_written = -1;
};
