#pragma once
// Plays the frames of an animated picture (GIF) in the viewer: the viewer
// shows the first frame as any picture; the player keeps the picture's file
// (or the downloaded copy of a URL) open as a stream, and the viewer's frame
// timer (136) decodes the next frame into the item's image surface and
// repaints, each frame after its own delay. One player runs at a time, on the
// GUI thread, under the item's image lock. In download mode (3) the player
// fetches a URL into memory on its worker thread first and tells its window
// with WM_COMMAND 1000 and the byte count (-1 when every attempt failed).
#include "base/Event.h"
#include "base/WorkerThread.h"
#include "platform/types.h"

class Allocator;
class HttpClient;
class ImageItem;
class ImageSurface;
class ImageViewer;
class Stream;

class PicturePlayer : public WorkerThread {
public:
    static constexpr UINT kFrameTimer = 136;
    static constexpr UINT kFirstTickMs = 100;    // before the first frame's delay is known
    static constexpr UINT kMinDelayMs = 40;      // frames of delay 0 (or shorter) come no faster
    static constexpr UINT kHiddenTickMs = 1000;  // while the viewer is hidden: no decoding
    static constexpr UINT kPictureReady = 1000;  // viewer command: step now
    static constexpr int kDownloadMode = 3;
    static constexpr DWORD kHttpTimeoutMs = 30000;
    static constexpr int kDownloadAttempts = 4;
    static constexpr DWORD kRetryDelayMs = 1000;
    static constexpr DWORD kMaxDownload = 64u << 20;   // a larger answer is refused

    PicturePlayer();
    ~PicturePlayer() override;

    // The viewer made an animated picture current (mode 0): stops a running
    // player and starts one over the current item; 0 when its file is
    // missing or cannot be opened (the first frame stays as shown).
    static BOOL Start(ImageViewer* viewer, int mode);
    // Stops the running player and the viewer's frame timer.
    static void Stop(ImageViewer* viewer);
    // The viewer's frame timer or its command 1000: the next frame.
    static void OnFrameTimer(ImageViewer* viewer);
    // Whether the item's picture animates: its surface is marked so, or it is
    // a GIF (a GIF of one frame stops its player at the first step).
    static bool IsAnimated(ImageItem* item, ImageSurface* image);
    // The running player, null when none.
    static PicturePlayer* Current();

    // Mode 0 opens the picture (a file, or a URL's downloaded copy); mode 3
    // starts downloading the URL into memory.
    BOOL Open(HWND window, const WCHAR* path, int mode);
    // 1 the next frame is in surface, 0 failed, -1 pending (mode 3: the
    // download has not ended yet).
    int NextFrame(ImageSurface* surface, BOOL* wrapped);
    // Bytes downloaded and not decoded from yet: 0 none, -1 the download failed.
    LONG GetLoadedBytes() const;
    UINT GetFrameDelay() const { return m_delay; }
    const WCHAR* GetExtension() const { return m_extension; }

    PicturePlayer(const PicturePlayer&) = delete;
    PicturePlayer& operator=(const PicturePlayer&) = delete;

protected:
    int ProcessRequest(UINT_PTR request, UINT_PTR, UINT_PTR) override;

private:
    static constexpr UINT_PTR kDownloadRequest = 1;
    // One attempt: 1 the body is in *block, 0 failed, -1 failed for good (too large).
    static int DownloadOnce(HttpClient* http, const WCHAR* url, Allocator* allocator, HANDLE cancel, BYTE** block,
                            DWORD* size);

    HttpClient* m_http = nullptr;    // download mode; lent to the worker while it downloads
    Stream* m_stream = nullptr;
    WCHAR* m_path = nullptr;
    BYTE* m_block = nullptr;         // the downloaded picture, from the program's allocator
    DWORD m_blockSize = 0;
    UINT m_delay = 0;
    volatile LONG m_loaded = 0;      // written with InterlockedExchange: bytes, 0 none, -1 failed
    int m_framesSinceStart = 0;      // frames after the first decoded since the animation (re)started
    WCHAR m_extension[12] = {};
    HWND m_window = nullptr;
    int m_mode = 0;
    int m_retries = 0;               // download attempts made
    Event m_cancel;                  // set when the player goes: the worker stops waiting and downloading
};
