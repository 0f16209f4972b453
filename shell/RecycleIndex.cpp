#include "shell/RecycleIndex.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/LittleEndian.h"
#include "base/Numbers.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/wstring.h"
#include "shell/FileFolder.h"
#include "shell/RecycleBin.h"

namespace {

constexpr DWORD kMagic = 0xAAEECCBBu;      // the bytes BB CC EE AA
constexpr DWORD kOldMagic = 0xEEBBCCAAu;   // the bytes AA CC BB EE
constexpr DWORD kHeaderBytes = 16, kSlotBytes = 12, kCapacityStep = 256, kOldMaxRecords = 256;
// Larger files are not bins' indexes (a full path takes at most 520 bytes).
constexpr ULONGLONG kLargestIndex = 64ull << 20;
const WCHAR kIndexName[] = u"\\~Recycle.zrb";

DWORD Saturated(ULONGLONG total) { return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(total); }

void Header(BYTE* out, DWORD count, DWORD capacity, ULONGLONG total) {
    WriteLe32(out, kMagic);
    WriteLe32(out + 4, count);
    WriteLe32(out + 8, capacity);
    WriteLe32(out + 12, Saturated(total));
}

bool WriteAll(HANDLE file, const void* data, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

bool WriteAt(HANDLE file, DWORD offset, const void* data, DWORD bytes) {
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset && WriteAll(file, data, bytes);
}

const WCHAR* NameOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    return path.c_str() + (slash == std::u16string::npos ? 0 : slash + 1);
}

// Whether the path ends with the name, ignoring case.
bool EndsWithName(const std::u16string& path, const WCHAR* name) {
    const size_t n = wcslen(name);
    return path.size() >= n && _wcsicmp(path.c_str() + path.size() - n, name) == 0;
}

// One NUL-terminated UTF-16LE string of [at, end); false when there is no terminator.
bool ReadString(const BYTE* bytes, DWORD at, DWORD end, std::u16string* out, DWORD* next) {
    out->clear();
    for (DWORD p = at; p + 1 < end; p += 2) {
        const WCHAR c = ReadLe16(bytes + p);
        if (c == 0) {
            *next = p + 2;
            return true;
        }
        out->push_back(c);
    }
    return false;
}

}  // namespace

DWORD RecycleNameHash(const WCHAR* name) {
    std::u16string lower = name ? name : u"";
    _wcslwr(lower.data());
    std::vector<BYTE> bytes;
    for (const WCHAR c : lower) {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return Crc32(bytes.data(), bytes.size(), 0);
}

RecycleIndex* OpenRecycleIndex(const WCHAR* binFolder, BOOL create) {
    RecycleIndex* index = new (std::nothrow) RecycleIndex();
    if (index) index->Open(binFolder, create);
    return index;
}

RecycleIndex::~RecycleIndex() {
    if (m_file && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

void RecycleIndex::Release() { delete this; }

void RecycleIndex::Open(const WCHAR* binFolder, BOOL create) {
    if (!binFolder) return;
    lstrcpynW(m_folder, binFolder, MAX_PATH);
    size_t n = wcslen(m_folder);
    while (n > 1 && m_folder[n - 1] == u'\\') m_folder[--n] = 0;
    if (n + wcslen(kIndexName) + 1 >= MAX_PATH) return;
    wcscpy(m_path, m_folder);
    wcscat(m_path, kIndexName);
    m_file = CreateFileW(m_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        // Present but not to be opened (held by another program): left alone.
        if (GetFileAttributesW(m_path) != INVALID_FILE_ATTRIBUTES) return;
        if (create) CreateNew();
        return;
    }
    m_open = TRUE;
    switch (Load()) {
    case LoadResult::kValid:
        return;
    case LoadResult::kUnconvertible:
        // An older index beyond conversion: every bin is emptied and a new
        // index begun in this one's place.
        CloseHandle(m_file);
        m_file = nullptr;
        m_open = FALSE;
        EmptyAllBins();
        if (CreateDirectoryW(m_folder, nullptr)) SetFileAttributesW(m_folder, FILE_ATTRIBUTE_HIDDEN);
        CreateNew();
        return;
    case LoadResult::kInvalid:
        break;
    }
    CloseHandle(m_file);
    m_file = nullptr;
    m_open = FALSE;
    if (create) {
        // Damaged or unknown where a new index is wanted: kept aside for whoever
        // wants to look, and a new one begun; the files in the bin stay.
        SetAside();
        CreateNew();
        return;
    }
    // Otherwise it goes, the index stays closed, and a bin left empty goes too.
    DeleteFileW(m_path);
    RemoveDirectoryW(m_folder);
}

BOOL RecycleIndex::CreateNew() {
    m_open = FALSE;
    m_records.clear();
    m_capacity = kCapacityStep;
    m_stringBytes = 0;
    m_total = 0;
    m_rewriteNeeded = FALSE;
    m_file = CreateFileW(m_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN,
                         nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        return FALSE;
    }
    BYTE header[kHeaderBytes];
    Header(header, 0, kCapacityStep, 0);
    const DWORD length = kHeaderBytes + kCapacityStep * kSlotBytes;
    if (!WriteAll(m_file, header, kHeaderBytes) ||
        SetFilePointer(m_file, static_cast<LONG>(length), nullptr, FILE_BEGIN) != length || !SetEndOfFile(m_file)) {
        CloseHandle(m_file);
        m_file = nullptr;
        DeleteFileW(m_path);
        return FALSE;
    }
    FlushFileBuffers(m_file);
    m_open = TRUE;
    return TRUE;
}

void RecycleIndex::SetAside() {
    WCHAR aside[MAX_PATH + 16];
    wcscpy(aside, m_path);
    wcscat(aside, u".bad");
    DeleteFileW(aside);
    if (!MoveFileW(m_path, aside)) DeleteFileW(m_path);
}

RecycleIndex::LoadResult RecycleIndex::Load() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart < static_cast<LONGLONG>(kHeaderBytes) ||
        static_cast<ULONGLONG>(size.QuadPart) > kLargestIndex)
        return LoadResult::kInvalid;
    const DWORD length = static_cast<DWORD>(size.QuadPart);
    std::vector<BYTE> bytes(length);
    DWORD read = 0;
    if (SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) != 0 || !ReadFile(m_file, bytes.data(), length, &read, nullptr) ||
        read != length)
        return LoadResult::kInvalid;
    const DWORD magic = ReadLe32(&bytes[0]);
    const DWORD count = ReadLe32(&bytes[4]);
    const DWORD capacity = ReadLe32(&bytes[8]);
    const DWORD storedTotal = ReadLe32(&bytes[12]);
    const bool old = magic == kOldMagic;
    if (magic != kMagic && !old) return LoadResult::kInvalid;
    // The header must hold its slots and leave the string area inside the file;
    // an older index that does not is beyond conversion.
    const ULONGLONG area = kHeaderBytes + static_cast<ULONGLONG>(capacity) * kSlotBytes;
    const bool headerFits = count <= capacity && area <= length;
    if (old && (!headerFits || count > kOldMaxRecords)) return LoadResult::kUnconvertible;
    if (!headerFits) return LoadResult::kInvalid;
    const DWORD start = static_cast<DWORD>(area);

    // Each record is read on its own: a damaged one is dropped, the others stay.
    struct Read {
        Record record;
        DWORD position = 0;    // of the path, within the string area
        DWORD pathEnd = 0;     // behind the path's terminator
        DWORD end = 0;         // behind the record's last string
        bool intact = false;
    };
    std::vector<Read> found(count);
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* slot = &bytes[kHeaderBytes + i * kSlotBytes];
        Read& r = found[i];
        r.record.hash = ReadLe32(slot);
        r.record.size = ReadLe32(slot + 4);
        DWORD position = ReadLe32(slot + 8);
        if (old) {
            // Absolute offsets in the older layout.
            if (position < start) continue;
            position -= start;
        }
        if ((position & 1) || position >= length - start) continue;
        r.position = position;
        if (!ReadString(bytes.data(), start + position, length, &r.record.path, &r.pathEnd)) continue;
        r.end = r.pathEnd;
        // A string behind the path that is a plain name is the record's name in
        // the bin; anything else there (the path of a record whose adding was cut
        // short) is not the record's.
        std::u16string second;
        DWORD after = 0;
        if (ReadString(bytes.data(), r.pathEnd, length, &second, &after) && !second.empty() &&
            second.size() < MAX_PATH && FileFolder::IsPlainName(second.c_str())) {
            r.record.binName = second;
            r.end = after;
        }
        // Every record is an original full path that names a file of the bin.
        r.intact = !r.record.path.empty() && r.record.path[0] == u'\\' && r.record.path.size() < MAX_PATH &&
                   FileFolder::IsPlainName(NameOf(r.record.path));
    }
    // Paths never share their bytes: a record that begins inside another's path,
    // or where an earlier record's begins, has a damaged position.
    std::vector<DWORD> order;
    for (DWORD i = 0; i < count; ++i)
        if (found[i].intact) order.push_back(i);
    std::sort(order.begin(), order.end(), [&found](DWORD a, DWORD b) {
        return found[a].position != found[b].position ? found[a].position < found[b].position : a < b;
    });
    DWORD covered = 0;
    for (const DWORD i : order) {
        if (found[i].position < covered) found[i].intact = false;
        else covered = found[i].pathEnd - start;
    }

    // The stored total is the index's own figure; only the word our writer
    // saturates is made exact again from the records.
    ULONGLONG total = storedTotal, sum = 0;
    for (const Read& r : found) sum += r.record.size;
    if (storedTotal == 0xFFFFFFFFu && sum > total) total = sum;
    std::vector<Record> records;
    DWORD used = start;
    bool dropped = false;
    for (Read& r : found) {
        if (!r.intact) {
            // Taken out as a removal takes a record out of the total.
            total -= std::min<ULONGLONG>(total, r.record.size);
            dropped = true;
            continue;
        }
        used = std::max(used, r.end);
        records.push_back(std::move(r.record));
    }
    m_capacity = capacity;
    m_records = std::move(records);
    m_total = total;
    m_stringBytes = used - start;
    m_rewriteNeeded = dropped;
    if (!old && !dropped) return LoadResult::kValid;
    // The older layout becomes the current one, and an index without its damaged
    // records is written again, by a complete rewrite; when it cannot be made now,
    // the next change writes the whole index.
    std::vector<Record> kept = m_records;
    if (Rewrite(capacity, kept, m_total)) m_rewriteNeeded = FALSE;
    return LoadResult::kValid;
}

void RecycleIndex::AppendStrings(std::vector<BYTE>* out, const Record& record) {
    auto put = [out](const std::u16string& text) {
        for (WCHAR c : text) {
            out->push_back(static_cast<BYTE>(c));
            out->push_back(static_cast<BYTE>(c >> 8));
        }
        out->push_back(0);
        out->push_back(0);
    };
    put(record.path);
    if (!record.binName.empty()) put(record.binName);
}

BOOL RecycleIndex::Reopen() {
    m_file = CreateFileW(m_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        m_open = FALSE;
        return FALSE;
    }
    return TRUE;
}

BOOL RecycleIndex::Rewrite(DWORD capacity, std::vector<Record>& records, ULONGLONG total) {
    if (!m_file) return FALSE;
    const DWORD start = kHeaderBytes + capacity * kSlotBytes;
    std::vector<BYTE> bytes(start, 0);
    std::vector<BYTE> strings;
    for (size_t i = 0; i < records.size(); ++i) {
        BYTE* slot = &bytes[kHeaderBytes + i * kSlotBytes];
        WriteLe32(slot, records[i].hash);
        WriteLe32(slot + 4, records[i].size);
        WriteLe32(slot + 8, static_cast<DWORD>(strings.size()));
        AppendStrings(&strings, records[i]);
    }
    Header(bytes.data(), static_cast<DWORD>(records.size()), capacity, total);
    bytes.insert(bytes.end(), strings.begin(), strings.end());
    WCHAR rewrite[MAX_PATH + 16];
    wcscpy(rewrite, m_path);
    wcscat(rewrite, u"2");
    HANDLE file = CreateFileW(rewrite, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    const bool complete = WriteAll(file, bytes.data(), static_cast<DWORD>(bytes.size())) && FlushFileBuffers(file);
    CloseHandle(file);
    if (!complete) {
        DeleteFileW(rewrite);
        return FALSE;
    }
    CloseHandle(m_file);
    m_file = nullptr;
    if (!DeleteAndRenameFile(m_path, rewrite)) {
        DeleteFileW(rewrite);
        Reopen();
        return FALSE;
    }
    if (!Reopen()) return FALSE;
    m_capacity = capacity;
    m_records = records;
    m_total = total;
    m_stringBytes = static_cast<DWORD>(strings.size());
    m_rewriteNeeded = FALSE;
    return TRUE;
}

BOOL RecycleIndex::Add(DWORD size, const WCHAR* originalPath, const WCHAR* binName) {
    if (!m_open || !m_file || !originalPath || wcslen(originalPath) >= MAX_PATH) return 0;
    if (binName && wcslen(binName) >= MAX_PATH) return 0;
    Record record{0, size, originalPath, {}};
    const WCHAR* name = NameOf(record.path);
    if (!*name) return 0;
    if (binName && *binName && _wcsicmp(binName, name) != 0) record.binName = binName;
    record.hash = RecycleNameHash(record.binName.empty() ? name : record.binName.c_str());
    if (m_rewriteNeeded || m_records.size() >= m_capacity) {
        // The whole index is written when it must grow, or when the file does
        // not yet hold what was read of it (damaged records dropped).
        std::vector<Record> all = m_records;
        const DWORD capacity = m_records.size() >= m_capacity ? m_capacity + kCapacityStep : m_capacity;
        if (!Rewrite(capacity, all, m_total)) return 0;
    }
    std::vector<BYTE> strings;
    AppendStrings(&strings, record);
    const DWORD end = kHeaderBytes + m_capacity * kSlotBytes + m_stringBytes;
    const DWORD count = static_cast<DWORD>(m_records.size());
    BYTE slot[kSlotBytes], header[kHeaderBytes];
    WriteLe32(slot, record.hash);
    WriteLe32(slot + 4, size);
    WriteLe32(slot + 8, m_stringBytes);
    Header(header, count + 1, m_capacity, m_total + size);
    if (!WriteAt(m_file, end, strings.data(), static_cast<DWORD>(strings.size())) ||
        !WriteAt(m_file, kHeaderBytes + count * kSlotBytes, slot, kSlotBytes) ||
        !WriteAt(m_file, 0, header, kHeaderBytes)) {
        // The old header still counts only the old records; the tail goes.
        SetFilePointer(m_file, static_cast<LONG>(end), nullptr, FILE_BEGIN);
        SetEndOfFile(m_file);
        return 0;
    }
    // Nothing of an earlier file's tail stays behind the new record.
    const DWORD newEnd = end + static_cast<DWORD>(strings.size());
    if (SetFilePointer(m_file, static_cast<LONG>(newEnd), nullptr, FILE_BEGIN) == newEnd) SetEndOfFile(m_file);
    FlushFileBuffers(m_file);
    m_stringBytes += static_cast<DWORD>(strings.size());
    m_total += size;
    m_records.push_back(std::move(record));
    return 1;
}

const WCHAR* RecycleIndex::BinNameOf(const Record& record) const {
    return record.binName.empty() ? NameOf(record.path) : record.binName.c_str();
}

DWORD RecycleIndex::GetEntry(int index, WCHAR* path, int capacity) {
    if (!m_open || index < 0 || static_cast<size_t>(index) >= m_records.size()) return 0;
    if (path && capacity > 0) lstrcpynW(path, m_records[index].path.c_str(), capacity);
    return m_records[index].size;
}

BOOL RecycleIndex::GetBinName(int index, WCHAR* name, int capacity) {
    if (!m_open || index < 0 || static_cast<size_t>(index) >= m_records.size() || !name || capacity <= 0) return 0;
    lstrcpynW(name, BinNameOf(m_records[index]), capacity);
    return 1;
}

int RecycleIndex::Find(const WCHAR* name, WCHAR* path, int capacity) {
    if (!m_open || !name || !*name) return -1;
    const DWORD hash = RecycleNameHash(name);
    for (int i = static_cast<int>(m_records.size()) - 1; i >= 0; --i) {
        const Record& record = m_records[i];
        if (record.hash != hash) continue;
        // Without a buffer the stored hash alone answers; with one, the
        // record must also be of that name.
        if (!path || capacity <= 0) return i;
        lstrcpynW(path, record.path.c_str(), capacity);
        if (record.binName.empty() ? EndsWithName(record.path, name) : _wcsicmp(record.binName.c_str(), name) == 0)
            return i;
    }
    return -1;
}

DWORD RecycleIndex::RemoveRange(int first, int last) {
    if (!m_open || first < 0 || last < first || static_cast<size_t>(last) >= m_records.size()) return 0;
    std::vector<Record> kept;
    ULONGLONG total = m_total;
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (static_cast<int>(i) < first || static_cast<int>(i) > last) kept.push_back(m_records[i]);
        else total -= std::min<ULONGLONG>(total, m_records[i].size);
    }
    Rewrite(m_capacity, kept, total);
    return 0;
}

DWORD RecycleIndex::PurgeToQuota(DWORD percent) {
    if (!m_open) return 0;
    const ULONGLONG limit = RecycleQuota(m_path, percent);
    ULONGLONG total = m_total;
    int gone = 0;
    while (total > limit && static_cast<size_t>(gone) < m_records.size()) {
        const Record& oldest = m_records[gone];
        if (FileFolder::IsPlainName(BinNameOf(oldest))) {
            const std::u16string file = std::u16string(m_folder) + u"\\" + BinNameOf(oldest);
            DeleteFileW(file.c_str());
        }
        total -= oldest.size;
        ++gone;
    }
    if (gone == 0) return 1;
    return RemoveRange(0, gone - 1);
}
