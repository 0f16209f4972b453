#pragma once
#include "platform/types.h"

// Kinds of entry records in the compiled layout.
constexpr BYTE SKIN_ENTRY_TEXT = 1;
constexpr BYTE SKIN_ENTRY_WIDE_TEXT = 2;
constexpr BYTE SKIN_ENTRY_OUTLINE = 3;
constexpr BYTE SKIN_ENTRY_FILL = 4;
constexpr BYTE SKIN_ENTRY_COLOUR = 5;
constexpr BYTE SKIN_ENTRY_IMAGE = 6;
constexpr BYTE SKIN_ENTRY_ANCHORED_RECT = 7;
constexpr BYTE SKIN_ENTRY_GRADIENT = 8;
constexpr BYTE SKIN_ENTRY_TEXT_STYLE = 9;
constexpr BYTE SKIN_ENTRY_UNIFORM_GRID = 10;
constexpr BYTE SKIN_ENTRY_SEGMENT_GRID = 11;
constexpr BYTE SKIN_ENTRY_ORIENTATION_RECTS = 12;

constexpr COLORREF SKIN_NO_COLOUR = 0x1FFFFFF;

// A view of one record of the entry block: 16-bit length (head included),
// kind, then the payload at offset 4. Every access is bounded by the
// record's length; a view without record answers 0 for everything.
struct SkinEntry {
    BYTE* record = nullptr;

    bool IsValid() const { return record != nullptr; }
    WORD GetLength() const;
    BYTE GetKind() const { return record ? record[2] : 0; }
    SHORT GetShort(int offset) const;
    WORD GetWord(int offset) const { return static_cast<WORD>(GetShort(offset)); }
    DWORD GetDword(int offset) const;
    BYTE GetByte(int offset) const;
    void SetShort(int offset, SHORT value);
    void SetDword(int offset, DWORD value);
    // The payload as 8-bit text; null when it is not terminated in the record.
    const char* GetText() const;
    // The payload as UTF-16 text copied into buffer (size in units); 0 when
    // it is not terminated in the record or does not fit.
    BOOL GetWideText(WCHAR* buffer, int size) const;
};
