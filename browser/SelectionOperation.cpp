/*
 * Runs one command on the items selected in the browser: copy, move, delete, rename, convert, crop
 * or resize. RunSelectionOperation builds a SelectionOperation and picks the path for the command;
 * for all but renames and album deletions, PruneVanishedItems then takes out of the collection
 * what is gone from the disk. ReleaseFromViewer has to come before an item is removed; the index
 * it keeps tells the destructor's FollowInViewer where to go on. The destructor refreshes the list
 * and clears g_ownChangePending, so every return after construction, also a failed one, ends with
 * the same clean-up.
 */
#include "browser/SelectionOperation.h"

#include <cstring>

#include "base/MessagePump.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/Paths.h"
#include "browser/AppSettings.h"
#include "browser/BrowserFileOperation.h"
#include "browser/ClipPictureDlg.h"
#include "browser/ResizeDlg.h"
#include "browser/SaveDlg.h"
#include "imaging/BrowserPaths.h"
#include "imaging/ImageFormatRegistry.h"
#include "library/ItemSaving.h"
#include "browser/CommandEntries.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/ThumbListView.h"
#include "gui/HostWindow.h"
#include "library/AlbumWriter.h"
#include "library/FileItem.h"
#include "library/FolderItem.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/PageCache.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"

namespace {

constexpr UINT kViewerClose = 1102;
constexpr int kViewerSingleFile = 5;
constexpr DWORD kAlbumRewrite = 512;
constexpr DWORD kEntriesChanged = 0x200;
constexpr int kMyPictures = 39;   // CSIDL_MYPICTURES

int IndexAt(const DynArray* selection, int i) { return static_cast<int>(*selection->GetSlot(i)); }

// The slot holds the pointer's bits, so they are copied out rather than converted; IndexAt reads
// slots of the other kind, which hold plain indices.
ImageItem* ItemAt(const DynArray* items, int i) {
    ImageItem* item = nullptr;
    std::memcpy(&item, items->GetSlot(i), sizeof item);
    return item;
}

int ShowText(UINT textId, UINT captionId, UINT style, const WCHAR* argument) {
    WCHAR format[256] = {}, text[512] = {}, caption[64] = {};
    LoadResString(textId, format, 256, nullptr);
    if (argument) swprintf(text, 512, format, argument);
    else lstrcpynW(text, format, 512);
    if (captionId) LoadResString(captionId, caption, 64, nullptr);
    return ShowMessage(text, captionId ? caption : nullptr, style);
}

}  // namespace

SelectionOperation::SelectionOperation(MainBrowserWnd* browser, DynArray* selection, UINT command)
    : m_browser(browser), m_selection(selection), m_command(command),
      m_selectionCount(selection ? selection->GetCount() : 0), m_collection(browser->GetCollection()) {
    m_items.growStep = 20;
    if (ThumbListView* list = browser->GetList()) m_listPosition = list->GetSelectionFirst();
    m_startCount = m_collection->GetCount();
    browser->GetLoader()->Cancel(1, 0);
}

SelectionOperation::~SelectionOperation() {
    const int count = m_collection->GetCount();
    ThumbListView* list = m_browser->GetList();
    if (count != m_startCount) {
        m_collection->SetChangeFlags(kEntriesChanged, 1);
        // The old position is kept if it still exists, else the last entry is used: position 7
        // with 5 entries left becomes 4, and an empty list gives -1.
        if (list) list->SetItemCount(count, m_listPosition < count ? m_listPosition : count - 1, 0);
    }
    // The flag is cleared only after waiting messages were pumped, so notices handled in that pump
    // still find it set. The pump is skipped when the viewer is in front.
    if (!FollowInViewer()) PumpMessages();
    g_ownChangePending = 0;
    if (list && list->ListControl::GetItemCount() > 0) m_browser->RestartThumbnails(1);
    m_items.RemoveAll();
}

void SelectionOperation::ReleaseFromViewer(int index) {
    ImageViewer* viewer = m_browser->GetImageViewer();
    ImageItem* item = m_collection->GetItem(index);
    if (!viewer || !item || viewer->GetItem() != item) return;
    viewer->OpenItem(nullptr, 0);
    m_viewerIndex = index;
}

void SelectionOperation::RemoveAlbumEntries() {
    // Going backwards keeps the remaining indices valid for an ascending selection: with 2 and 5
    // selected, removing 5 first leaves 2 in place. The album is rewritten once, after the loop.
    for (int i = m_selection->GetCount() - 1; i >= 0; --i) {
        const int index = IndexAt(m_selection, i);
        if (!m_collection->GetItem(index)) continue;
        ReleaseFromViewer(index);
        m_collection->RemoveAt(index);
    }
    CreateAlbum(m_browser, kAlbumRewrite, nullptr, nullptr, nullptr, nullptr);
}

bool SelectionOperation::RenameItem(ImageItem* item, const WCHAR* argument) {
    if (!item || !argument) return false;
    const int oldIndex = m_collection->IndexOf(item, 0, m_collection->GetCount());
    // A full path is accepted, but only its last part counts: \Other\new.jpg renames the item to
    // new.jpg in its own folder.
    const WCHAR* slash = wcsrchr(argument, u'\\');
    const WCHAR* newName = slash ? slash + 1 : argument;
    WCHAR target[MAX_PATH] = {};
    if (!newName[0] || !item->GetProperty(ImageItem::kPropertyPath, target, 0)) return false;
    WCHAR* last = wcsrchr(target, u'\\');
    if (!last) return false;
    const size_t head = static_cast<size_t>(last + 1 - target);
    // The sum counts the terminator too, so exactly MAX_PATH still fits and wcscpy stays within
    // target.
    if (head + wcslen(newName) + 1 > MAX_PATH) return false;
    wcscpy(last + 1, newName);
    const DWORD existing = GetFileAttributesW(target);
    FileItem* parent = item->GetParent();
    // This is looked up before the rename, while the name can still belong to another entry;
    // afterwards the renamed item carries it too.
    const int replaced = m_collection->FindItemByPath(newName, parent);
    BOOL renamed = 0;
    if (existing != INVALID_FILE_ATTRIBUTES) {
        if (ShowText(4351, 5494, MB_YESNO | MB_ICONQUESTION, newName) != IDYES) return false;
        // The existing file is never deleted first: it is replaced in one
        // step, so that a failed rename leaves both files. A folder is not replaced.
        WCHAR source[MAX_PATH] = {};
        if (!(existing & FILE_ATTRIBUTE_DIRECTORY) && item->m_kind != kItemFolder &&
            item->GetProperty(ImageItem::kPropertyPath, source, 0)) {
            g_ownChangePending = 1;
            renamed = DeleteAndRenameFile(target, source) && item->Rename(newName, 1);
        }
    } else {
        renamed = item->Rename(newName, 0);
    }
    // The change notices of the rename are the program's own.
    g_ownChangePending = 1;
    if (!renamed) {
        ShowText(35337, 0, MB_ICONHAND, newName);
        return false;
    }
    // The replaced file's entry would otherwise stay beside the renamed item under the same name.
    // The checks keep the renamed item itself from being removed when the lookup found it.
    if (replaced >= 0 && replaced != oldIndex && m_collection->GetItem(replaced) != item) {
        ReleaseFromViewer(replaced);
        m_collection->RemoveAt(replaced);
    }
    return true;
}

void SelectionOperation::PruneVanishedItems() {
    bool removed = false;
    for (int i = m_items.GetCount() - 1; i >= 0; --i) {
        ImageItem* item = ItemAt(&m_items, i);
        // The index is looked up anew each time because earlier removals shift it; a negative one
        // means the collection no longer has the item.
        const int index = m_collection->IndexOf(item, 0, m_collection->GetCount());
        if (index < 0) continue;
        if (item->m_kind == kItemFolder) item->Invalidate(1);
        WCHAR path[MAX_PATH] = {};
        // An item stays when its file still exists, or when it gives no path to check. So a copy,
        // or a refused move, removes nothing.
        if (!item->GetProperty(ImageItem::kPropertyPath, path, 0) || GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            continue;
        ReleaseFromViewer(index);
        m_collection->RemoveAt(index);
        removed = true;
    }
    if (removed) m_browser->DeletePageCacheFile(-1);
}

void SelectionOperation::GetDefaultTargetFolder(WCHAR* out) {
    // The result stays empty when there are no items, or when the first of several has no parent.
    // One item gives its own path, file name included, which the save page splits; several give
    // the folder they share, or the pictures folder when they share none or come from an album.
    out[0] = 0;
    ImageItem* first = m_items.GetCount() > 0 ? ItemAt(&m_items, 0) : nullptr;
    if (!first) return;
    if (m_items.GetCount() == 1) {
        first->GetProperty(ImageItem::kPropertyPath, out, 0);
        return;
    }
    FileItem* parent = first->GetParent();
    if (!parent) return;
    bool common = true;
    if (m_collection->GetFolderArrayCount() > 1)
        for (int i = 1; i < m_items.GetCount() && common; ++i) common = ItemAt(&m_items, i)->GetParent() == parent;
    if (!common || parent->m_kind == kItemAlbum) {
        if (!SHGetSpecialFolderPath(nullptr, out, kMyPictures, TRUE)) lstrcpynW(out, u"\\My Documents", MAX_PATH);
        return;
    }
    parent->GetProperty(ImageItem::kPropertyPath, out, 0);
}

bool SelectionOperation::SaveAs() {
    SaveProfile& profile = m_browser->GetSettings().save;
    ImageExportOptions* options = &profile.options;
    const int count = m_items.GetCount();
    ImageItem* first = count > 0 ? ItemAt(&m_items, 0) : nullptr;
    if (!first) return false;
    LONG size[2] = {0, 0};
    if (count == 1 && !first->GetProperty(ImageItem::kPropertyDimensions, size, 0)) size[0] = size[1] = 0;
    WCHAR target[MAX_PATH] = {};
    FileItem* parent = first->GetParent();
    if (parent && parent->m_kind == kItemAlbum) {
        WCHAR folder[MAX_PATH] = {};
        GetPicturesFolder(nullptr, folder, FALSE);
        if (count == 1 && first->m_name) CombinePathOrUrl(target, folder, first->m_name);
        else lstrcpynW(target, folder, MAX_PATH);
    } else {
        GetDefaultTargetFolder(target);
    }
    LoadSaveProfile(&profile, 0);
    // The sizes are set after the profile is loaded so that loading cannot overwrite them. They
    // stay 0 for several pictures or an unknown size.
    options->sourceWidth = size[0];
    options->sourceHeight = size[1];
    switch (m_command) {
    case SELOP_CONVERT: options->resizeMode = ImageExportOptions::kResizeKeep; break;
    case SELOP_RESIZE:
        // The options live in the browser's settings, so a rectangle left in them is cleared
        // before the resize dialog copies them.
        options->crop = RECT{0, 0, 0, 0};
        if (!RunResizeDlg(nullptr, options)) return false;
        break;
    case SELOP_CROP:
        if (count != 1) return false;
        options->resizeMode = ImageExportOptions::kResizeKeep;
        if (!RunClipPicture(m_browser, IndexAt(m_selection, 0), 1531, options, nullptr)) return false;
        break;
    default: return false;
    }
    WCHAR extension[16] = u"jpg";
    if (!RunSavePictureAsDlg(first, options, target, extension, m_command == SELOP_CONVERT ? SELOP_CONVERT : 0, count))
        return false;
    WCHAR formatName[24];
    // The format is looked up by file name, so a made-up one carries the chosen extension: png
    // gives x.png. At most 15 characters follow the dot, which fits in 24.
    swprintf(formatName, 24, u"x.%s", extension);
    g_ownChangePending = 1;
    ImageSaver saver(1);
    return SaveImagesAs(&saver, &m_items, options, GetImageFormatRecord(formatName), SAVE_NEVER_PROMPT, target) != 0;
}

int SelectionOperation::FindNearestImage(ItemCollection* collection, int index) {
    const int count = collection->GetCount();
    if (count <= 0) return -1;
    // After removals the index is that of the following item, so the search goes forward first and
    // then back. With 6 items, index 4, and pictures only at 1 and 3, it finds 3. An index past
    // the end starts at the last item.
    const int start = index >= count ? count - 1 : index;
    for (int i = start < 0 ? 0 : start; i < count; ++i)
        if (ImageItem* item = collection->GetItem(i); item && item->m_kind == kItemPicture) return i;
    for (int i = start - 1; i >= 0; --i)
        if (ImageItem* item = collection->GetItem(i); item && item->m_kind == kItemPicture) return i;
    return -1;
}

bool SelectionOperation::FollowInViewer() {
    ImageViewer* viewer = m_browser->GetImageViewer();
    HostWindow* host = m_browser->GetHost();
    if (!viewer || !host || host->GetActiveElement() != viewer) return false;
    if (m_viewerIndex == -1) return true;
    HWND window = viewer->GetHost() ? viewer->GetHost()->GetHandle() : host->GetHandle();
    if (m_command == SELOP_DELETE && viewer->GetMode() == kViewerSingleFile) {
        // Posted and not sent, so the close is handled later from the message queue and not in the
        // middle of the destructor's work.
        PostMessageW(window, WM_COMMAND, kViewerClose, 0);
        return true;
    }
    m_viewerIndex = FindNearestImage(m_collection, m_viewerIndex);
    if (m_viewerIndex >= 0) m_browser->OpenItemInViewer(m_viewerIndex, 0, 1);
    else PostMessageW(window, WM_COMMAND, kViewerClose, 0);
    return true;
}

BOOL RunSelectionOperation(MainBrowserWnd* browser, MainBrowserWnd*, DynArray* selection, UINT command,
                           const WCHAR* argument) {
    if (!browser || !selection || selection->GetCount() < 1) return 0;
    ItemCollection* collection = browser->GetCollection();
    ImageItem* first = collection->GetItem(IndexAt(selection, 0));
    FileItem* parent = first ? first->GetParent() : nullptr;
    const bool inAlbum = parent && parent->m_kind == kItemAlbum;

    SelectionOperation operation(browser, selection, command);
    // In an album, delete removes entries from the collection and rewrites the album; the shell's
    // delete is not run for the files.
    if (command == SELOP_DELETE && inAlbum) {
        operation.RemoveAlbumEntries();
        return 1;
    }
    if (command == SELOP_RENAME) {
        if (selection->GetCount() != 1 || !first) return 0;
        return operation.RenameItem(first, argument) ? 1 : 0;
    }
    const bool imagesOnly = command == SELOP_CONVERT || command == SELOP_CROP || command == SELOP_RESIZE;
    browser->CollectItems(&operation.GetItems(), selection, imagesOnly);
    if (operation.GetItems().GetCount() == 0) {
        MessageBeep(1);
        return 0;
    }
    HWND window = browser->GetHost() ? browser->GetHost()->GetHandle() : nullptr;
    // The engine shows its own questions and errors. What it did is read back
    // from the disk by the pruning, and its result is the run's: a refused or
    // cancelled copy, move or delete is not reported as done.
    LONG engine = 0;
    switch (command) {
    case SELOP_COPY:
        engine = StartShellFileOperation(window, FILEOP_COPY, &operation.GetItems(), argument, 0);
        break;
    case SELOP_MOVE:
        g_ownChangePending = 1;
        engine = StartShellFileOperation(window, FILEOP_MOVE, &operation.GetItems(), argument, 0);
        break;
    case SELOP_DELETE:
        g_ownChangePending = 1;
        engine = StartShellFileOperation(window, FILEOP_DELETE, &operation.GetItems(), nullptr, 0);
        break;
    case SELOP_CONVERT:
    case SELOP_CROP:
    case SELOP_RESIZE:
        if (!operation.SaveAs()) return 0;
        break;
    default: return 0;
    }
    operation.PruneVanishedItems();
    return engine == 0 ? 1 : 0;
}

void MainBrowserWnd::DeletePageCacheFile(int pageKind) {
    // -1 stands for the page now shown; a kind outside the range from kPageMyDocuments to
    // kPageMyAlbums is ignored.
    if (pageKind == -1) pageKind = GetPageKind();
    if (pageKind < kPageMyDocuments || pageKind > kPageMyAlbums) return;
    WCHAR path[MAX_PATH] = {};
    if (GetPageCacheFile(pageKind, path, TRUE) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) DeleteFileW(path);
}
