#pragma once
// A new folder in the folder the browser shows: the edit starts with a free
// "New Folder" name, and OK makes the folder and adds it to the page.
#include "browser/EditTextDlg.h"

class ItemCollection;
class MainBrowserWnd;

class NewFolderDlg : public EditTextDlg {
public:
    // folder: the shown folder's path.
    NewFolderDlg(ItemCollection* collection, const WCHAR* folder);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Makes the folder of the typed name; true when it was made or already
    // existed (the dialog then ends).
    bool CreateTypedFolder(const WCHAR* typed);
    const WCHAR* GetPath() const { return m_path; }

private:
    ItemCollection* m_collection;
    WCHAR m_path[MAX_PATH] = {};
    WCHAR m_startName[MAX_PATH] = {};
    int m_nameOffset = 0;
};

// Runs the dialog over the page's one folder; false at once when the page
// does not show exactly one folder. True when it ended with OK.
BOOL RunNewFolderDlg(MainBrowserWnd* browser, ItemCollection* collection);
