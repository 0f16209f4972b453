#pragma once
// One search over a folder: the current entry's record and the search handle.

#include "platform/files.h"
#include "platform/types.h"

class FileFinder {
public:
    FileFinder() : m_data{}, m_search(nullptr) {}
    ~FileFinder() { Close(); }
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // Closes a previous search and starts a new one; 1 with the first entry.
    BOOL First(const WCHAR* pattern);
    BOOL Next();
    void Close();

    const WIN32_FIND_DATAW& Data() const { return m_data; }
    WIN32_FIND_DATAW* DataPtr() { return &m_data; }
    BOOL IsOpen() const { return m_search && m_search != INVALID_HANDLE_VALUE; }

private:
    WIN32_FIND_DATAW m_data;
    HANDLE m_search;   // null or INVALID_HANDLE_VALUE = none
};
