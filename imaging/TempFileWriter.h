#pragma once
// Writes a file through a temporary beside it ("___Temp" plus the target's
// extension) that replaces the target, or takes the name of a target that
// does not exist yet, only when the writing succeeded. Only a target whose
// temporary name would not fit is written directly.
#include "platform/types.h"

class TempFileWriter {
public:
    TempFileWriter(const WCHAR* target, BOOL keepExtension);
    ~TempFileWriter() { Close(); }

    // The file to write: the temporary, or the target itself.
    const WCHAR* GetPath() const { return m_temp[0] ? m_temp : m_target; }
    // discard: the temporary (or a target written directly) is deleted.
    // Otherwise the temporary replaces the target: its read-only attribute is
    // cleared just before, and put back when the replacement fails. 0 when it
    // failed.
    BOOL Finish(BOOL discard);
    void SetDiscard(BOOL discard) { m_discard = discard; }
    // Finish with the writer's own discard flag (set until SetDiscard(FALSE)).
    void Close();

    TempFileWriter(const TempFileWriter&) = delete;
    TempFileWriter& operator=(const TempFileWriter&) = delete;

private:
    const WCHAR* m_target;
    WCHAR m_temp[MAX_PATH] = {};
    BOOL m_discard = TRUE;
    BOOL m_finished = FALSE;
};
