#pragma once
// The module-wide list of sessions: made on demand by name, shared by every
// folder, command and search, freed when the module goes.

#include "platform/types.h"

class FtpSession;

// The last session whose name equals name, compared without letter case as
// the registry compares the keys they are stored under; 0 when none.
FtpSession* FindSession(const WCHAR* name);
// The session of that name, made and appended when there is none (created
// then set); 0 when memory ran out.
FtpSession* GetOrCreateSession(const WCHAR* name, BOOL* created);
// Takes the session out of the list when it is there, disconnects and frees it.
void RemoveSession(FtpSession* session);
// A session whose saved location was deleted: disconnected and taken out of
// the list (a later one of the same name is a new session), but kept alive,
// since the host's items may still point to it, until FreeAllSessions.
void RetireSession(FtpSession* session);
// Disconnects and frees every session, the last first, and empties the list
// (retired sessions too).
void FreeAllSessions();
int SessionCount();
