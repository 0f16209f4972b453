// Opening data-protection blobs: the library's stored tokens and secrets are
// read back through it from the registry, where anything may have been put;
// a changed or foreign blob is refused, never read beyond its end.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

// The device (and with it its identity) lives in the scratch folder.
void UseScratchDevice() {
    static bool once = [] {
        platform::SetDeviceRoot(fuzz::ScratchDirectory() + "/device");
        return true;
    }();
    (void)once;
}

std::vector<uint8_t> Seal(const std::string& text) {
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return {};
    std::vector<uint8_t> sealed(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return sealed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return -1;
    UseScratchDevice();
    std::vector<BYTE> blob(data, data + size);
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        if (out.cbData + 32 > size) __builtin_trap();   // the text is smaller than its blob
        LocalFree(out.pbData);
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    UseScratchDevice();
    seeds.Add("token.bin", Seal("token%2Fvalue"));
    seeds.Add("empty.bin", Seal(""));
    seeds.Add("magic.bin", std::string("ZDP1"));
}
