// The byte form of dialog templates (dialogs.h): written field by field,
// read with every length checked against the bytes there are.

#include <cstring>

#include "platform/dialogs.h"
#include "platform/src/littleendian.h"

namespace platform {

namespace {

// Turns a DialogTemplate into one packed byte block and back. Writer appends little-endian fields
// to a growing vector; Reader walks the same fields with a cursor that stops at the block's end.
// Both directions name the fields in the same order with no padding or tags between them, so a
// change to one function has to be made in the other, and a changed layout needs a new kVersion.
constexpr char kMagic[4] = {'D', 'L', 'G', 'T'};
constexpr WORD kVersion = 1;
// The magic takes 4 bytes and the version 2, so the total size sits at offset 6 and the header is
// 10 bytes long.
constexpr size_t kSizeOffset = 6;

class Writer {
public:
    void U16(uint16_t v) {
        BYTE b[2];
        le::Put16(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 2);
    }
    void U32(uint32_t v) {
        BYTE b[4];
        le::Put32(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    // A 16-bit count of UTF-16 units, then the units, with no terminator. The count cannot exceed
    // 65535, so a longer string is cut to that.
    void Text(const std::u16string& s) {
        const size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
        U16(static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i) U16(s[i]);
    }
    void Raw(const void* p, size_t n) {
        const BYTE* b = static_cast<const BYTE*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    std::vector<BYTE>& Bytes() { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

class Reader {
public:
    Reader(const BYTE* p, size_t n) : m_p(p), m_n(n) {}
    // m_at never passes m_n, so the subtraction cannot wrap; the same holds for the other reads.
    bool U16(uint16_t* v) {
        if (m_n - m_at < 2) return false;
        *v = le::Get16(m_p + m_at);
        m_at += 2;
        return true;
    }
    bool S16(short* v) {
        uint16_t u;
        if (!U16(&u)) return false;
        *v = static_cast<short>(u);
        return true;
    }
    bool U32(uint32_t* v) {
        if (m_n - m_at < 4) return false;
        *v = le::Get32(m_p + m_at);
        m_at += 4;
        return true;
    }
    bool Text(std::u16string* s) {
        uint16_t n;
        // Dividing the bytes left, not doubling n, also covers an odd rest: with 5 bytes left and
        // n = 3, 5 / 2 = 2 refuses.
        if (!U16(&n) || (m_n - m_at) / 2 < n) return false;
        s->resize(n);
        for (uint16_t i = 0; i < n; ++i) (*s)[i] = static_cast<char16_t>(le::Get16(m_p + m_at + 2 * i));
        m_at += 2 * static_cast<size_t>(n);
        return true;
    }
    bool Skip(size_t n) {
        if (m_n - m_at < n) return false;
        m_at += n;
        return true;
    }

private:
    const BYTE* m_p;
    size_t m_n;
    size_t m_at = 0;
};

}  // namespace

std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& d) {
    Writer w;
    w.Raw(kMagic, sizeof kMagic);
    w.U16(kVersion);
    w.U32(0);   // total size, filled in below
    w.U32(d.style);
    w.U32(d.exStyle);
    for (short v : {d.x, d.y, d.cx, d.cy}) w.U16(static_cast<uint16_t>(v));
    w.U16(d.pointSize);
    w.U16(d.weight);
    w.Text(d.faceName);
    w.Text(d.title);
    const size_t count = d.items.size() > 0xFFFF ? 0xFFFF : d.items.size();
    w.U16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const DialogItemTemplate& it = d.items[i];
        w.U32(it.style);
        w.U32(it.exStyle);
        for (short v : {it.x, it.y, it.cx, it.cy}) w.U16(static_cast<uint16_t>(v));
        w.U16(it.id);
        w.Text(it.className);
        w.Text(it.text);
    }
    std::vector<BYTE>& bytes = w.Bytes();
    // Only now is the length known, so it overwrites the zero written after the version.
    le::Put32(bytes.data() + kSizeOffset, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* dialog) {
    if (!data || !dialog || size < kSizeOffset + 4) return false;
    const BYTE* p = static_cast<const BYTE*>(data);
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || le::Get16(p + 4) != kVersion) return false;
    const uint32_t total = le::Get32(p + kSizeOffset);
    if (total < kSizeOffset + 4 || total > size) return false;
    // Bounded by the recorded total, not by size, so bytes behind the template are ignored.
    Reader r(p, total);
    r.Skip(kSizeOffset + 4);
    // Filled apart from the caller's object, which stays untouched when a read fails.
    DialogTemplate d;
    uint16_t count = 0;
    if (!r.U32(&d.style) || !r.U32(&d.exStyle) || !r.S16(&d.x) || !r.S16(&d.y) || !r.S16(&d.cx) ||
        !r.S16(&d.cy) || !r.U16(&d.pointSize) || !r.U16(&d.weight) || !r.Text(&d.faceName) || !r.Text(&d.title) ||
        !r.U16(&count))
        return false;
    d.items.resize(count);
    for (DialogItemTemplate& it : d.items) {
        if (!r.U32(&it.style) || !r.U32(&it.exStyle) || !r.S16(&it.x) || !r.S16(&it.y) || !r.S16(&it.cx) ||
            !r.S16(&it.cy) || !r.U16(&it.id) || !r.Text(&it.className) || !r.Text(&it.text))
            return false;
    }
    *dialog = std::move(d);
    return true;
}

}  // namespace platform
