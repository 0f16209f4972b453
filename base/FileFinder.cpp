/*
 * Runs one find search at a time: First ends the previous search, and Next fails until First has
 * succeeded.
 */
#include "base/FileFinder.h"

BOOL FileFinder::First(const WCHAR* pattern) {
    Close();
    if (!pattern) return FALSE;
    m_search = FindFirstFileW(pattern, &m_data);
    return IsOpen();
}

BOOL FileFinder::Next() {
    if (!IsOpen()) return FALSE;
    return FindNextFileW(m_search, &m_data);
}

void FileFinder::Close() {
    if (IsOpen()) FindClose(m_search);
    m_search = nullptr;
}
