// Fuzz target: opening data-protection blobs (stored tokens and secrets are
// read back through it from the registry) must refuse any changed or foreign
// blob without reading outside it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/crypto.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> blob(data, data + size);
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) LocalFree(out.pbData);
    return 0;
}
