/*
 * Names a temporary file in the target's folder and, when writing ends, moves that file onto the
 * target or deletes it. The constructor chooses the name and removes a leftover; Finish acts once,
 * and an empty m_temp tells it that there is no temporary to move.
 */
#include "imaging/TempFileWriter.h"

#include "base/FileUtils.h"
#include "platform/files.h"
#include "platform/wstring.h"

TempFileWriter::TempFileWriter(const WCHAR* target, BOOL keepExtension) : m_target(target)
{
    // A target that does not exist yet is written through the temporary too:
    // a writer killed half-way must not leave a partial file under the name.
    if (!target || !*target) return;
    size_t length = wcslen(target);
    size_t folder = 0, dot = length;
    for (size_t i = 0; i < length; ++i) {
        // A backslash resets dot, so a dot in a folder name is not taken for the extension:
        // C:\a.b\pic has none.
        if (target[i] == u'\\') { folder = i + 1; dot = length; }
        else if (target[i] == u'.') dot = i;
    }
    const WCHAR* suffix = keepExtension ? (dot < length ? target + dot : u"") : u"$$$";
    // 7 is the length of ___Temp, and the test leaves room for the terminating zero.
    if (folder + 7 + wcslen(suffix) >= MAX_PATH) return;
    for (size_t i = 0; i < folder; ++i) m_temp[i] = target[i];
    wcscpy(m_temp + folder, u"___Temp");
    wcscpy(m_temp + folder + 7, suffix);
    if (GetFileAttributesW(m_temp) != INVALID_FILE_ATTRIBUTES) {
        // DeleteFileW fails on a read-only file, so the attribute goes first.
        SetFileAttributesW(m_temp, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(m_temp);
    }
}

BOOL TempFileWriter::Finish(BOOL discard)
{
    if (m_finished) return TRUE;
    m_finished = TRUE;
    if (discard) {
        // Without a temporary name, the target itself is deleted.
        if (m_temp[0]) DeleteFileW(m_temp);
        else if (m_target) DeleteFileW(m_target);
        m_temp[0] = 0;
        return TRUE;
    }
    if (!m_temp[0]) return TRUE;
    BOOL result = TRUE;
    DWORD attributes = GetFileAttributesW(m_target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A new target: the finished temporary takes its name.
        if (!MoveFileW(m_temp, m_target)) {
            result = FALSE;
            DeleteFileW(m_temp);
        }
        m_temp[0] = 0;
        return result;
    }
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    // A read-only target cannot be replaced, so the flag is lifted first and put back if the move
    // fails.
    if (readOnly) SetFileAttributesW(m_target, attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileReplace(m_temp, m_target)) {
        result = FALSE;
        if (readOnly) SetFileAttributesW(m_target, attributes);
        DeleteFileW(m_temp);
    }
    m_temp[0] = 0;
    return result;
}

void TempFileWriter::Close() { Finish(m_discard); }
