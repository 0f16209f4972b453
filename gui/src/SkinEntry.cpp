/*
 * Reads and writes little-endian fields in the records of a skin. The first 16-bit word of an
 * entry is its own length, and the numeric accessors check their offset against it before they
 * touch a byte; LayoutNode does the same with its length member. A read out of range gives 0 and a
 * write out of range does nothing, so a caller cannot tell an absent field from one that holds
 * zero.
 */
#include "gui/SkinEntry.h"

#include <cstring>

#include "gui/LayoutNode.h"

namespace {

// Goes from the highest byte down, so the bytes 34 12 (hex) give 0x1234.
DWORD Read(const BYTE* p, int bytes) {
    DWORD v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

WORD SkinEntry::GetLength() const { return record ? static_cast<WORD>(record[0] | record[1] << 8) : 0; }

SHORT SkinEntry::GetShort(int offset) const {
    if (!record || offset < 0 || offset + 2 > GetLength()) return 0;
    return static_cast<SHORT>(Read(record + offset, 2));
}

DWORD SkinEntry::GetDword(int offset) const {
    if (!record || offset < 0 || offset + 4 > GetLength()) return 0;
    return Read(record + offset, 4);
}

BYTE SkinEntry::GetByte(int offset) const {
    if (!record || offset < 0 || offset + 1 > GetLength()) return 0;
    return record[offset];
}

void SkinEntry::SetShort(int offset, SHORT value) {
    if (!record || offset < 0 || offset + 2 > GetLength()) return;
    record[offset] = static_cast<BYTE>(value);
    record[offset + 1] = static_cast<BYTE>(static_cast<WORD>(value) >> 8);
}

void SkinEntry::SetDword(int offset, DWORD value) {
    if (!record || offset < 0 || offset + 4 > GetLength()) return;
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

// The text follows a four-byte head. Without a terminator inside the record the result is null;
// otherwise it points into the record and is no copy.
const char* SkinEntry::GetText() const {
    const WORD length = GetLength();
    if (length <= 4) return nullptr;
    const char* text = reinterpret_cast<const char*>(record + 4);
    return std::memchr(text, 0, length - 4) ? text : nullptr;
}

// FALSE, with an empty string, when no terminator turns up within the record or within size units.
BOOL SkinEntry::GetWideText(WCHAR* buffer, int size) const {
    const WORD length = GetLength();
    for (int i = 0, at = 4; i < size && at + 2 <= length; ++i, at += 2) {
        buffer[i] = static_cast<WCHAR>(record[at] | record[at + 1] << 8);
        if (buffer[i] == 0) return TRUE;
    }
    if (size > 0) buffer[0] = 0;
    return FALSE;
}

SHORT LayoutNode::GetShort(int offset) const {
    if (!record || offset < 0 || offset + 2 > length) return 0;
    return static_cast<SHORT>(Read(record + offset, 2));
}

DWORD LayoutNode::GetDword(int offset) const {
    if (!record || offset < 0 || offset + 4 > length) return 0;
    return Read(record + offset, 4);
}
