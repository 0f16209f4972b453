/*
 * Puts a ring of whole blocks between a consumer and an inner stream. Fill appends one block
 * behind the buffered bytes, Peek hands out a contiguous piece, and Consume later moves past that
 * piece. With a reader thread, roomEvent tells it that a block fits and dataEvent wakes a waiting
 * consumer, while the lock keeps fills, moves and ring changes apart. Without a thread, Peek calls
 * Fill itself. Seek stays inside the ring when the target is there and otherwise restarts it.
 */
#include "base/ReadAheadStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/Allocator.h"
#include "platform/threads.h"

// Everything the reader thread touches lives here, so that a reader that is
// abandoned inside a hanging read finds it still there when the read returns.
struct ReadAheadStream::State {
    Allocator* allocator = nullptr;
    Stream* inner = nullptr;
    BYTE* ring = nullptr;
    DWORD ringSize = 0;
    DWORD buffered = 0;
    DWORD blockSize = 0;
    BYTE* readPointer = nullptr;
    DWORD position = 0;
    // Length of the piece given out by the last Peek. Its bytes stay counted in buffered until
    // Consume, so Fill cannot overwrite them while the caller uses them.
    DWORD handedOut = 0;
    DWORD behind = 0;   // consumed bytes just before the read pointer still in the ring
    HANDLE roomEvent = nullptr;
    HANDLE dataEvent = nullptr;
    volatile LONG stop = 0;
    CRITICAL_SECTION lock{};
    bool threaded = false;
    std::atomic<bool> endReached{false};
    bool ownsInner = false;

    // Runs when the last shared pointer goes, which may be the reader thread's rather than the
    // stream's.
    ~State() {
        if (ring) allocator->Free(ring);
        if (ownsInner) ReleaseStream(inner);
        if (threaded) {
            CloseHandle(roomEvent);
            CloseHandle(dataEvent);
            DeleteCriticalSection(&lock);
        }
    }

    void Lock() {
        if (threaded) EnterCriticalSection(&lock);
    }
    void Unlock() {
        if (threaded) LeaveCriticalSection(&lock);
    }

    DWORD ReadOffset() const { return static_cast<DWORD>(readPointer - ring); }

    // Counts the bytes handed out by the last Peek as consumed.
    void Consume() {
        if (handedOut) {
            readPointer = ring + (ReadOffset() + handedOut) % ringSize;
            buffered -= handedOut;
            position += handedOut;
            // Consumed bytes can serve a backward Seek while they lie in the free room. With a
            // ring of 98304 and 65536 buffered, at most 32768 of them remain.
            behind = std::min(behind + handedOut, ringSize - buffered);
            handedOut = 0;
        }
        if (threaded) {
            // Clears a signal left over from data that is used up by now, so that Peek really
            // waits for new data.
            if (buffered == 0) ResetEvent(dataEvent);
            if (ringSize - buffered >= blockSize && !endReached) SetEvent(roomEvent);
        }
    }

    // One inner read of a whole block into the free room.
    DWORD Fill() {
        if (endReached) return 0;
        // The lock is held across the inner read, so Seek cannot move the inner stream meanwhile.
        // Peek may call with the lock already held, which a critical section allows its owner.
        Lock();
        DWORD got = 0;
        if (!endReached && ringSize - buffered >= blockSize) {
            // Full blocks keep this offset a multiple of blockSize, and ringSize is one too, so a
            // block never runs past the ring's end.
            const DWORD fillOffset = (ReadOffset() + buffered) % ringSize;
            got = inner->Read(ring + fillOffset, blockSize);
            // A stream of exactly two blocks is found to have ended at the third read, which gets
            // 0.
            if (got < blockSize) endReached = true;
            buffered += got;
            behind = std::min(behind, ringSize - buffered);
        }
        Unlock();
        return got;
    }
};

DWORD ReadAheadStream::RingSizeFor(DWORD bufferSize, DWORD blockSize) {
    // For 100000 bytes and blocks of 32768 the result is 100000 + 32768 - 1696 = 131072. An exact
    // 65536 still gains a block and gives 98304. blockSize must not be 0 here.
    const DWORD m = std::max(bufferSize, blockSize);
    return m + blockSize - (m % blockSize);
}

ReadAheadStream::ReadAheadStream(const WCHAR* path, DWORD blockSize, DWORD bufferSize, BOOL threaded,
                                 Allocator* allocator)
    : m_state(std::make_shared<State>()) {
    m_state->allocator = allocator ? allocator : GetCurrentAllocator();
    m_state->ownsInner = true;
    Stream* inner = nullptr;
    // If inner stays null, Open stops early without a ring, and Peek and Read then answer 0.
    OpenStream(&inner, path, TRUE, 0);
    Open(inner, blockSize, bufferSize, threaded);
}

ReadAheadStream::ReadAheadStream(Stream* inner, DWORD blockSize, DWORD bufferSize, BOOL ownsInner,
                                 BOOL threaded, Allocator* allocator)
    : m_state(std::make_shared<State>()) {
    m_state->allocator = allocator ? allocator : GetCurrentAllocator();
    m_state->ownsInner = ownsInner != 0;
    Open(inner, blockSize, bufferSize, threaded);
}

void ReadAheadStream::Open(Stream* inner, DWORD blockSize, DWORD bufferSize, BOOL threaded) {
    State& s = *m_state;
    s.inner = inner;
    s.blockSize = blockSize ? blockSize : kDefaultBlockSize;
    if (!inner) return;
    s.ringSize = RingSizeFor(bufferSize, s.blockSize);
    s.ring = static_cast<BYTE*>(s.allocator->Alloc(s.ringSize));
    if (!s.ring) {
        s.ringSize = 0;
        return;
    }
    s.readPointer = s.ring;
    if (!threaded) return;
    // Both events reset themselves after releasing one wait. This one starts signalled, so the
    // reader begins filling at once.
    s.roomEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    s.dataEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&s.lock);
    s.threaded = true;
    // The thread gets a shared pointer of its own on the heap, which keeps the state alive for it;
    // ThreadProc deletes it on leaving.
    auto* reference = new std::shared_ptr<State>(m_state);
    m_thread = CreateThread(nullptr, 0, ThreadProc, reference, 0, &m_threadId);
    if (!m_thread) delete reference;   // reads then happen on the consumer's calls
}

ReadAheadStream::~ReadAheadStream() {
    if (m_thread) {
        // stop is set before the event, so the woken reader finds it and leaves instead of filling
        // again.
        InterlockedExchange(&m_state->stop, 1);
        SetEvent(m_state->roomEvent);
        if (WaitForSingleObject(m_thread, kWaitMs) != WAIT_OBJECT_0) TerminateThread(m_thread, 0);
        CloseHandle(m_thread);
    }
}

DWORD ReadAheadStream::ThreadProc(LPVOID parameter) {
    auto* reference = static_cast<std::shared_ptr<State>*>(parameter);
    State& s = **reference;
    for (;;) {
        if (WaitForSingleObject(s.roomEvent, INFINITE) != WAIT_OBJECT_0 || s.stop) break;
        // Fills until there is no room or no more data, then waits again. The thread stays after
        // the end of the stream because Seek can give it work again.
        for (;;) {
            const bool wasEnd = s.endReached;
            const DWORD got = s.Fill();
            // Data arrived, or the end did: a waiting consumer looks again.
            if (got > 0 || (s.endReached && !wasEnd)) SetEvent(s.dataEvent);
            if (got == 0 || s.stop) break;
        }
        if (s.stop) break;
    }
    delete reference;
    return 0;
}

UINT_PTR ReadAheadStream::GetHandle() {
    if (!m_state->inner || !m_state->ring) return 0;
    return m_state->inner->GetHandle();
}

DWORD ReadAheadStream::GetRingSize() const { return m_state->ringSize; }

DWORD ReadAheadStream::Peek(const BYTE** data, DWORD* length) {
    if (!data || !length) return 0;
    State& s = *m_state;
    if (!s.ring) return 0;
    s.Lock();
    s.Consume();
    while (s.buffered == 0 && !s.endReached) {
        if (s.threaded && m_thread) {
            // The reader needs the lock to fill, so waiting with it held would keep the data from
            // arriving. The loop checks buffered again, which makes a stale signal harmless.
            s.Unlock();
            const DWORD waited = WaitForSingleObject(s.dataEvent, kWaitMs);
            s.Lock();
            if (waited != WAIT_OBJECT_0) {
                s.Unlock();
                return 0;
            }
        } else if (s.Fill() == 0 && s.buffered == 0) {
            break;
        }
    }
    // The piece stops at the ring's end. With a ring of 131072, read offset 120000 and 43840
    // buffered, 11072 bytes go out now and the other 32768 with the next Peek.
    DWORD available = std::min(s.buffered, s.ringSize - s.ReadOffset());
    if (available == 0) {
        s.Unlock();
        return 0;
    }
    // A length of 0 asks for the whole contiguous piece.
    if (*length != 0 && *length <= available) available = *length;
    *length = available;
    *data = s.readPointer;
    s.handedOut = available;
    s.Unlock();
    return available;
}

DWORD ReadAheadStream::Read(void* buffer, DWORD count) {
    if (!buffer || static_cast<LONG>(count) < 1) return 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD copied = 0;
    while (copied < count) {
        const BYTE* data = nullptr;
        DWORD length = count - copied;
        const DWORD got = Peek(&data, &length);
        if (got == 0) break;
        std::memcpy(out + copied, data, got);
        copied += got;
    }
    State& s = *m_state;
    s.Lock();
    // The last piece is already copied, so it is consumed now; Tell is then right and
    // SetBufferSize is not refused.
    s.Consume();
    s.Unlock();
    return copied;
}

DWORD ReadAheadStream::Seek(LONG offset, int origin) {
    State& s = *m_state;
    if (!s.inner) return static_cast<DWORD>(-1);
    s.Lock();
    s.Consume();
    LONGLONG target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<LONGLONG>(s.position) + offset; break;
    case 2: target = static_cast<LONGLONG>(s.inner->GetSize()) + offset; break;
    default: target = -1; break;
    }
    if (target < 0 || target > 0xFFFFFFFFLL) {
        s.Unlock();
        return static_cast<DWORD>(-1);
    }
    if (target >= s.position && target < static_cast<LONGLONG>(s.position) + s.buffered) {
        // Skips forward as if the bytes had been handed out: from position 1000 with 5000
        // buffered, target 3000 consumes 2000.
        s.handedOut = static_cast<DWORD>(target - s.position);
        s.Consume();
    } else if (target < s.position && s.position - target <= s.behind) {
        // Back over bytes still in the ring: they become buffered again.
        const DWORD back = static_cast<DWORD>(s.position - target);
        // ringSize is added first so that the unsigned sum cannot drop below zero: offset 100
        // going back 300 in a ring of 65536 gives 65336.
        s.readPointer = s.ring + (s.ReadOffset() + s.ringSize - back) % s.ringSize;
        s.buffered += back;
        s.position -= back;
        s.behind -= back;
    } else {
        // Starting again at the ring's first byte restores the block alignment that Fill relies
        // on.
        s.readPointer = s.ring;
        s.buffered = 0;
        s.behind = 0;
        s.endReached = false;
        if (s.threaded) ResetEvent(s.dataEvent);
        s.position = static_cast<DWORD>(target);
        s.inner->Seek(static_cast<LONG>(target), 0);
        s.endReached = s.inner->IsEndOfStream() != 0;
        if (s.threaded) SetEvent(s.roomEvent);
    }
    const DWORD position = s.position;
    s.Unlock();
    return position;
}

BOOL ReadAheadStream::SetBufferSize(DWORD bytes) {
    State& s = *m_state;
    if (!s.ring) return FALSE;
    s.Lock();
    // The caller may still be using a pointer into the old ring.
    if (s.handedOut) {
        s.Unlock();
        return FALSE;
    }
    const DWORD newSize = RingSizeFor(bytes, s.blockSize);
    // The kept bytes start where their end falls on a block boundary, so that
    // every later inner read still lands contiguously.
    const DWORD lead = (s.blockSize - s.buffered % s.blockSize) % s.blockSize;
    // With 40000 bytes buffered and blocks of 32768, lead is 25536 and the data ends at 65536; a
    // smaller new ring is refused.
    BYTE* ring = lead + s.buffered <= newSize ? static_cast<BYTE*>(s.allocator->Alloc(newSize)) : nullptr;
    if (!ring) {
        s.Unlock();
        return FALSE;
    }
    // Buffered bytes may wrap round the old ring's end, so they are copied in two parts and lie in
    // one piece afterwards.
    const DWORD first = std::min(s.buffered, s.ringSize - s.ReadOffset());
    std::memcpy(ring + lead, s.readPointer, first);
    std::memcpy(ring + lead + first, s.ring, s.buffered - first);
    s.allocator->Free(s.ring);
    s.ring = ring;
    s.ringSize = newSize;
    s.readPointer = ring + lead;
    s.behind = 0;
    if (s.threaded && !s.endReached) SetEvent(s.roomEvent);
    s.Unlock();
    return TRUE;
}

// Bytes handed out by the last Peek are not counted until the next consuming call.
DWORD ReadAheadStream::Tell() { return m_state->position; }

DWORD ReadAheadStream::GetSize() {
    return m_state->inner ? m_state->inner->GetSize() : static_cast<DWORD>(-1);
}

BOOL ReadAheadStream::IsEndOfStream() {
    State& s = *m_state;
    s.Lock();
    // Handed-out bytes still count as buffered, so the end shows after they are consumed.
    const BOOL end = s.endReached && s.buffered == 0;
    s.Unlock();
    return end;
}

LONG_PTR ReadAheadStream::Option(UINT code, LONG_PTR value) {
    return m_state->inner && m_state->inner->Option(code, value) ? 1 : 0;
}
