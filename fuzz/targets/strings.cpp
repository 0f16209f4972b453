// The resource compiler's reader of ".strings" files, and the C++ source it
// generates from what it read.
#include <string>

#include "fuzz/support/Fuzz.h"
#include "tools/rescomp/StringTableText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    rescomp::StringTable table;
    std::string error;
    if (rescomp::ParseStringTable(text, "fuzz.strings", table, error)) {
        (void)rescomp::GenerateTableSource(table, "fuzz.strings");
        // A second file with the same ids is refused, not merged.
        if (!table.empty() && rescomp::ParseStringTable(text, "again.strings", table, error)) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();   // a refusal always says why
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("plain.strings", std::string("# texts\n1 \"One\"\n0x10 \"Sixteen\\n\"\n"));
    seeds.Add("continued.strings",
              std::string("35343 \"The system cannot write to the specified storage.\\n\"\n"
                          "      \"The storage is probably full or write protected.\"\n\n65535 \"\\u00e9\\t\\\\\\\"\"\n"));
    seeds.Add("utf8.strings", std::string("200 \"Gr\xc3\xbc\xc3\x9f""e %s\"\r\n201 \"\"\r\n"));
}
