#pragma once
// A stand-in for the file-explorer host library in the FTP module's tests:
// registered as the in-process module "ZFileShell.dll", it hands out an item
// allocator that counts what is still allocated and records the calls the
// module makes of it.

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "shell/ShellAllocator.h"

namespace ftptesting {

class CountingAllocator : public ShellAllocator {
public:
    void* Alloc(SIZE_T size) override {
        if (failAfter == 0) return nullptr;
        if (failAfter > 0) --failAfter;
        ++live;
        return std::malloc(size);
    }
    void* Realloc(void* block, SIZE_T size) override { return std::realloc(block, size); }
    void Free(void* block) override {
        if (block) --live;
        std::free(block);
    }
    int live = 0;
    int failAfter = -1;      // allocations left before they fail; -1 never
};

class RecordingHost {
public:
    RecordingHost() {
        s_host = this;
        platform::RegisterBuiltinModule(u"ZFileShell.dll",
                                        {{"ZShellGetMalloc", reinterpret_cast<void*>(&GetMalloc)}});
    }
    ~RecordingHost() {
        platform::UnregisterBuiltinModule(u"ZFileShell.dll");
        s_host = nullptr;
    }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    CountingAllocator allocator;

private:
    static HRESULT GetMalloc(ShellAllocator** out) {
        *out = s_host ? &s_host->allocator : nullptr;
        return s_host ? 0 : E_FAIL;
    }
    static inline RecordingHost* s_host = nullptr;
};

}  // namespace ftptesting
