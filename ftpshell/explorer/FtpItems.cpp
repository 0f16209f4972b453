/*
 * Builds the FTP item records and turns them back into text. The create functions get zeroed
 * memory from one helper, fill in type, attributes and session, and then store the path with the
 * offsets of its name and extension. Records mostly hold just their own part of the path and a
 * parent pointer, so full and session-relative paths are joined on demand by walking up that chain
 * and writing it from the top down. Date formatting stands apart and touches no items.
 */
#include "ftpshell/explorer/FtpItems.h"

#include <cstring>

#include "ftpshell/FtpDriver.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpRootHandler.h"
#include "ftpshell/explorer/FtpSession.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/wstring.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellItemList.h"

namespace {

// The size must fit the record's WORD field, so more than 0xFFFF bytes are refused. Zeroing lets
// the creators skip fields that stay 0, such as a null parent.
ShellItem* AllocItem(size_t length, ShellItemList* pool) {
    const size_t size = ShellItemSizeFor(length);
    if (size > 0xFFFF) return nullptr;
    void* memory = nullptr;
    if (pool) {
        memory = pool->Alloc(size);
    } else if (ShellAllocator* allocator = TheFileShellHost().Allocator()) {
        memory = allocator->Alloc(size);
    }
    if (!memory) return nullptr;
    std::memset(memory, 0, size);
    auto* item = static_cast<ShellItem*>(memory);
    item->size = static_cast<WORD>(size);
    item->handler = FtpHandler();
    return item;
}

// The components of an absolute item's path after its first (the session's name).
const WCHAR* BelowSession(const WCHAR* path) {
    // \srv\pub\a.txt gives pub\a.txt; \srv alone gives the empty string at its end.
    const WCHAR* p = path[0] == u'\\' ? path + 1 : path;
    while (*p && *p != u'\\') ++p;
    return *p == u'\\' ? p + 1 : p;
}

class PathWriter {
public:
    PathWriter(WCHAR* buffer, int length) : m_buffer(buffer), m_length(length) { m_buffer[0] = 0; }

    // Appends text after a backslash when withSlash; restarts with "..." when it does not fit.
    void Add(const WCHAR* text, bool withSlash) {
        const int n = static_cast<int>(wcslen(text));
        const int need = n + (withSlash ? 1 : 0);
        if (m_used + need >= m_length) {
            m_fitted = false;
            m_used = 0;
            m_buffer[0] = 0;
            Put(u"...", 3);
        }
        if (withSlash) Put(u"\\", 1);
        Put(text, n);
    }
    int Result() const { return m_fitted ? m_used : 0; }
    bool Empty() const { return m_used == 0; }

private:
    void Put(const WCHAR* text, int n) {
        for (int i = 0; i < n && m_used < m_length - 1; ++i) m_buffer[m_used++] = text[i];
        m_buffer[m_used] = 0;
    }

    WCHAR* m_buffer;
    int m_length;
    int m_used = 0;
    bool m_fitted = true;
};

constexpr int kChunk = 32;

// Writes the chain from its top down to item. first: no component written yet.
void WriteChain(const ShellItem* item, bool relative, PathWriter* out, bool* first) {
    // Parents are reached from the bottom, but the text starts at the top, so pointers are
    // collected first. Of 40 items the lowest 32 are held here, and a recursive call writes the
    // upper 8 before this one writes its own.
    const ShellItem* chain[kChunk];
    int count = 0;
    const ShellItem* at = item;
    while (at && count < kChunk) {
        if (relative && IsFtpSessionItem(at)) break;
        chain[count++] = at;
        at = at->parent;
    }
    // More above the 32 collected: that part first, the same way.
    if (at && count == kChunk && !(relative && IsFtpSessionItem(at))) WriteChain(at, relative, out, first);
    for (int i = count - 1; i >= 0; --i) {
        const ShellItem* c = chain[i];
        const WCHAR* text = c->path;
        if (!relative && IsFtpRoot(c)) continue;
        if (relative && *first && (c->typeFlags & kFtpTypeAbsolute)) text = BelowSession(text);
        // The first relative component gets no leading backslash. first stays true while
        // components are empty, so the next one still starts without it.
        if (relative && *first) {
            if (text[0] == u'\\') ++text;
            if (text[0]) out->Add(text, false);
            *first = text[0] == 0 && out->Empty();
            continue;
        }
        if (!text[0]) continue;
        out->Add(text, text[0] != u'\\');
        *first = false;
    }
}

void DatePart(const SYSTEMTIME& st, WCHAR* buffer, int length) {
    WCHAR date[20] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 20) <= 0)
        swprintf(date, 20, u"%02d/%02d/%02d", st.wDay, st.wMonth, st.wYear - 1900);
    lstrcpynW(buffer, date, length);
}

bool ToSystemTime(const FILETIME* time, bool toLocal, SYSTEMTIME* st) {
    FILETIME t = *time;
    if (toLocal) {
        FILETIME local;
        if (FileTimeToLocalFileTime(&t, &local)) t = local;
    }
    return FileTimeToSystemTime(&t, st) != 0;
}

}  // namespace

bool IsFtpItem(const ShellItem* item) {
    return item && item->handler == FtpHandler() && (item->typeFlags & SHELL_TYPE_KIND_MASK) == kFtpItemClass;
}

void SetFtpItemPath(ShellItem* item, const WCHAR* path) {
    const size_t n = wcslen(path);
    std::memcpy(item->path, path, (n + 1) * sizeof(WCHAR));
    DWORD name = 0;
    if (path[0] == u'\\') {
        for (size_t i = 0; i < n; ++i)
            if (path[i] == u'\\') name = static_cast<DWORD>(i + 1);
        if (n == 1) name = 0;     // the root "\"
    }
    item->nameOffset = name;
    item->extensionOffset = 0;
    if (!IsFolderItem(item)) {
        for (size_t i = n; i > name; --i) {
            if (path[i - 1] == u'.') {
                item->extensionOffset = static_cast<DWORD>(i - 1);
                break;
            }
        }
    }
}

ShellItem* CreateFtpItem(const WCHAR* path, FtpSession* session, ShellItemList* pool) {
    ShellItem* item = AllocItem(wcslen(path), pool);
    if (!item) return nullptr;
    item->attributes = FILE_ATTRIBUTE_DIRECTORY;
    if (session) {
        item->typeFlags = kFtpTypeSession;
        item->iconIndex = session->IsConnected() ? kFtpIconSessionConnected : kFtpIconSessionIdle;
        item->moduleData = session;
    } else {
        item->typeFlags = kFtpTypeRoot;
        item->iconIndex = kFtpIconRoot;
    }
    SetFtpItemPath(item, path);
    return item;
}

ShellItem* CreateChildItem(const FtpEntry* entry, const WCHAR* name, ShellItem* parent, ShellItemList* pool) {
    ShellItem* item = AllocItem(wcslen(name), pool);
    if (!item) return nullptr;
    const bool folder = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item->typeFlags = folder ? kFtpTypeFolder : kFtpTypeFile;
    item->attributes = entry->attributes & SHELL_ATTR_FILE_BITS;
    item->fileTime = entry->time;
    // Larger sizes are stored as the marker, since a bare cast would wrap them to a small number.
    item->fileSize = entry->size >= kShellFileSizeMarker ? kShellFileSizeMarker : static_cast<DWORD>(entry->size);
    item->iconIndex = SHELL_NO_ICON;
    item->parent = parent;
    // Copied down so that ItemSession works on a child without climbing to the session item.
    item->moduleData = parent ? parent->moduleData : nullptr;
    SetFtpItemPath(item, name);
    return item;
}

ShellItem* CreateUpItem(FtpSession* session, ShellItem* folder, ShellItemList* pool) {
    ShellItem* item = AllocItem(2, pool);
    if (!item) return nullptr;
    item->typeFlags = kFtpTypeFolder;
    // The directory bit has to be there before the path is set, or the second dot of ".." would be
    // taken for the start of an extension.
    item->attributes = kFtpUpAttributes;
    item->iconIndex = kFtpIconFolder;
    item->parent = folder;
    item->moduleData = session;
    SetFtpItemPath(item, u"..");
    return item;
}

void FreeFtpItem(ShellItem* item) {
    if (!item) return;
    if (ShellAllocator* allocator = TheFileShellHost().Allocator()) allocator->Free(item);
}

int BuildFullPath(const ShellItem* item, WCHAR* buffer, int length, bool relative) {
    if (!buffer || length <= 0) return 0;
    buffer[0] = 0;
    if (!item) return 0;
    PathWriter out(buffer, length);
    // WriteChain skips the root in absolute paths, so the root by itself would come out empty.
    if (!relative && IsFtpRoot(item) && !item->parent) {
        out.Add(u"\\", false);
        return out.Result();
    }
    bool first = true;
    WriteChain(item, relative, &out, &first);
    // 0 also comes back for a session item in relative mode, whose path is empty, so it does not
    // by itself mean that something failed to fit.
    return out.Result();
}

void FormatDateTime(const FILETIME* time, bool toLocal, WCHAR* buffer, int length) {
    if (!buffer || length <= 0) return;
    buffer[0] = 0;
    SYSTEMTIME st;
    if (!time || !ToSystemTime(time, toLocal, &st)) return;
    WCHAR text[40];
    DatePart(st, text, 20);
    WCHAR clock[9] = {};
    // A time text over 8 characters makes the call fail, and the 24-hour form takes its place.
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, clock, 9) <= 0)
        swprintf(clock, 9, u"%02d:%02d", st.wHour, st.wMinute);
    wcscat(text, u" ");
    wcscat(text, clock);
    lstrcpynW(buffer, text, length);
}

void FormatDate(const FILETIME* time, bool toLocal, WCHAR* buffer, int length) {
    if (!buffer || length <= 0) return;
    buffer[0] = 0;
    SYSTEMTIME st;
    if (!time || !ToSystemTime(time, toLocal, &st)) return;
    DatePart(st, buffer, length);
}
