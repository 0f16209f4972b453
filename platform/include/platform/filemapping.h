#pragma once
// Shared memory between the programs of the device. A mapping made with a
// name is the same memory in every program that creates or opens that name
// while any of them holds it (CreateFileMappingW then answers the existing
// mapping, at its own size, with ERROR_ALREADY_EXISTS); when the last holder
// lets go the memory is gone. Only memory mappings (no file behind them).

#include "platform/memory.h"
#include "platform/types.h"

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// `file` must be INVALID_HANDLE_VALUE; protect is PAGE_READONLY or
// PAGE_READWRITE. The handle is closed with CloseHandle; the views stay
// valid until they are unmapped.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// A view of `bytes` (0: up to the end) from the offset. A write view of a
// read-only mapping is given read-only: the device's programs only read
// through it, and what they read stays the maker's.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID address);

inline HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                                DWORD maximumSizeLow, LPCWSTR name) {
    return CreateFileMappingW(file, attributes, protect, maximumSizeHigh, maximumSizeLow, name);
}
