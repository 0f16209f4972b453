#pragma once
// The per-device runtime directory, through which the processes of one
// emulated device meet, and the named events they share: an event created
// with a name in one process is the same event in every other process of
// the device that creates or opens that name. Setting, resetting and pulsing
// reach the other processes at once; a process that opens the name later
// finds it in the state it was left in. (Releasing exactly one waiter of an
// auto-reset event holds within a process; across processes each process's
// waiters see the signal.)

#include <string>

namespace platform {

// A directory private to the user, one per device root, made on first use.
// What it holds: per process "p<pid>.sock" (named events) and "w<pid>.sock"
// (messages to its windows and threads); "event-<hash>/" per named event;
// "ids" (which process counts window handles and thread ids in which block);
// "windows" (the device's table of top-level windows and its foreground
// window); "messages" (registered window message names and numbers);
// "mapping-<hash>" per named shared memory with "mappings.lock"; and
// "copydata-<pid>-<n>" for large WM_COPYDATA bytes on their way.
// Not the user's own (another user made /tmp's folder first): a private
// directory of the process instead, which meets no other process.
std::string DeviceRuntimeDirectory();

// Makes path a directory only this user may use: made with mode 0700 when
// missing; an existing one must be a directory (not a link) owned by this
// user, and loses any access by others. False when it is not such a one.
bool MakePrivateDirectory(const std::string& path);

// Processes of this device that hold the named event now (this one included).
int NamedEventHolders(const std::u16string& name);

}  // namespace platform
