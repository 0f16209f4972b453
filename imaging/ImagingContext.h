#pragma once
#include <mutex>

#include "base/Allocator.h"
#include "base/SpinLock.h"
#include "imaging/ImagingProgress.h"
#include "platform/types.h"

class ColorAdjustTable;
class ColorConverter;

// The one imaging context: the pixel Allocator of the process, the imaging
// lock under which surfaces change, and the engine's lazily made services.
class ImagingContext : public Allocator {
public:
    explicit ImagingContext(Allocator* inUse);
    ~ImagingContext() override;

    // The recursive imaging lock; 0 when it could not be had in time.
    BOOL Lock();
    void Unlock();

    // The error-diffusion converter (polling the abort flag), made on first
    // use and kept until the context ends; null when memory ran out. Used
    // under the imaging lock.
    ColorConverter* GetColorConverter();
    // A neutral colour table, made on first use; null when memory ran out.
    ColorAdjustTable* GetDefaultColorAdjustTable();
    Allocator* GetAllocatorInUse() const { return m_inUse; }

private:
    SpinLock m_lock;
    // The lazily made services are asked for by every thread that draws or
    // decodes (the loader has several): made once under this lock.
    std::mutex m_servicesLock;
    ColorConverter* m_converter = nullptr;
    ColorAdjustTable* m_defaultTable = nullptr;
    Allocator* m_inUse;
};

// Creates the context on the first call (over allocator, or serving itself),
// hands the low-memory handler to the Allocator in use and publishes it as the
// current Allocator. Answers the Allocator in use.
Allocator* InitImaging(Allocator* allocator, LowMemoryHandler handler, void* context);
void ShutdownImaging();
ImagingContext* GetImagingContext();

// Holds the imaging lock for a scope. Without a context (no engine started)
// the lock is taken trivially.
class ImagingLock {
public:
    ImagingLock();
    ~ImagingLock();
    bool Held() const { return m_held; }

    ImagingLock(const ImagingLock&) = delete;
    ImagingLock& operator=(const ImagingLock&) = delete;

private:
    ImagingContext* m_context;
    bool m_held;
};

// The abort flag polled by long operations.
DWORD SetImageAbortFlag(DWORD value);
DWORD GetImageAbortFlag();
// The continue callback of long pixel operations: 1 while the flag is 0.
BOOL ContinueUnlessAborted(UINT code = 0, const LONG* record = nullptr, void* reserved = nullptr,
                           void* context = nullptr);
