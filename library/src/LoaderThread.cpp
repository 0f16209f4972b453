/*
 * Decodes single pictures and the thumbnails of a list on a worker thread, leaving the actual
 * decoding to the owner's callback. Request posts work or, for a synchronous call, decodes on the
 * caller's thread; ProcessRequest takes posted work on the worker and leads to LoadOne for a
 * picture or ProcessRange for a walk over the list. The walk looks for entries from the visible
 * range outwards and decodes them in batches or one by one. Shared fields are guarded by Lock.
 * Work ends through the state bits or the global abort flag, and whoever changes the items must
 * first Cancel with wait.
 */
#include "library/LoaderThread.h"

#include "base/MessagePump.h"
#include "base/WaitCursor.h"
#include "imaging/ImagingContext.h"
#include "library/DecodePool.h"
#include "library/ThumbnailJob.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace {
// The job is the low four bits of the thread state; SetJob leaves the other bits as they are.
constexpr DWORD kJobMask = 0xF;
constexpr int kFlingSpeed = 500;
constexpr DWORD kProgressIntervalMs = 300;
}

LoaderThread::LoaderThread() = default;

// The thread is stopped here, while the members it works with still exist.
LoaderThread::~LoaderThread() { Cancel(TRUE, TRUE); }

// Callback and context are read together under the lock, so they always belong to each other. The
// call runs without the lock, or a long decode would block each thread that wants the shared
// fields. Without a callback the answer is 0.
INT_PTR LoaderThread::Call(UINT code, void* argument, INT_PTR value)
{
    Lock();
    LoaderCallbackProc callback = m_callback;
    void* context = m_context;
    Unlock();
    return callback ? callback(code, argument, context, value) : 0;
}

DWORD LoaderThread::GetJob() { return GetState() & kJobMask; }

void LoaderThread::SetJob(DWORD job)
{
    Lock();
    m_state = (m_state & ~kJobMask) | (job & kJobMask);
    // Ending a job also clears the current index. ProcessRequest takes an index of 0 or more as a
    // sign that a synchronous load is running.
    if (!(job & kJobMask)) {
        m_currentIndex = -1;
        m_progress = 0;
    }
    Unlock();
}

// A request code other than zero in m_pendingA is one that was posted but not taken yet.
bool LoaderThread::RequestWaits()
{
    Lock();
    bool waits = m_pendingA != 0;
    Unlock();
    return waits;
}

// The list is questioned here, outside the lock, and its answers are stored as one set. The walk
// works from this copy, so it does not need to ask the list for its geometry.
void LoaderThread::TakeGeometry(LoaderList* list)
{
    Geometry g;
    if (list) {
        g.count = list->GetItemCount();
        g.perRow = list->GetItemsPerRow();
        g.firstRow = list->GetFirstVisibleRow();
        g.lastRow = list->GetLastVisibleRow();
        g.cell = list->GetCellSize();
        g.shown = list->IsShown();
        g.speed = list->GetScrollSpeed();
    }
    Lock();
    m_list = list;
    m_geometry = g;
    Unlock();
}

LoaderThread::Geometry LoaderThread::Snapshot()
{
    Lock();
    Geometry g = m_geometry;
    Unlock();
    return g;
}

// With 5 per row, rows 2 to 4 and 22 entries, first is 10 and last is 24, cut to 21. With no
// entries per row the range is 0 to -1, which is empty.
void LoaderThread::GetVisibleEntries(int* first, int* last, int* count)
{
    Geometry g = Snapshot();
    *first = g.firstRow * g.perRow;
    *last = g.perRow > 0 ? (g.lastRow + 1) * g.perRow - 1 : -1;
    if (*last > g.count - 1) *last = g.count - 1;
    if (count) *count = g.count;
}

INT_PTR LoaderThread::GetInfo(int id)
{
    INT_PTR value = 0;
    Lock();
    switch (id) {
    case 1: value = reinterpret_cast<INT_PTR>(m_list); break;
    case 2: value = reinterpret_cast<INT_PTR>(m_callback); break;
    case 3: value = m_currentIndex; break;
    case 4: value = m_progress; break;
    default: break;
    }
    Unlock();
    // The job is reported only while the thread is busy.
    if (id == 5) value = GetPhase() == kPhaseBusy ? static_cast<INT_PTR>(GetJob()) : 0;
    if (id == 6) value = m_thread ? GetThreadPriority(m_thread) : 0;
    return value;
}

INT_PTR LoaderThread::SetInfo(int id, INT_PTR value, void* context)
{
    switch (id) {
    case 1: {
        TakeGeometry(reinterpret_cast<LoaderList*>(value));
        Geometry g = Snapshot();
        int first = g.firstRow * g.perRow;
        int last = g.perRow > 0 ? (g.lastRow + 1) * g.perRow - 1 : -1;
        if (last > g.count - 1) last = g.count - 1;
        Lock();
        // m_firstVisible and m_lastVisible still hold the range the walk planned with. They are
        // compared but not updated here, so that UpdateVisibleRange finds the change in the walk
        // and starts again at the new edge.
        bool moved = first != m_firstVisible || last != m_lastVisible;
        bool currentGone = m_currentIndex < first || m_currentIndex > last;
        Unlock();
        // A decode of an entry that scrolled away ends, and the walk plans again.
        if (GetJob() == kJobThumbnails && GetPhase() == kPhaseBusy && moved && currentGone) SetImageAbortFlag(1);
        return 1;
    }
    case 2:
        Lock();
        m_callback = reinterpret_cast<LoaderCallbackProc>(value);
        m_context = context;
        // DecodeBatch turns batches off when an owner does not take part in them; a new callback
        // gets another try.
        m_batchesOff = false;
        Unlock();
        return 1;
    case 3:
        Lock();
        m_currentIndex = static_cast<int>(value);
        m_progress = 0;
        Unlock();
        return 1;
    case 4:
        Lock();
        m_progress = static_cast<int>(value);
        Unlock();
        return 1;
    case 5: SetJob(static_cast<DWORD>(value)); return 1;
    case 6: return m_thread ? SetThreadPriority(m_thread, static_cast<int>(value)) : 0;
    case 7:
        Lock();
        m_batchTime = static_cast<DWORD>(value);
        Unlock();
        return 1;
    case 8: {
        // The decoders of a batch (0: from the cores); taken before the first batch.
        Lock();
        const bool taken = !m_pool;
        if (taken) m_decoders = value <= 0 ? 0 : value > DecodePool::kMaxDecoders ? DecodePool::kMaxDecoders : static_cast<int>(value);
        Unlock();
        return taken ? 1 : 0;
    }
    default: return 1;
    }
}

// Answers 1 while work is still running, which can happen when wait is off, and also after the
// thread was stopped. A 0 means that the loader is at rest.
BOOL LoaderThread::Cancel(BOOL wait, BOOL stopThread)
{
    // A caller that waits is about to touch what the work reads (the items,
    // their files): a request posted but not taken yet must not start after
    // this returns. The thread is busy from the moment it takes a request, so
    // after the drop it is either busy (and aborted below) or holds nothing.
    if (wait) DropPendingRequest();
    bool busy = m_thread && GetPhase() == kPhaseBusy;
    if (busy) AbortCurrentWork(wait);
    // The aborted job may have posted its own request again (a decode that
    // waited for a synchronous one): that goes too.
    if (busy && wait) DropPendingRequest();
    if (stopThread) {
        Stop();
        return 1;
    }
    return m_thread && GetPhase() == kPhaseBusy ? 1 : 0;
}

// While the flag is set, Request refuses everything. The work in progress is ended on the first
// suspension, not again on a repeated one.
void LoaderThread::Suspend(BOOL flag)
{
    if (!m_suspended) Cancel(TRUE, FALSE);
    m_suspended = flag;
}

void LoaderThread::OnStopRequest(DWORD timeoutMs, BOOL wait)
{
    Thread::OnStopRequest(timeoutMs, wait);
    // A cancelled walk does not start over for a request it had taken in.
    Lock();
    m_walkAgain = false;
    Unlock();
    // The two marks reach different places. The stopping job makes ShouldAbort true even where the
    // abort flag is ignored, which ends the walk; the abort flag ends the decode in progress.
    SetJob(kJobStopping);
    SetImageAbortFlag(1);
}

// An index below 0 or kThumbnailWalk asks for a walk over the list; anything else asks for one
// picture. The thread is started by the first request that is not synchronous.
BOOL LoaderThread::Request(DWORD flags, int index, BOOL synchronous)
{
    if (m_suspended) return 0;
    if (!synchronous && !m_thread) {
        PumpMessages();
        WorkerThread::Start(THREAD_PRIORITY_BELOW_NORMAL);
    }
    bool busy = m_thread && GetPhase() == kPhaseBusy;
    if ((flags & kThumbnailWalk) || index < 0) {
        if (busy && GetJob() == kJobThumbnails) {
            // The running walk may have passed entries that changed since
            // (a sort, new items): it starts over unless it is already ending.
            Lock();
            // Looking at m_walkEnding and setting m_walkAgain happen under one lock, as in the
            // walk itself. So either the walk sees the wish, or a new request is posted below.
            const bool ending = m_walkEnding;
            if (!ending) m_walkAgain = true;
            Unlock();
            if (!ending) return 1;
        }
        if (busy) Cancel(FALSE, FALSE);
        PostRequest(kRequestThumbnails, static_cast<UINT_PTR>(-1), 0);
        return 1;
    }
    Lock();
    bool same = m_currentIndex == index;
    Unlock();
    // The same picture is already on its way, and starting it again would only lose the work done.
    if (busy && GetJob() == kJobPicture && same) return 1;
    // Waits, since the old job must have let go before another picture is loaded.
    if (busy) Cancel(TRUE, FALSE);
    // Decodes on the calling thread. LoadOne sets the current index meanwhile, which makes
    // ProcessRequest put off posted work.
    if (synchronous) {
        PumpMessages();
        m_goOnWithThumbnails = 0;
        WaitCursor cursor(TRUE);
        BOOL more = 0;
        return LoadOne(index, (flags & kFullSize) ? 1 : 0, &more);
    }
    if (!m_thread) return 0;
    m_goOnWithThumbnails = (flags & kNoThumbnailsAfter) ? 0 : 1;
    UINT_PTR request = kRequestScreenThenFull;
    // Full size goes straight to the whole picture, and kNotifyEnd asks for the screen size with a
    // message at its end. The plain case loads screen size first and gets normal priority, as
    // somebody is waiting for it.
    if (flags & kFullSize) {
        request = kRequestFull;
    } else if (flags & kNotifyEnd) {
        request = kRequestScreenNotify;
    } else {
        SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    }
    PostRequest(request, static_cast<UINT_PTR>(index), 0);
    return 1;
}

BOOL LoaderThread::LoadOne(int index, BOOL full, BOOL* moreNeeded)
{
    SetJob(kJobPicture);
    *moreNeeded = 0;
    // An abort flag left over from the cancelled job would end this decode at once.
    SetImageAbortFlag(0);
    Lock();
    m_currentIndex = index;
    Unlock();
    LoaderPictureRequest request{index, full, moreNeeded, 0};
    INT_PTR answer = Call(kDecodePicture, &request, 0);
    SetJob(kJobNone);
    // The callback answers 0 for success, so the sense is turned round here.
    return answer == 0 ? 1 : 0;
}

// The walk passes true, because the abort flag ends only the decode in progress and the walk then
// goes on. A stop request, an idle phase or the stopping job counts in both cases.
bool LoaderThread::ShouldAbort(bool ignoreAbortFlag)
{
    DWORD state = GetState();
    if (!(state & kRunning) || (state & kStopRequested)) return true;
    if (((state & kPhaseMask) >> kPhaseShift) == kPhaseIdle || (state & kJobMask) == kJobStopping) return true;
    return !ignoreAbortFlag && GetImageAbortFlag() != 0;
}

// Takes over the newest geometry and answers whether range or count changed. The walk then
// searches from the view's edge again.
bool LoaderThread::UpdateVisibleRange()
{
    Lock();
    const Geometry& g = m_geometry;
    int first = 0, last = 0, count = 0;
    if (m_list) {
        count = g.count;
        first = g.firstRow * g.perRow;
        last = (g.lastRow + 1) * g.perRow - 1;
        if (last > count - 1) last = count - 1;
    }
    bool changed = first != m_firstVisible || last != m_lastVisible || count != m_itemCount;
    if (changed) {
        // The walk follows the scrolling: from 20..29 to 10..19 the direction is -1. Reaching 0..9
        // gives 1, as there is nothing above it. A changed count also means forward.
        m_direction = m_list && first < m_firstVisible && first > 0 ? -1 : 1;
        if (count != m_itemCount) m_direction = 1;
        m_firstVisible = first;
        m_lastVisible = last;
        m_itemCount = count;
    }
    Unlock();
    return changed;
}

// Answers the next entry that needs work, or -1. It searches from the given index, or from the
// view's edge if that is negative, in the current direction, and then turns to the other side of
// the view.
int LoaderThread::FindNextIndex(int from, bool visibleOnly, bool secondPass)
{
    UINT code = secondPass ? kNeedsSecondPass : kNeedsThumbnail;
    Lock();
    LoaderList* list = m_list;
    int count = m_geometry.count;
    int first = m_firstVisible, last = m_lastVisible;
    int direction = m_direction;
    Unlock();
    if (count < 0 || !list || first < 0 || last < 0 || last >= count) return -1;
    bool countChanged = false;
    // When the count changes during the search, the indexes no longer fit the list. The search
    // then ends with -1 and the walk plans again.
    auto needs = [&](int i) {
        if (Snapshot().count != count) {
            countChanged = true;
            return false;
        }
        return Call(code, list, i) != 0;
    };
    auto turn = [&](int to) {
        Lock();
        m_direction = to;
        Unlock();
    };
    if (direction > 0) {
        // With 100 entries and 20..29 in view, a search from -1 asks 20 to 99 and then 19 down to
        // 0.
        int start = from < 0 ? first : from;
        if (from >= 0 && from < first) return -1;
        int end = visibleOnly ? last : count - 1;
        for (int i = start; i <= end && !countChanged; ++i)
            if (needs(i)) return i;
        if (countChanged) return -1;
        // The direction is turned before the other side is searched, because callers step from the
        // found index by m_direction: after a find at 19 the walk goes on at 18.
        turn(-1);
        if (!visibleOnly && first != 0)
            for (int i = first - 1; i >= 0 && !countChanged; --i)
                if (needs(i)) return i;
    } else {
        // The mirror of the case above: up from the view's last entry to 0, then the entries below
        // the view.
        int start = from < 0 ? last : from;
        if (from > last) return -1;
        int end = visibleOnly ? first : 0;
        for (int i = start; i >= end && !countChanged; --i)
            if (needs(i)) return i;
        if (countChanged) return -1;
        turn(1);
        if (!visibleOnly)
            for (int i = last + 1; i < count && !countChanged; ++i)
                if (needs(i)) return i;
    }
    return -1;
}

// Called by the decoder during its work; an answer of 0 ends the decode. The abort test runs on
// each call, also when the time for another report has not come.
BOOL LoaderThread::ReportProgress(UINT stage, const LONG* values, void*, void* context)
{
    LoaderThread* self = static_cast<LoaderThread*>(context);
    if ((stage == 1 || stage == 2) && values) {
        DWORD now = GetTickCount();
        // The unsigned difference stays right when the tick count wraps round to zero.
        if (now - self->m_lastLoadTick >= kProgressIntervalMs) {
            self->m_lastLoadTick = now;
            // Multiplied in 64 bits: 30,000,000 times 100 would not fit a 32-bit LONG. A total
            // below 1 counts as 0 percent.
            int percent = values[1] < 1 ? 0 : static_cast<int>(static_cast<long long>(values[0]) * 100 / values[1]);
            self->SetInfo(4, percent, nullptr);
            if (percent > 0) self->Call(kProgress, nullptr, percent);
        }
    }
    return self->ShouldAbort(false) ? 0 : 1;
}

void LoaderThread::RunJob(void* context, int job)
{
    // The number counts the jobs in m_runnable, not the entries of the batch, as some entries have
    // nothing to run.
    static_cast<LoaderThread*>(context)->m_runnable[job]->Run();
}

// Decodes several thumbnails at once and answers how many it took. Each is begun on this thread,
// the jobs run on the pool, and the results are handed over on this thread again. An answer of 0
// leaves from and visible unset, and the caller decodes the entry alone.
int LoaderThread::DecodeBatch(int index, SIZE cell, bool visibleOnly, int* from, bool* visible)
{
    Lock();
    if (m_batchesOff) {
        Unlock();
        return 0;
    }
    if (!m_pool) {
        if (m_decoders == 0) m_decoders = DecodePool::DecodersForCores();
        // This thread counts as one of the decoders, so four decoders need three helpers.
        if (m_decoders > 1) m_pool = std::make_unique<DecodePool>(m_decoders - 1);
        if (!m_pool || m_pool->GetHelperCount() == 0) {
            m_pool.reset();
            m_batchesOff = true;
        }
    }
    const bool off = m_batchesOff;
    const int first = m_firstVisible, last = m_lastVisible;
    Unlock();
    if (off) return 0;
    auto inView = [&](int i) { return i >= first && i <= last; };
    const bool viewBatch = inView(index);
    const int decoders = m_pool->GetHelperCount() + 1;
    // The view's entries go in one batch (their own); elsewhere a few per decoder.
    int limit = viewBatch ? kMaxBatch : kBatchPerDecoder * decoders;
    if (limit > kMaxBatch) limit = kMaxBatch;
    int taken = 0, runnable = 0;
    int next = index;
    int untaken = -1;   // the next entry of the walk, found but left for the next batch
    m_lastLoadTick = GetTickCount();
    while (next >= 0) {
        if (taken > 0) {
            bool again = false;
            // An entry already taken can be found again, since its thumbnail is handed over only
            // after the batch has run. The batch then ends instead of holding it twice.
            for (int i = 0; i < taken && !again; ++i) again = m_batch[i].index == next;
            // A batch lies wholly inside or wholly outside the view, so a single visible mark is
            // right for each of its entries.
            if (again || taken >= limit || inView(next) != viewBatch || ShouldAbort(false) ||
                !Call(kMayLoad, reinterpret_cast<void*>(static_cast<INT_PTR>(next)), 0)) {
                untaken = again ? -1 : next;
                break;
            }
        }
        // The job objects stay for later batches; only the request is filled anew.
        if (!m_jobs[taken]) m_jobs[taken] = std::make_unique<ThumbnailJob>();
        LoaderThumbnailRequest& request = m_batch[taken];
        request = LoaderThumbnailRequest{};
        ImageLoadOptions::Init(&request.options);
        request.options.flags = 0x20000800;
        request.options.width = -cell.cx;
        request.options.height = -cell.cy;
        request.index = next;
        request.visible = viewBatch;
        request.job = m_jobs[taken].get();
        if (taken == 0) {
            // The batch's first entry is the loader's current one: its decode
            // reports its progress (code 10) from whichever thread runs it.
            request.options.progress = ReportProgress;
            request.options.progressContext = this;
            Lock();
            m_currentIndex = next;
            Unlock();
        }
        const INT_PTR answer = Call(kBeginThumbnail, &request, 0);
        if (answer == 0) {
            if (taken == 0) {
                // The owner decodes one entry at a time.
                Lock();
                m_batchesOff = true;
                m_currentIndex = -1;
                Unlock();
                return 0;
            }
            // Unlike a refusal of the first entry, a later one does not turn batches off: the
            // entry opens the next round.
            untaken = next;
            break;
        }
        // Only an answer of 2 brings work for the pool. Other entries still count as taken, so the
        // walk passes them.
        if (answer == 2) m_runnable[runnable++] = request.job;
        ++taken;
        Lock();
        const int direction = m_direction;
        Unlock();
        next = FindNextIndex(next + direction, visibleOnly, false);
    }
    m_pool->Run(runnable, &LoaderThread::RunJob, this);
    // In the walk's order, on this thread, as one at a time would have done.
    for (int i = 0; i < taken; ++i)
        if (m_batch[i].job->IsPending()) Call(kEndThumbnail, &m_batch[i], 0);
    Lock();
    m_currentIndex = -1;
    // The direction is read again because the searches above may have turned it. If the last entry
    // taken was 14 and the walk runs forward, it goes on at 15.
    const int direction = m_direction;
    Unlock();
    *from = untaken >= 0 ? untaken : m_batch[taken - 1].index + direction;
    // Entries the view reached meanwhile (a scroll) are shown with the batch too.
    bool shown = viewBatch;
    if (!shown) {
        int nowFirst = 0, nowLast = -1;
        GetVisibleEntries(&nowFirst, &nowLast, nullptr);
        for (int i = 0; i < taken && !shown; ++i) shown = m_batch[i].index >= nowFirst && m_batch[i].index <= nowLast;
    }
    *visible = shown;
    return taken;
}

// Walks the list in two passes, first for missing thumbnails and then for entries that need a
// second pass. It ends when both find nothing, on a stop, when the owner refuses an entry, or when
// another request waits. Finished thumbnails are counted in batch until kBatchReady shows them.
void LoaderThread::ProcessRange(bool visibleOnly)
{
    LoaderThumbnailRequest record{};
    ImageLoadOptions::Init(&record.options);
    record.options.flags = 0x20000800;
    record.options.progress = ReportProgress;
    record.options.progressContext = this;
    SetJob(kJobThumbnails);
    Lock();
    // From here on Request may ask the running walk to start over instead of posting a new one.
    m_walkAgain = false;
    m_walkEnding = false;
    Unlock();
    UpdateVisibleRange();
    m_batchStart = GetTickCount();
    int from = -1;
    bool secondPass = false;
    int batch = 0;
    // True when a request came meanwhile: the walk goes on from the view's edge.
    auto startOver = [&] {
        // Looking for the wish and closing the walk are one step under the lock. A request that
        // comes later finds m_walkEnding set and is posted.
        Lock();
        const bool again = m_walkAgain;
        m_walkAgain = false;
        if (!again) m_walkEnding = true;
        Unlock();
        if (!again) return false;
        from = -1;
        secondPass = false;
        return true;
    };
    for (;;) {
        SetInfo(4, 0, nullptr);
        // A changed range (a scroll, a new page) starts the search again at its edge.
        if (UpdateVisibleRange()) from = -1;
        // A raised flag has ended one decode by now. It is lowered, or it would end the next one
        // as well.
        if (GetImageAbortFlag()) SetImageAbortFlag(0);
        Geometry g = Snapshot();
        // During a fast scroll the thread steps back behind the others, and a stop is honoured
        // before the next search.
        if (g.speed > kFlingSpeed) {
            if (ShouldAbort(true)) break;
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
        } else {
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        }
        if (g.count <= 0) {
            if (startOver()) continue;
            break;
        }
        int index = FindNextIndex(from, visibleOnly, secondPass);
        if (index < 0) {
            if (secondPass) {
                if (startOver()) continue;
                break;
            }
            // The first pass found nothing more, so the second starts at the view's edge. What is
            // finished is shown first.
            secondPass = true;
            UpdateVisibleRange();
            index = FindNextIndex(-1, visibleOnly, true);
            if (index < 0) {
                if (startOver()) continue;
                break;
            }
            Call(kBatchReady, &record, 0);
            batch = 0;
        }
        if (!Call(kMayLoad, reinterpret_cast<void*>(static_cast<INT_PTR>(index)), 0)) break;
        {
            // The view's thumbnails are shown as soon as the last of them is
            // there, not only after the next entry below or above it.
            Lock();
            const bool inView = index >= m_firstVisible && index <= m_lastVisible;
            Unlock();
            if (batch > 0 && !inView) {
                Call(kBatchReady, &record, 0);
                batch = 0;
            }
        }
        int taken = 0;
        // Only the first pass uses batches. If the abort flag was raised since the top of the
        // loop, nothing is decoded and from stays, so the next round finds the entry again.
        if (!GetImageAbortFlag() && !secondPass) {
            bool shown = false;
            taken = DecodeBatch(index, g.cell, visibleOnly, &from, &shown);
            if (taken > 0) {
                record.visible = shown;
                if (shown) {
                    if (batch == 0) m_batchStart = GetTickCount();
                    batch += taken;
                }
            }
        }
        if (taken == 0 && !GetImageAbortFlag()) {
            record.options.width = -g.cell.cx;
            record.options.height = -g.cell.cy;
            m_lastLoadTick = GetTickCount();
            Lock();
            record.index = index;
            record.visible = index >= m_firstVisible && index <= m_lastVisible;
            m_currentIndex = index;
            Unlock();
            Call(kDecodeThumbnail, &record, 0);
            Lock();
            m_currentIndex = -1;
            // Read after the decode, as a scroll or the search may have turned the direction.
            int direction = m_direction;
            Unlock();
            from = index + direction;
            // An entry the view reached while it was decoded (a scroll meanwhile) is shown with the batch too.
            if (!record.visible) {
                int first = 0, last = -1;
                GetVisibleEntries(&first, &last, nullptr);
                record.visible = index >= first && index <= last;
            }
            if (record.visible) {
                if (batch == 0) m_batchStart = GetTickCount();
                ++batch;
            }
        }
        Lock();
        // A walk request posted meanwhile is covered by this walk. Left in place, it would look
        // like other work and end the loop below.
        if (m_pendingA == kRequestThumbnails) m_a = m_b = m_c = m_pendingA = 0;
        Unlock();
        if (ShouldAbort(true)) break;
        Lock();
        DWORD batchTime = m_batchTime;
        bool noProgress = m_progress == 0;
        Unlock();
        if (batchTime && batch > 0) {
            bool young = GetTickCount() - m_batchStart < batchTime;
            // Thumbnails are held back only while they are in view, no progress was reported and
            // the batch is young. With a batch time of 200 ms they wait at 150 ms and are shown at
            // 250.
            if (!(noProgress && record.visible && young)) {
                Call(kBatchReady, &record, 0);
                batch = 0;
            }
        }
        // Another request, such as a picture, goes before the rest of the thumbnails.
        if (RequestWaits()) break;
    }
    // Thumbnails finished before any of the exits above are still shown.
    if (batch > 0) Call(kBatchReady, &record, 0);
    // A request that came after the last look is queued, not lost.
    Lock();
    m_walkEnding = true;
    const bool again = m_walkAgain;
    m_walkAgain = false;
    Unlock();
    if (again) PostRequest(kRequestThumbnails, static_cast<UINT_PTR>(-1), 0);
    SetJob(kJobNone);
}

// Answers 1 to end the thread and 0 to wait for the next request.
int LoaderThread::ProcessRequest(UINT_PTR request, UINT_PTR index, UINT_PTR c)
{
    if (request == 0) return 0;   // a dropped duplicate
    Lock();
    // The worker has no job at this point, so a current index belongs to a synchronous load on
    // another thread. The request is queued again after 50 ms, and the two do not decode at once.
    bool syncRunning = m_currentIndex >= 0;
    Unlock();
    if (syncRunning) {
        Sleep(50);
        PostRequest(request, index, c);
        return 0;
    }
    if (request == kRequestEnd) return 1;
    if (request == kRequestThumbnails) {
        ProcessRange(false);
        return 0;
    }
    int picture = static_cast<int>(index);
    BOOL more = 0;
    BOOL ok = 0;
    bool notified = false;
    if (request == kRequestScreenThenFull || request == kRequestScreenNotify) {
        ok = LoadOne(picture, 0, &more);
        // The callback asks for the full size through more when the screen version is not enough.
        if (ok && more && !ShouldAbort(false)) ok = LoadOne(picture, 1, &more);
        if (request == kRequestScreenNotify && ok) {
            Call(kPictureJob, nullptr, 0);
            notified = true;
            ok = 0;   // no preloading after a notified job
        }
    } else if (request == kRequestFull) {
        ok = LoadOne(picture, 1, &more);
    } else {
        return 0;
    }
    if (!ShouldAbort(false) && !RequestWaits()) {
        if (ok) {
            // Asks the owner which picture is likely to come next and loads it at screen size. The
            // index must be another one and inside the list; the second message marks the end.
            INT_PTR next = Call(kPictureJob, reinterpret_cast<void*>(1), 0);
            if (next >= 0 && next != picture && next < Snapshot().count) {
                LoadOne(static_cast<int>(next), 0, &more);
                Call(kPictureJob, nullptr, 0);
            }
        }
        Lock();
        bool listShown = m_list && m_geometry.shown;
        Unlock();
        if (m_goOnWithThumbnails && listShown) {
            Sleep(5);
            UpdateVisibleRange();
            // Only a missing thumbnail in view brings the walk back, but the request posted then
            // covers the whole list.
            if (FindNextIndex(-1, true, false) >= 0 && !RequestWaits()) PostRequest(kRequestThumbnails, -1, 0);
        }
    } else if (!notified) {
        // The job was aborted or another request waits. The owner still hears of the end, unless
        // it was told above.
        Call(kPictureJob, nullptr, 0);
    }
    return 0;
}
