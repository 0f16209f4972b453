#include "plugins/imgfmts/plugin/BigTiffTags.h"

namespace imgfmts {
namespace {

constexpr uint16_t kExifIfdTag = 34665;
constexpr uint16_t kGpsIfdTag = 34853;
constexpr uint16_t kInteropIfdTag = 40965;
constexpr uint64_t kMaxEntries = 1000;            // per directory
constexpr size_t kMaxDirectories = 16;            // of one file: main, EXIF, GPS, interoperability and spares
constexpr uint64_t kMaxEntriesInAll = 4000;       // of all directories together
constexpr uint64_t kMaxValueBytes = 1u << 20;     // per tag
constexpr size_t kMaxOutput = size_t{16} << 20;
constexpr uint64_t kMaxCopied = uint64_t{16} << 20;   // of all values together

// Bytes of one value of a classic TIFF type; 0 for the types this copy drops.
uint32_t TypeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

bool IsDirectoryPointer(uint16_t tag) { return tag == kExifIfdTag || tag == kGpsIfdTag || tag == kInteropIfdTag; }

// Tags that locate picture data, which the copy does not carry.
bool LocatesPictureData(uint16_t tag) { return tag == 273 || tag == 279 || tag == 324 || tag == 325 || tag == 330; }

class Reader {
public:
    Reader(const uint8_t* data, size_t size, bool bigEndian) : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    bool Has(uint64_t offset, uint64_t count) const { return offset <= m_size && count <= m_size - offset; }
    uint64_t Read(uint64_t offset, int bytes) const
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint64_t b = m_data[offset + (m_bigEndian ? i : bytes - 1 - i)];
            v = v << 8 | b;
        }
        return v;
    }
    const uint8_t* At(uint64_t offset) const { return m_data + offset; }
    // Values may share their bytes; what is copied in all stays bounded.
    bool Take(uint64_t bytes)
    {
        if (bytes > m_budget) return false;
        m_budget -= bytes;
        return true;
    }
    // Directories may point at each other, at themselves or all at one: each
    // is read once, and the directories and entries read in all are bounded,
    // so that the work stays linear in the file whatever its pointers say.
    bool Visit(uint64_t offset, uint64_t entries)
    {
        if (m_visited.size() >= kMaxDirectories || entries > m_entryBudget) return false;
        for (uint64_t seen : m_visited)
            if (seen == offset) return false;
        m_visited.push_back(offset);
        m_entryBudget -= entries;
        return true;
    }

private:
    uint64_t m_budget = kMaxCopied;
    uint64_t m_entryBudget = kMaxEntriesInAll;
    std::vector<uint64_t> m_visited;
    const uint8_t* m_data;
    size_t m_size;
    bool m_bigEndian;
};

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> value;             // in the file's byte order
    uint64_t directory = 0;                 // for directory pointers: the directory's offset
};

// The entries of the directory at `offset` that a classic TIFF can hold;
// false for a directory that cannot be read or was read before.
bool ReadDirectory(Reader& in, uint64_t offset, std::vector<Entry>& entries)
{
    if (!in.Has(offset, 8)) return false;
    const uint64_t count = in.Read(offset, 8);
    if (count > kMaxEntries || !in.Has(offset + 8, count * 20) || !in.Visit(offset, count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = offset + 8 + i * 20;
        Entry e{static_cast<uint16_t>(in.Read(at, 2)), static_cast<uint16_t>(in.Read(at + 2, 2)), 0, {}, 0};
        const uint64_t n = in.Read(at + 4, 8);
        if (IsDirectoryPointer(e.tag)) {
            if (n != 1 || (e.type != 4 && e.type != 13 && e.type != 16 && e.type != 18)) continue;
            e.directory = e.type == 4 || e.type == 13 ? in.Read(at + 12, 4) : in.Read(at + 12, 8);
            e.type = 4;
            e.count = 1;
            entries.push_back(std::move(e));
            continue;
        }
        const uint32_t size = TypeSize(e.type);
        if (size == 0 || LocatesPictureData(e.tag) || n == 0 || n > kMaxValueBytes / size) continue;
        const uint64_t bytes = n * size;
        const uint64_t where = bytes <= 8 ? at + 12 : in.Read(at + 12, 8);
        if (!in.Has(where, bytes) || !in.Take(bytes)) continue;
        e.count = static_cast<uint32_t>(n);
        e.value.assign(in.At(where), in.At(where) + bytes);
        entries.push_back(std::move(e));
    }
    return true;
}

class Writer {
public:
    explicit Writer(bool bigEndian) : m_bigEndian(bigEndian) {}

    void Put(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (m_bigEndian ? bytes - 1 - i : i);
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    void Patch(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * (m_bigEndian ? 3 - i : i)));
    }

    std::vector<uint8_t> out;

private:
    bool m_bigEndian;
};

// Appends a directory at an even offset, stores that offset at pointerAt, and
// appends the directories its pointers name: the main directory (depth 0),
// the EXIF and GPS ones below it, the interoperability one below EXIF.
// Pointers whose directory cannot be read, was read before, or lies deeper,
// are dropped.
bool WriteDirectory(Reader& in, Writer& w, std::vector<Entry> entries, size_t pointerAt, int depth)
{
    std::vector<Entry> kept;
    std::vector<std::vector<Entry>> below;
    for (Entry& e : entries) {
        std::vector<Entry> children;
        if (IsDirectoryPointer(e.tag) && (depth >= 2 || !ReadDirectory(in, e.directory, children))) continue;
        below.push_back(std::move(children));
        kept.push_back(std::move(e));
    }
    if (w.out.size() & 1) w.out.push_back(0);
    if (w.out.size() > kMaxOutput) return false;
    w.Patch(pointerAt, static_cast<uint32_t>(w.out.size()));
    w.Put(kept.size(), 2);
    std::vector<size_t> valueAt(kept.size(), 0);
    for (size_t i = 0; i < kept.size(); ++i) {
        const Entry& e = kept[i];
        w.Put(e.tag, 2);
        w.Put(e.type, 2);
        w.Put(e.count, 4);
        valueAt[i] = w.out.size();
        if (e.value.size() <= 4) {
            w.out.insert(w.out.end(), e.value.begin(), e.value.end());
            w.out.resize(w.out.size() + 4 - e.value.size(), 0);
        } else {
            w.Put(0, 4);
        }
    }
    w.Put(0, 4);   // no next directory
    for (size_t i = 0; i < kept.size(); ++i) {
        const Entry& e = kept[i];
        if (e.value.size() <= 4) continue;
        if (w.out.size() & 1) w.out.push_back(0);
        w.Patch(valueAt[i], static_cast<uint32_t>(w.out.size()));
        w.out.insert(w.out.end(), e.value.begin(), e.value.end());
        if (w.out.size() > kMaxOutput) return false;
    }
    for (size_t i = 0; i < kept.size(); ++i)
        if (IsDirectoryPointer(kept[i].tag) && !WriteDirectory(in, w, std::move(below[i]), valueAt[i], depth + 1))
            return false;
    return true;
}

}  // namespace

bool IsBigTiff(const uint8_t* data, size_t size)
{
    if (size < 16) return false;
    return (data[0] == 'I' && data[1] == 'I' && data[2] == 43 && data[3] == 0) ||
           (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 43);
}

bool ClassicTiffFromBigTiff(const uint8_t* data, size_t size, std::vector<uint8_t>& classic)
{
    classic.clear();
    if (!IsBigTiff(data, size)) return false;
    const bool bigEndian = data[0] == 'M';
    Reader in(data, size, bigEndian);
    if (in.Read(4, 2) != 8 || in.Read(6, 2) != 0) return false;
    std::vector<Entry> main;
    if (!ReadDirectory(in, in.Read(8, 8), main)) return false;
    Writer w(bigEndian);
    w.out = bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
    w.Put(0, 4);
    if (!WriteDirectory(in, w, std::move(main), 4, 0)) return false;
    classic.swap(w.out);
    return true;
}

}  // namespace imgfmts
