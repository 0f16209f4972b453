/*
 * Walks a session's remote folders depth first and reports matches to a results sink. Run builds
 * the pattern list, the age limit and a root item in the pool, then hands that item to
 * SearchFolder, which lists one folder before it enters the subfolders it kept. Files are judged
 * by Filter during the listing, folders afterwards from their own items, both through NameMatches
 * and PassesTests. Messages are pumped on the walking thread, so m_stopped can change in the
 * middle of the walk and the loops keep checking it.
 */
#include "ftpshell/explorer/RemoteSearch.h"

#include <cstring>
#include <new>

#include "base/MessagePump.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpFolder.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpRootHandler.h"
#include "ftpshell/explorer/FtpSession.h"
#include "platform/clock.h"
#include "platform/wstring.h"
#include "shell/ShellItemList.h"

namespace {

constexpr DWORD kSearchFlags = 0x5800FFFFu;      // files, absolute items, the filter
constexpr DWORD kPumpEveryMs = 350;
constexpr ULONGLONG kTicksPerSecond = 10000000ull;

WCHAR Lower(WCHAR c) {
    WCHAR s[2] = {c, 0};
    CharLowerW(s);
    return s[0];
}

bool IsWild(const WCHAR* text) {
    for (; *text; ++text)
        if (*text == u'*' || *text == u'?') return true;
    return false;
}

// A month counts as 31 days and a year as 365; an unknown unit falls back to seconds.
ULONGLONG UnitSeconds(DWORD unit) {
    switch (unit) {
        case kAgeMinutes: return 60;
        case kAgeHours: return 3600;
        case kAgeDays: return 86400;
        case kAgeWeeks: return 604800;
        case kAgeMonths: return 2678400;
        case kAgeYears: return 31536000;
        default: return 1;
    }
}

int SizeShift(DWORD unit) { return unit == kSizeKilobytes ? 10 : (unit == kSizeMegabytes ? 20 : 0); }

ULONGLONG Value(const FILETIME& t) { return platform::FileTimeValue(t); }

// A list of the folders a walk keeps for later: grown as needed.
class FolderList {
public:
    // Frees the array only: the items belong to the search's pool.
    ~FolderList() { delete[] m_items; }
    // Capacity goes 0, 32, 64 and so on. When an allocation fails, the old array and its items
    // stay valid.
    bool Add(ShellItem* item) {
        if (m_count == m_capacity) {
            const int grown = m_capacity ? m_capacity * 2 : 32;
            auto* bigger = new (std::nothrow) ShellItem*[grown];
            if (!bigger) return false;
            if (m_items) std::memcpy(bigger, m_items, m_count * sizeof *m_items);
            delete[] m_items;
            m_items = bigger;
            m_capacity = grown;
        }
        m_items[m_count++] = item;
        return true;
    }
    int Count() const { return m_count; }
    ShellItem* At(int i) const { return m_items[i]; }

private:
    ShellItem** m_items = nullptr;
    int m_count = 0, m_capacity = 0;
};

}  // namespace

RemoteSearch::~RemoteSearch() {
    if (m_pool) m_pool->Release();
}

// Example: "abab" against "*ab" matches "ab" first, runs out of pattern with "ab" left over,
// retries from the second and then the third character, and ends with both strings used up.
bool RemoteSearch::MatchPattern(const WCHAR* name, const WCHAR* pattern) {
    // The classic walk with one remembered "*": on a mismatch the star takes one more character.
    const WCHAR* star = nullptr;
    const WCHAR* resume = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            while (*pattern == u'*') ++pattern;
            if (!*pattern) return true;
            star = pattern;
            resume = name;
            continue;
        }
        if (*pattern == u'?' || (*pattern && Lower(*pattern) == Lower(*name))) {
            ++pattern;
            ++name;
            continue;
        }
        if (!star) return false;
        pattern = star;
        name = ++resume;
    }
    while (*pattern == u'*') ++pattern;
    return *pattern == 0;
}

// Splits the text at ";" and skips empty parts. A part without wildcards becomes a substring
// search: "log;*.txt" is stored as "*log*", "*.txt" and an empty string.
void RemoteSearch::BuildPatterns() {
    // The terminators come from this zeroing; the copies below bring characters only.
    std::memset(m_patterns, 0, sizeof m_patterns);
    const WCHAR* text = m_criteria->patterns;
    int used = 0;
    bool first = true;
    while (*text) {
        const WCHAR* end = text;
        while (*end && *end != u';') ++end;
        const int length = static_cast<int>(end - text);
        if (length > 0) {
            WCHAR part[262] = {};
            std::memcpy(part, text, (length < 259 ? length : 259) * sizeof(WCHAR));
            WCHAR pattern[264];
            if (IsWild(part)) lstrcpynW(pattern, part, 264);
            else swprintf(pattern, 264, u"*%s*", part);
            CharLowerW(pattern);
            // Taking "*.*" as everything lets names without a dot match too. Only the first
            // non-empty part is looked at here.
            if (first && (wcscmp(pattern, u"*") == 0 || wcscmp(pattern, u"*.*") == 0)) {
                std::memset(m_patterns, 0, sizeof m_patterns);
                return;      // every name matches
            }
            first = false;
            // Room for this pattern's terminator and the closing empty one:
            // a pattern that does not fit is cut, and the ones after it dropped.
            const int room = kPatternListChars - used - 2;
            if (room <= 0) break;
            int n = static_cast<int>(wcslen(pattern));
            const bool cut = n > room;
            if (cut) n = room;
            std::memcpy(m_patterns + used, pattern, n * sizeof(WCHAR));
            used += n + 1;
            if (cut) break;
        }
        text = *end ? end + 1 : end;
    }
}

bool RemoteSearch::NameMatches(const WCHAR* name) const {
    if (!m_patterns[0]) return true;
    for (const WCHAR* p = m_patterns; *p; p += wcslen(p) + 1)
        if (MatchPattern(name, p)) return true;
    return false;
}

// For days and longer units the count starts at local midnight: leaving clock changes aside, 2
// days asked on a Wednesday afternoon admit everything from Monday 00:00. Minutes and hours count
// from the current moment.
FILETIME RemoteSearch::AgeLimit() const {
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (m_criteria->ageUnit >= kAgeDays && m_criteria->ageUnit <= kAgeYears) {
        now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    }
    FILETIME local{}, utc{};
    SystemTimeToFileTime(&now, &local);
    if (!LocalFileTimeToFileTime(&local, &utc)) utc = local;
    // Widened first, since even 2 days are 1,728,000,000,000 ticks of 100 ns, beyond 32 bits.
    const ULONGLONG back = static_cast<ULONGLONG>(m_criteria->age) * UnitSeconds(m_criteria->ageUnit) * kTicksPerSecond;
    const ULONGLONG at = Value(utc);
    // Stops at zero, because an unsigned subtraction would wrap to a limit far in the future.
    return platform::MakeFileTime(at > back ? at - back : 0);
}

bool RemoteSearch::PassesTests(const FILETIME& time, ULONGLONG size, bool withSize) const {
    const ULONGLONG t = Value(time);
    if (m_criteria->HasDateRange() && (t < Value(m_criteria->dateFrom) || t > Value(m_criteria->dateTo))) return false;
    if (m_criteria->notOlderThan && t < Value(m_ageLimit)) return false;
    if (withSize && m_criteria->sizeTest) {
        const int shift = SizeShift(m_criteria->sizeUnit);
        const ULONGLONG limit = static_cast<ULONGLONG>(m_criteria->size) << shift;
        switch (m_criteria->sizeOperand) {
            case kSizeLess: return size < limit;
            case kSizeGreater: return size > limit;
            // Equality is tested in whole units, rounded down: 1536 bytes equal 1 KB, since 1536
            // >> 10 is 1. The other two operands compare exact bytes, so the same file is also
            // greater than 1 KB.
            default: return (size >> shift) == m_criteria->size;
        }
    }
    return true;
}

void RemoteSearch::PumpNow() {
    m_lastPump = GetTickCount();
    PumpMessages();
}

// Folders pass whether or not they match, because SearchFolder has to enter them and tests them
// itself.
DWORD RemoteSearch::Filter(WCHAR*, const WIN32_FIND_DATAW* entry, void* context) {
    auto* self = static_cast<RemoteSearch*>(context);
    // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
    // is 512 ms.
    if (GetTickCount() - self->m_lastPump >= kPumpEveryMs) self->PumpNow();
    // Checked after the pump, which may just have delivered the Stop.
    if (self->m_stopped || !self->m_searching) return SHELL_FILTER_END;
    if (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 1;
    if (!self->NameMatches(entry->cFileName)) return 0;
    const ULONGLONG size = (static_cast<ULONGLONG>(entry->nFileSizeHigh) << 32) | entry->nFileSizeLow;
    return self->PassesTests(entry->ftLastWriteTime, size, true) ? 1 : 0;
}

// The folder object is ended and released before the recursion, so this listing is closed while
// deeper folders are read; the kept items live on in the pool.
void RemoteSearch::SearchFolder(ShellItem* folder) {
    if (m_stopped) return;
    ShellFolder* object = nullptr;
    // A folder that cannot be bound is skipped, and the walk goes on with its siblings.
    if (FtpHandler()->BindToFolder(m_owner, &object) < 0 || !object) return;
    FolderList kept;
    HRESULT end = 0;
    if (object->EnumBegin(kSearchFlags, 1, &folder, m_pool, reinterpret_cast<void*>(&RemoteSearch::Filter), this) >=
        0) {
        ShellItem* item = nullptr;
        while (m_searching && !m_stopped && (end = object->EnumNext(&item)) == 0) {
            if (IsFolderItem(item)) {
                if (!kept.Add(item)) break;
                continue;
            }
            m_results->Found(item);
            ++m_count;
        }
    }
    object->EnumEnd();
    object->Release();
    PumpNow();
    // An aborted listing ends the whole walk, since the callers up the recursion test m_stopped.
    if (m_stopped || end == E_ABORT) {
        m_stopped = true;
        return;
    }
    const bool dated = m_criteria->notOlderThan || m_criteria->HasDateRange();
    for (int i = 0; i < kept.Count() && !m_stopped; ++i) {
        ShellItem* sub = kept.At(i);
        // Folders are tested by the time of their own listing entry.
        if (!m_criteria->sizeTest && NameMatches(sub->path + sub->nameOffset) &&
            (!dated || PassesTests(sub->fileTime, 0, false))) {
            m_results->Found(sub);
            ++m_count;
        }
        // Entered even when the folder itself did not match, as its contents may.
        SearchFolder(sub);
    }
}

// With a session "web", "\web\docs" gives "/docs", while "\website" is refused because the name
// must be followed by a backslash or the end of the path. A result too long for the buffer is cut
// and answered with false.
bool RemoteSearch::StartFolderOf(const ShellItem* target, WCHAR* startFolder, int chars) {
    if (!startFolder || chars < 2) return false;
    startFolder[0] = 0;
    FtpSession* session = target ? ItemSession(target) : nullptr;
    if (!session) return false;
    WCHAR path[FtpFolder::kPathChars];
    if (!BuildFullPath(target, path, FtpFolder::kPathChars, false) || path[0] != u'\\') return false;
    const size_t n = wcslen(session->Name());
    if (wcslen(path) < n + 1 || _wcsnicmp(path + 1, session->Name(), n) != 0) return false;
    const WCHAR* rest = path + 1 + n;
    if (*rest && *rest != u'\\') return false;
    if (!*rest || !rest[1]) {
        lstrcpynW(startFolder, u"/", chars);
        return true;
    }
    int out = 0;
    for (; *rest && out < chars - 1; ++rest) startFolder[out++] = *rest == u'\\' ? u'/' : *rest;
    startFolder[out] = 0;
    return !*rest;
}

int RemoteSearch::Run(const ShellItem* target) {
    // Pumped messages could call Run again in the middle of a walk; such a call is turned away
    // before it touches the running search's state.
    if (m_searching) return -1;
    FtpSession* session = target ? ItemSession(target) : nullptr;
    if (!session) return -1;
    if (!m_pool) m_pool = TheFileShellHost().CreateDynPidlArray(16384, 0);
    if (!m_pool) return -1;
    m_count = 0;
    m_stopped = false;
    m_searching = true;
    BuildPatterns();
    m_ageLimit = m_criteria->notOlderThan ? AgeLimit() : FILETIME{};
    // The root of the walk: an absolute folder item "\session" and the start folder.
    WCHAR path[FtpFolder::kPathChars];
    swprintf(path, FtpFolder::kPathChars, u"\\%s", session->Name());
    const WCHAR* from = m_criteria->startFolder;
    // A start folder of one character, such as "/", or none means the session's top. Under "web",
    // "/docs/" becomes "\web\docs": separators are turned and trailing ones cut.
    if (wcslen(from) > 1) {
        size_t at = wcslen(path);
        if (from[0] != u'/' && from[0] != u'\\') path[at++] = u'\\';
        for (; *from && at < FtpFolder::kPathChars - 1; ++from) path[at++] = *from == u'/' ? u'\\' : *from;
        path[at] = 0;
        while (at > 1 && path[at - 1] == u'\\') path[--at] = 0;
    }
    const size_t size = ShellItemSizeFor(wcslen(path));
    auto* root = static_cast<ShellItem*>(m_pool->Alloc(size));
    if (!root) {
        // Left set, the flag would make every later Run answer -1.
        m_searching = false;
        return -1;
    }
    std::memset(root, 0, size);
    root->size = static_cast<WORD>(size);
    root->handler = FtpHandler();
    root->typeFlags = kFtpTypeFolder | kFtpTypeAbsolute;
    root->attributes = FILE_ATTRIBUTE_DIRECTORY;
    root->iconIndex = SHELL_NO_ICON;
    root->moduleData = session;
    SetFtpItemPath(root, path);
    m_lastPump = GetTickCount();
    SearchFolder(root);
    m_searching = false;
    return m_count;
}
