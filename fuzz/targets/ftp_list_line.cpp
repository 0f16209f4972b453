// One line of a directory listing, in any server's layout, through the parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ftpshell/FtpListParser.h"
#include "fuzz/support/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // A copy of exactly the input's length, so that reading past it is caught.
    std::vector<char> line(data, data + size);
    ListEntry entry;
    if (ParseListLine(&entry, line.data(), line.size())) {
        const char* begin = line.data();
        if (entry.name < begin || entry.name + entry.nameLength > begin + line.size()) __builtin_trap();
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("unix", "-rw-r--r--   1 owner    group        1024 Jan  5 12:30 notes.txt");
    seeds.Add("unix_year", "drwxr-xr-x   2 owner    group        4096 Mar 14  2009 docs");
    seeds.Add("link", "lrwxrwxrwx   1 owner    group          11 Feb  1  2010 link -> target");
    seeds.Add("netpresenz", "drwxrwxr-x               folder        512 Apr  1  1999 a b");
    seeds.Add("netware", "d [R----F--] supervisor            512       Jan 16 18:53    login");
    seeds.Add("eplf", "+i8388621.48594,m825718503,/,\tdocs");
    seeds.Add("vms", "CORE.DIR;1          1  8-SEP-1996 16:09 [ANONYMOUS] (RWE,RWE,,)");
    seeds.Add("msdos", "04-27-00  09:09PM       <DIR>          wwwroot");
    seeds.Add("msdos_file", "11-18-03  12:05AM                 1803 readme.txt");
}
