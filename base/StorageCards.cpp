/*
 * Lists storage cards through two functions looked up in a system module at run time. Both search
 * functions first call LoadFlashCardApi, which settles g_module once: a real handle, or
 * INVALID_HANDLE_VALUE after a failure. The entries found are then compared with the network
 * folder's name, which is no card.
 */
#include "base/StorageCards.h"

#include "base/SystemInfo.h"
#include "platform/modules.h"
#include "platform/wstring.h"

namespace {

typedef HANDLE (*FindFirstFlashCardProc)(WIN32_FIND_DATAW*);
typedef BOOL (*FindNextFlashCardProc)(HANDLE, WIN32_FIND_DATAW*);

HMODULE g_module = nullptr;   // INVALID_HANDLE_VALUE once tried without success
FindFirstFlashCardProc g_findFirst = nullptr;
FindNextFlashCardProc g_findNext = nullptr;

// An entry that is no card: an empty name, or the network folder.
bool IsSkippedEntry(const WIN32_FIND_DATAW* data) {
    if (data->cFileName[0] == 0) return true;
    const WCHAR* network = GetNetworkFolderName();
    // The folder name starts with a backslash, as in "\Network", which is dropped for the
    // comparison with the bare entry name.
    if (network[0] == u'\\') ++network;
    return _wcsicmp(data->cFileName, network) == 0;
}

}  // namespace

BOOL LoadFlashCardApi() {
    if (g_module == reinterpret_cast<HMODULE>(INVALID_HANDLE_VALUE)) return FALSE;
    if (g_module) return TRUE;
    HMODULE module = LoadLibraryW(u"note_prj.dll");
    if (module) {
        g_findFirst = reinterpret_cast<FindFirstFlashCardProc>(GetProcAddress(module, "FindFirstFlashCard"));
        g_findNext = reinterpret_cast<FindNextFlashCardProc>(GetProcAddress(module, "FindNextFlashCard"));
        if (g_findFirst && g_findNext) {
            // Stored only when both functions were found, so a real handle here means that both
            // pointers can be called.
            g_module = module;
            return TRUE;
        }
        FreeLibrary(module);
    }
    // One of the two may have been found; its address is worthless once the module is freed.
    g_findFirst = nullptr;
    g_findNext = nullptr;
    g_module = reinterpret_cast<HMODULE>(INVALID_HANDLE_VALUE);
    return FALSE;
}

HANDLE FindFirstStorageCard(WIN32_FIND_DATAW* data) {
    if (!data || !LoadFlashCardApi()) return INVALID_HANDLE_VALUE;
    HANDLE search = g_findFirst(data);
    if (search == INVALID_HANDLE_VALUE || !search) return INVALID_HANDLE_VALUE;
    // A skipped first entry is replaced in data by the next one. If there is none, the search is
    // closed here, because the caller gets no handle to close it with.
    if (IsSkippedEntry(data) && !g_findNext(search, data)) {
        FindClose(search);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextStorageCard(HANDLE search, WIN32_FIND_DATAW* data) {
    if (!data || !LoadFlashCardApi()) return FALSE;
    if (!g_findNext(search, data)) return FALSE;
    // The following entry overwrites the skipped one, and its result becomes the answer.
    if (IsSkippedEntry(data)) return g_findNext(search, data);
    return TRUE;
}
