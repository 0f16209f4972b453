#pragma once
// Private heaps with byte accounting, the process heap, virtual memory over
// mmap, local memory, and allocation-failure injection for tests.

#include "platform/types.h"

// Heap options and flags
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GROWABLE 0x00000002
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

// Virtual memory
#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000
#define MEM_TOP_DOWN 0x00100000
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40

// Local memory
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
BOOL HeapDestroy(HANDLE heap);                          // frees every block of the heap
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);   // (SIZE_T)-1 on failure
UINT HeapCompact(HANDLE heap, DWORD flags);
HANDLE GetProcessHeap();

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);                        // null on success
SIZE_T LocalSize(HLOCAL memory);

// Zeroes memory that held a secret; unlike a plain loop or memset before the
// memory goes, the optimiser never leaves it out. Answers memory.
PVOID SecureZeroMemory(PVOID memory, SIZE_T bytes);

// The memory figures of the device, in bytes (capped to 32 bits as on the
// device); dwMemoryLoad is the percentage of physical memory in use.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;
// The host's real figures, unless a test set its own (platform::SetMemoryStatus).
void GlobalMemoryStatus(LPMEMORYSTATUS status);

namespace platform {

// Makes GlobalMemoryStatus answer these figures (dwLength is set by the
// call); null goes back to the host's real figures.
void SetMemoryStatus(const MEMORYSTATUS* status);

// Bytes in the live blocks of a heap (the sum of their HeapSize values);
// 0 for a handle that is not a heap.
SIZE_T HeapBytesInUse(HANDLE heap);
// Live blocks of a heap.
SIZE_T HeapBlockCount(HANDLE heap);

// Allocation-failure injection. After `successes` more allocations succeed,
// the next `failures` allocations fail (HeapAlloc, HeapReAlloc,
// VirtualAlloc, LocalAlloc and code that asks AllocationShouldFail), then
// allocations succeed again. Counts are process-wide.
void FailAllocationsAfter(unsigned successes, unsigned failures = 0xFFFFFFFFu);
void StopFailingAllocations();
// One allocation attempt for the injector: true when it is to fail.
bool AllocationShouldFail();
// Allocations refused by the injector since the last FailAllocationsAfter.
unsigned FailedAllocationCount();

// Injects failures for the lifetime of the object.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(unsigned successes, unsigned failures = 0xFFFFFFFFu) {
        FailAllocationsAfter(successes, failures);
    }
    ~ScopedAllocationFailure() { StopFailingAllocations(); }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace platform
