/*
 * Fills and draws the chooser's list. FillFolder reads one folder and ListAllMatchingFiles walks
 * whole trees; both add entries to the FileEntryPool, sort them and then reset the row count, so a
 * row number is also the entry's index in the pool. SendNotify supplies a row's text and DrawItem
 * its picture, both finding the entry by that index. Entries and their strings belong to the pool
 * and go together on Clear, after which no FileEntry pointer or name obtained earlier may be used.
 */
#include "browser/FileListControl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/StorageCards.h"
#include "base/WaitCursor.h"
#include "browser/FileChooser.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/Skin.h"
#include "platform/imagelist.h"
#include "platform/display.h"
#include "platform/shellicons.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr int kPersonalFolder = 5;   // CSIDL_PERSONAL
// Entries that are never followed or listed: hidden ones and links.
constexpr DWORD kSkipped = FILE_ATTRIBUTE_HIDDEN | 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT

FileEntry* EntryAt(const DynArray& entries, int i) {
    FileEntry* entry = nullptr;
    // The slot holds a pointer to the entry, not the entry itself, so only the pointer's bytes are
    // copied out.
    std::memcpy(&entry, entries.GetSlot(i), sizeof entry);
    return entry;
}

std::u16string WithBackslash(const WCHAR* folder) {
    std::u16string f = folder ? folder : u"";
    // A null or empty folder becomes "\", the root.
    if (f.empty() || f.back() != u'\\') f += u'\\';
    return f;
}

}  // namespace

// ---- FileEntryPool ------------------------------------------------------------------

FileEntryPool::FileEntryPool() { m_entries.growStep = 20; }

FileEntry* FileEntryPool::Get(int index) const {
    return index >= 0 && index < m_entries.GetCount() ? EntryAt(m_entries, index) : nullptr;
}

WCHAR* FileEntryPool::CopyFolder(const WCHAR* folder) { return m_pool.StrDup(WithBackslash(folder).c_str()); }

// The name is copied into the pool, but folder is stored as given: it has to be a CopyFolder
// result, which all entries of that folder can share. Without data the time, size and attributes
// stay zero.
FileEntry* FileEntryPool::Add(const WCHAR* name, const WCHAR* folder, const WIN32_FIND_DATAW* data, int rowState) {
    auto* entry = static_cast<FileEntry*>(m_pool.AllocZeroed(sizeof(FileEntry)));
    if (!entry) return nullptr;
    entry->name = m_pool.StrDup(name);
    entry->folder = const_cast<WCHAR*>(folder);
    if (data) {
        entry->lastWrite = data->ftLastWriteTime;
        entry->size = data->nFileSizeLow;
        entry->attributes = data->dwFileAttributes;
    }
    entry->rowState = rowState;
    // On failure the memory already taken stays in the pool until Clear, but the caller gets null.
    if (!entry->name || !m_entries.AddValue(&entry)) return nullptr;
    return entry;
}

FileEntry* FileEntryPool::AddSpecial(const WCHAR* text, int icon) {
    FileEntry* entry = Add(text, nullptr, nullptr, FILE_ROW_NO_BUTTON);
    if (entry) {
        // This value has the directory bit set as well, which is why IsFolder asks IsSpecial
        // first.
        entry->attributes = FILE_ENTRY_SPECIAL;
        entry->icon = icon;
    }
    return entry;
}

void FileEntryPool::Clear() {
    m_entries.RemoveAll();
    m_pool.FreeAll();
}

void FileEntryPool::Sort() {
    const int n = m_entries.GetCount();
    if (n < 2) return;
    auto* first = reinterpret_cast<FileEntry**>(m_entries.GetSlot(0));
    // A stable sort keeps equal names from different folders in the order they were found. The
    // cast above relies on the slots being adjacent FileEntry pointers.
    std::stable_sort(first, first + n, [](const FileEntry* a, const FileEntry* b) {
        if (a->IsFolder() != b->IsFolder()) return a->IsFolder();
        return _wcsicmp(a->name, b->name) < 0;
    });
}

// The folder may be given with or without its trailing backslash. Special entries have no folder,
// so they can match only when folder is null.
int FileEntryPool::FindEntry(const WCHAR* folder, const WCHAR* name) const {
    const std::u16string wanted = folder ? WithBackslash(folder) : std::u16string();
    for (int i = 0; i < m_entries.GetCount(); ++i) {
        const FileEntry* e = EntryAt(m_entries, i);
        if (folder && (!e->folder || _wcsicmp(e->folder, wanted.c_str()) != 0)) continue;
        if (!name || _wcsicmp(e->name, name) == 0) return i;
    }
    return -1;
}

// ---- FileListControl ----------------------------------------------------------------

FileListControl::FileListControl(FileChooser* chooser, LayoutNode* node)
    : ListControl(chooser, nullptr, kId, node), m_chooser(chooser) {
    SetPreviewSource(this);
}

FileListControl::~FileListControl() {
    if (m_icons) ImageList_Destroy(m_icons);
}

// A null or empty filter matches no file, which is how a folder chooser comes to list folders
// alone.
bool FileListControl::MatchesFilter(const WCHAR* name, const WCHAR* filter) {
    if (!name || !filter || !filter[0]) return false;
    const WCHAR* dot = wcsrchr(name, u'.');
    if (!dot || !dot[1]) return false;
    const WCHAR* extension = dot + 1;
    const size_t n = wcslen(extension);
    // One whole element of the comma-separated list, without regard to case.
    for (const WCHAR* p = filter; *p;) {
        const WCHAR* comma = wcschr(p, u',');
        const size_t length = comma ? static_cast<size_t>(comma - p) : wcslen(p);
        // Comparing the lengths first keeps "mp" from matching the element "mp3". "song.MP3"
        // against "wma,mp3" fails on the first element and matches on the second.
        if (length == n && _wcsnicmp(p, extension, n) == 0) return true;
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

void FileListControl::Reset(int selection) { SetItemCount(m_pool.GetCount(), selection, 1); }

void FileListControl::FillFolder(const WCHAR* folder, const WCHAR* filter, DWORD mode) {
    WaitCursor wait(TRUE);
    // Clearing comes before the folder is copied, so folder must not point into the pool, as an
    // entry's own folder string does.
    if (mode & kClear) m_pool.Clear();
    WCHAR* copy = m_pool.CopyFolder(folder);
    if (copy) {
        const std::u16string pattern = std::u16string(copy) + u"*";
        WIN32_FIND_DATAW data{};
        HANDLE search = FindFirstFileW(pattern.c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // In a do-while loop, continue goes to the condition, so FindNextFileW still moves
                // on to the next entry.
                if (data.dwFileAttributes & kSkipped) continue;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (mode & kFolders) m_pool.Add(data.cFileName, copy, &data, FILE_ROW_NO_BUTTON);
                } else if (MatchesFilter(data.cFileName, filter)) {
                    m_pool.Add(data.cFileName, copy, &data, (mode & kPlayButtons) ? FILE_ROW_BUTTON : FILE_ROW_NO_BUTTON);
                }
            } while (FindNextFileW(search, &data));
            FindClose(search);
        }
    }
    // Reached also when the folder could not be read; with kClear the list is then empty and does
    // not keep rows whose entries are gone.
    m_pool.Sort();
    Reset(-1);
}

void FileListControl::SearchRecursively(const WCHAR* folder, const WCHAR* filter) {
    const std::u16string base = WithBackslash(folder);
    WCHAR* copy = nullptr;   // made with the folder's first match
    std::vector<std::u16string> subfolders;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW((base + u"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & kSkipped) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Subfolders are only noted here and walked after FindClose, so the recursion holds
            // one search handle at a time however deep the tree is.
            subfolders.push_back(base + data.cFileName);
            continue;
        }
        // Files of zero length are left out here, whereas FillFolder lists them.
        if ((data.nFileSizeLow == 0 && data.nFileSizeHigh == 0) || !MatchesFilter(data.cFileName, filter)) continue;
        // If the copy fails the loop ends, but the subfolders noted so far are still searched.
        if (!copy && !(copy = m_pool.CopyFolder(base.c_str()))) break;
        m_pool.Add(data.cFileName, copy, &data, FILE_ROW_NO_BUTTON);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    for (const std::u16string& sub : subfolders) SearchRecursively(sub.c_str(), filter);
}

void FileListControl::ListAllMatchingFiles(const WCHAR* filter, const WCHAR* extraFolder) {
    WaitCursor wait(TRUE);
    m_pool.Clear();
    WCHAR personal[MAX_PATH] = {};
    // Without a personal folder the cards are not searched either, and the list ends up empty.
    if (SHGetSpecialFolderPath(nullptr, personal, kPersonalFolder, TRUE) && personal[0]) {
        SearchRecursively(personal, filter);
        WIN32_FIND_DATAW card{};
        HANDLE cards = FindFirstStorageCard(&card);
        if (cards != INVALID_HANDLE_VALUE) {
            do {
                WCHAR path[MAX_PATH];
                // A card "Storage Card" and the folder "\My Documents" give "\Storage Card\My
                // Documents". extraFolder is joined in the same way below, so it has to begin with
                // a backslash.
                swprintf(path, MAX_PATH, u"\\%s%s", card.cFileName, personal);
                SearchRecursively(path, filter);
                if (extraFolder && extraFolder[0]) {
                    swprintf(path, MAX_PATH, u"\\%s%s", card.cFileName, extraFolder);
                    SearchRecursively(path, filter);
                }
            } while (FindNextStorageCard(cards, &card));
            FindClose(cards);
        }
    }
    m_pool.Sort();
    Reset(-1);
}

int FileListControl::SystemIcon(bool folder) {
    // A reference, so the result is stored in the member: -1 is not asked yet, -2 asked without
    // success, and 0 or more an index into m_icons.
    int& cached = folder ? m_folderIcon : m_fileIcon;
    if (cached != -1) return cached;
    const int size = GetSystemMetrics(SM_CXSMICON);
    if (!m_icons) m_icons = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 2);
    SHFILEINFO info{};
    // With SHGFI_USEFILEATTRIBUTES the shell goes by the name and attributes given, so neither
    // "folder" nor "file.mp3" has to exist. Files of other types get the .mp3 icon too.
    if (m_icons && SHGetFileInfo(folder ? u"folder" : u"file.mp3", folder ? FILE_ATTRIBUTE_DIRECTORY : 0, &info,
                                 sizeof info, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES)) {
        cached = ImageList_AddIcon(m_icons, info.hIcon);
        // The image list keeps its own copy, so the handle from SHGetFileInfo has to be released
        // here.
        DestroyIcon(info.hIcon);
    }
    if (cached == -1) cached = -2;   // fetched once, also when there is none
    return cached;
}

LRESULT FileListControl::SendNotify(void* record) {
    auto* info = static_cast<ListDisplayInfo*>(record);
    if (info->code != LIST_GET_DISPLAY_INFO) return ListControl::SendNotify(record);
    FileEntry* entry = m_pool.Get(info->item);
    if (!entry || info->subItem != 0 || !info->text || info->textMax <= 0) return 0;
    lstrcpynW(info->text, entry->name, info->textMax);
    if (!m_showExtensions && !entry->IsFolder() && !entry->IsSpecial())
        if (WCHAR* dot = wcsrchr(info->text, u'.')) *dot = 0;
    return 1;
}

void FileListControl::DrawItem(ListDisplayInfo* info, const RECT* clip) {
    FileEntry* entry = m_pool.Get(info->item);
    Skin* skin = Framework().GetCurrentSkin();
    const RECT& cell = info->pictureRect;
    if (entry && skin && info->canvas && cell.right > cell.left) {
        if (entry->icon > 0) {
            // A cell of the dialog's own pictures, centred in the icon cell.
            if (LayoutNode* icons = m_chooser ? m_chooser->GetIconsNode() : nullptr)
                skin->DrawResource(info->canvas, icons->content, &cell, entry->icon - 1);
        } else {
            const int icon = SystemIcon(entry->IsFolder());
            int w = 0, h = 0;
            if (icon >= 0 && ImageList_GetIconSize(m_icons, &w, &h)) {
                // Half the spare width goes to the left: a 16-pixel icon in a 40-pixel cell starts
                // 12 pixels in. An icon wider than the cell starts at its left edge.
                const int x = cell.left + std::max(0, static_cast<int>(cell.right - cell.left) - w) / 2;
                const int y = cell.top + std::max(0, static_cast<int>(cell.bottom - cell.top) - h) / 2;
                ImageList_Draw(m_icons, icon, info->canvas->GetMemoryDC(), x, y, 0);
            }
        }
    }
    // The picture is drawn before the base draws the row, and the chooser's extras come last, so
    // that they end up on top.
    ListControl::DrawItem(info, clip);
    if (m_chooser) m_chooser->DrawRowExtra(info, clip);
}

const void* FileListControl::GetKey(int item, UINT32) {
    FileEntry* entry = m_pool.Get(item);
    // The string is the pool's own, so it is valid only until the next Clear.
    return entry ? entry->name : nullptr;
}

BOOL FileListControl::IsContainer(int item, UINT32) {
    FileEntry* entry = m_pool.Get(item);
    return entry && entry->IsFolder();
}
