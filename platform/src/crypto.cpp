// Data protection over AES-256-GCM with a key derived from the device's
// identity value. A sealed blob is "ZDP1", a 12-byte nonce, the 16-byte tag
// and the cipher text; the entropy is authenticated with it.

#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

#include "platform/deviceid.h"
#include "platform/memory.h"

namespace {

// Seals byte blobs for this device and opens them again. Both entry points check their arguments,
// lay out or pick apart the blob and hand the pieces to Run, which derives the key anew on each
// call, drives the cipher and wipes the key. No state is kept between calls. Opening succeeds only
// with the identity value and entropy bytes that were used for sealing, because the tag depends on
// both. The SHA-256 helper at the end is independent of the rest.
constexpr BYTE kMagic[4] = {'Z', 'D', 'P', '1'};
// 4 + 12 + 16 = 32 bytes stand before the cipher text, so 10 bytes of input make a 42-byte blob.
constexpr size_t kNonce = 12, kTag = 16, kHeader = sizeof kMagic + kNonce + kTag;

// HMAC-SHA256 over the label, keyed with the identity value, gives the 32 key bytes. Changing the
// label or the identity value changes the key, and blobs sealed earlier no longer open.
bool ProtectionKey(BYTE key[32]) {
    BYTE value[32];
    if (!platform::DeviceIdentityValue(value)) return false;
    static const char kLabel[] = "data protection";
    unsigned int length = 0;
    const bool ok = HMAC(EVP_sha256(), value, sizeof value, reinterpret_cast<const BYTE*>(kLabel), sizeof kLabel - 1,
                         key, &length) != nullptr &&
                    length == 32;
    OPENSSL_cleanse(value, sizeof value);
    return ok;
}

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Seals (encrypt) or opens one blob; out holds the result's bytes.
bool Run(bool encrypt, const BYTE* nonce, const DATA_BLOB* entropy, const BYTE* in, size_t inLength, BYTE* out,
         BYTE* tag) {
    BYTE key[32];
    if (!ProtectionKey(key)) return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    // Order matters: the cipher is chosen first, then the nonce length, and only then are key and
    // nonce loaded, since the nonce is read at the length set before.
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
              EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, nonce, encrypt) == 1;
    // The context holds its own key schedule by now, so the stack copy is wiped whether or not the
    // setup worked.
    OPENSSL_cleanse(key, sizeof key);
    int n = 0;
    // A null output pointer marks these bytes as authenticated only. Null and empty entropy have
    // the same effect.
    if (ok && entropy && entropy->cbData)
        ok = EVP_CipherUpdate(ctx.get(), nullptr, &n, entropy->pbData, static_cast<int>(entropy->cbData)) == 1;
    if (ok && inLength) ok = EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(inLength)) == 1;
    // The final call compares the tag when opening, so the expected one must be set before it. The
    // text is already in out by then, and the caller must discard it on failure.
    if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1;
    // Without any text, n still holds the entropy's length from the earlier update and must not be
    // used as an offset into out.
    if (ok) ok = EVP_CipherFinal_ex(ctx.get(), out + (inLength ? n : 0), &n) == 1;
    // The tag can be read only after the final call has computed it.
    if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1;
    return ok;
}

}  // namespace

BOOL CryptProtectData(DATA_BLOB* dataIn, const WCHAR* /*description*/, DATA_BLOB* optionalEntropy,
                      void* /*reserved*/, void* /*promptStruct*/, DWORD /*flags*/, DATA_BLOB* dataOut) {
    // The upper limit keeps header plus text within 0x7FFFFFFF, so the sum fits a DWORD and the
    // text length fits the int that Run casts it to.
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData) || dataIn->cbData > 0x7FFFFFFF - kHeader) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dataOut->cbData = 0;
    dataOut->pbData = nullptr;
    BYTE* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, kHeader + dataIn->cbData));
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(out, kMagic, sizeof kMagic);
    // Both pointers lead into the new block, so the nonce (offset 4) and the tag (offset 16) are
    // written straight into the header.
    BYTE* nonce = out + sizeof kMagic;
    BYTE* tag = nonce + kNonce;
    // The key depends only on the device, so every blob needs a fresh nonce: GCM's protection
    // breaks down when one repeats under the same key.
    if (RAND_bytes(nonce, kNonce) != 1 ||
        !Run(true, nonce, optionalEntropy, dataIn->pbData, dataIn->cbData, out + kHeader, tag)) {
        LocalFree(out);
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    dataOut->cbData = static_cast<DWORD>(kHeader + dataIn->cbData);
    // The block passes to the caller here, to be released with LocalFree; on the failure paths
    // dataOut stays empty.
    dataOut->pbData = out;
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, WCHAR** description, DATA_BLOB* optionalEntropy, void* /*reserved*/,
                        void* /*promptStruct*/, DWORD /*flags*/, DATA_BLOB* dataOut) {
    // Sealing does not store the description, so there is none to return.
    if (description) *description = nullptr;
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dataOut->cbData = 0;
    dataOut->pbData = nullptr;
    // The length is tested first, so that the magic is compared, and the header later read, only
    // when 32 bytes are there.
    if (dataIn->cbData < kHeader || std::memcmp(dataIn->pbData, kMagic, sizeof kMagic) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const size_t length = dataIn->cbData - kHeader;
    // One spare byte, so that an empty text still has a block.
    BYTE* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, length + 1));
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    BYTE tag[kTag];
    std::memcpy(tag, dataIn->pbData + sizeof kMagic + kNonce, kTag);
    if (!Run(false, dataIn->pbData + sizeof kMagic, optionalEntropy, dataIn->pbData + kHeader, length, out, tag)) {
        // Opening writes text before the tag is checked, so unauthenticated bytes may be in the
        // block and are wiped before it is freed.
        OPENSSL_cleanse(out, length + 1);
        LocalFree(out);
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    dataOut->cbData = static_cast<DWORD>(length);
    dataOut->pbData = out;
    return TRUE;
}

namespace platform {

// The digest buffer must have room for 32 bytes. Empty input is valid and may come with a null
// pointer, which is replaced by a non-null one for the library.
bool Sha256(const void* data, size_t size, BYTE* digest) {
    if (!digest || (size && !data)) return false;
    unsigned int length = 0;
    return EVP_Digest(size ? data : "", size, digest, &length, EVP_sha256(), nullptr) == 1 &&
           length == kSha256Bytes;
}

}  // namespace platform
