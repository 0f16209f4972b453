#pragma once
#include "base/DynArray.h"
#include "keyboard/CsvRow.h"
#include "platform/types.h"

// A keyboard language table read from its file image: a header row (whose
// cell count is the table's column count), a caption row (the language's
// display name first) and the data rows. The text is converted once into one
// owned buffer and the rows point into it.
class CsvTable {
public:
    CsvTable();
    ~CsvTable();
    CsvTable(const CsvTable&) = delete;
    CsvTable& operator=(const CsvTable&) = delete;

    // Reads a file image: UTF-16 little-endian after an FF FE mark, else
    // 8-bit text of the device's code page; the text ends at the first zero
    // character or at `size`. Replaces everything read before. True when at
    // least one data row was read.
    BOOL Parse(const BYTE* bytes, DWORD size);
    void Clear();

    const CsvRow& GetHeader() const { return m_header; }
    const CsvRow& GetCaption() const { return m_caption; }
    int GetColumnCount() const { return m_header.GetCount(); }
    int GetRowCount() const { return m_rows.GetCount(); }
    CsvRow* GetRow(int index) const;            // null beyond the last row

private:
    static void FreeRow(void* slot, int index);

    WCHAR* m_text = nullptr;
    CsvRow m_header;
    CsvRow m_caption;
    DynArray m_rows;
};
