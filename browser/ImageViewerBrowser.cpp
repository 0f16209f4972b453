// The viewer of the browser page: its owner answers from the browser's
// slideshow, command-line flag and command layer.
#include <new>

#include "browser/CommandEntries.h"
#include "browser/ImageCommandDispatcher.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"

namespace {

// The options page of the viewer's settings.
constexpr int kViewerOptionsPage = 1;

// Holds no slideshow pointer of its own: each slideshow call asks the browser again, so a show
// that starts or ends while the viewer is open is picked up at the next call.
class BrowserViewerOwner : public ViewerOwner {
public:
    explicit BrowserViewerOwner(MainBrowserWnd* browser) : m_browser(browser) {}

    int GetSlideShowState() override {
        SlideShow* show = m_browser->GetSlideShow();
        // The leading :: reaches the free function, which the method of the same name hides here.
        // Without a slideshow the result is -1, since 1 to 3 are states of a running one.
        return show ? ::GetSlideShowState(show) : -1;
    }
    BOOL SetSlideShowState(int state, BOOL flag) override {
        SlideShow* show = m_browser->GetSlideShow();
        // Returns 0 without a slideshow; the requested state is dropped, not kept for a later
        // show.
        return show ? ::SetSlideShowState(show, state, flag) : 0;
    }
    void ShowSlideShowMenu() override {
        if (SlideShow* show = m_browser->GetSlideShow()) ::ShowSlideShowMenu(show);
    }
    void OnMusicStateChange(int state) override {
        if (SlideShow* show = m_browser->GetSlideShow()) OnSlideShowMusicState(show, state);
    }
    BOOL IsCommandLinePicture() override { return m_browser->GetCommandLineFlag(); }
    int ExecuteItemCommand(UINT id, ImageItem* item) override { return m_browser->ExecuteItemCommand(id, item); }
    int ExecuteImageCommand(UINT id) override { return ::ExecuteImageCommand(m_browser, id, nullptr); }
    BOOL BuildItemMenu(PopupMenu* menu, ImageItem* item) override { return m_browser->BuildItemMenu(menu, item); }
    BOOL EditItemNotes(ImageItem* item) override { return ::EditItemNotes(m_browser, item); }
    BOOL RunViewerOptions(DWORD* changedBits) override {
        return RunOptionsDlgAtPage(m_browser, kViewerOptionsPage, changedBits);
    }

private:
    // Not owned and used without a null check, so the browser page must outlive this object.
    MainBrowserWnd* m_browser;
};

}  // namespace

ImageViewer* CreateImageViewer(MainBrowserWnd* browser, UINT commandId, BOOL show) {
    if (!browser) return nullptr;
    auto* owner = new (std::nothrow) BrowserViewerOwner(browser);
    if (!owner) return nullptr;
    ImageViewer* viewer = CreateImageViewerFor(browser, owner, commandId, show);
    if (!viewer) {
        // Ownership passes only with TakeOwner below, so a failed creation leaves the owner to be
        // deleted here.
        delete owner;
        return nullptr;
    }
    viewer->TakeOwner(owner);
    return viewer;
}
