#pragma once
// Plays the frames of an animated picture (GIF) in the viewer: the viewer
// shows the first frame as any picture; the player keeps the picture's file
// (or the downloaded copy of a URL) open as a stream, and the viewer's frame
// timer (136) decodes the next frame into the item's image surface and
// repaints, each frame after its own delay. One player runs at a time, on the
// GUI thread, under the item's image lock.
#include "platform/types.h"

class ImageItem;
class ImageSurface;
class ImageViewer;
class Stream;

class PicturePlayer {
public:
    static constexpr UINT kFrameTimer = 136;
    static constexpr UINT kFirstTickMs = 100;    // before the first frame's delay is known
    static constexpr UINT kMinDelayMs = 40;      // frames of delay 0 (or shorter) come no faster
    static constexpr UINT kHiddenTickMs = 1000;  // while the viewer is hidden: no decoding
    static constexpr UINT kPictureReady = 1000;  // viewer command: step now

    PicturePlayer() = default;
    ~PicturePlayer();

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

    BOOL Open(HWND window, const WCHAR* path, int mode);
    // 1 the next frame is in surface, 0 failed, -1 pending (a download; not here).
    int NextFrame(ImageSurface* surface, BOOL* wrapped);
    UINT GetFrameDelay() const { return m_delay; }
    const WCHAR* GetExtension() const { return m_extension; }

    PicturePlayer(const PicturePlayer&) = delete;
    PicturePlayer& operator=(const PicturePlayer&) = delete;

private:
    Stream* m_stream = nullptr;
    WCHAR* m_path = nullptr;
    UINT m_delay = 0;
    int m_framesSinceStart = 0;      // frames after the first decoded since the animation (re)started
    WCHAR m_extension[12] = {};
    HWND m_window = nullptr;
    int m_mode = 0;
};
