// Message-box format texts as a language module delivers them, filled with a
// fixed set of typed arguments: a format that names other arguments is
// refused, never read past its arguments.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "gui/MessageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return -1;
    std::vector<WCHAR> format(size / 2 + 1, 0);
    if (size >= 2) std::memcpy(format.data(), data, size / 2 * 2);
    const MessageArg args[] = {MessageArg(7), MessageArg(u"text"), MessageArg(2.5), MessageArg("narrow"),
                               MessageArg(42u)};
    const int count = size ? data[0] % 6 : 0;
    WCHAR out[2048];
    if (!FormatMessageText(out, 2048, format.data(), args, count) && out[0]) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    // The first byte also chooses how many arguments the format is given.
    for (const char16_t* format : {u"%d of %s", u"%s: %d pictures", u"%.2f%%", u"%hs and %ls", u"%u %x %c",
                                   u"No arguments", u"%d %s %f %hs %u"}) {
        std::string bytes;
        for (const char16_t* p = format; *p; ++p) {
            bytes += static_cast<char>(*p & 0xFF);
            bytes += static_cast<char>(*p >> 8);
        }
        seeds.Add("format" + std::to_string(seeds.Written()) + ".txt", bytes);
    }
}
