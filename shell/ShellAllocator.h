#pragma once
// The allocator of shell item records: one program-wide instance on the
// process heap, which explorer modules in the same process use as well.

#include "platform/types.h"

class ShellAllocator {
public:
    virtual void* Alloc(SIZE_T size);
    virtual void* Realloc(void* block, SIZE_T size);
    virtual void Free(void* block);

protected:
    ~ShellAllocator() = default;
};

// Stores the program-wide allocator and answers 1 (it never fails).
HRESULT GetShellAllocator(ShellAllocator** out);
