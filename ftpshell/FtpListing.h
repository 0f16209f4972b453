#pragma once
// The state of an open directory listing: the bytes received and not yet
// read as lines.

#include <cstddef>
#include <cstdlib>

#include "platform/types.h"

struct FtpListing {
    static constexpr size_t kInitialSize = 16384;
    static constexpr size_t kGrowth = 8192;
    static constexpr size_t kMaxSize = 65536;   // a longer line is dropped, not held

    char* buffer = nullptr;
    size_t capacity = 0;
    size_t held = 0;
    bool ended = false;        // the server closed the data connection
    bool dropping = false;     // skipping the rest of a line that did not fit
    DWORD flags = 0;           // bit 0: folders only

    FtpListing() = default;
    ~FtpListing() { Free(); }
    FtpListing(const FtpListing&) = delete;
    FtpListing& operator=(const FtpListing&) = delete;

    bool Allocate() {
        Free();
        buffer = static_cast<char*>(std::malloc(kInitialSize));
        capacity = buffer ? kInitialSize : 0;
        return buffer != nullptr;
    }
    void Free() {
        std::free(buffer);
        buffer = nullptr;
        capacity = held = 0;
        ended = dropping = false;
    }
};

// One entry read from a listing, its name converted to UTF-16.
struct FtpListingEntry {
    WCHAR name[MAX_PATH];
    bool folder;
    uint64_t size;
    int64_t time;      // seconds since 1970, UTC
};
