// The FTP search criteria: the input as the device's registry file, read by
// LoadSaveCriteria (values of any type and length), turned into the pattern
// list and tested against a name, then saved back.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ftpshell/explorer/RemoteSearch.h"
#include "ftpshell/explorer/SearchCriteria.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        std::string r = fuzz::ScratchDirectory() + "/device";
        ::mkdir(r.c_str(), 0700);
        platform::SetDeviceRoot(r);
        return r;
    }();
    return root;
}

void Replace(const std::string& path, const uint8_t* data, size_t size) {
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    char chunk[4096];
    for (size_t got; f && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
    if (f) std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    Replace(Root() + "/.registry", data, size);
    platform::ReloadRegistry();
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
    Replace(Root() + "/.registry", nullptr, 0);
    platform::ReloadRegistry();
    SearchCriteria criteria;
    wcscpy(criteria.patterns, u"*.jpg;report;*.t?t");
    wcscpy(criteria.startFolder, u"/pub/docs");
    criteria.age = 3;
    criteria.size = 5;
    criteria.sizeOperand = -1;
    LoadSaveCriteria(&criteria, 1);
    seeds.Add("saved", ReadAll(platform::RegistryFilePath()));
}
