#include "keyboard/CsvRow.h"

#include <climits>

namespace {

bool IsBlank(WCHAR c) { return c <= 32; }

}  // namespace

CsvRow::CsvRow() { m_cells.growStep = 20; }

CsvRow::~CsvRow() = default;

WCHAR* CsvRow::GetCell(int index) const {
    if (index < 0 || index >= m_cells.GetCount()) return nullptr;
    return reinterpret_cast<WCHAR*>(*m_cells.GetSlot(index));
}

int CsvRow::GetInt(int index) const {
    const WCHAR* cell = GetCell(index);
    if (!cell || !*cell) return -1;
    if (cell[0] == u'0' && cell[1] == 0) return 0;
    // Leading digits, as the C library reads a number; anything else is not one.
    long long value = 0;
    const WCHAR* p = cell;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + (*p - u'0');
        if (value > INT_MAX) value = INT_MAX;
        ++p;
    }
    return value > 0 ? static_cast<int>(value) : -1;
}

BOOL CsvRow::Parse(WCHAR* line, int minimumCells) {
    m_cells.RemoveAll();
    if (!line) return 0;
    WCHAR* p = line;
    for (;;) {
        while (*p && IsBlank(*p)) ++p;
        // A blank line has no cell; after a comma there is always one more.
        if (!*p && m_cells.GetCount() == 0) break;
        WCHAR* cell = p;
        bool last = false;
        if (*p == u'"') {
            // Quoted: up to the next quote not preceded by a backslash; a
            // backslash-quote inside stands for a quote.
            cell = ++p;
            WCHAR* out = p;
            bool closed = false;
            while (*p) {
                if (*p == u'"') {
                    closed = true;
                    break;
                }
                if (*p == u'\\' && p[1] == u'"') {
                    *out++ = u'"';
                    p += 2;
                    continue;
                }
                *out++ = *p++;
            }
            if (closed) {
                ++p;
                while (*p && *p != u',') ++p;
                if (*p) ++p;
                else last = true;
            } else {
                last = true;
            }
            *out = 0;
        } else {
            while (*p && *p != u',') ++p;
            WCHAR* end = p;
            if (*p) ++p;
            else last = true;
            while (end > cell && IsBlank(end[-1])) --end;
            *end = 0;
        }
        if (!m_cells.AddValue(&cell)) {
            m_cells.RemoveAll();
            return 0;
        }
        if (last) break;
    }
    const int count = m_cells.GetCount();
    if (count == 0 || (minimumCells > 0 && count < minimumCells)) return 0;
    return 1;
}
