#pragma once
// A ring buffer of whole blocks in front of any stream, filled on demand or
// by a reader thread of its own while the consumer works on the bytes
// already there. Peek hands out a pointer into the ring without copying; the
// bytes count as consumed with the next call.

#include <memory>

#include "base/Stream.h"

class Allocator;

class ReadAheadStream : public Stream {
public:
    static constexpr DWORD kDefaultBlockSize = 32768;
    static constexpr DWORD kWaitMs = 10000;

    // Opens the path itself, read-only, and owns that stream.
    ReadAheadStream(const WCHAR* path, DWORD blockSize, DWORD bufferSize, BOOL threaded,
                    Allocator* allocator);
    // Reads ahead of the given stream; with ownsInner the stream is released
    // with this one.
    ReadAheadStream(Stream* inner, DWORD blockSize, DWORD bufferSize, BOOL ownsInner, BOOL threaded,
                    Allocator* allocator);
    // Asks the reader to stop and waits up to 10 s for it; a reader that is
    // still inside a read then is abandoned and cleans up when the read returns.
    ~ReadAheadStream() override;

    // The ring size for a buffer request: whole blocks, at least one more
    // than the request holds.
    static DWORD RingSizeFor(DWORD bufferSize, DWORD blockSize);

    UINT_PTR GetHandle() override;
    // Replaces the ring, keeping the bytes read ahead; only while nothing is
    // handed out, and 0 when the new ring could not hold what is buffered.
    BOOL SetBufferSize(DWORD bytes) override;
    DWORD Read(void* buffer, DWORD count) override;
    DWORD Peek(const BYTE** data, DWORD* length) override;
    DWORD Write(const void*, DWORD) override { return 0; }
    // -1 for an unknown origin or a target before the start.
    DWORD Seek(LONG offset, int origin) override;
    DWORD Tell() override;
    DWORD GetSize() override;
    BOOL IsEndOfStream() override;
    LONG_PTR Option(UINT code, LONG_PTR value) override;

    DWORD GetRingSize() const;

private:
    struct State;
    static DWORD ThreadProc(LPVOID parameter);
    void Open(Stream* inner, DWORD blockSize, DWORD bufferSize, BOOL threaded);

    std::shared_ptr<State> m_state;   // shared with the reader thread
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
};
