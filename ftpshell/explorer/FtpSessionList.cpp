/*
 * Keeps the process's sessions as pointers in two arrays: the active ones, which are searched by
 * name, and the retired ones, which are only kept until the end. A session moves from the first to
 * the second in RetireSession, and FreeAllSessions disconnects and deletes both kinds.
 */
#include "ftpshell/explorer/FtpSessionList.h"

#include <new>

#include "base/DynArray.h"
#include "ftpshell/explorer/FtpSession.h"
#include "platform/wstring.h"

namespace {

// Built on first use, so the list does not depend on the order in which the module's globals are
// initialised.
DynArray& Sessions() {
    static DynArray sessions;
    return sessions;
}

DynArray& Retired() {
    static DynArray retired;
    return retired;
}

// The index must be in range; callers take it from GetCount.
FtpSession* At(int i) { return reinterpret_cast<FtpSession*>(*Sessions().GetSlot(i)); }

}  // namespace

FtpSession* FindSession(const WCHAR* name) {
    if (!name) return nullptr;
    for (int i = Sessions().GetCount() - 1; i >= 0; --i) {
        if (_wcsicmp(At(i)->Name(), name) == 0) return At(i);
    }
    return nullptr;
}

FtpSession* GetOrCreateSession(const WCHAR* name, BOOL* created) {
    if (created) *created = 0;
    // Names are kept to the field, so a longer name finds the session it was cut to.
    WCHAR cut[kSessionNameChars];
    // The same cut as in SetName: a 40-character name is searched by its first 31, so asking twice
    // does not make two sessions.
    lstrcpynW(cut, name ? name : u"", kSessionNameChars);
    if (FtpSession* found = FindSession(cut)) return found;
    auto* session = new (std::nothrow) FtpSession(cut);
    if (!session) return nullptr;
    // The array takes the address of the pointer, not of the session.
    if (!Sessions().AddValue(&session)) {
        delete session;
        return nullptr;
    }
    if (created) *created = 1;
    return session;
}

void RemoveSession(FtpSession* session) {
    if (!session) return;
    const DynSlot value = reinterpret_cast<DynSlot>(session);
    const int index = Sessions().IndexOf(&value, 0);
    // A session that is not in the list is still disconnected and freed below.
    if (index >= 0) Sessions().RemoveAt(index);
    session->Disconnect();
    delete session;
}

void RetireSession(FtpSession* session) {
    if (!session) return;
    session->Disconnect();
    const DynSlot value = reinterpret_cast<DynSlot>(session);
    const int index = Sessions().IndexOf(&value, 0);
    // One that is not in the list is only disconnected.
    if (index < 0) return;
    Sessions().RemoveAt(index);
    // Without room to keep it, it stays in the list rather than leak or dangle.
    if (!Retired().AddValue(&session)) Sessions().AddValue(&session);
}

void FreeAllSessions() {
    for (int i = Retired().GetCount() - 1; i >= 0; --i) {
        auto* session = reinterpret_cast<FtpSession*>(*Retired().GetSlot(i));
        // Disconnecting comes before deletion, since the session's destructor leaves that to its
        // owner.
        session->Disconnect();
        delete session;
    }
    Retired().RemoveAll();
    for (int i = Sessions().GetCount() - 1; i >= 0; --i) {
        FtpSession* session = At(i);
        session->Disconnect();
        delete session;
    }
    Sessions().RemoveAll();
}

int SessionCount() { return Sessions().GetCount(); }
