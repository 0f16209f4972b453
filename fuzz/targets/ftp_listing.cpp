// Server bytes on a listing's data connection through the listing reader:
// lines of any layout, line ends, NULs, overlong lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ftpshell/FtpClient.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/FtpServerBytes.h"

// Gives the input to an FtpClient as the data connection of a listing and reads entries until the
// reader returns something other than 0. ServerBytes yields two descriptors: the client adopts
// one, and the other is closed here once the inner block has destroyed the client.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int peer = -1;
    const int listingData = ServerBytes(data, size, &peer);
    if (listingData < 0) return 0;
    {
        FtpClient client;
        client.Adopt(INVALID_SOCKET, listingData);   // the client closes it
        FtpListing listing;
        if (listing.Allocate()) {
            FtpListingEntry entry;
            for (int i = 0; i < 100000 && client.ReadListingEntry(&listing, &entry) == 0; ++i) {
                // An entry name must be a single path component, without separators or control
                // characters.
                for (const WCHAR* p = entry.name; *p; ++p)
                    if (*p < 0x20 || *p == u'/' || *p == u'\\') __builtin_trap();
            }
        }
    }
    close(peer);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("unix", "total 2\r\n-rw-r--r--    1 0    0     6 Dec 17 01:57 a.txt\r\n"
                      "drwxr-xr-x    2 1    1  4096 Jun 14  9:05 sub\r\n");
    // Mixes layouts and bare line feeds, and ends in a line without a terminator.
    seeds.Add("mixed", "+i1,m825718503,/,\tdocs\nCORE.DIR;1 1 8-SEP-1996 16:09\n"
                       "04-27-00  09:09PM       <DIR>          wwwroot\nunfinished");
}
