#pragma once
// Small files that the programs of one device hand each other through the
// device's runtime directory (DeviceRuntimeDirectory). They are the user's
// own: written owner-only and read only when this user owns both the file
// and the directory and nobody else may write either, so that no other
// user of the machine can put words into a program's mouth.
#include <string>

namespace platform {

// Writes the bytes as `name` (a plain file name) atomically (a temporary
// file, then a rename), mode 0600. False when the directory is not safe or
// the write failed.
bool WriteRuntimeFile(const std::string& name, const std::string& bytes);
// Reads at most `limit` bytes of `name` and removes the file. False when it
// is missing, is not a regular file, is not this user's own or may be read
// or written by others (such a file is removed unread), or is longer than
// the limit.
bool TakeRuntimeFile(const std::string& name, std::string* bytes, size_t limit);

}  // namespace platform
