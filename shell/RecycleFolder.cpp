/*
 * Lists the files of the main store's bin, then those of each storage card's bin, as one folder.
 * EnumBegin opens the first bin that has an entry, and EnumNext turns the entry waiting in m_entry
 * into an item and calls Step to fetch the one after it. Two searches stay open between calls, one
 * over the cards and one inside the current bin. An invalid m_binSearch means that nothing is
 * left. EnumBegin, EnumEnd, Release and the destructor all go through CloseBins.
 */
#include "shell/RecycleFolder.h"

#include <new>

#include "base/StorageCards.h"
#include "platform/handles.h"
#include "platform/wstring.h"
#include "shell/RecycleBin.h"
#include "shell/RecycleBinHandler.h"
#include "shell/ShellItem.h"

namespace {

const WCHAR kIndexName[] = u"~Recycle.zrb";

}  // namespace

HRESULT RecycleBinHandler::BindToFolder(HWND owner, ShellFolder** out) {
    if (!out) return E_FAIL;
    RecycleFolder* folder = new (std::nothrow) RecycleFolder(owner);
    *out = folder;
    if (!folder) return E_FAIL;
    folder->AddRef();
    return S_OK;
}

RecycleFolder::RecycleFolder(HWND owner) : FileFolder(owner) {}

RecycleFolder::~RecycleFolder() { CloseBins(); }

// Any Release ends a running enumeration, not just the last one. The searches are closed first
// because the base call may delete the object.
ULONG RecycleFolder::Release() {
    CloseBins();
    return FileFolder::Release();
}

// Can be called repeatedly, since closed handles are set back to invalid. Clearing m_cardsDone
// lets the next enumeration start again at the first card.
void RecycleFolder::CloseBins() {
    if (m_binSearch != INVALID_HANDLE_VALUE) FindClose(m_binSearch);
    m_binSearch = INVALID_HANDLE_VALUE;
    if (m_cards != INVALID_HANDLE_VALUE) FindClose(m_cards);
    m_cards = INVALID_HANDLE_VALUE;
    m_cardsDone = false;
}

bool RecycleFolder::SearchBin(const WCHAR* bin) {
    if (m_binSearch != INVALID_HANDLE_VALUE) FindClose(m_binSearch);
    m_binSearch = INVALID_HANDLE_VALUE;
    const size_t n = wcslen(bin);
    // The bin path needs room for a backslash, the asterisk and the NUL. For "\~Recycled" (10
    // characters) m_binName then points at index 11.
    if (n + 3 >= MAX_PATH) return false;
    wcscpy(m_binPath, bin);
    m_binPath[n] = u'\\';
    m_binName = m_binPath + n + 1;
    m_binName[0] = u'*';
    m_binName[1] = 0;
    m_binSearch = FindFirstFileW(m_binPath, &m_entry);
    return m_binSearch != INVALID_HANDLE_VALUE;
}

void RecycleFolder::Step() {
    if (m_binSearch != INVALID_HANDLE_VALUE && FindNextFileW(m_binSearch, &m_entry)) return;
    if (m_binSearch != INVALID_HANDLE_VALUE) FindClose(m_binSearch);
    m_binSearch = INVALID_HANDLE_VALUE;
    // The bins of the storage cards follow the main store's.
    WIN32_FIND_DATAW card{};
    while (!m_cardsDone) {
        bool found = false;
        // The first call opens the card search and later ones continue it. A card without a bin
        // just leads to the next card.
        if (m_cards == INVALID_HANDLE_VALUE) {
            m_cards = FindFirstStorageCard(&card);
            found = m_cards != INVALID_HANDLE_VALUE;
        } else {
            found = FindNextStorageCard(m_cards, &card) != 0;
        }
        if (!found) {
            if (m_cards != INVALID_HANDLE_VALUE) FindClose(m_cards);
            m_cards = INVALID_HANDLE_VALUE;
            m_cardsDone = true;
            return;
        }
        WCHAR bin[MAX_PATH];
        swprintf(bin, MAX_PATH, u"\\%s\\~Recycled", card.cFileName);
        if (SearchBin(bin)) return;
    }
}

HRESULT RecycleFolder::EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* list, void*,
                                 void*) {
    if (count != 1 || !items || !items[0]) return E_FAIL;
    if ((flags & SHELL_ENUM_FOLDERS) && !(flags & SHELL_ENUM_FILES)) return E_FAIL;
    CloseBins();
    // Only the pointers are kept, so the root item and the list must outlive the enumeration.
    m_root = items[0];
    m_binList = list;
    m_binFlags = flags;
    if (!SearchBin(u"\\~Recycled")) Step();
    // With no bin at all there can still be a parent link for EnumNext to hand out.
    if (m_binSearch == INVALID_HANDLE_VALUE) return (flags & SHELL_ENUM_PARENT_LINK) ? S_OK : E_FAIL;
    return S_OK;
}

HRESULT RecycleFolder::EnumNext(ShellItem** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    const HRESULT link = TakeParentLink(&m_binFlags, m_root, m_binList, out);
    if (link != S_FALSE) return link;
    while (m_binSearch != INVALID_HANDLE_VALUE) {
        // Files only: the index and anything else that is no recycled file stay out.
        if ((m_entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || _wcsicmp(m_entry.cFileName, kIndexName) == 0 ||
            _wcsnicmp(m_entry.cFileName, kIndexName, wcslen(kIndexName)) == 0) {
            // The prefix comparison also passes over "~Recycle.zrb2" and "~Recycle.zrb.bad".
            Step();
            continue;
        }
        ShellItem* made = nullptr;
        if (m_binName && wcslen(m_binPath) - wcslen(m_binName) + wcslen(m_entry.cFileName) < MAX_PATH) {
            wcscpy(m_binName, m_entry.cFileName);
            made = CreateShellItem(m_binPath, &m_entry, m_root, TRUE, FALSE, m_binList);
        }
        // Moves on only after the item is made, because Step overwrites m_entry and, at a new bin,
        // m_binPath.
        Step();
        if (!made) return S_OK;   // nothing could be made for this one; the search goes on
        made->attributes |= SHELL_ATTR_IN_RECYCLE_BIN;
        made->tag = m_root ? m_root->tag : 0;
        *out = made;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT RecycleFolder::EnumEnd() {
    CloseBins();
    return S_OK;
}

FolderHandler* GetRecycleBinHandler() {
    // Program-wide and never freed: items of the bin hold it for the whole run.
    static RecycleBinHandler handler;
    return &handler;
}
