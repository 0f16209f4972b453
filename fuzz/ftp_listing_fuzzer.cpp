// Server bytes on a listing's data connection through the listing reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ftpshell/FtpClient.h"
#include "fuzz/ftp_server_bytes.h"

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
            // Any non-zero result ends the loop, and the count bounds a reader that would keep
            // returning entries.
            for (int i = 0; i < 100000 && client.ReadListingEntry(&listing, &entry) == 0; ++i) {
                // A name must be a single path component: a control character or either kind of
                // slash traps, which makes the fuzzer keep the input.
                for (const WCHAR* p = entry.name; *p; ++p)
                    if (*p < 0x20 || *p == u'/' || *p == u'\\') __builtin_trap();
            }
        }
    }
    close(peer);
    return 0;
}
