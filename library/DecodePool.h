#pragma once
// A few helper threads that decode beside the thread that hands them a batch.
// Run gives out the batch's jobs in their order to the caller and the helpers
// and returns only when every job has ended, so no job outlives the call.
#include <condition_variable>
#include <mutex>

#include "platform/types.h"

class DecodePool {
public:
    typedef void (*JobProc)(void* context, int job);
    static constexpr int kMaxDecoders = 4;

    // helpers: threads besides the caller (0 to kMaxDecoders - 1); fewer
    // when the system refuses a thread.
    explicit DecodePool(int helpers);
    ~DecodePool();

    // Runs job(context, i) once for every i below count.
    void Run(int count, JobProc job, void* context);
    int GetHelperCount() const { return m_helperCount; }

    // Decoders for this machine: one a core, at least 1, at most kMaxDecoders.
    static int DecodersForCores();

    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

private:
    static DWORD HelperMain(void* parameter);
    // Takes and runs jobs until the batch has none left; the lock is held on entry and exit.
    void TakeJobs(std::unique_lock<std::mutex>& lock);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    JobProc m_job = nullptr;
    void* m_context = nullptr;
    int m_count = 0;
    int m_next = 0;
    int m_running = 0;
    bool m_quit = false;
    HANDLE m_helpers[kMaxDecoders] = {};
    int m_helperCount = 0;
};
