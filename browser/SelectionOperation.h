#pragma once
// The frame of one command that changes files on a selection of the
// browser's list: it stops the thumbnail loader, marks the run as the
// program's own change, and afterwards brings the page, the list and an open
// viewer in line with what is on disk.
#include "base/DynArray.h"
#include "platform/types.h"

class ImageItem;
class ItemCollection;
class MainBrowserWnd;

// Command codes of RunSelectionOperation beyond the menu's.
constexpr UINT SELOP_COPY = 1119;
constexpr UINT SELOP_MOVE = 1120;
constexpr UINT SELOP_DELETE = 4325;
constexpr UINT SELOP_RENAME = 30005;
constexpr UINT SELOP_CONVERT = 1534;
constexpr UINT SELOP_CROP = 1535;
constexpr UINT SELOP_RESIZE = 1160;

class SelectionOperation {
public:
    SelectionOperation(MainBrowserWnd* browser, DynArray* selection, UINT command);
    // Finishes the run: list reset, viewer, loader restart.
    ~SelectionOperation();

    // Delete inside an album: entries go from the page and the album is rewritten.
    void RemoveAlbumEntries();
    // Rename of one item to newName (a name, or a path whose last part is taken); true when renamed.
    bool RenameItem(ImageItem* item, const WCHAR* newName);
    // Drops the entries whose files or folders no longer exist.
    void PruneVanishedItems();
    // The viewer follows what was removed; false when no viewer is concerned.
    bool FollowInViewer();
    // Convert Format, Resize and Crop: the options (dialogs), the Save Picture
    // As dialog, then the batch save; true when the pictures were saved.
    bool SaveAs();
    // Where the saved pictures go by default: one item's own path, the common
    // folder of several, else the pictures folder.
    void GetDefaultTargetFolder(WCHAR* out);
    // The nearest picture entry to index (forwards first), -1 when none.
    static int FindNearestImage(ItemCollection* collection, int index);

    DynArray& GetItems() { return m_items; }

    SelectionOperation(const SelectionOperation&) = delete;
    SelectionOperation& operator=(const SelectionOperation&) = delete;

private:
    // Empties the viewer when it shows the entry at index.
    void ReleaseFromViewer(int index);

    MainBrowserWnd* m_browser;
    DynArray* m_selection;
    UINT m_command;
    int m_viewerIndex = -1;
    int m_selectionCount;
    int m_listPosition = -1;
    int m_startCount;
    DynArray m_items;
    ItemCollection* m_collection;
};
