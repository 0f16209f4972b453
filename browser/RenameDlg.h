#pragma once
// The rename of one file or folder of the browser's page: the edit starts
// with the name without its extension; a typed name without one keeps it.
#include "browser/EditTextDlg.h"

class ImageItem;
class MainBrowserWnd;

class RenameDlg : public EditTextDlg {
public:
    RenameDlg(MainBrowserWnd* browser, ImageItem* item, int index);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Checks and completes the typed name and renames the item through the
    // selection operation; true when done (or nothing to do).
    bool ApplyName(const WCHAR* typed);
    const WCHAR* GetExtension() const { return m_extension; }

private:
    MainBrowserWnd* m_browser;
    ImageItem* m_item;
    int m_index;
    WCHAR m_shownName[MAX_PATH] = {};
    WCHAR m_extension[MAX_PATH] = {};   // with its '.', empty when none
};

// Shows the rename dialog for the list's entry at index; true when it ended with OK.
BOOL RunRenameDlg(MainBrowserWnd* browser, int index);
