// The keyboard's language tables: the input as a language file image, read
// in both encodings (as given, and behind the UTF-16 mark), every cell and
// number of every row visited.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "keyboard/CsvTable.h"
#include "platform/wstring.h"

namespace {

// The loop deliberately goes one past the last cell: a row of 3 is asked for cells 0 to 3. GetCell
// may answer null, but GetInt must never go below -1.
void Visit(const CsvRow& row) {
    for (int i = 0; i <= row.GetCount(); ++i) {
        const WCHAR* cell = row.GetCell(i);
        if (cell && wcslen(cell) > 1u << 22) __builtin_trap();
        if (row.GetInt(i) < -1) __builtin_trap();
    }
}

void Read(const uint8_t* data, size_t size) {
    CsvTable table;
    table.Parse(data, static_cast<DWORD>(size));
    Visit(table.GetHeader());
    Visit(table.GetCaption());
    for (int i = 0; i < table.GetRowCount(); ++i) {
        const CsvRow* row = table.GetRow(i);
        // Short rows must be filled up to the table's width, so callers can index by column. The
        // seed's "Short" line has one cell under a seven-column header and tests this.
        if (!row || row->GetCount() < table.GetColumnCount()) __builtin_trap();
        Visit(*row);
    }
}

std::string Utf16(const std::u16string& text) {
    std::string bytes("\xFF\xFE");
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    Read(data, size);
    // Two more bytes hold the mark. The input's length may be odd: 3 bytes become 5, which is the
    // mark, one whole unit and half of another.
    std::vector<uint8_t> marked(size + 2);
    marked[0] = 0xFF;
    marked[1] = 0xFE;
    // An empty input may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (size) std::memcpy(marked.data() + 2, data, size);
    Read(marked.data(), marked.size());
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    // Besides plain rows this has quoted commas and doubled quotes, an empty code, a quote left
    // open at the line's end and a row shorter than the header.
    const std::u16string english =
        u"; English layout\r\n"
        u"Name,Code,Text,Alt,Shift,Alternatives,ShiftAlternatives\r\n"
        u"English\r\n"
        u"a,97,a,\u00E0,A,\u00E0\u00E1\u00E2,\u00C0\u00C1\u00C2\r\n"
        u"KeyReturn,13\r\n"
        u"KeyComma,44,\",\",\"\\\"\"\r\n"
        u"FX_1,,\"open\r\n"
        u"Short\r\n";
    seeds.Add("english.csv", Utf16(english));
    seeds.Add("symbols.csv", std::string("No,Set1,Set2,Set3\n;comment\nSymbols\n1,!,$,\x80\n2,\",\",\xA7,\xE9\n31,?,%,&\n"));
    seeds.Add("default.csv", std::string("Name,Code\nDefault\nKeyBack,8,,,\nKey_5,53,5\n\tskipped\n  0, 0 \n"));
}
