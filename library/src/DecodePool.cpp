/*
 * Spreads numbered jobs over helper threads and the thread that calls Run. Run publishes a batch
 * under m_lock, all threads draw indexes from m_next in TakeJobs, and Run returns when the last
 * job has ended. There is one batch slot, so calls to Run must not overlap or nest.
 */
#include "library/DecodePool.h"

#include <thread>

#include "platform/threads.h"

DecodePool::DecodePool(int helpers)
{
    // One place is left for the calling thread, which decodes too. If thread creation fails, the
    // pool works with fewer helpers or none.
    if (helpers > kMaxDecoders - 1) helpers = kMaxDecoders - 1;
    for (int i = 0; i < helpers; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, &DecodePool::HelperMain, this, 0, nullptr);
        if (!thread) break;
        m_helpers[m_helperCount++] = thread;
    }
}

DecodePool::~DecodePool()
{
    {
        // Set under the lock so that a helper about to wait cannot miss it.
        std::lock_guard<std::mutex> guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    for (int i = 0; i < m_helperCount; ++i) {
        WaitForSingleObject(m_helpers[i], INFINITE);
        CloseHandle(m_helpers[i]);
    }
}

int DecodePool::DecodersForCores()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // The library answers 0 when the core count is unknown.
    if (cores < 1) return 1;
    return cores > static_cast<unsigned>(kMaxDecoders) ? kMaxDecoders : static_cast<int>(cores);
}

// Entered and left with the lock held; it is open only while a job runs.
void DecodePool::TakeJobs(std::unique_lock<std::mutex>& lock)
{
    while (m_job && m_next < m_count) {
        const int job = m_next++;
        ++m_running;
        JobProc proc = m_job;
        void* context = m_context;
        lock.unlock();
        proc(context, job);
        lock.lock();
        if (--m_running == 0 && m_next >= m_count) m_done.notify_all();
    }
}

void DecodePool::Run(int count, JobProc job, void* context)
{
    if (count <= 0 || !job) return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_job = job;
    m_context = context;
    m_count = count;
    m_next = 0;
    m_running = 0;
    if (count > 1) m_wake.notify_all();
    TakeJobs(lock);
    // Helpers may still be using the context after the last index was taken, so running jobs count
    // too.
    m_done.wait(lock, [this] { return m_next >= m_count && m_running == 0; });
    m_job = nullptr;
    m_context = nullptr;
    m_count = 0;
}

DWORD DecodePool::HelperMain(void* parameter)
{
    DecodePool* self = static_cast<DecodePool*>(parameter);
    std::unique_lock<std::mutex> lock(self->m_lock);
    for (;;) {
        self->m_wake.wait(lock, [self] { return self->m_quit || (self->m_job && self->m_next < self->m_count); });
        if (self->m_quit) return 0;
        self->TakeJobs(lock);
    }
}
