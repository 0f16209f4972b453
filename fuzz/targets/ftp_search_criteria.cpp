// The FTP search criteria: the input as the device's registry file, read by
// LoadSaveCriteria (values of any type and length), turned into the pattern
// list and tested against a name, then saved back.
#include <cstdio>
#include <string>

#include "ftpshell/explorer/RemoteSearch.h"
#include "ftpshell/explorer/SearchCriteria.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    fuzz::UseRegistryFile(data, size);
    SearchCriteria criteria;
    LoadSaveCriteria(&criteria, 0);
    if (wcsnlen(criteria.patterns, 260) > 259 || wcsnlen(criteria.startFolder, 260) > 259) __builtin_trap();
    RemoteSearch search(&criteria, nullptr, nullptr);
    search.BuildPatterns();
    size_t used = 0;
    for (const WCHAR* p = search.Patterns(); *p; p += wcslen(p) + 1) used += wcslen(p) + 1;
    if (used >= static_cast<size_t>(kPatternListChars)) __builtin_trap();
    search.NameMatches(u"some.file.txt");
    search.PassesTests(FILETIME{1, 1}, 5120, true);
    LoadSaveCriteria(&criteria, 1);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    fuzz::UseRegistryFile(nullptr, 0);
    SearchCriteria criteria;
    wcscpy(criteria.patterns, u"*.jpg;report;*.t?t");
    wcscpy(criteria.startFolder, u"/pub/docs");
    criteria.age = 3;
    criteria.size = 5;
    criteria.sizeOperand = -1;
    LoadSaveCriteria(&criteria, 1);
    seeds.Add("saved", fuzz::RegistryFileBytes());
}
