#include "shell/ShellAllocator.h"

#include <cstdlib>

#include "platform/memory.h"

void* ShellAllocator::Alloc(SIZE_T size) {
    if (platform::AllocationShouldFail()) return nullptr;
    return std::malloc(size ? size : 1);
}

void* ShellAllocator::Realloc(void* block, SIZE_T size) {
    if (platform::AllocationShouldFail()) return nullptr;
    return std::realloc(block, size ? size : 1);
}

void ShellAllocator::Free(void* block) { std::free(block); }

namespace {

// Made at static initialisation and never destroyed: records may be freed
// by anyone at any time, also during the program's exit.
struct ProgramAllocator : ShellAllocator {};
ProgramAllocator* const g_allocator = new ProgramAllocator;

}  // namespace

HRESULT GetShellAllocator(ShellAllocator** out) {
    if (out) *out = g_allocator;
    return 1;
}
