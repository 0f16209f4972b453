/*
 * Owns the one imaging context and the state around it: the allocator in use, a lock, services
 * made on first use and an atomic abort flag. InitImaging creates the context and makes its
 * allocator the current one; ShutdownImaging detaches everything that points to the context before
 * deleting it. g_context is a plain pointer, so start and shutdown must not overlap other imaging
 * calls.
 */
#include "imaging/ImagingContext.h"

#include <atomic>
#include <new>

#include "imaging/ColorAdjustTable.h"
#include "imaging/ColorConverter.h"
#include "imaging/ScalerWorkspace.h"

namespace {

ImagingContext* g_context = nullptr;
std::atomic<DWORD> g_abortFlag{0};

}  // namespace

ImagingContext::ImagingContext(Allocator* inUse) : Allocator(nullptr), m_inUse(inUse ? inUse : this) {}

ImagingContext::~ImagingContext() {
    if (m_converter) m_converter->Destroy();
    if (m_defaultTable) {
        m_defaultTable->FreeTables();
        delete m_defaultTable;
    }
}

BOOL ImagingContext::Lock() { return m_lock.Lock(); }

void ImagingContext::Unlock() { m_lock.Unlock(); }

ColorConverter* ImagingContext::GetColorConverter() {
    // Guards creation only; ReduceColors also holds an ImagingLock while it uses the converter.
    // The context keeps ownership, so callers must not destroy it, and a failed creation is tried
    // again on the next call.
    std::lock_guard<std::mutex> guard(m_servicesLock);
    if (!m_converter && !CreateColorConverter(&m_converter, 1, GetImageAbortFlag)) m_converter = nullptr;
    return m_converter;
}

ColorAdjustTable* ImagingContext::GetDefaultColorAdjustTable() {
    std::lock_guard<std::mutex> guard(m_servicesLock);
    if (!m_defaultTable) m_defaultTable = new (std::nothrow) ColorAdjustTable(0, 0, 0, 0);
    return m_defaultTable;
}

Allocator* InitImaging(Allocator* allocator, LowMemoryHandler handler, void* context) {
    // A second call ignores its arguments and returns the allocator of the first.
    if (!g_context) {
        g_context = new (std::nothrow) ImagingContext(allocator);
        if (!g_context) return nullptr;
        if (handler) g_context->GetAllocatorInUse()->SetLowMemoryHandler(handler, context);
        SetCurrentAllocator(g_context->GetAllocatorInUse());
    }
    return g_context->GetAllocatorInUse();
}

void ShutdownImaging() {
    if (!g_context) return;
    // The scaler workspaces may hold buffers of the context; at program end
    // they are freed before this, and a second time is nothing.
    FreeScalerWorkspaces();
    ImagingContext* context = g_context;
    Allocator* inUse = context->GetAllocatorInUse();
    inUse->SetLowMemoryHandler(nullptr, nullptr);
    // The current Allocator must not outlive the context it may be.
    if (GetCurrentAllocator() == inUse) SetCurrentAllocator(nullptr);
    g_context = nullptr;
    delete context;
}

ImagingContext* GetImagingContext() { return g_context; }

// Without a context the lock counts as held. The pointer is kept so that the destructor unlocks
// the same context that was locked.
ImagingLock::ImagingLock() : m_context(g_context), m_held(m_context ? m_context->Lock() != 0 : true) {}

ImagingLock::~ImagingLock() {
    if (m_context && m_held) m_context->Unlock();
}

DWORD SetImageAbortFlag(DWORD value) { return g_abortFlag.exchange(value); }

DWORD GetImageAbortFlag() { return g_abortFlag.load(); }

BOOL ContinueUnlessAborted(UINT, const LONG*, void*, void*) { return g_abortFlag.load() == 0 ? 1 : 0; }
