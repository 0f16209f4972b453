/*
 * Picks a Stream implementation for a path, address, file handle or memory block, and copies
 * between streams. New file, memory and read-ahead streams pass through CheckStream, which
 * releases an unusable one and nulls the caller's pointer. SaveStreamToFile joins the two halves:
 * it opens a target with OpenStream, fills it with CopyStream and then tidies the file.
 */
#include "base/Stream.h"

#include <cstdlib>
#include <cstring>

#include "base/Allocator.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "base/Paths.h"
#include "base/ReadAheadStream.h"
#include "base/UrlStream.h"
#include "platform/files.h"

namespace {

constexpr DWORD kCopyPiece = 65536;
constexpr DWORD kUrlTimeoutMs = 30000;

}  // namespace

// Tests both 0 and -1, since a failed file open yields -1 while a missing pointer or handle is 0.
// After a failure the old pointer must not be used, as the stream has been released.
int CheckStream(Stream** stream) {
    if (!stream || !*stream) return -1;
    const UINT_PTR handle = (*stream)->GetHandle();
    if (handle == 0 || handle == static_cast<UINT_PTR>(-1)) {
        (*stream)->Release();
        *stream = nullptr;
        return -1;
    }
    return 0;
}

int AttachFileStream(Stream** stream, HANDLE file) {
    *stream = new FileStream(file);
    return CheckStream(stream);
}

int CreateMemoryStream(Stream** stream, void* block, DWORD size) {
    *stream = new MemoryStream(block, size);
    return CheckStream(stream);
}

int OpenStream(Stream** stream, const WCHAR* pathOrUrl, BOOL readOnly, DWORD attributes) {
    *stream = nullptr;
    if (!pathOrUrl) return -1;
    // For an address, readOnly and attributes have no effect.
    if (IsHttpUrl(pathOrUrl)) return OpenUrlStream(stream, pathOrUrl, kUrlTimeoutMs);
    // Only the writing branch may create the file. OPEN_ALWAYS keeps the contents of an existing
    // one, which is why SaveStreamToFile truncates afterwards.
    if (readOnly)
        *stream = new FileStream(pathOrUrl, GENERIC_READ, OPEN_EXISTING, attributes);
    else
        *stream = new FileStream(pathOrUrl, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, attributes);
    return CheckStream(stream);
}

int OpenFileStreamBuffered(Stream** stream, const WCHAR* path, DWORD blockSize, DWORD bufferSize,
                           BOOL threaded, Allocator* allocator) {
    *stream = nullptr;
    if (!path) return -1;
    // With block size 0 the buffer size, threading and allocator arguments go unused.
    if (blockSize)
        *stream = new ReadAheadStream(path, blockSize, bufferSize, threaded, allocator);
    else
        *stream = new FileStream(path, GENERIC_READ, OPEN_EXISTING, 0);
    return CheckStream(stream);
}

int OpenStreamBuffered(Stream** stream, const WCHAR* pathOrUrl, DWORD blockSize, DWORD bufferSize,
                       BOOL threaded, Allocator* allocator) {
    *stream = nullptr;
    if (!pathOrUrl) return -1;
    if (!IsHttpUrl(pathOrUrl))
        return OpenFileStreamBuffered(stream, pathOrUrl, blockSize, bufferSize, threaded, allocator);
    // Opening into a local variable keeps *stream null if the download cannot be opened.
    Stream* inner = nullptr;
    const HRESULT result = OpenUrlStream(&inner, pathOrUrl, kUrlTimeoutMs);
    // A zero code without a stream is turned into -1, so that 0 always comes with a stream.
    if (result != 0 || !inner) return result != 0 ? result : -1;
    *stream = blockSize ? new ReadAheadStream(inner, blockSize, bufferSize, TRUE, threaded, allocator)
                        : inner;
    return CheckStream(stream);
}

Stream* OpenReadableStream(const WCHAR* pathOrUrl, DWORD attributes) {
    Stream* stream = nullptr;
    if (!pathOrUrl) return nullptr;
    if (IsHttpUrl(pathOrUrl)) {
        if (OpenUrlStream(&stream, pathOrUrl, kUrlTimeoutMs) != 0) return nullptr;
    } else {
        // Opening for reading and writing must not create a file that is not there.
        stream = new FileStream(pathOrUrl, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, attributes);
    }
    if (stream && stream->GetHandle() == 0) {
        stream->Release();
        return nullptr;
    }
    // This also turns down handle -1, the result of a failed file open; the stream has then
    // already been released.
    if (CheckStream(&stream) != 0) return nullptr;
    return stream;
}

BOOL CopyStream(Stream* source, Stream* target, Allocator* allocator) {
    if (!source || !target) return FALSE;
    Allocator* a = allocator ? allocator : GetCurrentAllocator();
    BYTE* buffer = static_cast<BYTE*>(a->Alloc(kCopyPiece));
    if (!buffer) return FALSE;
    BOOL ok = TRUE;
    for (;;) {
        const DWORD read = source->Read(buffer, kCopyPiece);
        if (read == 0) break;
        const DWORD written = target->Write(buffer, read);
        // The signed test catches an error answer of 0xFFFFFFFF, which as an unsigned number would
        // not be below read.
        if (static_cast<LONG>(written) < 1 || written < read) {
            ok = FALSE;
            break;
        }
        // A short piece is taken as the end, so a source must fill whole pieces until its data
        // runs out. 150000 bytes arrive as 65536, 65536 and 18928, and the third ends the loop;
        // 131072 bytes need a third Read that gives 0.
        if (read < kCopyPiece) break;
    }
    a->Free(buffer);
    return ok;
}

BOOL SaveStreamToFile(Stream* source, const WCHAR* path, Allocator* allocator) {
    Stream* target = nullptr;
    if (OpenStream(&target, path, FALSE, 0) != 0 || !target) return FALSE;
    BOOL ok = CopyStream(source, target, allocator);
    // An existing longer file must not keep its old tail.
    if (ok) {
        // Only a file stream is cut; for other targets the result of the copy stands.
        if (auto* file = dynamic_cast<FileStream*>(target)) ok = file->Truncate();
    }
    // Released before the deletion, because a file that is still open may refuse to be deleted.
    target->Release();
    if (!ok && !IsHttpUrl(path)) DeleteFileW(path);
    return ok;
}
