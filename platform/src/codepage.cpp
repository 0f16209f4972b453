/*
 * Turns byte strings in the current device code page into UTF-16 through iconv. The page is one
 * atomic value shared by all threads, and each conversion reads it once, when it opens its
 * converter. Bytes that do not convert are kept by value, so bad input does not end the
 * conversion.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::atomic<UINT> g_codePage{kDefaultDeviceCodePage};

std::string IconvName(UINT codePage) {
    if (codePage == 65001) return "UTF-8";
    char name[24];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    return name;
}

}  // namespace

UINT GetDeviceCodePage() { return g_codePage.load(); }

// Zero puts the default page back.
void SetDeviceCodePage(UINT codePage) { g_codePage.store(codePage ? codePage : kDefaultDeviceCodePage); }

bool DeviceCodePageToWide(const char* bytes, size_t length, std::u16string* text) {
    text->clear();
    if (!bytes) return true;
    // The length is an upper bound: a NUL before it ends the text.
    length = ::strnlen(bytes, length);
    iconv_t cd = ::iconv_open("UTF-16LE", IconvName(GetDeviceCodePage()).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter each byte becomes the code unit of equal value.
        for (size_t i = 0; i < length; ++i) text->push_back(static_cast<unsigned char>(bytes[i]));
        return false;
    }
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    char out[1024];
    while (inLeft > 0) {
        char* outPtr = out;
        size_t outLeft = sizeof out;
        const size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Saved at once, since push_back may allocate and change errno.
        const int error = errno;
        for (char* p = out; p + 1 < outPtr; p += 2)
            text->push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                                  (static_cast<unsigned char>(p[1]) << 8)));
        if (r != static_cast<size_t>(-1)) continue;
        // The output buffer is full; the next round goes on from the advanced input.
        if (error == E2BIG) continue;
        // An undefined or cut-off byte: keep its value and go on after it.
        text->push_back(static_cast<unsigned char>(*in));
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return true;
}

}  // namespace platform
