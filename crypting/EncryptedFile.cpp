// The ".zxf" engine: header reading and writing, key set-up, the block loops
// of encryption and decryption, names of results and temporary files.

#include "crypting/EncryptedFile.h"

#include <cstring>
#include <memory>
#include <random>

#include "base/LittleEndian.h"
#include "base/WaitCursor.h"
#include "crypting/EncryptionSettings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

// Both arrays carry a terminator that the comparisons leave out: 13 characters are compared, and
// the rest of the 16-byte magic field stays zero. EncryptFile writes the "3.00" text; the "2.00"
// text serves reading alone.
const char kMagic3[] = "ZuvexR64 3.00";
const char kMagic2[] = "ZuvexR64 2.00";
constexpr size_t kMagicLength = 13;

// Reads exactly count bytes; a short read is a failure.
bool ReadExact(HANDLE file, void* buffer, DWORD count) {
    // ReadFile also succeeds at the end of a file, with fewer bytes than asked, so its return
    // value alone does not prove that the buffer was filled.
    DWORD got = 0;
    return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}
bool WriteExact(HANDLE file, const void* buffer, DWORD count) {
    DWORD put = 0;
    return WriteFile(file, buffer, count, &put, nullptr) && put == count;
}

// The length test comes first so that path + n - 4 cannot point before the start of a short name.
// Case is ignored, so "A.ZXF" counts too.
bool HasZxfExtension(const WCHAR* path) {
    const size_t n = wcslen(path);
    return n >= 4 && _wcsicmp(path + n - 4, ENCRYPTED_EXTENSION) == 0;
}

// The last "." of the file's own name (not of a folder), or null.
const WCHAR* LastDotOfName(const WCHAR* path) {
    // The folder part is cut off first: "C:\a.b\readme" gives null, not the dot inside "a.b". The
    // result points into path, so callers that change a name cast it and write through it.
    const WCHAR* name = wcsrchr(path, u'\\');
    name = name ? name + 1 : path;
    return wcsrchr(name, u'.');
}

// The magic's name and blank ("ZuvexR64 "): what every version's header
// begins with. A version text after it other than "3.00" and "2.00" is read
// as version 1.
constexpr char kMagicPrefix[] = "ZuvexR64 ";
constexpr size_t kMagicPrefixLength = 9;

// The caller must have read at least 9 bytes. The version text is not looked at here, so a header
// of an unlisted version still counts as encrypted.
bool HasMagic(const BYTE* first) { return std::memcmp(first, kMagicPrefix, kMagicPrefixLength) == 0; }

// The stored extension (at most 12 units, stops at a zero unit). One made of
// dots alone names no extension: the restored file keeps its base name
// rather than getting a name that ends in dots.
void StoredExtension(const BYTE* field, WCHAR out[13]) {
    // The index ends at 12 at the latest, so the terminator fits the 13th unit. An empty field
    // leaves dotsOnly true, which merely clears an already empty string.
    int i = 0;
    bool dotsOnly = true;
    for (; i < 12; ++i) {
        out[i] = ReadLe16(field + 2 * i);
        if (!out[i]) break;
        dotsOnly = dotsOnly && out[i] == u'.';
    }
    out[i] = 0;
    if (dotsOnly) out[0] = 0;
}

// An extension that could lead the restored name elsewhere is not taken.
bool SafeExtension(const WCHAR* extension) {
    // Besides both slashes, a colon is refused because on Windows it can name a drive or an
    // alternate data stream. An empty extension passes and means that none is added.
    for (const WCHAR* p = extension; *p; ++p) {
        if (*p == u'\\' || *p == u'/' || *p == u':' || *p < 0x20) return false;
    }
    return true;
}

// One place that hands out the header's bytes: a file or memory.
struct HeaderSource {
    // A non-null file selects file mode, where the handle's own position moves on. Otherwise data,
    // length and offset describe the memory, and offset never passes length.
    HANDLE file = nullptr;
    const BYTE* data = nullptr;
    DWORD length = 0;
    DWORD offset = 0;
    ULONGLONG fileSize = 0;

    bool Read(void* buffer, DWORD count) {
        if (file) return ReadExact(file, buffer, count);
        // Written as a subtraction because offset + count could wrap in 32 bits. With length 100
        // and offset 90, a count of 11 is refused and offset stays at 90.
        if (count > length - offset) return false;
        std::memcpy(buffer, data + offset, count);
        offset += count;
        return true;
    }
    // Bytes that can still come; lengths in the header must fit them.
    ULONGLONG Remaining() const {
        if (!file) return length - offset;
        LARGE_INTEGER zero = {}, position = {};
        // A move by zero from the current position changes nothing and reports where the handle
        // stands. On failure the answer 0 makes the header reader refuse a name or blob of any
        // length.
        if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return 0;
        return fileSize > static_cast<ULONGLONG>(position.QuadPart) ? fileSize - position.QuadPart : 0;
    }
};

// Reads in stored order: the fixed part, whose size depends on the version, then the original
// size, the provider name and the key blob. On success the source stands at the first ciphertext
// byte and the caller frees both arrays with delete[]; on failure both pointers are null. Data
// without the magic also answers TRUE, with version 0, so the version must be checked by whoever
// needs an encrypted file.
BOOL ReadHeaderFrom(HeaderSource& source, int* version, EncryptedFileHeader* header, DWORD* originalSize,
                    WCHAR** providerName, BYTE** keyBlob) {
    *version = 0;
    *originalSize = 0;
    *providerName = nullptr;
    *keyBlob = nullptr;
    std::memset(header, 0, sizeof *header);
    // Version 1 headers have no algorithm field, so this default stays in force for them; later
    // versions overwrite it below.
    header->algorithmId = CALG_RC2;
    // Zeroed at full version 3 size, so fields that a shorter header lacks read as 0 rather than
    // as stack contents.
    BYTE raw[kHeaderSize3] = {};
    if (!source.Read(raw, kHeaderSize1)) return FALSE;
    if (HasMagic(raw)) {
        if (std::memcmp(raw, kMagic3, kMagicLength) == 0) {
            *version = 3;
            if (!source.Read(raw + kHeaderSize1, kHeaderSize3 - kHeaderSize1)) return FALSE;
        } else if (std::memcmp(raw, kMagic2, kMagicLength) == 0) {
            *version = 2;
            if (!source.Read(raw + kHeaderSize1, kHeaderSize2 - kHeaderSize1)) return FALSE;
        } else {
            *version = 1;
        }
        // The original size is not part of the fixed header: it follows directly behind it, at an
        // offset that varies with the version. Hence it is read after the version branch.
        BYTE size[4];
        if (!source.Read(size, 4)) return FALSE;
        *originalSize = ReadLe32(size);
    }
    std::memcpy(header->magic, raw, 16);
    header->passwordFlag = ReadLe32(raw + 16);
    header->keyBlobLength = ReadLe32(raw + 20);
    // Units are taken one by one in little-endian order, which keeps the stored layout independent
    // of how the struct is laid out in memory.
    for (int i = 0; i < 12; ++i) header->extension[i] = ReadLe16(raw + 24 + 2 * i);
    if (*version >= 2) {
        header->algorithmId = ReadLe32(raw + 48);
        header->providerNameLength = ReadLe16(raw + 52);
        header->zero = ReadLe16(raw + 54);
    }
    if (*version == 3) header->effectiveKeyLength = ReadLe32(raw + 56);
    // Without the magic these bytes are ordinary file content. Taken as lengths, they would make
    // the code below allocate and read arbitrary amounts.
    if (*version == 0) {
        header->keyBlobLength = 0;
        header->providerNameLength = 0;
    }

    const DWORD n = *version >= 2 ? header->providerNameLength : 0;
    if (n > 0) {
        // The length counts 16-bit units, so a name of 40 takes 80 bytes. It is held against the
        // remaining bytes before anything is allocated for it.
        if (2ull * n > source.Remaining()) return FALSE;
        std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[2 * n]);
        std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[n + 1]);
        if (!bytes || !name || !source.Read(bytes.get(), 2 * n)) return FALSE;
        for (DWORD i = 0; i < n; ++i) name[i] = ReadLe16(bytes.get() + 2 * i);
        name[n] = 0;
        *providerName = name.release();
    } else {
        // Used when the header names no provider, as in version 1. The name is copied to the heap
        // so that the caller can free it the same way as one read from the file.
        const size_t length = wcslen(MS_DEF_PROV_W);
        *providerName = new (std::nothrow) WCHAR[length + 1];
        if (!*providerName) return FALSE;
        wcscpy(*providerName, MS_DEF_PROV_W);
    }
    const DWORD k = header->keyBlobLength;
    if (k > 0) {
        std::unique_ptr<BYTE[]> blob;
        // The blob length is a full 32-bit value from the file. If it exceeds what remains, blob
        // stays null and takes the same failure path as a failed allocation or a short read.
        if (k <= source.Remaining()) blob.reset(new (std::nothrow) BYTE[k]);
        if (!blob || !source.Read(blob.get(), k)) {
            // The name was already handed to the caller's pointer, so it has to be taken back here
            // to keep the rule that a failure leaves nothing to free.
            delete[] *providerName;
            *providerName = nullptr;
            return FALSE;
        }
        *keyBlob = blob.release();
    }
    return TRUE;
}

// MD5 of the password's UTF-16LE bytes (the first `bytes` of them).
bool HashPassword(CryptContext* context, const CryptOptions* options, bool charactersOnly) {
    // The bound leaves out the last unit of the array, so a password that fills it without a
    // terminator is still read within its limits.
    const size_t length = wcsnlen(options->password, sizeof options->password / sizeof(WCHAR) - 1);
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[2 * length + 1]);
    if (!bytes) return false;
    for (size_t i = 0; i < length; ++i) WriteLe16(bytes.get() + 2 * i, options->password[i]);
    // With charactersOnly the number of characters is used as the number of bytes, so half of the
    // UTF-16 text is hashed: for "abcd" the bytes 61 00 62 00 out of eight. SetupDecryptKey asks
    // for this with version 1; changing it would make those files' passwords fail.
    const DWORD count = static_cast<DWORD>(charactersOnly ? length : 2 * length);
    // The hash handle stays in the context, also when CryptHashData fails; the callers release it
    // through ReleaseCryptContext.
    const bool ok = CryptCreateHash(context->provider, CALG_MD5, 0, 0, &context->hash) &&
                    CryptHashData(context->hash, bytes.get(), count, 0);
    std::memset(bytes.get(), 0, 2 * length + 1);
    return ok;
}

// CRYPT_VERIFYCONTEXT with a null container name opens the provider without a persisted key
// container.
bool Acquire(CryptContext* context, const WCHAR* provider) {
    return CryptAcquireContextW(&context->provider, nullptr, provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) != 0;
}

// A source's size: from the handle, or from a directory search when that
// reads 0. False for 4 GiB or more, which the 32-bit size field cannot hold.
bool SourceSize(HANDLE file, const WCHAR* path, DWORD* size) {
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // INVALID_FILE_SIZE is also a valid low half: a file of 0x1FFFFFFFF bytes has it. The last
    // error tells such a size from a failed call.
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
    if (low == 0 && high == 0) {
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW(path, &data);
        if (search != INVALID_HANDLE_VALUE) {
            low = data.nFileSizeLow;
            high = data.nFileSizeHigh;
            FindClose(search);
        }
    }
    if (high != 0) return false;
    *size = low;
    return true;
}

ULONGLONG FileSize64(HANDLE file) {
    LARGE_INTEGER size = {};
    return GetFileSizeEx(file, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
}

ULONGLONG Position(HANDLE file) {
    LARGE_INTEGER zero = {}, position = {};
    return SetFilePointerEx(file, zero, &position, FILE_CURRENT) ? static_cast<ULONGLONG>(position.QuadPart) : 0;
}

bool SeekTo(HANDLE file, ULONGLONG position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

// Creates the temporary file beside the source, exclusively: a name that is
// taken, also by a file made in the meantime, is drawn again.
HANDLE CreateTempFile(const WCHAR* source, WCHAR* temp) {
    // The folder length includes its backslash: 5 for "C:\a\b.txt". Without a backslash it is 0,
    // and the file goes to the current directory.
    const WCHAR* slash = wcsrchr(source, u'\\');
    const size_t folder = slash ? static_cast<size_t>(slash - source + 1) : 0;
    // The longest name drawn is "ZTMP32767.$$$", 13 units and a terminator, so the reserve of 24
    // is enough for the text written below.
    if (folder + 24 >= MAX_PATH) return INVALID_HANDLE_VALUE;
    std::minstd_rand random(GetTickCount());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::memcpy(temp, source, folder * sizeof(WCHAR));
        swprintf(temp + folder, MAX_PATH - folder, u"ZTMP%d.$$$", static_cast<int>(random() % 32768));
        // CREATE_NEW makes the check for a taken name and the creation a single step. The share
        // mode 0 keeps other programs from opening the file while it is written.
        HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        // Another error, such as a folder that denies writing, would come back for the next name
        // as well, so the search ends at once.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// Gives the file a temporary name beside it ("ZTMPn.$$$", one not taken).
bool MoveAside(const WCHAR* path, WCHAR* aside) {
    const WCHAR* slash = wcsrchr(path, u'\\');
    const size_t folder = slash ? static_cast<size_t>(slash - path + 1) : 0;
    if (folder + 24 >= MAX_PATH) return false;
    // The changed seed keeps this search from starting with the same names as CreateTempFile when
    // both run within one clock tick.
    std::minstd_rand random(GetTickCount() ^ 0x5A5Au);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::memcpy(aside, path, folder * sizeof(WCHAR));
        swprintf(aside + folder, MAX_PATH - folder, u"ZTMP%d.$$$", static_cast<int>(random() % 32768));
        if (GetFileAttributesW(aside) != INVALID_FILE_ATTRIBUTES) continue;
        // MoveFileW does not replace an existing file, so a name taken since the check above makes
        // the move fail and overwrites nothing. The caller then goes on with the original path.
        return MoveFileW(path, aside) != 0;
    }
    return false;
}

// Puts the finished temporary file in place of the target in one step.
bool MoveIntoPlace(const WCHAR* temp, const WCHAR* target) {
    if (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES) {
        // A read-only attribute on the old target could block its replacement. The callers set the
        // wanted attributes after the move.
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        return DeleteAndRenameFile(target, temp) != 0;
    }
    return MoveFileW(temp, target) != 0;
}

// Without a window the answer is 0, which the block loops take as "go on"; a non-zero answer from
// the window means cancel.
LRESULT Send(HWND window, UINT message, WPARAM a, LPARAM b) { return window ? SendMessageW(window, message, a, b) : 0; }

// Overwrites the source with the work buffer's bytes and truncates it. This
// makes the old bytes harder to come by through this file system; it is no
// secure deletion (flash and file systems keep copies elsewhere).
void Overwrite(const WCHAR* path, const BYTE* buffer, DWORD size) {
    WaitCursor cursor(size > 131072);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // Whole blocks are written, so the last one may run past the old end, and an empty file still
    // gets one. The buffer must therefore hold kEncryptedBlock bytes whatever the size.
    do {
        DWORD put = 0;
        if (!WriteFile(file, buffer, kEncryptedBlock, &put, nullptr) || put == 0) break;
        written += put;
    } while (written < size);
    // Flushed before the truncation: cached bytes beyond the new end could otherwise be dropped
    // without ever reaching the disk.
    FlushFileBuffers(file);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
}

}  // namespace

// Keys and hash go before the provider they were made with. The final clearing makes a second call
// harmless, and the set-up functions rely on this, as they release first. A new context must
// therefore start zeroed.
void ReleaseCryptContext(CryptContext* context) {
    if (!context) return;
    if (context->key) CryptDestroyKey(context->key);
    if (context->exchangeKey) CryptDestroyKey(context->exchangeKey);
    if (context->hash) CryptDestroyHash(context->hash);
    if (context->provider) CryptReleaseContext(context->provider, 0);
    std::memset(context, 0, sizeof *context);
}

// Works in place in a buffer of MAX_PATH units: "note.txt" becomes "note_txt.zxf", and
// MakeRestoredName undoes it with the stored extension. Both refusals come before the first
// change, so FALSE leaves the path as it was.
BOOL MakeEncryptedName(WCHAR* path) {
    if (HasZxfExtension(path)) return FALSE;
    const size_t length = wcslen(path);
    // A length of 255 just passes: 255 + 4 units and the terminator fill the 260 of MAX_PATH.
    if (length + 4 >= MAX_PATH) return FALSE;
    WCHAR* dot = const_cast<WCHAR*>(LastDotOfName(path));
    if (dot) *dot = u'_';
    wcscpy(path + length, ENCRYPTED_EXTENSION);
    return TRUE;
}

// With extension "txt", "note_txt.zxf" loses its last extension, then "_txt", and gets ".txt":
// "note.txt". A file renamed to "backup.zxf" has no such ending and becomes "backup.txt". The work
// is done on a copy, so path is unchanged on FALSE.
BOOL MakeRestoredName(WCHAR* path, const WCHAR* extension) {
    WCHAR name[MAX_PATH];
    wcsncpy(name, path, MAX_PATH - 1);
    name[MAX_PATH - 1] = 0;
    WCHAR* dot = const_cast<WCHAR*>(LastDotOfName(name));
    if (dot) *dot = 0;
    if (extension[0]) {
        const size_t length = wcslen(name), ext = wcslen(extension);
        // The length test keeps the index of the underscore from falling below zero when the name
        // is no longer than the extension.
        if (length > ext && name[length - ext - 1] == u'_' && _wcsicmp(name + length - ext, extension) == 0) {
            name[length - ext - 1] = 0;
        }
        if (wcslen(name) + 1 + ext >= MAX_PATH) return FALSE;
        wcscat(name, u".");
        wcscat(name, extension);
    }
    wcscpy(path, name);
    return TRUE;
}

// Tells whether the file is encrypted and, if so, replaces path with the restored name. Callers
// that still need the original path pass a copy. A file shorter than the smallest header is simply
// not encrypted.
BOOL CheckEncryptedHeader(HANDLE file, WCHAR* path) {
    BYTE raw[kHeaderSize1];
    const bool read = ReadExact(file, raw, sizeof raw);
    // Rewound whatever the read gave: EncryptFile goes on to read the content, and DecryptFile the
    // full header, from the first byte.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    // A source that merely begins with "Zuvex" (a text about the maker) is
    // no encrypted file: the header's magic and blank must be there.
    if (!read || !HasMagic(raw)) return FALSE;
    WCHAR extension[13];
    StoredExtension(raw + 24, extension);
    if (!SafeExtension(extension)) return FALSE;
    return MakeRestoredName(path, extension);
}

BOOL ReadEncryptedHeader(HANDLE file, int* version, EncryptedFileHeader* header, DWORD* originalSize,
                         WCHAR** providerName, BYTE** keyBlob) {
    HeaderSource source;
    source.file = file;
    // The size lets the stored lengths be checked against the file. If it cannot be had it is 0,
    // and a header with a name or blob is refused.
    source.fileSize = FileSize64(file);
    return ReadHeaderFrom(source, version, header, originalSize, providerName, keyBlob);
}

BOOL ParseEncryptedHeader(const BYTE* data, DWORD length, int* version, EncryptedFileHeader* header,
                          DWORD* originalSize, WCHAR** providerName, BYTE** keyBlob, DWORD* consumed) {
    HeaderSource source;
    source.data = data;
    source.length = length;
    const BOOL ok = ReadHeaderFrom(source, version, header, originalSize, providerName, keyBlob);
    // Reported on failure too. On success it is the offset in data at which the ciphertext begins.
    if (consumed) *consumed = source.offset;
    return ok;
}

// A password yields a key derived from its hash and no blob; without one a random key is generated
// and exported into a blob for the header. The caller owns the blob, and the context keeps the
// handles until it is released.
BOOL SetupEncryptKey(CryptContext* context, const CryptOptions* options, const EncryptionSettings* settings,
                     BYTE** keyBlob, DWORD* keyBlobLength) {
    *keyBlob = nullptr;
    *keyBlobLength = 0;
    ReleaseCryptContext(context);
    bool ok = settings && Acquire(context, settings->m_provider);
    if (ok && options->password[0]) {
        ok = HashPassword(context, options, false) &&
             CryptDeriveKey(context->provider, settings->m_algorithmId, context->hash, 0, &context->key);
    } else if (ok) {
        // CryptExportKey is called twice: with a null buffer it reports the size needed, then it
        // fills the allocated blob and sets the length to what was written.
        DWORD length = 0;
        ok = CryptGenKey(context->provider, settings->m_algorithmId, CRYPT_EXPORTABLE, &context->key) &&
             CryptGetUserKey(context->provider, AT_KEYEXCHANGE, &context->exchangeKey) &&
             CryptExportKey(context->key, context->exchangeKey, SIMPLEBLOB, 0, nullptr, &length) && length > 0;
        if (ok) {
            *keyBlob = new (std::nothrow) BYTE[length];
            ok = *keyBlob && CryptExportKey(context->key, context->exchangeKey, SIMPLEBLOB, 0, *keyBlob, &length);
            if (ok) *keyBlobLength = length;
        }
    }
    if (!ok) {
        delete[] *keyBlob;
        *keyBlob = nullptr;
        *keyBlobLength = 0;
        ReleaseCryptContext(context);
    }
    return ok;
}

// A key blob in the header takes precedence, and the password is then not used. Otherwise the key
// is derived again, which needs the same provider, algorithm and hashed bytes as at encryption.
BOOL SetupDecryptKey(CryptContext* context, const CryptOptions* options, int version,
                     const EncryptedFileHeader* header, const WCHAR* providerName, const BYTE* keyBlob) {
    ReleaseCryptContext(context);
    bool ok = Acquire(context, providerName);
    if (ok && keyBlob && header->keyBlobLength > 0) {
        ok = CryptImportKey(context->provider, keyBlob, header->keyBlobLength, 0, 0, &context->key);
    } else if (ok) {
        ok = HashPassword(context, options, version == 1) &&
             CryptDeriveKey(context->provider, header->algorithmId, context->hash, 0, &context->key);
        // A length of 0 means that the header records none, and the provider's default stays. A
        // recorded one has to be set before the first block is decrypted.
        if (ok && header->effectiveKeyLength != 0) {
            ok = CryptSetKeyParam(context->key, KP_EFFECTIVE_KEYLEN,
                                  reinterpret_cast<const BYTE*>(&header->effectiveKeyLength), 0);
        }
    }
    if (!ok) ReleaseCryptContext(context);
    return ok;
}

// Version 1 and 2 headers do not record the RC2 effective key length, so a file may need the other
// of two values. This switches 128 to 40 and anything else to 128. A second call would switch
// back, which is why DecryptFile tries it once.
BOOL SwitchEffectiveKeyLength(CryptContext* context, int version, const EncryptedFileHeader* header,
                              const WCHAR* providerName) {
    if ((version != 1 && version != 2) || header->algorithmId != CALG_RC2 || header->effectiveKeyLength != 0 ||
        !providerName || _wcsicmp(providerName, MS_ENHANCED_PROV_W) != 0) {
        return FALSE;
    }
    DWORD effective = 0, length = sizeof effective;
    if (!CryptGetKeyParam(context->key, KP_EFFECTIVE_KEYLEN, reinterpret_cast<BYTE*>(&effective), &length, 0)) {
        return FALSE;
    }
    effective = effective == 128 ? 40 : 128;
    return CryptSetKeyParam(context->key, KP_EFFECTIVE_KEYLEN, reinterpret_cast<const BYTE*>(&effective), 0);
}

// The result is built in a temporary file beside the source and takes the target name when
// complete, so an earlier failure or a cancel leaves source and target alone. Once the key is set
// up, each path releases the context.
int EncryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                BOOL singleItem) {
    const DWORD attributes = GetFileAttributesW(path);
    HANDLE source = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return kCryptCannotOpen;
    DWORD size = 0;
    if (!SourceSize(source, path, &size)) {
        CloseHandle(source);
        return kCryptEncryptFailed;
    }
    // CheckEncryptedHeader rewrites the path it is given, so it gets a copy here.
    WCHAR scratch[MAX_PATH];
    wcsncpy(scratch, path, MAX_PATH - 1);
    scratch[MAX_PATH - 1] = 0;
    if (CheckEncryptedHeader(source, scratch)) {
        CloseHandle(source);
        // A skipped file still moves the overall bar by its size, so the total over several files
        // comes out right.
        Send(progress, kProgressOverallStep, size, 1);
        return kCryptAlreadyEncrypted;
    }
    WCHAR target[MAX_PATH];
    wcsncpy(target, path, MAX_PATH - 1);
    target[MAX_PATH - 1] = 0;
    const EncryptionSettings* settings = ProcessEncryptionSettings();
    if (!settings || !settings->HasCipher() || !MakeEncryptedName(target)) {
        CloseHandle(source);
        return settings && settings->HasCipher() ? kCryptCannotWrite : kCryptNoProvider;
    }

    BYTE* blob = nullptr;
    DWORD blobLength = 0;
    if (!SetupEncryptKey(context, options, settings, &blob, &blobLength)) {
        CloseHandle(source);
        return kCryptEncryptFailed;
    }

    // The offsets must match ReadHeaderFrom: password flag at 16, blob length at 20, extension at
    // 24, algorithm at 48, provider name length at 52 and effective key length at 56. Fields not
    // set stay zero.
    BYTE header[kHeaderSize3] = {};
    std::memcpy(header, kMagic3, kMagicLength);
    WriteLe32(header + 16, options->password[0] ? 1 : 0);
    WriteLe32(header + 20, blobLength);
    if (const WCHAR* dot = LastDotOfName(path)) {
        for (int i = 0; i < 12 && dot[1 + i]; ++i) WriteLe16(header + 24 + 2 * i, dot[1 + i]);
    }
    WriteLe32(header + 48, settings->m_algorithmId);
    const size_t nameLength = wcsnlen(settings->m_provider, 255);
    WriteLe16(header + 52, static_cast<WORD>(nameLength));
    // Other algorithms leave this field 0, as does a failed query; SetupDecryptKey then keeps the
    // provider's default.
    if (settings->m_algorithmId == CALG_RC2) {
        DWORD effective = 0, length = sizeof effective;
        if (CryptGetKeyParam(context->key, KP_EFFECTIVE_KEYLEN, reinterpret_cast<BYTE*>(&effective), &length, 0)) {
            WriteLe32(header + 56, effective);
        }
    }

    int result = kCryptEncryptFailed;
    WCHAR temp[MAX_PATH] = {};
    // Created in the source's folder, so that the final move is a rename within one volume.
    HANDLE output = CreateTempFile(path, temp);
    std::unique_ptr<BYTE[]> buffer;
    if (output == INVALID_HANDLE_VALUE) {
        result = kCryptCannotWrite;
    } else {
        BYTE sizeBytes[4];
        WriteLe32(sizeBytes, size);
        std::unique_ptr<BYTE[]> name(new (std::nothrow) BYTE[2 * nameLength + 1]);
        if (name) {
            for (size_t i = 0; i < nameLength; ++i) WriteLe16(name.get() + 2 * i, settings->m_provider[i]);
        }
        buffer.reset(new (std::nothrow) BYTE[kEncryptBuffer]);
        // The order is the one in which ReadHeaderFrom reads: fixed header, original size,
        // provider name, blob.
        bool ok = name && buffer && WriteExact(output, header, sizeof header) && WriteExact(output, sizeBytes, 4) &&
                  WriteExact(output, name.get(), static_cast<DWORD>(2 * nameLength)) &&
                  (blobLength == 0 || WriteExact(output, blob, blobLength));
        // An empty source never fills the buffer, yet Overwrite later writes a block from it;
        // clearing gives that block defined contents.
        if (ok) std::memset(buffer.get(), 0, kEncryptBuffer);
        bool itemBar = false;
        if (ok && progress) {
            if (!singleItem) {
                if (size <= kEncryptedBlock) {
                    Send(progress, kProgressItemBar, 100, 100);
                } else {
                    Send(progress, kProgressItemBar, 0, size);
                    itemBar = true;
                }
            }
            Send(progress, kProgressResetSpeed, 0, 0);
        }
        DWORD total = 0;
        // The result stays kCryptEncryptFailed unless a branch sets another, so a plain break
        // means failure. An empty source gives 0 bytes at the first read, equal to its size, and
        // succeeds with no ciphertext.
        while (ok) {
            DWORD got = 0;
            if (!ReadFile(source, buffer.get(), kEncryptedBlock, &got, nullptr)) break;
            if (got == 0) {
                // A source that ends before its stated size gives no file.
                if (total == size) result = kCryptOk;
                break;
            }
            if (got > size - total) break;     // the source grew: its size no longer holds
            total += got;
            DWORD length = got;
            // The last block is marked final, which makes a block cipher add its padding: with
            // 8-byte blocks, 16 bytes become 24. Hence the whole buffer's capacity is passed, and
            // length is what gets written.
            if (!CryptEncrypt(context->key, 0, total == size, 0, buffer.get(), &length, kEncryptBuffer)) break;
            if (!WriteExact(output, buffer.get(), length)) break;
            if (progress) {
                LRESULT cancel = Send(progress, kProgressOverallStep, length, 1);
                if (!cancel && itemBar) cancel = Send(progress, kProgressItemStep, length, 1);
                if (!cancel) cancel = Send(progress, kProgressAddBytes, length, 0);
                // Checked before the end test below, so a cancel on the last block still discards
                // the result.
                if (cancel) {
                    result = kCryptCancelled;
                    break;
                }
            }
            if (total == size) {
                result = kCryptOk;
                break;
            }
        }
        if (result == kCryptOk && !SetEndOfFile(output)) result = kCryptEncryptFailed;
    }
    ReleaseCryptContext(context);
    // Both files were opened without sharing, so they must be closed before they are moved or
    // deleted by name.
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    CloseHandle(source);
    delete[] blob;
    if (result != kCryptOk) {
        if (output != INVALID_HANDLE_VALUE) DeleteFileW(temp);
        return result;
    }
    if (!MoveIntoPlace(temp, target)) {
        DeleteFileW(temp);
        return kCryptCannotWrite;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target, attributes);
    if (options->deleteSource) {
        // A read-only source could be neither opened for overwriting nor deleted.
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        // The source leaves its name before it is overwritten: a program
        // stopped while overwriting leaves no damaged file under that name.
        WCHAR aside[MAX_PATH] = {};
        const bool moved = MoveAside(path, aside);
        const WCHAR* wiped = moved ? aside : path;
        Overwrite(wiped, buffer.get(), size);
        // The encrypted target is already in place here, so this code means something other than a
        // failed encryption: the result is complete but the source's directory entry remains.
        if (!DeleteFileW(wiped)) {
            if (moved) MoveFileW(aside, path);
            return kCryptSourceKept;
        }
    }
    return kCryptOk;
}

// Like EncryptFile, this writes to a temporary file and renames it when complete. Beyond the
// cipher's own check, the output's length must equal the size in the header before it takes the
// restored name.
int DecryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                BOOL singleItem) {
    const DWORD attributes = GetFileAttributesW(path);
    HANDLE source = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return kCryptCannotOpen;
    DWORD size = 0;
    // The answer is not tested because this size feeds the progress bars alone; the block loop
    // uses the 64-bit fileSize.
    SourceSize(source, path, &size);
    WCHAR restored[MAX_PATH];
    wcsncpy(restored, path, MAX_PATH - 1);
    restored[MAX_PATH - 1] = 0;
    if (!HasZxfExtension(path) || !CheckEncryptedHeader(source, restored)) {
        CloseHandle(source);
        Send(progress, kProgressOverallStep, size, 1);
        return kCryptNotEncrypted;
    }
    // A stored extension of "zxf" would restore the file onto itself (and a
    // delete-source would then remove the result).
    if (_wcsicmp(restored, path) == 0) {
        CloseHandle(source);
        return kCryptCannotWrite;
    }

    int result = kCryptDecryptFailed;
    WCHAR temp[MAX_PATH] = {};
    HANDLE output = CreateTempFile(path, temp);
    WCHAR* providerName = nullptr;
    BYTE* blob = nullptr;
    if (output == INVALID_HANDLE_VALUE) {
        result = kCryptCannotWrite;
    } else {
        int version = 0;
        EncryptedFileHeader header;
        DWORD originalSize = 0;
        const ULONGLONG fileSize = FileSize64(source);
        if (!ReadEncryptedHeader(source, &version, &header, &originalSize, &providerName, &blob)) {
            result = kCryptDecryptFailed;
        } else if (!SetupDecryptKey(context, options, version, &header, providerName, blob)) {
            result = kCryptNoProvider;
        } else {
            bool itemBar = false;
            if (progress && !singleItem) {
                if (size <= kEncryptedBlock) {
                    Send(progress, kProgressItemBar, 100, 100);
                } else {
                    Send(progress, kProgressItemBar, 0, size);
                    itemBar = true;
                }
            }
            std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kEncryptedBlock]);
            // The handle stands behind the header now. This position is kept so that a second
            // attempt can begin at the first ciphertext byte.
            const ULONGLONG start = Position(source);
            ULONGLONG position = start;
            ULONGLONG written = 0;
            bool retried = false;
            bool cancelled = false;
            bool failed = !buffer;
            while (!failed) {
                DWORD got = 0;
                if (!ReadFile(source, buffer.get(), kEncryptedBlock, &got, nullptr)) {
                    failed = true;
                    break;
                }
                if (got == 0) break;
                position += got;
                // The end is found by position, not by a short read: when the last block is a full
                // one, it must still be decrypted as final for its padding to be checked and
                // removed.
                const bool final = position == fileSize;
                DWORD length = got;
                if (!CryptDecrypt(context->key, 0, final, 0, buffer.get(), &length)) {
                    // With a block cipher a wrong key usually shows at the final block, where the
                    // padding does not fit. Then the other effective key length is tried once from
                    // the start, with input and output rewound and both counters reset. A failure
                    // on an earlier block is not retried.
                    if (!final || retried || !SwitchEffectiveKeyLength(context, version, &header, providerName) ||
                        !SeekTo(source, start) || !SeekTo(output, 0)) {
                        result = kCryptWrongPassword;
                        failed = true;
                        break;
                    }
                    retried = true;
                    position = start;
                    written = 0;
                    continue;
                }
                if (!WriteExact(output, buffer.get(), length)) {
                    result = kCryptCannotWrite;
                    failed = true;
                    break;
                }
                written += length;
                if (progress && !cancelled) {
                    LRESULT cancel = Send(progress, kProgressOverallStep, length, 1);
                    if (!cancel && itemBar) cancel = Send(progress, kProgressItemStep, length, 1);
                    if (cancel) cancelled = true;
                }
                if (cancelled) break;
            }
            if (cancelled) {
                result = kCryptCancelled;
            } else if (!failed && written == originalSize) {
                // After a second attempt the output may still hold bytes of the first one; cutting
                // at the current position removes any that lie beyond the new end.
                result = SetEndOfFile(output) ? kCryptOk : kCryptCannotWrite;
            }
        }
    }
    ReleaseCryptContext(context);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    CloseHandle(source);
    delete[] providerName;
    delete[] blob;
    if (result != kCryptOk) {
        if (output != INVALID_HANDLE_VALUE) DeleteFileW(temp);
        return result;
    }
    // An existing file under the restored name is replaced without a question here.
    if (!MoveIntoPlace(temp, restored)) {
        DeleteFileW(temp);
        return kCryptCannotWrite;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(restored, attributes);
    if (options->deleteSource) {
        // The source is deleted without being overwritten, unlike in EncryptFile: what it holds is
        // ciphertext. Its read-only attribute would block the deletion, so it is cleared first.
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(path)) return kCryptSourceKept;
    }
    return kCryptOk;
}
