/*
 * Wraps an open file handle in a reference-counted stream whose transfers answer the bytes moved
 * and leave the error code in m_lastError. A file written under a temporary name gets
 * SetFinalPath, then its data, then Commit, which closes the handle and renames the file. Discard
 * and a failed Commit set m_discard, and the destructor, run by the last Release, then deletes the
 * file at m_path.
 */
#include "shell/ShellFileStream.h"

#include "platform/files.h"
#include "platform/filecopy.h"
#include "platform/handles.h"

ShellFileStream::ShellFileStream(HANDLE file, const WCHAR* path) : m_file(file), m_path(path ? path : u"") {}

ShellFileStream::~ShellFileStream() {
    // The handle goes first, since the stream's own open handle would stand in the way of the
    // deletion.
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    if (m_discard && !m_path.empty()) DeleteFileW(m_path.c_str());
}

ULONG ShellFileStream::AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_references, 1, __ATOMIC_ACQ_REL)); }

ULONG ShellFileStream::Release() {
    const LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_ACQ_REL);
    if (left <= 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

// An answer of 0 bytes means the end of the file when m_lastError is 0 as well.
DWORD ShellFileStream::Read(void* buffer, DWORD count) {
    DWORD done = 0;
    m_lastError = ReadFile(m_file, buffer, count, &done, nullptr) ? 0 : ::GetLastError();
    return done;
}

DWORD ShellFileStream::Write(const void* buffer, DWORD count) {
    DWORD done = 0;
    m_lastError = WriteFile(m_file, buffer, count, &done, nullptr) ? 0 : ::GetLastError();
    return done;
}

DWORD ShellFileStream::CopyFrom(ShellFileStream* source, DWORD count) {
    BOOL writeFailed = FALSE;
    const DWORD done = platform::CopyFileData(source->m_file, m_file, count, &writeFailed);
    const DWORD error = ::GetLastError();
    m_lastError = writeFailed ? error : 0;
    source->m_lastError = writeFailed ? 0 : error;
    return done;
}

DWORD ShellFileStream::Seek(DWORD position) {
    LONG high = 0;   // with a high part the position counts as unsigned
    const DWORD at = SetFilePointer(m_file, static_cast<LONG>(position), &high, FILE_BEGIN);
    m_lastError = at == INVALID_SET_FILE_POINTER ? ::GetLastError() : 0;
    return at;
}

DWORD ShellFileStream::Tell() {
    const DWORD at = SetFilePointer(m_file, 0, nullptr, FILE_CURRENT);
    if (at == INVALID_SET_FILE_POINTER) m_lastError = ::GetLastError();
    return at;
}

DWORD ShellFileStream::Commit() {
    if (m_finalPath.empty()) return 0;
    // The open handle would block the rename. Marking it invalid afterwards keeps the destructor
    // from closing it twice.
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    BOOL named = MoveFileW(m_path.c_str(), m_finalPath.c_str());
    if (!named && m_replace && ::GetLastError() == ERROR_ALREADY_EXISTS)
        named = DeleteAndRenameFile(m_finalPath.c_str(), m_path.c_str());
    if (!named) {
        const DWORD error = ::GetLastError();
        m_discard = true;
        // 0 stands for success, so a failed rename without an error code must still answer a
        // nonzero one.
        m_lastError = error ? error : ERROR_WRITE_FAULT;
        return m_lastError;
    }
    m_path = m_finalPath;
    m_finalPath.clear();
    return 0;
}

void ShellFileStream::Discard() {
    if (m_file != INVALID_HANDLE_VALUE) {
        // Truncating gives the disk space back now, even while other references keep the stream
        // alive.
        SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(m_file);
    }
    m_discard = true;
}
