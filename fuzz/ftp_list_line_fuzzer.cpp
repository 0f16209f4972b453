// One listing line of any layout through the parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ftpshell/FtpListParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so that reading past it is caught.
    std::vector<char> line(data, data + size);
    ListEntry entry;
    if (ParseListLine(&entry, line.data(), line.size())) {
        const char* begin = line.data();
        if (entry.name < begin || entry.name + entry.nameLength > begin + line.size()) __builtin_trap();
    }
    return 0;
}
