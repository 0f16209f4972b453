/*
 * Turns a file image into one zero-terminated wide buffer, then cuts it into lines and cells in
 * place. The first line that yields cells becomes the header, the next one the caption, and the
 * rest data rows. The header has to come first because its cell count is the minimum for each data
 * row.
 */
#include "keyboard/CsvTable.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/codepage.h"

CsvTable::CsvTable() : m_rows(&CsvTable::FreeRow) { m_rows.growStep = 20; }

CsvTable::~CsvTable() { Clear(); }

void CsvTable::FreeRow(void* slot, int) {
    CsvRow* row = nullptr;
    std::memcpy(&row, slot, sizeof row);
    delete row;
}

// The cells point into m_text, so rows, header and caption are emptied together with it. The null
// pointer lets Clear run again, as Parse and the destructor both call it.
void CsvTable::Clear() {
    m_rows.RemoveAll();
    m_header.Clear();
    m_caption.Clear();
    std::free(m_text);
    m_text = nullptr;
}

CsvRow* CsvTable::GetRow(int index) const {
    if (index < 0 || index >= m_rows.GetCount()) return nullptr;
    return reinterpret_cast<CsvRow*>(*m_rows.GetSlot(index));
}

BOOL CsvTable::Parse(const BYTE* bytes, DWORD size) {
    Clear();
    if (!bytes) return 0;
    size_t length = 0;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 characters.
        const size_t available = (size - 2) / 2;
        m_text = static_cast<WCHAR*>(std::malloc((available + 1) * sizeof(WCHAR)));
        if (!m_text) return 0;
        while (length < available) {
            const WCHAR c = static_cast<WCHAR>(bytes[2 + 2 * length] | (bytes[3 + 2 * length] << 8));
            if (!c) break;
            m_text[length++] = c;
        }
    } else {
        std::u16string converted;
        platform::DeviceCodePageToWide(reinterpret_cast<const char*>(bytes), size, &converted);
        length = converted.size();
        m_text = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
        if (!m_text) return 0;
        if (length) std::memcpy(m_text, converted.data(), length * sizeof(WCHAR));
    }
    m_text[length] = 0;

    int kept = 0;
    WCHAR* line = m_text;
    WCHAR* const end = m_text + length;
    while (line < end) {
        WCHAR* next = line;
        while (next < end && *next != u'\n') ++next;
        if (next < end) *next++ = 0;
        const WCHAR first = *line;
        // Skips empty lines, those starting with a control character such as a tab or carriage
        // return, and comments after a semicolon.
        if (first >= 32 && first != u';') {
            if (kept == 0) {
                if (m_header.Parse(line, 0)) ++kept;
            } else if (kept == 1) {
                if (m_caption.Parse(line, 0)) ++kept;
            } else {
                CsvRow* row = new (std::nothrow) CsvRow;
                if (!row) return 0;
                // Rows shorter than the header are dropped without failing the table; longer ones
                // are kept.
                if (row->Parse(line, GetColumnCount())) {
                    if (!m_rows.AddValue(&row)) {
                        delete row;
                        return 0;
                    }
                } else {
                    delete row;
                }
            }
        }
        line = next;
    }
    return m_rows.GetCount() > 0;
}
