#pragma once
// The slideshow: the pictures of the browser's list one after another in the
// viewer, with a transition between slides, a delay, an order (forward,
// backward, random) with optional repeat, and sound (background music or each
// picture's voice note). The browser owns the one running show, routes its
// slide timer (77) and the loader's notifications to it; the settings come
// from the registry or from the album the show runs over and are written
// back there when the show ends.
#include "base/KeepAwakeGuard.h"
#include "browser/SlideShowOrder.h"
#include "library/BrowserServices.h"
#include "imaging/ViewerServices.h"
#include "platform/types.h"

class AlbumItem;
class Element;
class ImageItem;
class ImageViewer;
class MainBrowserWnd;
class MusicPlayer;
class PopupMenu;
class Stream;

class SlideShow {
public:
    enum : int { kStopped = 0, kPlaying = 1, kPaused = 2, kResume = 3 };
    // Audio modes (the low two bits of the audio flags).
    enum : DWORD { kSilent = 0, kMusic = 1, kVoiceNotes = 2, kAudioModeMask = 3 };
    // Change flags of the browser's collection.
    enum : DWORD { kSettingsChanged = 1, kAudioChanged = 64 };
    static constexpr UINT kSlideTimer = 77;
    static constexpr UINT kMusicNotification = 19012;
    static constexpr UINT kLeaveViewer = 19004;
    static constexpr UINT kShowEnded = 19009;
    static constexpr UINT kPausedDelayMs = 1152000000;
    static constexpr DWORD kStartPlaying = 0x1000000;   // browser Flags: shows start playing

    SlideShow(MainBrowserWnd* browser, ImageViewer* viewer);
    // Stops, offers to write changed settings back, undoes the keep-awake requests.
    ~SlideShow();

    // 1 start (play: at once, else paused unless the browser's Flags say
    // otherwise), 2 pause, 3 resume, 0 stop. 0 when starting found no picture.
    BOOL SetState(int state, BOOL play);
    int GetState() const { return m_state; }

    int NextIndex();
    void ShowNext();
    // The slide timer fired: the next slide when its picture is ready.
    BOOL OnTimer();
    bool IsAtEnd();
    // The loader reported the picture at index (the browser's notification).
    void OnPictureLoaded(int index);
    // WM_COMMAND 19012 of the music player, high word = state.
    void OnMusicState(int state);

    // The settings menu: built, then run over parent.
    void BuildMenu(PopupMenu* menu);
    void ShowMenu(Element* parent);
    void OnMenuCommand(UINT id);

    // What the show uses, for its owner and tests.
    const SlideShowSettings& GetSettings() const { return m_settings; }
    SlideShowSettings& Settings() { return m_settings; }
    SlideShowAudio& GetAudio() { return m_audio; }
    AlbumItem* GetAlbum() const { return m_album; }
    MusicPlayer* GetMusicPlayer() const { return m_player; }
    DWORD GetKeepAwakeFlags() const { return m_keepAwake.GetFlags(); }
    // The interval the slide timer was last armed with, 0 while disarmed.
    UINT GetTimerInterval() const { return m_timer ? m_timerInterval : 0; }
    // The transition and its length of the last slide shown.
    int GetLastEffect() const { return m_lastEffect; }
    DWORD GetLastDuration() const { return m_lastDuration; }
    BOOL IsVoiceNotePlaying() const { return m_voicePlaying; }
    SlideShowOrder& GetOrder() { return m_order; }

    SlideShow(const SlideShow&) = delete;
    SlideShow& operator=(const SlideShow&) = delete;

private:
    class BrowserList : public SlideShowList {
    public:
        explicit BrowserList(MainBrowserWnd* browser) : m_browser(browser) {}
        int GetItemCount() override;
        int GetCurrentIndex() override;
        bool IsPicture(int index) override;
        DWORD GetItemFlags(int index) override;
        void SetItemFlags(int index, DWORD flags) override;

    private:
        MainBrowserWnd* m_browser;
    };

    BOOL Start(BOOL play);
    void Pause();
    void Resume();
    void Stop(BOOL ended);
    void Playback();
    BOOL PlayMusic(const WCHAR* path);
    void PlayVoiceNote(ImageItem* item);
    void StopVoiceNote();
    void FreeVoiceStream();
    void DeleteTemporaryMusic();
    void DestroyPlayer();
    void ArmTimer(UINT ms);
    void KillTimer();
    void RequestPicture(int index);
    void MarkChanged(DWORD flags);
    void BrowseMusic();
    DWORD AudioMode() const { return m_audio.flags & kAudioModeMask; }
    void SetAudioMode(DWORD mode) { m_audio.flags = (m_audio.flags & ~kAudioModeMask) | mode; }
    ImageItem* ItemAt(int index) const;
    bool IsPictureLoaded(int index) const;
    void WriteBack();

    MusicPlayer* m_player = nullptr;
    BOOL m_voicePlaying = 0;
    Stream* m_voiceStream = nullptr;
    AlbumItem* m_album = nullptr;
    SlideShowSettings m_settings{};
    SlideShowSettings m_stored{};
    const WCHAR* m_subkey = nullptr;
    SlideShowAudio m_audio;
    MainBrowserWnd* m_browser;
    ImageViewer* m_viewer;
    KeepAwakeGuard m_keepAwake;
    UINT m_timer = 0;
    UINT m_timerInterval = 0;
    BOOL m_timerMissed = 0;   // the timer fired before the next slide's picture was loaded
    int m_state = kStopped;
    BOOL m_viewerShown = 0;
    WCHAR m_tempMusic[MAX_PATH] = {};
    int m_lastEffect = -1;
    DWORD m_lastDuration = 0;
    BrowserList m_list;
    SlideShowOrder m_order;
};
