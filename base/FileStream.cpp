/*
 * Passes stream calls straight to a file handle, which is either opened here and closed with the
 * stream, or attached and left open. No position is kept here: the file's own pointer serves Read,
 * Write, Seek and Tell.
 */
#include "base/FileStream.h"

#include "platform/files.h"

FileStream::FileStream(const WCHAR* path, DWORD access, DWORD disposition, DWORD attributes) {
    m_file.Open(path, access, disposition, attributes);
}

FileStream::FileStream(HANDLE attached) : m_file(attached, FALSE) {}

DWORD FileStream::Read(void* buffer, DWORD count) {
    DWORD read = 0;
    // A failed read answers 0, just as the end of the file does.
    if (!ReadFile(m_file.Get(), buffer, count, &read, nullptr)) return 0;
    return read;
}

DWORD FileStream::Write(const void* buffer, DWORD count) {
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), buffer, count, &written, nullptr)) return written;
    return written;
}

DWORD FileStream::Seek(LONG offset, int origin) {
    // The origin goes through unchanged, so it must be FILE_BEGIN, FILE_CURRENT or FILE_END.
    return SetFilePointer(m_file.Get(), offset, nullptr, static_cast<DWORD>(origin));
}

DWORD FileStream::Tell() { return SetFilePointer(m_file.Get(), 0, nullptr, FILE_CURRENT); }

DWORD FileStream::GetSize() { return GetFileSize(m_file.Get(), nullptr); }

BOOL FileStream::IsEndOfStream() {
    return static_cast<LONG>(Tell()) >= static_cast<LONG>(GetSize());
}

BOOL FileStream::Truncate() { return SetEndOfFile(m_file.Get()); }
