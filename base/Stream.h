#pragma once
// The one byte-stream interface behind every file, memory block and download
// the programs read or write, and the factories that choose an
// implementation from a path or address. Positions and sizes are 32-bit.

#include "platform/types.h"

class Allocator;

class Stream {
public:
    // The underlying handle (file handle, data pointer, request handle);
    // 0 or -1 = the stream is not usable.
    virtual UINT_PTR GetHandle() = 0;
    // Asks for a read buffer; streams without one accept and ignore it.
    virtual BOOL SetBufferSize(DWORD bytes) = 0;
    // Copies up to count bytes; the number copied, 0 at the end or on error.
    virtual DWORD Read(void* buffer, DWORD count) = 0;
    // Hands out a pointer into the stream's own buffer; streams without a
    // buffer answer 0 and hand out nothing.
    virtual DWORD Peek(const BYTE** data, DWORD* length) = 0;
    virtual DWORD Write(const void* buffer, DWORD count) = 0;
    // origin 0 start, 1 current, 2 end; answers the new position.
    virtual DWORD Seek(LONG offset, int origin) = 0;
    virtual DWORD Tell() = 0;
    // 0xFFFFFFFF (-1) when unknown.
    virtual DWORD GetSize() = 0;
    virtual BOOL IsEndOfStream() = 0;
    // Stream-specific control; 0 = no such option.
    virtual LONG_PTR Option(UINT code, LONG_PTR value) = 0;
    // The platform's last-error code of the calling thread.
    virtual DWORD GetLastError() { return ::GetLastError(); }
    // Destroys the stream.
    virtual void Release() { delete this; }
    virtual ~Stream() = default;

protected:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

// Null-safe release.
inline void ReleaseStream(Stream* stream) {
    if (stream) stream->Release();
}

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

// Factories answer 0 and set *stream, or a nonzero code with *stream null.
int CheckStream(Stream** stream);
int AttachFileStream(Stream** stream, HANDLE file);
int CreateMemoryStream(Stream** stream, void* block, DWORD size);
// http:// and https:// addresses go to OpenUrlStream (30 s); other texts are
// files: read-only opens an existing file, otherwise the file is opened or
// created for reading and writing.
int OpenStream(Stream** stream, const WCHAR* pathOrUrl, BOOL readOnly, DWORD attributes);
// A read-ahead stream of the file for a nonzero block size, else a read-only
// file stream.
int OpenFileStreamBuffered(Stream** stream, const WCHAR* path, DWORD blockSize, DWORD bufferSize,
                           BOOL threaded, Allocator* allocator);
int OpenStreamBuffered(Stream** stream, const WCHAR* pathOrUrl, DWORD blockSize, DWORD bufferSize,
                       BOOL threaded, Allocator* allocator);
// An existing file (or an address) opened for reading and writing; null when
// it cannot be opened. A missing file is not created.
Stream* OpenReadableStream(const WCHAR* pathOrUrl, DWORD attributes);

// Copies in pieces of 65536 bytes through a buffer of the Allocator (null =
// the current one); 0 when a write falls short or no buffer can be had.
BOOL CopyStream(Stream* source, Stream* target, Allocator* allocator);
// Writes the source into the file (replacing its contents); after a failed
// copy the file is deleted.
BOOL SaveStreamToFile(Stream* source, const WCHAR* path, Allocator* allocator);
