/*
 * Gathers named files in memory and writes them as one package, sorted by the hash of their names.
 * Add keeps one file for each name, ignoring ASCII case; Build encodes the list without changing
 * it, and WriteFile puts the result on disk by way of a temporary file. ToUtf16 stands apart and
 * converts strict UTF-8 to UTF-16.
 */
#include "tools/skinc/PackageWriter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/NameHash.h"
#include "tools/skinc/LayoutWriter.h"

namespace skinc {

namespace {

// Only a to z are folded, so names that differ in the case of an accented letter count as
// different.
bool SameNameNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char16_t>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// On false, out holds the characters decoded before the bad one.
bool ToUtf16(const std::string& s, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < s.size();) {
        const uint32_t lead = static_cast<uint8_t>(s[i]);
        // Number of bytes that must follow the lead byte; -1 marks bytes that cannot start a
        // character: 0x80 to 0xC1 and 0xF5 upwards. The next test also refuses a character cut off
        // by the end of the string.
        const int extra = lead < 0x80 ? 0 : lead < 0xC2 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : -1;
        if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) return false;
        // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three further bytes.
        uint32_t c = extra ? lead & (0x3F >> extra) : lead;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t next = static_cast<uint8_t>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += 1 + extra;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

void PackageWriter::Add(const std::u16string& name, std::vector<uint8_t> data) {
    for (File& f : m_files)
        if (SameNameNoCase(f.name, name)) {
            // A repeated name replaces the data but keeps the place and the spelling of the first
            // Add.
            f.data = std::move(data);
            return;
        }
    m_files.push_back(File{name, std::move(data)});
}

std::vector<uint8_t> PackageWriter::Build() const {
    if (m_files.size() > 0xFFFF) throw std::runtime_error("more than 65535 files in one package");
    std::vector<const File*> sorted;
    for (const File& f : m_files) sorted.push_back(&f);
    // Names with equal hashes keep the order in which they were added, so the same calls give the
    // same bytes.
    std::stable_sort(sorted.begin(), sorted.end(), [](const File* a, const File* b) {
        return HashNameNoCase(a->name.c_str()) < HashNameNoCase(b->name.c_str());
    });
    std::vector<uint8_t> out = {'Z', 'P', '#', 1, 0};
    PutU16(&out, static_cast<uint16_t>(sorted.size()));
    for (const File* f : sorted) {
        const size_t nameBytes = (f->name.size() + 1) * 2;
        if (nameBytes > 0xFFFF) throw std::runtime_error("file name too long");
        // Counted from the start of the package: 14 bytes of fixed fields, then the name with its
        // terminator, then the data. The first file, named "ab", has its data at 7 + 14 + 6 = 27.
        const uint64_t dataOffset = out.size() + 14 + nameBytes;
        // The sum is taken in 64 bits, before the casts below could cut it.
        if (dataOffset + f->data.size() > 0xFFFFFFFFull) throw std::runtime_error("package larger than 4 GB");
        PutU32(&out, static_cast<uint32_t>(dataOffset));
        PutU32(&out, static_cast<uint32_t>(f->data.size()));
        PutU32(&out, HashNameNoCase(f->name.c_str()));
        PutU16(&out, static_cast<uint16_t>(nameBytes));
        for (char16_t c : f->name) PutU16(&out, c);
        PutU16(&out, 0);
        out.insert(out.end(), f->data.begin(), f->data.end());
    }
    return out;
}

bool PackageWriter::WriteFile(const std::string& path) const {
    // Build may throw, so it runs before a file is opened.
    const std::vector<uint8_t> bytes = Build();
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write; it also reports errors from
    // flushing the buffer. The rename is reached only if both went well.
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace skinc
