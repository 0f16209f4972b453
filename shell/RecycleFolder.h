#pragma once
// The folder object of the recycle-bin root item: enumerates the files of
// the bin of the main store and of every storage card as one folder (never
// the index files); each item carries the in-recycle-bin attribute. Reading,
// writing, deleting and totals are the file-system folder's.

#include "platform/files.h"
#include "shell/FileFolder.h"

class RecycleFolder : public FileFolder {
public:
    explicit RecycleFolder(HWND owner);

    // Only the root item itself (count 1) is enumerated; folders-only
    // requests fail (the bins hold files).
    HRESULT EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* list, void* extra,
                      void* context) override;
    HRESULT EnumNext(ShellItem** out) override;
    HRESULT EnumEnd() override;
    ULONG Release() override;

protected:
    ~RecycleFolder() override;

private:
    // Starts the search of one bin; true when it found an entry.
    bool SearchBin(const WCHAR* bin);
    // Moves to the next entry, then on to the next card's bin.
    void Step();
    void CloseBins();

    ShellItem* m_root = nullptr;
    ShellItemList* m_binList = nullptr;
    DWORD m_binFlags = 0;
    HANDLE m_cards = INVALID_HANDLE_VALUE;
    bool m_cardsDone = false;
    HANDLE m_binSearch = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW m_entry{};
    WCHAR m_binPath[MAX_PATH] = {};
    WCHAR* m_binName = nullptr;   // where found names go in m_binPath
};
