#pragma once
// The clear-cache dialog: five check boxes choose what the clean-up removes
// (folder previews and page caches, thumbnail caches, notes files, voice
// notes, notes in EXIF comments), for one folder or the user's pictures; OK
// turns it into a progress view with the folder being cleaned and Abort,
// and afterwards the browser's thumbnails are loaded again.

#include "gui/ListDialog.h"
#include "gui/SettingsList.h"
#include "platform/types.h"

class MainBrowserWnd;
class TextElement;

// Ids of the dialog's elements and commands.
constexpr UINT CLEARCACHE_ABORT = 3;
constexpr UINT CLEARCACHE_PROGRESS = 7000;
constexpr UINT CLEARCACHE_FOLDER = 7001;
constexpr UINT CLEARCACHE_ACTION = 1444;

// The kinds chosen, kept for the run of the program (3 at start).
DWORD& ClearCacheFlags();

// The one page: a check box per kind, bound to ClearCacheFlags.
class ClearCachePage : public ListPage {
public:
    void Fill() override;
};

class ClearCacheDlg : public ListDialog {
public:
    // folder: the folder to clean, null for the user's pictures and the cards.
    ClearCacheDlg(MainBrowserWnd* browser, const WCHAR* folder);
    ~ClearCacheDlg() override;

    static BindingEntry* BindingTable();

    void OnCreate(Element* parent) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    bool IsAborted() const { return m_abort; }
    int GetResult() const { return m_result; }

private:
    void RunCleanup();
    static int OnFolder(const WCHAR* folder, void* dialog);

    MainBrowserWnd* m_browser;
    WCHAR m_folder[MAX_PATH] = {};
    TextElement* m_progressLabel = nullptr;
    bool m_abort = false;
    int m_result = 0;
};
