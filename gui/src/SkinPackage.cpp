#include "gui/SkinPackage.h"

#include <cstring>

#include "base/FindDataArray.h"
#include "base/LittleEndian.h"
#include "base/MemoryStream.h"
#include "base/NameHash.h"
#include "base/SystemInfo.h"
#include "base/PrivateHeap.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kHeaderSize = 7;
constexpr DWORD kHeadSize = 14;
constexpr WORD kMaxNameBytes = MAX_PATH * sizeof(WCHAR);


// Reads up to count bytes at the handle's position; the number read.
DWORD ReadSome(HANDLE file, void* buffer, DWORD count) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, count, &read, nullptr)) return 0;
    return read;
}

// A loose file may only replace an entry from the package's own folder: a
// name that is a path of its own is not looked up beside the package.
bool IsPlainFileName(const WCHAR* name) {
    if (!name[0]) return false;
    for (const WCHAR* c = name; *c; ++c)
        if (*c == u'\\' || *c == u'/' || *c == u':') return false;
    return !(name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0)));
}

}  // namespace

SkinPackage::SkinPackage(PrivateHeap* heap) : m_heap(heap), m_namePart(m_path) {}

SkinPackage::~SkinPackage() { Close(); }

void SkinPackage::FreeEntry(SkinPackageEntry* entry, PrivateHeap* heap, BOOL clear) {
    if (entry->looseFile) {
        FreeEntry(entry->looseFile, heap, FALSE);
        heap->Free(entry->looseFile);
    }
    if (entry->name) heap->Free(entry->name);
    if (entry->cachedData) heap->Free(entry->cachedData);
    if (entry->cachedStream) entry->cachedStream->Release();
    if (clear) std::memset(entry, 0, sizeof(*entry));
}

void SkinPackage::Close() {
    m_file.Close();
    if (m_entries) {
        for (int i = 0; i < m_count; ++i) FreeEntry(&m_entries[i], m_heap, FALSE);
        m_heap->Free(m_entries);
    }
    m_entries = nullptr;
    m_count = 0;
}

BOOL SkinPackage::Open(const WCHAR* path) {
    if (m_file.IsValid()) return TRUE;
    if (!path || wcslen(path) >= MAX_PATH) return FALSE;
    wcscpy(m_path, path);
    WCHAR* slash = wcsrchr(m_path, u'\\');
    m_namePart = slash ? slash : m_path;
    if (!m_file.Open(m_path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)) return FALSE;
    if (slash) m_namePart = slash + 1;

    // A refused file is closed, so that a later Open does not take it for an open package.
    BYTE header[kHeaderSize];
    DWORD sizeHigh = 0;
    const bool foreign = ReadSome(m_file.Get(), header, kHeaderSize) < kHeaderSize ||
                         std::memcmp(header, "ZP#", 3) != 0 || header[3] != 1;
    const DWORD fileSize = foreign ? 0 : GetFileSize(m_file.Get(), &sizeHigh);
    if (foreign || sizeHigh != 0 || fileSize == INVALID_FILE_SIZE) {
        Close();
        return FALSE;
    }
    m_flags = header[4];
    if (!ReadEntries(ReadLe16(header + 5), fileSize)) {
        Close();
        return FALSE;
    }
    DebugTrace(u"Open \"%s\"\n", m_path);
    return TRUE;
}

BOOL SkinPackage::ReadEntries(DWORD count, DWORD fileSize) {
    if (count == 0) return TRUE;
    m_entries = static_cast<SkinPackageEntry*>(m_heap->Alloc(count * sizeof(SkinPackageEntry)));
    if (!m_entries) return FALSE;
    std::memset(m_entries, 0, count * sizeof(SkinPackageEntry));
    int kept = 0;
    for (DWORD i = 0; i < count; ++i) {
        BYTE head[kHeadSize];
        // A head cut short by the end of the file is dropped.
        if (ReadSome(m_file.Get(), head, kHeadSize) < kHeadSize) continue;
        SkinPackageEntry& e = m_entries[kept];
        e.dataOffset = ReadLe32(head);
        e.dataSize = ReadLe32(head + 4);
        e.nameHash = ReadLe32(head + 8);
        e.nameLength = ReadLe16(head + 12);
        // The next head follows this entry's data.
        const unsigned long long next = static_cast<unsigned long long>(e.dataOffset) + e.dataSize;
        // Names hold at least their terminator, in whole UTF-16 units; data lies
        // inside the file. An entry that is not so is skipped (it is not found),
        // the others stay.
        bool sound = e.nameLength >= sizeof(WCHAR) && e.nameLength % sizeof(WCHAR) == 0 &&
                     e.nameLength <= kMaxNameBytes && next <= fileSize;
        if (sound) {
            e.name = static_cast<WCHAR*>(m_heap->Alloc(e.nameLength));
            if (!e.name) {
                m_count = kept;
                return FALSE;
            }
            const DWORD got = ReadSome(m_file.Get(), e.name, e.nameLength);
            const int units = e.nameLength / sizeof(WCHAR);
            sound = got == e.nameLength && e.name[units - 1] == 0 && wcslen(e.name) + 1 == static_cast<size_t>(units);
            if (!sound) {
                m_heap->Free(e.name);
                e.name = nullptr;
            }
        }
        if (sound) {
            ++kept;
        } else {
            std::memset(&e, 0, sizeof e);
        }
        // Past the end no further head can be read.
        if (next > fileSize) break;
        SetFilePointer(m_file.Get(), static_cast<LONG>(next), nullptr, FILE_BEGIN);
    }
    m_count = kept;
    return TRUE;
}

int SkinPackage::FindEntry(const WCHAR* name) const {
    if (!name || m_count == 0) return -1;
    const UINT32 h = HashNameNoCase(name);
    int lo = 0, hi = m_count - 1, found = -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (h > m_entries[mid].nameHash) lo = mid + 1;
        else if (h < m_entries[mid].nameHash) hi = mid - 1;
        else {
            found = mid;
            break;
        }
    }
    if (found < 0) return -1;
    int first = found, last = found;
    while (first > 0 && m_entries[first - 1].nameHash == h) --first;
    while (last + 1 < m_count && m_entries[last + 1].nameHash == h) ++last;
    // Names are compared even in a run of one: a name of the same hash is not the entry.
    for (int i = first; i <= last; ++i)
        if (_wcsicmp(m_entries[i].name, name) == 0) return i;
    return -1;
}

const WCHAR* SkinPackage::GetEntryName(int index) const {
    return index >= 0 && index < m_count ? m_entries[index].name : nullptr;
}

UINT_PTR SkinPackage::GetEntryData(int index) const {
    return index >= 0 && index < m_count ? m_entries[index].userData : 0;
}

void SkinPackage::SetEntryData(int index, UINT_PTR value) {
    if (index >= 0 && index < m_count) m_entries[index].userData = value;
}

BOOL SkinPackage::OpenLooseFile(Stream** out, const WCHAR* name, BOOL keep, int index) {
    if (!IsPlainFileName(name)) return FALSE;
    const size_t folder = static_cast<size_t>(m_namePart - m_path);
    if (folder + wcslen(name) >= MAX_PATH) return FALSE;
    WCHAR loose[MAX_PATH];
    std::memcpy(loose, m_path, folder * sizeof(WCHAR));
    wcscpy(loose + folder, name);
    if (GetFileAttributesW(loose) == INVALID_FILE_ATTRIBUTES) return FALSE;
    DWORD size = 0;
    BYTE* data = ReadWholeFile(loose, &size, m_heap);
    if (!data) return FALSE;
    Stream* stream = new MemoryStream(data, size);
    *out = stream;
    if (keep && index >= 0) {
        SkinPackageEntry& e = m_entries[index];
        if (!e.looseFile) {
            e.looseFile = static_cast<SkinPackageEntry*>(m_heap->Alloc(sizeof(SkinPackageEntry)));
            if (e.looseFile) std::memset(e.looseFile, 0, sizeof(SkinPackageEntry));
        }
        if (e.looseFile) {
            // The file may have changed since it was cached: the new copy replaces the old one.
            if (e.looseFile->cachedStream) e.looseFile->cachedStream->Release();
            if (e.looseFile->cachedData) m_heap->Free(e.looseFile->cachedData);
            e.looseFile->cachedData = data;
            e.looseFile->cachedStream = stream;
        }
    }
    return TRUE;
}

BOOL SkinPackage::OpenEntry(Stream** out, const WCHAR* name, BOOL keep, int* index, BOOL allowLooseFile) {
    *out = nullptr;
    if (!name) return FALSE;
    const int i = FindEntry(name);
    if (allowLooseFile && m_file.IsValid() && OpenLooseFile(out, name, keep, i)) {
        if (index) *index = i;
        return TRUE;
    }
    if (!m_file.IsValid() || i < 0) return FALSE;
    SkinPackageEntry& e = m_entries[i];
    if (e.cachedStream) {
        e.cachedStream->Seek(0, 0);
        *out = e.cachedStream;
        if (index) *index = i;
        return TRUE;
    }
    BYTE* data = static_cast<BYTE*>(m_heap->Alloc(static_cast<SIZE_T>(e.dataSize) + 1));
    if (!data) return FALSE;
    DWORD got = 0;
    if (SetFilePointer(m_file.Get(), static_cast<LONG>(e.dataOffset), nullptr, FILE_BEGIN) == e.dataOffset)
        got = e.dataSize ? ReadSome(m_file.Get(), data, e.dataSize) : 0;
    // A file cut short since it was opened gives a stream of what was read.
    data[got] = 0;
    Stream* stream = new MemoryStream(data, got);
    if (keep) {
        e.cachedData = data;
        e.cachedStream = stream;
    }
    *out = stream;
    if (index) *index = i;
    return TRUE;
}

void SkinPackage::CloseEntryStream(Stream* stream) {
    // A kept stream stays the package's, also when an open without keep handed it out.
    if (!stream || IsKeptStream(stream)) return;
    void* data = reinterpret_cast<void*>(stream->GetHandle());
    stream->Release();
    if (data) m_heap->Free(data);
}

BOOL SkinPackage::IsKeptStream(const Stream* stream) const {
    for (int i = 0; i < m_count; ++i) {
        const SkinPackageEntry& e = m_entries[i];
        if (e.cachedStream == stream || (e.looseFile && e.looseFile->cachedStream == stream)) return TRUE;
    }
    return FALSE;
}
