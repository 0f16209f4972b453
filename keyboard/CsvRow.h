#pragma once
#include "base/DynArray.h"
#include "platform/types.h"

// One row of a language table: the cells of one line, zero-terminated wide
// strings cut out of the table's text in place (the row does not own them).
class CsvRow {
public:
    CsvRow();
    ~CsvRow();
    CsvRow(const CsvRow&) = delete;
    CsvRow& operator=(const CsvRow&) = delete;

    // Splits one zero-terminated line into cells, rewriting it in place.
    // False when the line yields no cell or fewer than `minimumCells`
    // (0: no minimum), or when memory ran out.
    BOOL Parse(WCHAR* line, int minimumCells);
    void Clear() { m_cells.RemoveAll(); }

    int GetCount() const { return m_cells.GetCount(); }
    WCHAR* GetCell(int index) const;            // null beyond the row's end
    // The cell as a decimal number when it is greater than 0, 0 for exactly
    // "0", else -1 (also for a missing or empty cell).
    int GetInt(int index) const;

private:
    DynArray m_cells;
};
