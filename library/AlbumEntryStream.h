#pragma once
#include "base/Stream.h"

// A read-only window [start, end) of another stream: an album entry's
// picture, or a stored thumbnail, read without reaching the bytes around it.
// The inner stream is not owned.
class AlbumEntryStream : public Stream {
public:
    AlbumEntryStream(Stream* inner, DWORD start, DWORD end) : m_inner(inner), m_start(start), m_end(end) {}

    UINT_PTR GetHandle() override { return 0; }
    BOOL SetBufferSize(DWORD) override { return TRUE; }
    // Clamped to what is left before the window's end.
    DWORD Read(void* buffer, DWORD count) override;
    // The inner stream's buffer, never past the window's end.
    DWORD Peek(const BYTE** data, DWORD* length) override;
    DWORD Write(const void*, DWORD) override { return static_cast<DWORD>(-1); }
    // Origin 0 counts from the window's start, 2 from its end; answers the
    // position inside the window.
    DWORD Seek(LONG offset, int origin) override;
    DWORD Tell() override { return m_inner->Tell() - m_start; }
    DWORD GetSize() override { return m_end - m_start; }
    BOOL IsEndOfStream() override { return Tell() >= GetSize(); }
    LONG_PTR Option(UINT code, LONG_PTR value) override { return m_inner->Option(code, value); }
    DWORD GetLastError() override { return m_inner->GetLastError(); }

private:
    Stream* m_inner;
    DWORD m_start;
    DWORD m_end;
};
