// The digest the component service lists beside a library: any bytes; what
// is taken is exactly 64 hexadecimal digits with only blanks around them,
// and reads back as the same digits.
#include <cctype>
#include <cstring>
#include <string>

#include "browser/NetPostUpdate.h"
#include "fuzz/support/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    unsigned char digest[kDigestBytes];
    if (!ParseListedDigest(data, size, digest)) return 0;
    std::string digits;
    for (size_t i = 0; i < size; ++i)
        if (!std::isspace(data[i])) digits += static_cast<char>(std::tolower(data[i]));
    static const char* hex = "0123456789abcdef";
    std::string back;
    for (unsigned char b : digest) back += {hex[b >> 4], hex[b & 15]};
    if (digits != back) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n";
    seeds.Add("listed", reinterpret_cast<const uint8_t*>(digest.data()), digest.size());
    const std::string upper = "  9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\r\n";
    seeds.Add("upper", reinterpret_cast<const uint8_t*>(upper.data()), upper.size());
}
