// The two OAuth token replies of the web-services library (request and
// access token, form-encoded: "oauth_token=...&oauth_token_secret=..."),
// read as each service reads them, over any text a service might send.
// Input: one byte choosing the service, then the answer as UTF-16LE.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "netpost/MySpaceService.h"
#include "netpost/PhotobucketService.h"
#include "platform/wstring.h"

namespace {

std::string Input(uint8_t service, const std::u16string& text) {
    std::string bytes(1, static_cast<char>(service));
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return -1;
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const size_t length = wcslen(text.c_str());
    std::u16string token;
    std::string secret;
    const bool read = (data[0] & 1) ? PhotobucketService::ReadOAuthTokenReply(text.c_str(), &token, &secret)
                                    : MySpaceService::ReadTokenReply(text.c_str(), &token, &secret);
    if (!read) return 0;
    // Both come from the answer and stay within the readers' bounds.
    if (token.size() > 1024 || token.size() > length || secret.size() > 260) __builtin_trap();
    if ((data[0] & 1) && token.empty()) __builtin_trap();
    if (token.find(u'&') != std::u16string::npos && (data[0] & 1)) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    for (uint8_t service = 0; service < 2; ++service) {
        const std::string tag = service ? "photobucket-" : "myspace-";
        seeds.Add(tag + "request", Input(service, u"oauth_token=ab%2Fcd%3D&oauth_token_secret=s3cr%C3%A9t"));
        seeds.Add(tag + "access", Input(service, u"oauth_token=tok&oauth_token_secret=sec&username=fuzz&"
                                                 u"subdomain=api123.example.com"));
        seeds.Add(tag + "secret-first", Input(service, u"oauth_token_secret=only&oauth_token="));
        seeds.Add(tag + "wide", Input(service, u"oauth_token=\u00e9\u4e2d%&oauth_token_secret=\U0001F600" +
                                                   std::u16string(300, u'\u00e9')));
    }
}
