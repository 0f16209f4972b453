#pragma once
// The browser page of the photo browser: the element tree of the skin's
// "mainwnd" layout inside the application frame, with the settings of the
// program. (The pages of thumbnails, the loader and the viewer grow here.)
#include "browser/AppSettings.h"
#include "gui/Element.h"
#include "platform/shellnotify.h"
#include "platform/types.h"

class AppFrame;
class LoaderThread;

class MainBrowserWnd : public Element {
public:
    // Loads the settings from the registry.
    MainBrowserWnd();
    ~MainBrowserWnd() override;

    // Builds the page from the skin's "mainwnd" layout inside the frame and
    // makes it the frame's current page; 0 when the skin lacks the layout.
    BOOL AttachLayout(AppFrame* frame);
    // Opens the command-line path when it names something usable, else the
    // start location of the settings; 1 when a page was opened.
    BOOL OpenStartPath(const WCHAR* path);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // A change in a watched folder (the frame frees the record).
    void OnFileChange(const FILECHANGEINFO* info);
    // Memory: thumbnails outside the visible rows (bytes freed), everything
    // the level allows, and the GUI thread's answer to a low-memory call of
    // an allocator (nonzero when something was freed).
    SIZE_T FreeThumbnails(SIZE_T bytes);
    void FreeMemory(BOOL all, int level);
    int OnLowMemory(SIZE_T bytes);

    // The background loader, null before it exists.
    LoaderThread* GetLoader() const { return nullptr; }
    // The viewer page, null before it was first opened.
    Element* GetViewer() const { return nullptr; }
    // Lays the viewer out again in a mode.
    void RelayoutViewer(int mode);

    AppSettings& GetSettings() { return m_settings; }
    AppFrame* GetFrame() const { return m_frame; }
    // The last path OpenStartPath was given (empty when none).
    const WCHAR* GetStartPath() const { return m_startPath; }

private:
    AppSettings m_settings;
    AppFrame* m_frame = nullptr;
    WCHAR m_startPath[MAX_PATH] = {};
};
