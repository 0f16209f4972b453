#pragma once
// The shell stream over an open file. It remembers its file's path, so that
// finishing a written file sets that file's attributes, and a write that
// ran out of disk space can take its incomplete file away.

#include <string>

#include "shell/ShellStream.h"

class ShellFileStream final : public ShellStream {
public:
    // Takes over the handle; starts with one reference.
    ShellFileStream(HANDLE file, const WCHAR* path);

    ULONG AddRef() override;
    ULONG Release() override;
    DWORD Read(void* buffer, DWORD count) override;
    DWORD Write(const void* buffer, DWORD count) override;
    DWORD Seek(DWORD position) override;
    DWORD Tell() override;
    HANDLE GetHandle() override { return m_file; }
    DWORD GetLastError() override { return m_lastError; }

    const std::u16string& Path() const { return m_path; }
    // Moves up to count bytes from the source's position to this stream's
    // without passing them through memory of ours; a failure is recorded in
    // the stream whose side failed. Answers the bytes moved.
    DWORD CopyFrom(ShellFileStream* source, DWORD count);
    // Empties the file now and deletes it when the stream goes.
    void Discard();

private:
    ~ShellFileStream();

    HANDLE m_file;
    DWORD m_lastError = 0;
    LONG m_references = 1;
    std::u16string m_path;
    bool m_discard = false;
};
