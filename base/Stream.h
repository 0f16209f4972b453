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
