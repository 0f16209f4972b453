// The cryptographic service on libcrypto. Handles index a table of provider,
// hash and key objects under one lock, so that a stale or foreign handle is
// refused instead of followed. The ciphers run in a library context of their
// own with the default and the legacy OpenSSL providers loaded (RC2, RC4 and
// DES live in the legacy one), leaving the process's default context alone.

#include "platform/cryptoapi.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <variant>
#include <vector>

#include "platform/wstring.h"

namespace {

// Offers a CryptoAPI-style service in which callers open a provider, create hashes and keys
// through it and run ciphers in place on their buffers. Entry points hold g_lock while they use
// the object table, turn handles into objects with Find and report errors through Fail. A key
// comes from a finished hash, from random bytes or from a plain blob, and MakeKey gives it its
// final form. The cipher starts lazily at the first encrypt or decrypt call, and its state stays
// in the key until a final call, a parameter change or an error ends the message.
enum class CipherKind { kBlock, kStream, kHash };

// One algorithm as a provider offers it.
struct Algorithm {
    // Table entries are static, so hashes and keys can keep pointers to them for as long as they
    // live.
    ALG_ID id;
    DWORD defaultBits;   // key length reported and used when none is asked
    // AskedBits accepts a requested length only from minBits to maxBits, in whole bytes.
    DWORD minBits;
    DWORD maxBits;
    const char* name;    // as PP_ENUMALGS reports it
    const char* cipher;  // libcrypto's name
    CipherKind kind;
};

// The providers' tables, in the order the providers enumerate them.
constexpr Algorithm kBaseAlgorithms[] = {
    {CALG_RC2, 40, 40, 56, "RC2", "RC2-CBC", CipherKind::kBlock},
    {CALG_RC4, 40, 40, 56, "RC4", "RC4", CipherKind::kStream},
    {CALG_DES, 56, 56, 56, "DES", "DES-CBC", CipherKind::kBlock},
    {CALG_SHA1, 160, 160, 160, "SHA-1", "SHA1", CipherKind::kHash},
    {CALG_MD5, 128, 128, 128, "MD5", "MD5", CipherKind::kHash},
};
// The same algorithm ids as in the Base table may carry other limits here: RC2 and RC4 default to
// 128 bits instead of 40.
constexpr Algorithm kEnhancedAlgorithms[] = {
    {CALG_RC2, 128, 40, 128, "RC2", "RC2-CBC", CipherKind::kBlock},
    {CALG_RC4, 128, 40, 128, "RC4", "RC4", CipherKind::kStream},
    {CALG_DES, 56, 56, 56, "DES", "DES-CBC", CipherKind::kBlock},
    {CALG_3DES_112, 112, 112, 112, "3DES TWO KEY", "DES-EDE-CBC", CipherKind::kBlock},
    {CALG_3DES, 168, 168, 168, "3DES", "DES-EDE3-CBC", CipherKind::kBlock},
    // RC5 is in the provider's table; it is offered only where libcrypto has it.
    {CALG_RC5, 128, 40, 2040, "RC5", "RC5-CBC", CipherKind::kBlock},
    {CALG_SHA1, 160, 160, 160, "SHA-1", "SHA1", CipherKind::kHash},
    {CALG_MD5, 128, 128, 128, "MD5", "MD5", CipherKind::kHash},
};

struct ProviderInfo {
    const char16_t* name;
    const char* asciiName;
    const Algorithm* algorithms;
    size_t count;
    // MakeKey also reads this to choose the starting effective length of RC2 keys.
    bool base;           // 40-bit keys carry 88 bits of zero salt
};
const ProviderInfo kProviders[] = {
    {MS_DEF_PROV_W, "Microsoft Base Cryptographic Provider v1.0", kBaseAlgorithms, std::size(kBaseAlgorithms), true},
    {MS_ENHANCED_PROV_W, "Microsoft Enhanced Cryptographic Provider v1.0", kEnhancedAlgorithms,
     std::size(kEnhancedAlgorithms), false},
};

// Built once, on first use, and kept for the life of the process; the initialisation of a local
// static is thread-safe. The result is null if the context could not be made, and the fetch
// functions below then report their algorithms as lacking.
OSSL_LIB_CTX* Library() {
    static OSSL_LIB_CTX* library = [] {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        if (made) {
            OSSL_PROVIDER_load(made, "default");
            OSSL_PROVIDER_load(made, "legacy");
        }
        return made;
    }();
    return library;
}

// The fetched cipher or digest of an algorithm, or null where libcrypto
// lacks it. Fetched once and kept.
const EVP_CIPHER* CipherOf(const Algorithm& a) {
    static std::mutex lock;
    static std::map<std::string, EVP_CIPHER*> fetched;
    std::lock_guard<std::mutex> guard(lock);
    auto it = fetched.find(a.cipher);
    if (it != fetched.end()) return it->second;
    EVP_CIPHER* cipher = Library() ? EVP_CIPHER_fetch(Library(), a.cipher, nullptr) : nullptr;
    fetched[a.cipher] = cipher;
    return cipher;
}
const EVP_MD* DigestOf(const Algorithm& a) {
    static std::mutex lock;
    static std::map<std::string, EVP_MD*> fetched;
    std::lock_guard<std::mutex> guard(lock);
    auto it = fetched.find(a.cipher);
    if (it != fetched.end()) return it->second;
    EVP_MD* md = Library() ? EVP_MD_fetch(Library(), a.cipher, nullptr) : nullptr;
    fetched[a.cipher] = md;
    return md;
}
// The kind decides which cache to ask, because digests and ciphers are fetched by different
// library calls.
bool Available(const Algorithm& a) {
    return a.kind == CipherKind::kHash ? DigestOf(a) != nullptr : CipherOf(a) != nullptr;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

struct Provider {
    const ProviderInfo* info;
    DWORD enumIndex = 0;    // next PP_ENUMALGS entry
};
// The digest runs in context until Finish moves the result to value. From then on finished is set,
// value can be read repeatedly, and no more data is accepted.
struct Hash {
    const Algorithm* algorithm;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context;
    BYTE value[EVP_MAX_MD_SIZE] = {};
    unsigned int valueLength = 0;
    bool finished = false;
};
// The key bytes and parameters are the lasting part; context and direction describe a message in
// progress and can be rebuilt from the rest by StartCipher.
struct Key {
    const Algorithm* algorithm;
    // A salted 40-bit key has 16 bytes here: 5 of key followed by 11 of salt.
    std::vector<BYTE> material;   // the cipher's key bytes, salt included
    DWORD bits = 0;               // KP_KEYLEN: the key without its salt
    DWORD saltBytes = 0;
    DWORD effectiveBits = 0;      // RC2 only
    // The starting vector of each message. The chaining value of a running message lives in
    // context, so this one stays unchanged while data is processed.
    BYTE iv[8] = {};
    bool exportable = false;
    // The running cipher: which way it runs, its state.
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> context;
    int direction = -1;           // -1 idle, 1 encrypting, 0 decrypting
};
// One table holds all three kinds, and the variant's tag tells them apart when a handle is looked
// up.
typedef std::variant<Provider, Hash, Key> Object;

// Guards the object table, the handle counter and the set of hidden providers. Pointers obtained
// from Find may be used only while it is held.
std::mutex g_lock;
std::map<ULONG_PTR, std::unique_ptr<Object>> g_objects;
// Handles are numbers, not addresses. The counter starts above zero, so a zero handle finds
// nothing, and moves forward by 8 for each object, so a destroyed handle is not given to the next
// one.
ULONG_PTR g_next = 0x1000;
// Names of providers to be treated as not installed, in the exact spelling of kProviders.
std::set<std::u16string> g_missing;

// Gives null both for an unknown handle and for one of another kind, so a hash handle passed where
// a key is expected is refused. The table keeps ownership, and the pointer is good until the
// object is erased.
template <typename T>
T* Find(ULONG_PTR handle) {
    auto it = g_objects.find(handle);
    if (it == g_objects.end()) return nullptr;
    return std::get_if<T>(it->second.get());
}
// Takes over the object and returns its handle. The caller must hold g_lock, since both the
// counter and the table change.
ULONG_PTR Add(Object&& object) {
    ULONG_PTR handle = g_next;
    g_next += 8;
    g_objects[handle] = std::make_unique<Object>(std::move(object));
    return handle;
}
// Sets the error and returns FALSE in one expression, so that callers can write it as their return
// statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Case does not matter in the name asked for, while the hidden set is searched with the table's
// own spelling. A hidden provider looks the same as an unknown one.
const ProviderInfo* Installed(const char16_t* name) {
    for (const ProviderInfo& p : kProviders) {
        if (_wcsicmp(p.name, name) == 0 && !g_missing.count(p.name)) return &p;
    }
    return nullptr;
}
// An id that is in the table but whose cipher or digest could not be fetched counts as not
// offered, so callers refuse it up front instead of failing later in use.
const Algorithm* Offered(const ProviderInfo& p, ALG_ID id) {
    for (size_t i = 0; i < p.count; ++i) {
        if (p.algorithms[i].id == id) return Available(p.algorithms[i]) ? &p.algorithms[i] : nullptr;
    }
    return nullptr;
}

// Key bytes that the cipher takes for a key of this many bits.
DWORD MaterialBytes(const Algorithm& a, DWORD bits) {
    switch (a.id) {
        case CALG_DES: return 8;
        case CALG_3DES_112: return 16;
        case CALG_3DES: return 24;
        default: return bits / 8;
    }
}

// Starts the cipher for one direction from the key's bytes and IV.
bool StartCipher(Key& key, int direction) {
    const EVP_CIPHER* cipher = CipherOf(*key.algorithm);
    if (!cipher) return false;
    if (!key.context) key.context.reset(EVP_CIPHER_CTX_new());
    EVP_CIPHER_CTX* c = key.context.get();
    if (!c || !EVP_CIPHER_CTX_reset(c)) return false;
    // Only the cipher and direction are set here. Key length and RC2 effective bits shape the key
    // schedule, so both must be in place before the key itself is loaded further down.
    if (!EVP_CipherInit_ex2(c, cipher, nullptr, nullptr, direction, nullptr)) return false;
    if (!EVP_CIPHER_CTX_set_key_length(c, static_cast<int>(key.material.size()))) return false;
    if (key.algorithm->id == CALG_RC2 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_SET_RC2_KEY_BITS, static_cast<int>(key.effectiveBits), nullptr) <= 0) {
        return false;
    }
    // The library's padding is off because CryptEncrypt and CryptDecrypt add and strip it
    // themselves. That also keeps output as long as input, as Run requires.
    EVP_CIPHER_CTX_set_padding(c, 0);
    const bool block = key.algorithm->kind == CipherKind::kBlock;
    // Stream ciphers take no vector here, so only block ciphers are given key.iv.
    if (!EVP_CipherInit_ex2(c, nullptr, key.material.data(), block ? key.iv : nullptr, direction, nullptr)) {
        return false;
    }
    key.direction = direction;
    return true;
}

// Works in place and needs a started context. Block ciphers must be given whole 8-byte blocks:
// with padding off, a partial block would be held back and the output length would no longer
// match, which counts as failure.
bool Run(Key& key, BYTE* data, DWORD length) {
    if (length == 0) return true;
    int out = 0;
    return EVP_CipherUpdate(key.context.get(), data, &out, data, static_cast<int>(length)) &&
           out == static_cast<int>(length);
}

// Key made from bytes: salt, lengths, defaults.
Key MakeKey(const ProviderInfo& provider, const Algorithm& a, DWORD bits, const BYTE* bytes, bool createSalt,
            bool noSalt, const BYTE* saltBytes) {
    Key key;
    key.algorithm = &a;
    key.bits = bits;
    const DWORD n = MaterialBytes(a, bits);
    key.material.assign(bytes, bytes + n);
    // The Base provider's 40-bit keys carry 88 bits of salt: zero unless made.
    if (provider.base && bits == 40 && (a.id == CALG_RC2 || a.id == CALG_RC4) && !noSalt) {
        key.saltBytes = 11;
        for (DWORD i = 0; i < 11; ++i) key.material.push_back(createSalt && saltBytes ? saltBytes[i] : 0);
    }
    // Base keys start at 40 effective bits whatever their length; other providers use the full key
    // length. CryptSetKeyParam can change it later.
    key.effectiveBits = a.id == CALG_RC2 ? (provider.base ? 40 : bits) : 0;
    return key;
}

}  // namespace

BOOL CryptAcquireContextW(HCRYPTPROV* provider, const WCHAR* container, const WCHAR* providerName, DWORD type,
                          DWORD flags) {
    // The handle is cleared right after this test, so a caller sees zero after any later failure.
    if (!provider) return Fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    // A null or empty name selects the Base provider.
    const ProviderInfo* info = Installed(providerName && *providerName ? providerName : MS_DEF_PROV_W);
    if (!info) return Fail(NTE_KEYSET_NOT_DEF);
    if (type != PROV_RSA_FULL) return Fail(type == 0 ? NTE_PROV_TYPE_NOT_DEF : NTE_PROV_TYPE_NO_MATCH);
    if ((flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_SILENT | CRYPT_MACHINE_KEYSET)) != 0) return Fail(NTE_BAD_FLAGS);
    // No key containers are kept: only verification contexts open.
    if (!(flags & CRYPT_VERIFYCONTEXT) || (container && *container)) return Fail(NTE_BAD_KEYSET);
    *provider = Add(Provider{info});
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Hashes and keys made through this provider stay usable after its release: they refer to the
    // static algorithm tables, not to the provider object.
    if (!Find<Provider>(provider)) return Fail(NTE_BAD_UID);
    // The context is gone even when flags are non-zero; such a call releases it and still reports
    // failure.
    g_objects.erase(provider);
    if (flags) return Fail(NTE_BAD_FLAGS);
    return TRUE;
}

BOOL CryptEnumProvidersW(DWORD index, DWORD* reserved, DWORD flags, DWORD* type, WCHAR* name, DWORD* nameBytes) {
    if (reserved || flags || !nameBytes) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_lock);
    DWORD i = 0;
    for (const ProviderInfo& p : kProviders) {
        // Hidden providers do not use up an index. With the Base provider hidden, index 0 yields
        // the Enhanced one.
        if (g_missing.count(p.name)) continue;
        if (i++ != index) continue;
        // Sizes are in bytes and include the terminator. A null name asks for the size alone, and
        // a short buffer gets the size along with ERROR_MORE_DATA.
        const DWORD bytes = static_cast<DWORD>((wcslen(p.name) + 1) * sizeof(WCHAR));
        if (type) *type = PROV_RSA_FULL;
        if (!name) {
            *nameBytes = bytes;
            return TRUE;
        }
        if (*nameBytes < bytes) {
            *nameBytes = bytes;
            return Fail(ERROR_MORE_DATA);
        }
        std::memcpy(name, p.name, bytes);
        *nameBytes = bytes;
        return TRUE;
    }
    return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL CryptGetProvParam(HCRYPTPROV handle, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags) {
    if (!dataLength) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_lock);
    Provider* provider = Find<Provider>(handle);
    if (!provider) return Fail(NTE_BAD_UID);
    // The common reply: a null data pointer asks for the length, a short buffer fails but still
    // learns the length, and otherwise the bytes are copied.
    auto answer = [&](const void* bytes, DWORD length) -> BOOL {
        if (!data) {
            *dataLength = length;
            return TRUE;
        }
        if (*dataLength < length) {
            *dataLength = length;
            return Fail(ERROR_MORE_DATA);
        }
        std::memcpy(data, bytes, length);
        *dataLength = length;
        return TRUE;
    };
    switch (param) {
        case PP_ENUMALGS: {
            // CRYPT_FIRST restarts the listing, whose position is kept per provider handle, so two
            // open contexts enumerate independently.
            if (flags & CRYPT_FIRST) provider->enumIndex = 0;
            const ProviderInfo& info = *provider->info;
            DWORD i = provider->enumIndex;
            while (i < info.count && !Available(info.algorithms[i])) ++i;
            if (i >= info.count) return Fail(ERROR_NO_MORE_ITEMS);
            const Algorithm& a = info.algorithms[i];
            PROV_ENUMALGS entry = {};
            entry.aiAlgid = a.id;
            entry.dwBitLen = a.defaultBits;
            // The name length includes the terminator: "RC4" gives 4.
            entry.dwNameLen = static_cast<DWORD>(std::strlen(a.name) + 1);
            std::memcpy(entry.szName, a.name, entry.dwNameLen);
            if (!answer(&entry, sizeof entry)) return FALSE;
            // The position moves on only when an entry was really delivered. A size query or a
            // short buffer leaves it alone, so the next call returns the same entry and none is
            // skipped.
            if (data) provider->enumIndex = i + 1;
            return TRUE;
        }
        case PP_NAME:
            return answer(provider->info->asciiName, static_cast<DWORD>(std::strlen(provider->info->asciiName) + 1));
        case PP_VERSION: {
            const DWORD version = 0x0200;
            return answer(&version, sizeof version);
        }
        case PP_PROVTYPE: {
            const DWORD type = PROV_RSA_FULL;
            return answer(&type, sizeof type);
        }
        default:
            return Fail(NTE_BAD_TYPE);
    }
}

BOOL CryptCreateHash(HCRYPTPROV handle, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
    if (!hash) return Fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Provider* provider = Find<Provider>(handle);
    if (!provider) return Fail(NTE_BAD_UID);
    // Keyed hashes are not offered, so any key handle is refused.
    if (key) return Fail(NTE_BAD_KEY);
    if (flags) return Fail(NTE_BAD_FLAGS);
    const Algorithm* a = Offered(*provider->info, algorithm);
    // Offered also finds ciphers, hence the second test for the kind.
    if (!a || a->kind != CipherKind::kHash) return Fail(NTE_BAD_ALGID);
    Hash made;
    made.algorithm = a;
    made.context.reset(EVP_MD_CTX_new());
    if (!made.context || !EVP_DigestInit_ex(made.context.get(), DigestOf(*a), nullptr)) return Fail(NTE_NO_MEMORY);
    *hash = Add(std::move(made));
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH handle, const BYTE* data, DWORD length, DWORD flags) {
    std::lock_guard<std::mutex> guard(g_lock);
    Hash* hash = Find<Hash>(handle);
    if (!hash) return Fail(NTE_BAD_HASH);
    if (flags) return Fail(NTE_BAD_FLAGS);
    // Once the value has been read or a key derived from it, the digest is closed and cannot take
    // more data.
    if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
    if (length && !data) return Fail(ERROR_INVALID_PARAMETER);
    if (length && !EVP_DigestUpdate(hash->context.get(), data, length)) return Fail(NTE_BAD_HASH);
    return TRUE;
}

namespace {
// Closes the digest once and keeps its value; later calls return at once, because the library's
// final call must not be repeated on the same context. This lets one hash be read several times
// and serve for several keys.
bool Finish(Hash& hash) {
    if (hash.finished) return true;
    if (!EVP_DigestFinal_ex(hash.context.get(), hash.value, &hash.valueLength)) return false;
    hash.finished = true;
    return true;
}
}  // namespace

BOOL CryptGetHashParam(HCRYPTHASH handle, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags) {
    if (!dataLength) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_lock);
    Hash* hash = Find<Hash>(handle);
    if (!hash) return Fail(NTE_BAD_HASH);
    if (flags) return Fail(NTE_BAD_FLAGS);
    // Numeric answers go through word, while the hash value redirects bytes and length, so the
    // copying code below serves both.
    DWORD word = 0;
    const void* bytes = &word;
    DWORD length = sizeof word;
    switch (param) {
        case HP_ALGID: word = hash->algorithm->id; break;
        case HP_HASHSIZE: word = static_cast<DWORD>(EVP_MD_get_size(DigestOf(*hash->algorithm))); break;
        case HP_HASHVAL:
            // A size query leaves the hash open for more data. With a data pointer the hash is
            // finished, even if the buffer then proves too short.
            if (data && !Finish(*hash)) return Fail(NTE_BAD_HASH);
            bytes = hash->value;
            // Taken from the digest rather than valueLength, which is still zero before the hash
            // is finished. SHA-1 gives 20 and MD5 gives 16.
            length = static_cast<DWORD>(EVP_MD_get_size(DigestOf(*hash->algorithm)));
            break;
        default: return Fail(NTE_BAD_TYPE);
    }
    if (!data) {
        *dataLength = length;
        return TRUE;
    }
    if (*dataLength < length) {
        *dataLength = length;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(data, bytes, length);
    *dataLength = length;
    return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!Find<Hash>(handle)) return Fail(NTE_BAD_HASH);
    g_objects.erase(handle);
    return TRUE;
}

namespace {
// The key length a call asks for (high 16 bits of the flags), checked
// against the algorithm; 0 on a length the provider does not make.
DWORD AskedBits(const Algorithm& a, DWORD flags) {
    const DWORD bits = flags >> 16;
    if (bits == 0) return a.defaultBits;
    if (bits < a.minBits || bits > a.maxBits || bits % 8 != 0) return 0;
    return bits;
}
}  // namespace

BOOL CryptDeriveKey(HCRYPTPROV handle, ALG_ID algorithm, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key) {
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Provider* provider = Find<Provider>(handle);
    if (!provider) return Fail(NTE_BAD_UID);
    Hash* hash = Find<Hash>(baseData);
    if (!hash) return Fail(NTE_BAD_HASH);
    const Algorithm* a = Offered(*provider->info, algorithm);
    if (!a || a->kind == CipherKind::kHash) return Fail(NTE_BAD_ALGID);
    // Only the low 16 bits are tested, as the high ones carry the key length.
    if (flags & 0xFFFFu & ~(CRYPT_EXPORTABLE | CRYPT_CREATE_SALT | CRYPT_NO_SALT)) return Fail(NTE_BAD_FLAGS);
    const DWORD bits = AskedBits(*a, flags);
    if (!bits) return Fail(NTE_BAD_FLAGS);
    // Comes after the argument checks, so a call refused by them leaves the hash open. After this
    // point it accepts no more data.
    if (!Finish(*hash)) return Fail(NTE_BAD_HASH);

    // The key is the first bytes of the hash value when the value is long
    // enough (two-key triple DES takes the 16 bytes of an MD5 as they are);
    // a longer key (three-key triple DES from MD5 or SHA-1) takes them from
    // two further hashes of the value padded with 0x36 and 0x5C to 64 bytes.
    const DWORD n = MaterialBytes(*a, bits);
    std::vector<BYTE> derived(hash->value, hash->value + hash->valueLength);
    // Three-key triple DES needs 24 bytes, more than the 16 of MD5 or the 20 of SHA-1. The two
    // further hashes give 32 or 40 bytes, of which the first 24 are used.
    if (n > hash->valueLength) {
        const EVP_MD* md = DigestOf(*hash->algorithm);
        derived.clear();
        for (BYTE constant : {BYTE(0x36), BYTE(0x5C)}) {
            BYTE buffer[64];
            std::memset(buffer, constant, sizeof buffer);
            // The value is mixed into the front of the 64-byte block; the bytes after it keep the
            // plain constant.
            for (unsigned int i = 0; i < hash->valueLength && i < 64; ++i) buffer[i] ^= hash->value[i];
            BYTE out[EVP_MAX_MD_SIZE];
            unsigned int outLength = 0;
            if (!EVP_Digest(buffer, sizeof buffer, out, &outLength, md, nullptr)) return Fail(NTE_BAD_HASH);
            derived.insert(derived.end(), out, out + outLength);
        }
        if (n > derived.size()) return Fail(NTE_BAD_LEN);
    }
    // The salt is the 11 bytes after the key, if there are enough. A 40-bit key from MD5 just
    // fits, as 5 + 11 = 16. If there are too few, MakeKey falls back to zero salt.
    const bool createSalt = (flags & CRYPT_CREATE_SALT) != 0 && derived.size() >= n + 11;
    Key made = MakeKey(*provider->info, *a, bits, derived.data(), createSalt, (flags & CRYPT_NO_SALT) != 0,
                       createSalt ? derived.data() + n : nullptr);
    made.exportable = (flags & CRYPT_EXPORTABLE) != 0;
    // MakeKey has copied what it needs, so the working copy of the key bytes can be wiped.
    OPENSSL_cleanse(derived.data(), derived.size());
    *key = Add(std::move(made));
    return TRUE;
}

BOOL CryptGenKey(HCRYPTPROV handle, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Provider* provider = Find<Provider>(handle);
    if (!provider) return Fail(NTE_BAD_UID);
    const Algorithm* a = Offered(*provider->info, algorithm);
    if (!a || a->kind == CipherKind::kHash) return Fail(NTE_BAD_ALGID);
    const DWORD bits = AskedBits(*a, flags);
    if (!bits) return Fail(NTE_BAD_FLAGS);
    // One draw covers both parts: the key is taken from the front, and the 11 salt bytes start at
    // offset 24.
    BYTE random[24 + 11];
    if (RAND_bytes(random, sizeof random) != 1) return Fail(NTE_NO_MEMORY);
    Key made = MakeKey(*provider->info, *a, bits, random, (flags & CRYPT_CREATE_SALT) != 0,
                       (flags & CRYPT_NO_SALT) != 0, random + 24);
    made.exportable = (flags & CRYPT_EXPORTABLE) != 0;
    OPENSSL_cleanse(random, sizeof random);
    *key = Add(std::move(made));
    return TRUE;
}

// No key containers exist, so a valid request ends in NTE_NO_KEY. The earlier checks only make a
// bad handle or key specification report its own error.
BOOL CryptGetUserKey(HCRYPTPROV handle, DWORD keySpec, HCRYPTKEY* key) {
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!Find<Provider>(handle)) return Fail(NTE_BAD_UID);
    if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return Fail(NTE_BAD_KEY);
    return Fail(NTE_NO_KEY);
}

BOOL CryptExportKey(HCRYPTKEY handle, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags, BYTE* data,
                    DWORD* dataLength) {
    if (!dataLength) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_lock);
    Key* key = Find<Key>(handle);
    if (!key) return Fail(NTE_BAD_KEY);
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (blobType != SIMPLEBLOB) return Fail(NTE_BAD_TYPE);
    // No path exports anything, but the errors differ: a key not marked exportable is reported as
    // such before the lack of an exchange key is.
    if (!key->exportable) return Fail(NTE_BAD_KEY_STATE);
    // A simple blob is sealed with a key-exchange public key; no such key
    // exists in a verification context.
    (void)exchangeKey;
    (void)data;
    return Fail(NTE_BAD_PUBLIC_KEY);
}

BOOL CryptImportKey(HCRYPTPROV handle, const BYTE* data, DWORD dataLength, HCRYPTKEY publicKey, DWORD flags,
                    HCRYPTKEY* key) {
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Provider* provider = Find<Provider>(handle);
    if (!provider) return Fail(NTE_BAD_UID);
    (void)publicKey;
    // BLOBHEADER, then for a simple blob the exchange key's ALG_ID and the
    // session key sealed with that key.
    if (!data || dataLength < 8) return Fail(NTE_BAD_DATA);
    if (data[1] != CUR_BLOB_VERSION && data[1] != 3) return Fail(NTE_BAD_VER);
    // The top byte is widened to an unsigned type before the shift, so that a value of 0x80 or
    // more does not run into the sign bit of int.
    const ALG_ID keyAlg = data[4] | data[5] << 8 | data[6] << 16 | static_cast<ALG_ID>(data[7]) << 24;
    const Algorithm* a = Offered(*provider->info, keyAlg);
    if (data[0] == PLAINTEXTKEYBLOB) {
        // The header, the key's length in bytes, the key.
        if (!a || a->kind == CipherKind::kHash) return Fail(NTE_BAD_ALGID);
        if (dataLength < 12) return Fail(NTE_BAD_DATA);
        const DWORD size = data[8] | data[9] << 8 | data[10] << 16 | static_cast<DWORD>(data[11]) << 24;
        // Written as a subtraction, since 12 + size could wrap around for a huge size. The check
        // above guarantees that dataLength - 12 is not negative.
        if (size > dataLength - 12) return Fail(NTE_BAD_DATA);
        const DWORD fixed = MaterialBytes(*a, a->defaultBits);
        const bool variable = a->id == CALG_RC2 || a->id == CALG_RC4;
        // RC2 and RC4 accept 5 to 16 bytes, which become 40 to 128 bits. Other ciphers need their
        // exact size, for example 8 bytes for DES and 24 for three-key triple DES.
        if (variable ? (size < 5 || size > 16) : size != fixed) return Fail(NTE_BAD_DATA);
        // The noSalt argument is true here, so an imported 5-byte key stays 5 bytes long even in
        // the Base provider.
        Key made = MakeKey(*provider->info, *a, variable ? size * 8 : a->defaultBits, data + 12, false, true, nullptr);
        made.material.assign(data + 12, data + 12 + size);
        made.exportable = (flags & CRYPT_EXPORTABLE) != 0;
        *key = Add(std::move(made));
        return TRUE;
    }
    if (data[0] != SIMPLEBLOB) return Fail(NTE_BAD_TYPE);
    if (dataLength < 12) return Fail(NTE_BAD_DATA);
    if (!a) return Fail(NTE_BAD_ALGID);
    // Opening it needs the container's private exchange key.
    return Fail(NTE_NO_KEY);
}

BOOL CryptDuplicateKey(HCRYPTKEY handle, DWORD* reserved, DWORD flags, HCRYPTKEY* copy) {
    if (!copy || reserved) return Fail(ERROR_INVALID_PARAMETER);
    *copy = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Key* key = Find<Key>(handle);
    if (!key) return Fail(NTE_BAD_KEY);
    if (flags) return Fail(NTE_BAD_FLAGS);
    // Built field by field because the cipher context is held by a unique_ptr and needs the
    // library's own copy call.
    Key made;
    made.algorithm = key->algorithm;
    made.material = key->material;
    made.bits = key->bits;
    made.saltBytes = key->saltBytes;
    made.effectiveBits = key->effectiveBits;
    std::memcpy(made.iv, key->iv, sizeof made.iv);
    made.exportable = key->exportable;
    // A key in the middle of a message is copied with its cipher state, so both keys continue from
    // the same point and then run independently. An idle key needs no context, as StartCipher
    // makes one on demand.
    if (key->direction >= 0) {
        made.context.reset(EVP_CIPHER_CTX_new());
        if (!made.context || !EVP_CIPHER_CTX_copy(made.context.get(), key->context.get())) return Fail(NTE_NO_MEMORY);
        made.direction = key->direction;
    }
    *copy = Add(std::move(made));
    return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    Key* key = Find<Key>(handle);
    if (!key) return Fail(NTE_BAD_KEY);
    // Must happen before the erase, which frees the object that key points to.
    OPENSSL_cleanse(key->material.data(), key->material.size());
    g_objects.erase(handle);
    return TRUE;
}

BOOL CryptGetKeyParam(HCRYPTKEY handle, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags) {
    if (!dataLength) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_lock);
    Key* key = Find<Key>(handle);
    if (!key) return Fail(NTE_BAD_KEY);
    if (flags) return Fail(NTE_BAD_FLAGS);
    const bool block = key->algorithm->kind == CipherKind::kBlock;
    DWORD word = 0;
    const void* bytes = &word;
    DWORD length = sizeof word;
    switch (param) {
        case KP_ALGID: word = key->algorithm->id; break;
        // Leaves the salt out: a salted 40-bit key reports 40 although its cipher takes 16 bytes.
        case KP_KEYLEN: word = key->bits; break;
        // In bits: the block ciphers here work on 8-byte blocks. Stream ciphers report 0.
        case KP_BLOCKLEN: word = block ? 64 : 0; break;
        case KP_EFFECTIVE_KEYLEN:
            if (key->algorithm->id != CALG_RC2) return Fail(NTE_BAD_TYPE);
            word = key->effectiveBits;
            break;
        case KP_MODE:
            if (!block) return Fail(NTE_BAD_TYPE);
            word = CRYPT_MODE_CBC;
            break;
        case KP_PADDING:
            if (!block) return Fail(NTE_BAD_TYPE);
            word = PKCS5_PADDING;
            break;
        case KP_IV:
            if (!block) return Fail(NTE_BAD_TYPE);
            // The vector as last set, not the chaining value of a message in progress.
            bytes = key->iv;
            length = sizeof key->iv;
            break;
        case KP_SALT:
            // The salt is the tail of the material: with 16 bytes, 11 of them salt, it begins at
            // offset 5. A key without salt yields length 0.
            bytes = key->material.data() + key->material.size() - key->saltBytes;
            length = key->saltBytes;
            break;
        default: return Fail(NTE_BAD_TYPE);
    }
    if (!data) {
        *dataLength = length;
        return TRUE;
    }
    if (*dataLength < length) {
        *dataLength = length;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(data, bytes, length);
    *dataLength = length;
    return TRUE;
}

BOOL CryptSetKeyParam(HCRYPTKEY handle, DWORD param, const BYTE* data, DWORD flags) {
    std::lock_guard<std::mutex> guard(g_lock);
    Key* key = Find<Key>(handle);
    if (!key) return Fail(NTE_BAD_KEY);
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    switch (param) {
        case KP_EFFECTIVE_KEYLEN: {
            if (key->algorithm->id != CALG_RC2) return Fail(NTE_BAD_TYPE);
            DWORD bits;
            // Copied rather than read through a cast, because the caller's bytes need not be
            // aligned for a DWORD.
            std::memcpy(&bits, data, sizeof bits);
            if (bits < 1 || bits > 1024) return Fail(NTE_BAD_DATA);
            key->effectiveBits = bits;
            break;
        }
        case KP_IV:
            if (key->algorithm->kind != CipherKind::kBlock) return Fail(NTE_BAD_TYPE);
            // No length is passed in, so data must point to at least 8 bytes.
            std::memcpy(key->iv, data, sizeof key->iv);
            break;
        default: return Fail(NTE_BAD_TYPE);
    }
    key->direction = -1;    // the next call starts afresh with the new value
    return TRUE;
}

BOOL CryptEncrypt(HCRYPTKEY handle, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
                  DWORD bufferLength) {
    if (!dataLength) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_lock);
    Key* key = Find<Key>(handle);
    if (!key) return Fail(NTE_BAD_KEY);
    if (hash) return Fail(NTE_BAD_HASH);
    if (flags) return Fail(NTE_BAD_FLAGS);
    const DWORD length = *dataLength;
    const bool block = key->algorithm->kind == CipherKind::kBlock;
    DWORD needed = length;
    if (block) {
        // Only the last piece of a message can be padded, so earlier ones must be whole blocks.
        if (!final && length % 8 != 0) return Fail(NTE_BAD_DATA);
        // Padding is always added, even to whole blocks: 5 bytes become 8, and 8 become 16.
        // Decryption relies on finding it.
        if (final) needed = length + (8 - length % 8);
    }
    // A size query returns before the cipher starts, so it does not disturb a message in progress.
    if (!data) {
        *dataLength = needed;
        return TRUE;
    }
    if (bufferLength < needed) {
        *dataLength = needed;
        return Fail(ERROR_MORE_DATA);
    }
    // A key already encrypting carries on from its chaining state; an idle or decrypting one
    // starts a new message from its vector.
    if (key->direction != 1 && !StartCipher(*key, 1)) return Fail(NTE_BAD_KEY);
    // Each padding byte holds the number of padding bytes, so 5 bytes of text are followed by
    // three bytes of 3. The buffer check above made sure that there is room.
    if (needed > length) std::memset(data + length, static_cast<int>(needed - length), needed - length);
    if (!Run(*key, data, needed)) {
        key->direction = -1;
        return Fail(NTE_BAD_DATA);
    }
    // Ends the message; the next call starts again from the key's vector, or for a stream cipher
    // from the start of the key stream.
    if (final) key->direction = -1;
    *dataLength = needed;
    return TRUE;
}

BOOL CryptDecrypt(HCRYPTKEY handle, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength) {
    if (!dataLength) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_lock);
    Key* key = Find<Key>(handle);
    if (!key) return Fail(NTE_BAD_KEY);
    if (hash) return Fail(NTE_BAD_HASH);
    if (flags) return Fail(NTE_BAD_FLAGS);
    const DWORD length = *dataLength;
    if (length && !data) return Fail(ERROR_INVALID_PARAMETER);
    const bool block = key->algorithm->kind == CipherKind::kBlock;
    // The last piece must hold at least one block, or there would be no padding byte to read at
    // length - 1. Unlike a refused length in CryptEncrypt, this one also ends the message in
    // progress.
    if (block && (length % 8 != 0 || (final && length == 0))) {
        key->direction = -1;
        return Fail(NTE_BAD_DATA);
    }
    if (key->direction != 0 && !StartCipher(*key, 0)) return Fail(NTE_BAD_KEY);
    if (!Run(*key, data, length)) {
        key->direction = -1;
        return Fail(NTE_BAD_DATA);
    }
    if (final) {
        // The message ends here whatever the padding check below finds.
        key->direction = -1;
        if (block) {
            const BYTE pad = data[length - 1];
            // Limited to one block, which also keeps length - pad from going below zero. Sixteen
            // bytes that end in three bytes of 3 leave 13 bytes of text.
            if (pad < 1 || pad > 8) return Fail(NTE_BAD_DATA);
            for (DWORD i = length - pad; i < length; ++i) {
                // On this failure the buffer already holds the decrypted bytes, while the length
                // is left as the caller passed it.
                if (data[i] != pad) return Fail(NTE_BAD_DATA);
            }
            *dataLength = length - pad;
        }
    }
    return TRUE;
}

namespace platform {

// Hides a provider or shows it again for later opens and listings. Contexts already open keep
// working, since they hold their table entry directly. A name that matches no provider changes
// nothing.
void SetCryptProviderMissing(const WCHAR* name, bool missing) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const ProviderInfo& p : kProviders) {
        if (_wcsicmp(p.name, name) != 0) continue;
        if (missing) {
            // Stores the table's spelling, not the caller's, because the lookups in this set are
            // case-sensitive.
            g_missing.insert(p.name);
        } else {
            g_missing.erase(p.name);
        }
    }
}

// Makes all providers visible again; open handles are not affected.
void ResetCryptProviders() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_missing.clear();
}

}  // namespace platform
