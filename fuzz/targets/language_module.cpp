// The language-module loader: the bytes of a module file as LoadLibraryExW
// reads them for a data-only module, and strings read back through LoadStringW.
#include <cstdint>

#include "fuzz/support/Fuzz.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    auto module = platform::LanguageModule::Parse(data, size);
    if (!module) return 0;
    HMODULE handle = reinterpret_cast<HMODULE>(uintptr_t{0x5EED0000});
    platform::AttachModuleStrings(handle, module);
    for (UINT id : {0u, 1u, 2u, 7u, 100u, 35316u, 65535u, 0xFFFFFFFFu}) {
        WCHAR buffer[64];
        LoadStringW(handle, id, buffer, 64);
        const WCHAR* direct = nullptr;
        const int length = LoadStringW(handle, id, reinterpret_cast<LPWSTR>(&direct), 0);
        if (direct && length > 0 && direct[length] != 0) __builtin_trap();   // texts end with a terminator
    }
    platform::DetachModuleStrings(handle);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("empty.mui", platform::EncodeLanguageModule(0x0409, {}));
    seeds.Add("german.mui", platform::EncodeLanguageModule(
                                0x0407, {{1, u"Datei"}, {2, u"Bild \u00f6ffnen"}, {100, u"%s von %d"}, {35316, u""}}));
    seeds.Add("format.mui", platform::EncodeLanguageModule(0x040C, {{7, u"%1$s %-20.5ls %I64d %c%%"}}));
}
