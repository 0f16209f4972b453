// Wide-string formatting with a format that comes from a language module (the
// input, UTF-16LE), through swprintf, _snwprintf and wsprintfW. Every
// argument slot holds a pointer to a text that reads as a wide and as a narrow
// string, so that any conversion letter finds an argument it may use.
#include <cstring>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/wstring.h"

namespace {

WCHAR g_text[16];

void ResetText() { std::memcpy(g_text, u"abc\0\0\0\0\0\0\0\0\0\0\0\0", sizeof g_text); }

#define FUZZ_ARGS8 g_text, g_text, g_text, g_text, g_text, g_text, g_text, g_text
#define FUZZ_ARGS 1.5, -2.0, 1e300, 0.0, 3.25, -1e-300, 7.0, 8.5, FUZZ_ARGS8, FUZZ_ARGS8, FUZZ_ARGS8, FUZZ_ARGS8

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return -1;
    std::u16string format(size / 2, u'\0');
    for (size_t i = 0; i < format.size(); ++i) format[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    // Each conversion takes at most one argument per '%' and per '*'; there are 40.
    size_t slots = 0;
    for (char16_t c : format)
        if (c == u'%' || c == u'*') ++slots;
    if (slots > 32) return -1;

    WCHAR small[32];
    ResetText();
    swprintf(small, 32, format.c_str(), FUZZ_ARGS);
    ResetText();
    _snwprintf(small, 32, format.c_str(), FUZZ_ARGS);
    ResetText();
    WCHAR page[1025];
    wsprintfW(page, format.c_str(), FUZZ_ARGS);
    ResetText();
    _snwprintf(nullptr, 0, format.c_str(), FUZZ_ARGS);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    for (const char16_t* format : {u"%s von %d Bildern", u"%-20.5ls|%5hs|%c%C", u"%I64d %u %x %08X %p", u"%.3f %e %g",
                                   u"%*d %.*s %%", u"%ld %lu %lld %hd %S", u"Saving %d%% of %s\n"}) {
        std::string bytes;
        for (const char16_t* p = format; *p; ++p) {
            bytes += static_cast<char>(*p & 0xFF);
            bytes += static_cast<char>(*p >> 8);
        }
        seeds.Add("format" + std::to_string(seeds.Written()) + ".txt", bytes);
    }
}
