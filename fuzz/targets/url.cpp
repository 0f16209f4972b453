// The URL splitter (InternetCrackUrlW): the input as a UTF-8 URL, split with
// pointers into it, into buffers of the caller, and with percent-decoding.
#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/internet.h"
#include "platform/wstring.h"

// Splits the same URL in two ways: first with pointers into the string, whose bounds are checked,
// then into fixed buffers, once as it stands and once decoded. A URL the splitter refuses is no
// failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) return -1;
    const std::u16string url = platform::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));

    URL_COMPONENTSW pointers{};
    pointers.dwStructSize = sizeof pointers;
    // A null pointer with a nonzero length asks for a pointer into the URL; with a length of zero
    // that part would not be returned.
    pointers.dwSchemeLength = pointers.dwHostNameLength = pointers.dwUserNameLength = 1;
    pointers.dwPasswordLength = pointers.dwUrlPathLength = pointers.dwExtraInfoLength = 1;
    if (InternetCrackUrlW(url.c_str(), 0, 0, &pointers)) {
        // Each part points into the URL and lies inside it.
        const WCHAR* end = url.c_str() + url.size();
        for (auto [p, n] : {std::pair{pointers.lpszScheme, pointers.dwSchemeLength},
                            {pointers.lpszHostName, pointers.dwHostNameLength},
                            {pointers.lpszUserName, pointers.dwUserNameLength},
                            {pointers.lpszPassword, pointers.dwPasswordLength},
                            {pointers.lpszUrlPath, pointers.dwUrlPathLength},
                            {pointers.lpszExtraInfo, pointers.dwExtraInfoLength}})
            if (p && (p < url.c_str() || p + n > end)) __builtin_trap();
    }

    for (DWORD flags : {DWORD{0}, DWORD{ICU_DECODE}}) {
        WCHAR scheme[16], host[64], user[32], password[32], path[256], extra[256];
        // The length fields carry the capacity in and the part's length out, so the structure is
        // built afresh for each pass.
        URL_COMPONENTSW buffers{};
        buffers.dwStructSize = sizeof buffers;
        buffers.lpszScheme = scheme; buffers.dwSchemeLength = 16;
        buffers.lpszHostName = host; buffers.dwHostNameLength = 64;
        buffers.lpszUserName = user; buffers.dwUserNameLength = 32;
        buffers.lpszPassword = password; buffers.dwPasswordLength = 32;
        buffers.lpszUrlPath = path; buffers.dwUrlPathLength = 256;
        buffers.lpszExtraInfo = extra; buffers.dwExtraInfoLength = 256;
        // The length is given here, whereas the zero in the first call makes the splitter stop at
        // the terminator. The result is ignored, since a part too long for its buffer may rightly
        // fail.
        InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), flags, &buffers);
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("http.txt", std::string("http://example.com/update?Command=GetVersion&Component=marovel"));
    // Fills user, password, host, port, path and extra info at once. The escapes give the decoding
    // pass work: "pa%20ss" becomes "pa ss".
    seeds.Add("full.txt", std::string("https://user:pa%20ss@[::1]:8443/a%2Fb/c.jpg?x=1#top"));
    seeds.Add("ftp.txt", std::string("ftp://host:21/"));
    seeds.Add("bare.txt", std::string("http://h"));
}
