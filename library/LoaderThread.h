#pragma once
// The browser's one background worker: fills the thumbnails of the page the
// list shows, visible rows first and in the direction the user scrolls,
// re-checks old folder previews, and decodes single pictures on request.
// It decodes nothing itself: every step goes through its owner's callback.
#include <memory>

#include "base/WorkerThread.h"
#include "imaging/ImageLoadInterface.h"
#include "platform/types.h"

class DecodePool;
class ThumbnailJob;

// What the loader reads of the list it follows. The owner's thread hands the
// geometry over (LoaderThread::SetInfo 1); the loader thread reads only that
// copy, under the loader's lock.
class LoaderList {
public:
    virtual int GetItemCount() = 0;
    virtual int GetItemsPerRow() = 0;
    virtual int GetFirstVisibleRow() = 0;
    virtual int GetLastVisibleRow() = 0;
    virtual SIZE GetCellSize() = 0;               // the thumbnail cell
    virtual bool IsShown() = 0;                   // the visible style bit
    virtual int GetScrollSpeed() = 0;             // the kinetic scroller's speed

protected:
    ~LoaderList() = default;
};

// The owner callback: (code, argument, context, value) -> result.
typedef INT_PTR (*LoaderCallbackProc)(UINT code, void* argument, void* context, INT_PTR value);

// Argument of callback codes 1, 9, 11 and 12. Codes 11 and 12 carry the job
// the owner prepares and finishes; code 1 none.
struct LoaderThumbnailRequest {
    int index;
    BOOL visible;
    ImageLoadOptions options;
    ThumbnailJob* job;
};

// Argument of callback code 2.
struct LoaderPictureRequest {
    int index;
    BOOL full;
    BOOL* moreNeeded;
    UINT_PTR reserved;
};

class LoaderThread : public WorkerThread {
public:
    // Requests.
    static constexpr UINT_PTR kRequestScreenThenFull = 1025;
    static constexpr UINT_PTR kRequestThumbnails = 1026;
    static constexpr UINT_PTR kRequestFull = 1027;
    static constexpr UINT_PTR kRequestScreenNotify = 1028;
    static constexpr UINT_PTR kRequestEnd = 18;
    // Request flags.
    static constexpr DWORD kThumbnailWalk = 0x1;
    static constexpr DWORD kNotifyEnd = 16;
    static constexpr DWORD kFullSize = 32;
    static constexpr DWORD kNoThumbnailsAfter = 64;
    // Job codes (low four bits of the state word).
    static constexpr DWORD kJobNone = 0;
    static constexpr DWORD kJobThumbnails = 1;
    static constexpr DWORD kJobPicture = 2;
    static constexpr DWORD kJobStopping = 3;
    // Callback codes.
    static constexpr UINT kDecodeThumbnail = 1;
    static constexpr UINT kDecodePicture = 2;
    static constexpr UINT kPictureJob = 3;
    static constexpr UINT kMayLoad = 6;
    static constexpr UINT kNeedsThumbnail = 7;
    static constexpr UINT kNeedsSecondPass = 8;
    static constexpr UINT kBatchReady = 9;
    static constexpr UINT kProgress = 10;
    // Thumbnails decoded by several threads: the owner prepares an entry's job
    // (answers 2 when it is to run, 1 when the entry is done already, 0 when
    // it decodes one entry at a time through code 1 instead), and after the
    // batch has run finishes it (the load status).
    static constexpr UINT kBeginThumbnail = 11;
    static constexpr UINT kEndThumbnail = 12;
    // The most entries one batch takes: the view's, else a few per decoder.
    static constexpr int kMaxBatch = 16;
    static constexpr int kBatchPerDecoder = 3;

    LoaderThread();
    ~LoaderThread() override;

    INT_PTR GetInfo(int id);
    INT_PTR SetInfo(int id, INT_PTR value, void* context);
    BOOL Request(DWORD flags, int index, BOOL synchronous);
    BOOL Cancel(BOOL wait, BOOL stopThread);
    void Suspend(BOOL flag);
    BOOL IsSuspended() const { return m_suspended; }
    // The loader's lock, held by the owner around its own state that the
    // callbacks read on the loader thread.
    void LockShared() const { Lock(); }
    void UnlockShared() const { Unlock(); }
    // The visible entries and the entry count of the geometry last handed
    // over (SetInfo 1), read under the lock; last < first when none.
    void GetVisibleEntries(int* first, int* last, int* count);

    void OnStopRequest(DWORD timeoutMs, BOOL wait) override;
    int ProcessRequest(UINT_PTR request, UINT_PTR index, UINT_PTR c) override;

private:
    struct Geometry {
        int count = 0;
        int perRow = 0;
        int firstRow = 0;
        int lastRow = -1;
        SIZE cell{0, 0};
        bool shown = false;
        int speed = 0;
    };

    static BOOL ReportProgress(UINT stage, const LONG* values, void* reserved, void* context);

    BOOL LoadOne(int index, BOOL full, BOOL* moreNeeded);
    // Decodes the entry at index and the next ones of the walk on several
    // threads; the entries taken (0: the owner decodes one at a time).
    int DecodeBatch(int index, SIZE cell, bool visibleOnly, int* from, bool* visible);
    static void RunJob(void* context, int job);
    bool ShouldAbort(bool ignoreAbortFlag);
    bool UpdateVisibleRange();
    int FindNextIndex(int from, bool visibleOnly, bool secondPass);
    void ProcessRange(bool visibleOnly);
    DWORD GetJob();
    void SetJob(DWORD job);
    bool RequestWaits();
    void TakeGeometry(LoaderList* list);
    INT_PTR Call(UINT code, void* argument, INT_PTR value);
    Geometry Snapshot();

    DWORD m_batchStart = 0;
    LoaderList* m_list = nullptr;
    LoaderCallbackProc m_callback = nullptr;
    void* m_context = nullptr;
    DWORD m_batchTime = 0;
    BOOL m_suspended = 0;
    int m_currentIndex = -1;
    int m_progress = 0;
    BOOL m_goOnWithThumbnails = 1;
    // A walk request that came while a walk ran: the walk starts over at the
    // view before it ends. Once the walk is ending, requests are queued instead.
    bool m_walkAgain = false;
    bool m_walkEnding = false;
    int m_firstVisible = 0;
    int m_lastVisible = 0;
    int m_itemCount = 0;
    int m_direction = 1;
    Geometry m_geometry;
    DWORD m_lastLoadTick = 0;
    bool m_lastLoadHadProgress = false;
    // Batches of decodes: the decoders (0 until the first batch; from SetInfo
    // 8, else the cores), off when the owner or the machine has no use for them.
    int m_decoders = 0;
    bool m_batchesOff = false;
    std::unique_ptr<DecodePool> m_pool;
    std::unique_ptr<ThumbnailJob> m_jobs[kMaxBatch];
    LoaderThumbnailRequest m_batch[kMaxBatch] = {};
    ThumbnailJob* m_runnable[kMaxBatch] = {};
};
