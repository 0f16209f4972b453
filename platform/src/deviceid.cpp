// The device's identity value and what is derived from it.

#include "platform/deviceid.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "device_internal.h"

namespace {

// Kept beside the registry in the device root, owner-only.
const char kIdentityFile[] = "/.identity";
// Also the length of the HMAC key in Derive and the least an identity file must hold to be
// accepted as it is.
constexpr size_t kValueBytes = 32;

// Read by both public entry points before they derive anything; DeviceIdentityValue itself doesn't
// look at it.
std::atomic<bool> g_available{true};
std::mutex g_lock;

// True only when all n bytes were read from the start of the file. A file just created gives 0 at
// once, and one of 10 bytes gives 10 and then 0, so both count as having no value.
bool ReadAll(int fd, BYTE* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(got));
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// The 20 bytes of a keyed digest of the identity value and a label.
bool Derive(const char* label, const BYTE* data, size_t length, BYTE out[20]) {
    BYTE value[kValueBytes];
    if (!platform::DeviceIdentityValue(value)) return false;
    unsigned int outLength = 0;
    BYTE digest[EVP_MAX_MD_SIZE];
    std::string message(label);
    // The zero byte marks where the label ends; without it, label "ab" with data "c" would give
    // the same digest as "a" with "bc".
    message.push_back('\0');
    message.append(reinterpret_cast<const char*>(data), length);
    const bool ok = HMAC(EVP_sha1(), value, kValueBytes, reinterpret_cast<const BYTE*>(message.data()),
                         message.size(), digest, &outLength) != nullptr &&
                    outLength == 20;
    OPENSSL_cleanse(value, sizeof value);
    if (ok) std::memcpy(out, digest, 20);
    return ok;
}

}  // namespace

namespace platform {

// Returns the stored value, making it on first use. Once the file holds 32 bytes, later calls read
// the same ones, so everything derived from them stays stable.
bool DeviceIdentityValue(BYTE value[32]) {
    std::lock_guard<std::mutex> guard(g_lock);
    const std::string path = device::Root() + kIdentityFile;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Another process of the device may be making it at the same moment.
    ::flock(fd, LOCK_EX);
    bool ok = ReadAll(fd, value, kValueBytes);
    if (!ok) {
        // The chain stops at the first failure, so when no random bytes can be had the file is
        // left as it was. Truncating first drops what a shorter file held, and success is reported
        // only after fsync.
        ok = RAND_bytes(value, kValueBytes) == 1 && ::ftruncate(fd, 0) == 0 &&
             ::pwrite(fd, value, kValueBytes, 0) == static_cast<ssize_t>(kValueBytes) && ::fsync(fd) == 0;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

void SetDeviceIdentityAvailable(bool available) { g_available = available; }

}  // namespace platform

HRESULT GetDeviceUniqueID(const BYTE* applicationData, DWORD applicationDataLength, DWORD version, BYTE* output,
                          DWORD* outputLength) {
    if (!applicationData || applicationDataLength < 8 || version != GETDEVICEUNIQUEID_V1 || !output ||
        !outputLength)
        return E_INVALIDARG;
    // A caller can ask for the size by passing a smaller length; this is answered even while the
    // identity is unavailable, since that is tested afterwards.
    if (*outputLength < GETDEVICEUNIQUEID_V1_OUTPUT) {
        *outputLength = GETDEVICEUNIQUEID_V1_OUTPUT;
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    if (!g_available) return E_NOTIMPL;
    if (!Derive("application", applicationData, applicationDataLength, output)) return E_FAIL;
    *outputLength = GETDEVICEUNIQUEID_V1_OUTPUT;
    return S_OK;
}

BOOL KernelIoControl(DWORD ioControlCode, void* /*inBuffer*/, DWORD /*inSize*/, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    if (ioControlCode != IOCTL_HAL_GET_DEVICEID || !g_available) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The record, an 8-byte preset part and a 16-byte platform part.
    constexpr DWORD kPreset = 8, kPlatform = 16;
    constexpr DWORD kNeeded = sizeof(DEVICE_ID) + kPreset + kPlatform;
    // One DWORD is the least that can carry the needed size back in dwSize.
    if (!outBuffer || outSize < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DEVICE_ID* id = static_cast<DEVICE_ID*>(outBuffer);
    // The caller must set dwSize as well as outSize to at least kNeeded. When outSize is too
    // small, dwSize is not read, only written.
    if (outSize < kNeeded || id->dwSize < kNeeded) {
        id->dwSize = kNeeded;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Two 20-byte digests side by side: the preset part takes the first 8 bytes of one, the
    // platform part the first 16 of the other.
    BYTE parts[40];
    static const BYTE kLabel[8] = {'h', 'a', 'r', 'd', 'w', 'a', 'r', 'e'};
    if (!Derive("hal preset", kLabel, sizeof kLabel, parts) || !Derive("hal platform", kLabel, sizeof kLabel, parts + 20)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    id->dwSize = kNeeded;
    id->dwPresetIDOffset = sizeof(DEVICE_ID);
    id->dwPresetIDBytes = kPreset;
    // Offsets count from the start of the record: with a DEVICE_ID of 20 bytes, the preset part
    // lies at 20, the platform part at 28, and the whole is 44.
    id->dwPlatformIDOffset = sizeof(DEVICE_ID) + kPreset;
    id->dwPlatformIDBytes = kPlatform;
    BYTE* base = static_cast<BYTE*>(outBuffer);
    std::memcpy(base + id->dwPresetIDOffset, parts, kPreset);
    std::memcpy(base + id->dwPlatformIDOffset, parts + 20, kPlatform);
    if (bytesReturned) *bytesReturned = kNeeded;
    return TRUE;
}
