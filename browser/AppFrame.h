#pragma once
// The photo browser's one top-level window: the framework's main frame with
// the program's messages, owning the skin manager and the browser page.
#include <atomic>

#include "browser/MainBrowserWnd.h"
#include "browser/SkinManager.h"
#include "gui/MainFrame.h"

// Private messages of the top-level window.
constexpr UINT WM_HIBERNATE = 1023;             // the platform: memory is low
constexpr UINT WM_OPENPATH = 39491;             // a second start handed a path over
constexpr UINT WM_LOWMEMORYREQUEST = 39492;     // an allocator ran short on another thread
constexpr UINT WM_FILEOPOPTIONS = 32515;        // the file-operation engine asks for its options

// Browser notification ids forwarded to the browser page.
constexpr WORD ID_REPAINT_THUMBS = 7007;
constexpr WORD ID_VIEWER_NOTIFY = 19002;
constexpr WORD ID_PICTURE_LOADED = 19003;
constexpr WORD ID_CLOSE_VIEWER = 19004;
constexpr WORD ID_PICTURE_PROGRESS = 19005;
constexpr WORD ID_ROW_PROGRESS = 19006;
constexpr WORD ID_REPAINT_THUMBS_NOW = 19007;
constexpr WORD ID_START_SLIDESHOW = 19008;
constexpr WORD ID_VIEWER_CLOSED = 19009;
constexpr WORD ID_FOLDER_PREVIEW_READY = 19010;
constexpr WORD ID_MUSIC_NOTIFY = 19012;
constexpr WORD ID_CLOSE = 1102;

class AppFrame : public MainFrame {
public:
    static const WCHAR kClassName[];   // "ZUVEX_MAROVEL"
    static constexpr UINT kTitleId = 101;

    AppFrame();
    ~AppFrame() override;

    // Creates the top-level window (the skin is chosen and loaded on the
    // way); 0 when no skin or no "MainWnd" layout could be had.
    BOOL CreateFrame(HINSTANCE instance);

    LRESULT OnCreate(CREATESTRUCTW* create) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    SkinManager& GetSkinManager() { return m_skin; }
    MainBrowserWnd& GetBrowser() { return m_browser; }
    // The browser is the frame's current page.
    bool IsBrowserCurrent() const;

    // The file-operation engine's options: five words, [1] overwrite,
    // [2] delete, [3] read-only files asked about, [4] the recycle-bin check
    // box hidden (the bin is still used when it is enabled).
    const DWORD* GetFileOpOptions() const { return m_fileOpOptions; }

    // The low-memory handler of the skin's allocator and the imaging engine
    // (context: the frame). On the GUI thread it frees at once; on any other
    // thread it only asks the GUI thread to (one posted request at a time)
    // and answers 0.
    static int LowMemoryHandler(int attempt, SIZE_T bytes, void* context);

private:
    void OnHibernate();
    void OnOpenPath();
    LRESULT OnFileOpOptionsQuery(LPARAM lParam);

    SkinManager m_skin;
    MainBrowserWnd m_browser;
    DWORD m_fileOpOptions[5] = {1, 1, 1, 1, 1};
    DWORD m_guiThread = 0;
    std::atomic<bool> m_lowMemoryRequested{false};
    std::atomic<SIZE_T> m_lowMemoryBytes{0};
};

// The frame of the running program, null before it exists.
AppFrame* GetAppFrame();
// The browser page inside the current frame, null before the frame exists.
MainBrowserWnd* GetMainBrowserWnd();
