#pragma once
// The walk of a remote search: from a start folder of a session through its
// subfolders on the module's own folder object, keeping the files (and,
// without a size test, the folders) whose names match the patterns and whose
// dates and sizes pass the tests. Results go to a sink (the Find window's
// list); the walk pumps messages while it runs so that Stop can reach it.

#include "ftpshell/explorer/SearchCriteria.h"
#include "platform/files.h"
#include "platform/types.h"

class ShellItemList;
struct ShellItem;

// Characters of the pattern list: patterns one after another with their
// terminators, and an empty one at the end.
constexpr int kPatternListChars = 256;

class SearchResults {
public:
    virtual ~SearchResults() = default;
    // A match (an absolute item of the search's pool).
    virtual void Found(ShellItem* item) = 0;
};

class RemoteSearch {
public:
    RemoteSearch(SearchCriteria* criteria, HWND owner, SearchResults* results)
        : m_criteria(criteria), m_owner(owner), m_results(results) {}
    ~RemoteSearch();
    RemoteSearch(const RemoteSearch&) = delete;
    RemoteSearch& operator=(const RemoteSearch&) = delete;

    // The search's start folder from the target's full path, which must begin
    // with a backslash and its session's name: the rest with "/" separators,
    // "/" when nothing is left. False when the path is not the session's.
    static bool StartFolderOf(const ShellItem* target, WCHAR* startFolder, int chars);

    // Walks from the criteria's start folder below the target's session;
    // answers the number of matches, or -1 when nothing could be searched.
    int Run(const ShellItem* target);
    void Stop() { m_stopped = true; }
    bool Stopped() const { return m_stopped; }
    bool Searching() const { return m_searching; }
    int Count() const { return m_count; }

    // The pattern list from the criteria's text (an empty list matches every name).
    void BuildPatterns();
    const WCHAR* Patterns() const { return m_patterns; }
    bool NameMatches(const WCHAR* name) const;
    // The date and size tests of an entry (the age limit as of the last Run).
    bool PassesTests(const FILETIME& time, ULONGLONG size, bool withSize) const;
    // The earliest time the age test admits, as of now.
    FILETIME AgeLimit() const;

    // Case-insensitive: "?" one character, "*" any run.
    static bool MatchPattern(const WCHAR* name, const WCHAR* pattern);

private:
    static DWORD Filter(WCHAR* name, const WIN32_FIND_DATAW* entry, void* context);
    void SearchFolder(ShellItem* folder);
    void PumpNow();

    SearchCriteria* m_criteria;
    HWND m_owner;
    SearchResults* m_results;
    ShellItemList* m_pool = nullptr;
    WCHAR m_patterns[kPatternListChars] = {};
    FILETIME m_ageLimit = {};
    bool m_searching = false;
    bool m_stopped = false;
    int m_count = 0;
    DWORD m_lastPump = 0;
};
