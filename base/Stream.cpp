#include "base/Stream.h"

#include <cstdlib>
#include <cstring>

#include "base/Allocator.h"
#include "base/Paths.h"
#include "base/ReadAheadStream.h"
#include "base/UrlStream.h"
#include "platform/files.h"

namespace {

constexpr DWORD kCopyPiece = 65536;
constexpr DWORD kUrlTimeoutMs = 30000;

}  // namespace

// ---- FileHandle

FileHandle::~FileHandle() { Close(); }

void FileHandle::Close() {
    if (m_owned && IsValid()) CloseHandle(m_handle);
    m_handle = nullptr;
    m_owned = FALSE;
}

BOOL FileHandle::Open(const WCHAR* path, DWORD access, DWORD disposition, DWORD attributes) {
    Close();
    const DWORD share = (access & GENERIC_WRITE) ? 0 : FILE_SHARE_READ;
    m_handle = CreateFileW(path, access, share, nullptr, disposition,
                           attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    m_owned = IsValid();
    return m_owned;
}

// ---- FileStream

FileStream::FileStream(const WCHAR* path, DWORD access, DWORD disposition, DWORD attributes) {
    m_file.Open(path, access, disposition, attributes);
}

FileStream::FileStream(HANDLE attached) : m_file(attached, FALSE) {}

DWORD FileStream::Read(void* buffer, DWORD count) {
    DWORD read = 0;
    if (!ReadFile(m_file.Get(), buffer, count, &read, nullptr)) return 0;
    return read;
}

DWORD FileStream::Write(const void* buffer, DWORD count) {
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), buffer, count, &written, nullptr)) return written;
    return written;
}

DWORD FileStream::Seek(LONG offset, int origin) {
    return SetFilePointer(m_file.Get(), offset, nullptr, static_cast<DWORD>(origin));
}

DWORD FileStream::Tell() { return SetFilePointer(m_file.Get(), 0, nullptr, FILE_CURRENT); }

DWORD FileStream::GetSize() { return GetFileSize(m_file.Get(), nullptr); }

BOOL FileStream::IsEndOfStream() {
    return static_cast<LONG>(Tell()) >= static_cast<LONG>(GetSize());
}

BOOL FileStream::Truncate() { return SetEndOfFile(m_file.Get()); }

// ---- MemoryStream

MemoryStream::MemoryStream(void* block, DWORD size, void* ownedBlock)
    : m_start(static_cast<BYTE*>(block)), m_current(static_cast<BYTE*>(block)),
      m_owned(ownedBlock), m_capacity(size) {}

MemoryStream::~MemoryStream() { std::free(m_owned); }

DWORD MemoryStream::Read(void* buffer, DWORD count) {
    const LONG available = static_cast<LONG>(m_capacity - Tell());
    if (static_cast<LONG>(count) < 1 || available < 1) return 0;
    const DWORD n = count < static_cast<DWORD>(available) ? count : static_cast<DWORD>(available);
    std::memcpy(buffer, m_current, n);
    m_current += n;
    return n;
}

DWORD MemoryStream::Write(const void* buffer, DWORD count) {
    const DWORD room = m_capacity - Tell();
    const DWORD n = count < room ? count : room;
    if (n) std::memcpy(m_current, buffer, n);
    m_current += n;
    m_written = static_cast<LONG>(m_current - m_start);
    return n;
}

DWORD MemoryStream::Seek(LONG offset, int origin) {
    LONGLONG target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<LONGLONG>(Tell()) + offset; break;
    case 2: target = static_cast<LONGLONG>(m_capacity) - offset; break;
    default: target = 0; break;
    }
    if (target < 0) target = 0;
    if (target > m_capacity) target = m_capacity;
    m_current = m_start + target;
    return Tell();
}

DWORD MemoryStream::GetSize() {
    return m_written < 0 ? m_capacity : static_cast<DWORD>(m_written);
}

BOOL MemoryStream::IsEndOfStream() {
    return static_cast<LONG>(Tell()) >= static_cast<LONG>(m_capacity);
}

// ---- Factories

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
    if (IsHttpUrl(pathOrUrl)) return OpenUrlStream(stream, pathOrUrl, kUrlTimeoutMs);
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
    Stream* inner = nullptr;
    const HRESULT result = OpenUrlStream(&inner, pathOrUrl, kUrlTimeoutMs);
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
        if (static_cast<LONG>(written) < 1 || written < read) {
            ok = FALSE;
            break;
        }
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
        if (auto* file = dynamic_cast<FileStream*>(target)) ok = file->Truncate();
    }
    target->Release();
    if (!ok && !IsHttpUrl(path)) DeleteFileW(path);
    return ok;
}
