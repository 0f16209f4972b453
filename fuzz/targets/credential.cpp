// A remembered password as the registry holds it: any bytes decrypted with
// the device's pass phrase; the text that comes out is always terminated
// within its buffer.
#include <cstring>
#include <string>

#include "base/CredentialCipher.h"
#include "fuzz/support/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;
    char phrase[128];
    GetCredentialPassPhrase(phrase, sizeof phrase);
    WCHAR out[65];
    std::memset(out, 0x55, sizeof out);
    DecryptCredential(data, static_cast<DWORD>(size), phrase, out, 65);
    bool terminated = false;
    for (WCHAR c : out)
        if (c == 0) terminated = true;
    if (!terminated) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    char phrase[128];
    GetCredentialPassPhrase(phrase, sizeof phrase);
    int n = 0;
    for (const WCHAR* text : {u"a", u"hunter2", u"a password of thirty characters"}) {
        BYTE stored[kCredentialBytes];
        DWORD size = 0;
        if (EncryptCredential(text, phrase, stored, &size)) seeds.Add("stored-" + std::to_string(++n), stored, size);
    }
}
