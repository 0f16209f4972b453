#pragma once
// The shell stream over an open file. It remembers its file's path, so that
// finishing a written file sets that file's attributes, and a write that
// ran out of disk space can take its incomplete file away. A file written
// under a temporary name takes its final name only when it is committed, so
// that a copy cut short never stands under the name of a whole one.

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
    // The name the file is to take when committed (it is written under
    // Path()); with replace a file standing under that name is replaced.
    void SetFinalPath(const WCHAR* path, bool replace) {
        m_finalPath = path ? path : u"";
        m_replace = replace;
    }
    bool HasFinalPath() const { return !m_finalPath.empty(); }
    // Closes the file and gives it its final name; 0, or the error of the
    // rename (the file under the temporary name then goes with the stream).
    DWORD Commit();

private:
    ~ShellFileStream();

    HANDLE m_file;
    DWORD m_lastError = 0;
    LONG m_references = 1;
    std::u16string m_path;
    std::u16string m_finalPath;
    bool m_discard = false;
    bool m_replace = false;
};
