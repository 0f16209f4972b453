// The decrypting stream and its opening with the early password check.

#include "crypting/DecryptStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "crypting/PasswordPrompt.h"
#include "platform/files.h"
#include "platform/wstring.h"

// Serves an encrypted file as plain bytes, one buffered block at a time. OpenDecryptStream checks
// the file's mark, obtains a password, reads the header, sets up the key and tries it on the last
// block before handing the stream out. After that Read copies what Peek decrypts, and Seek moves
// only inside the buffered block. The stream owns the file handle from construction on. The
// handle's position and the key's chaining state advance together, so nothing else may move the
// file or use the key while the stream is read.
DecryptStream::DecryptStream(HANDLE file, DWORD size, ULONGLONG fileSize, ULONGLONG filePosition)
    : m_file(file), m_size(size), m_fileSize(fileSize), m_filePosition(filePosition) {}

DecryptStream::~DecryptStream() {
    ReleaseCryptContext(&m_context);
    if (m_file && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    std::memset(m_block, 0, sizeof m_block);
}

// Hands out a pointer into the stream's own buffer and moves past those bytes. The length is the
// wish on entry and the result on return; it can be shorter because one call does not cross a
// block. The pointer holds only until the next refill.
DWORD DecryptStream::Peek(const BYTE** data, DWORD* length) {
    if (!data || !length) return 0;
    if (m_bufferPosition >= m_bufferFill) {
        DWORD got = 0;
        if (!ReadFile(m_file, m_block, kEncryptedBlock, &got, nullptr) || got == 0) {
            *length = 0;
            return 0;
        }
        m_filePosition += got;
        DWORD plain = got;
        // The final flag is set only when the read reaches the file's end; there the padding is
        // checked and removed, so plain can come out smaller than got. Earlier reads must be whole
        // cipher blocks.
        if (!CryptDecrypt(m_context.key, 0, m_filePosition == m_fileSize, 0, m_block, &plain)) {
            m_lastError = kCryptWrongPassword;
            SetLastError(kCryptWrongPassword);
            m_bufferPosition = m_bufferFill = 0;
            *length = 0;
            return 0;
        }
        m_bufferPosition = 0;
        m_bufferFill = plain;
    }
    DWORD n = std::min(*length, m_bufferFill - m_bufferPosition);
    // Stops at the original size from the header: with size 100, position 96 and 16 bytes
    // buffered, 4 are given. The comparison keeps the unsigned subtraction from wrapping.
    n = std::min(n, m_size > m_position ? m_size - m_position : 0);
    *data = m_block + m_bufferPosition;
    *length = n;
    m_bufferPosition += n;
    m_position += n;
    return n;
}

// Loops because Peek stops at each block's end. A count below the one asked for means that Peek
// had nothing more to give.
DWORD DecryptStream::Read(void* buffer, DWORD count) {
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD copied = 0;
    while (copied < count) {
        const BYTE* data = nullptr;
        DWORD length = count - copied;
        if (Peek(&data, &length) == 0) break;
        std::memcpy(out + copied, data, length);
        copied += length;
    }
    return copied;
}

DWORD DecryptStream::Seek(LONG offset, int origin) {
    LONGLONG target;
    switch (origin) {
        case 0: target = offset; break;
        case 1: target = static_cast<LONGLONG>(m_position) + offset; break;
        case 2: target = static_cast<LONGLONG>(m_size) + offset; break;
        // An unknown origin is a move by nothing and returns the current position.
        default: target = m_position; break;
    }
    const LONGLONG low = static_cast<LONGLONG>(m_position) - m_bufferPosition;
    const LONGLONG high = static_cast<LONGLONG>(m_position) + (m_bufferFill - m_bufferPosition);
    // Only the buffered block can be reached, since decryption runs forward. With position 150,
    // buffer position 50 and fill 200 the range is 100 to 300; a target of 120 sets the buffer
    // position to 20. A refused seek changes nothing.
    if (target < low || target > high) return 0xFFFFFFFFu;
    const LONGLONG move = target - m_position;
    m_position = static_cast<DWORD>(target);
    m_bufferPosition = static_cast<DWORD>(m_bufferPosition + move);
    return m_position;
}

namespace {

// Decrypts the file's last block with a copy of the key chained from the
// block before it: whether the padding comes out right.
bool LastBlockDecrypts(HANDLE file, HCRYPTKEY key, ULONGLONG start, ULONGLONG fileSize) {
    DWORD blockBits = 0, length = sizeof blockBits;
    if (!CryptGetKeyParam(key, KP_BLOCKLEN, reinterpret_cast<BYTE*>(&blockBits), &length, 0)) return false;
    if (blockBits == 0) return true;    // a stream cipher has no padding to check
    const DWORD block = blockBits / 8;
    const ULONGLONG cipher = fileSize - start;
    if (cipher == 0) return true;
    // The limit of 16 bytes lets two blocks fit into tail. A length that is not a whole number of
    // blocks cannot be right, so it fails without decrypting.
    if (block == 0 || block > 16 || cipher % block != 0) return false;
    BYTE tail[32] = {};
    const bool chained = cipher >= 2ull * block;
    // With 16-byte blocks and 48 bytes of cipher text the last 32 are read: the first 16 serve as
    // the IV, the other 16 are decrypted. A single block uses the key's own IV.
    const DWORD want = chained ? 2 * block : block;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(fileSize - want);
    DWORD got = 0;
    const bool read = SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ReadFile(file, tail, want, &got, nullptr) &&
                      got == want;
    to.QuadPart = static_cast<LONGLONG>(start);
    // Goes back to the first cipher byte even when the read failed, because Peek reads on from
    // wherever the file stands.
    SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
    if (!read) return false;
    HCRYPTKEY copy = 0;
    // Decrypting changes a key's chaining state, so the trial runs on a copy and the stream's key
    // still starts at the first block.
    if (!CryptDuplicateKey(key, nullptr, 0, &copy)) return false;
    bool ok = !chained || CryptSetKeyParam(copy, KP_IV, tail, 0);
    DWORD plain = block;
    ok = ok && CryptDecrypt(copy, 0, TRUE, 0, tail + (chained ? block : 0), &plain);
    CryptDestroyKey(copy);
    return ok;
}

}  // namespace

int OpenDecryptStream(HWND owner, const WCHAR* path, CryptOptions* options, WCHAR* extension,
                      DecryptStream** stream) {
    if (!stream) return kCryptDecryptFailed;
    *stream = nullptr;
    if (!path || !options) return kCryptCannotOpen;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return kCryptCannotOpen;
    // A file without the magic is no encrypted file (asked for no password);
    // one with it whose header cannot be read fails below with 4.
    char magic[9] = {};
    DWORD got = 0;
    const bool read = ReadFile(file, magic, sizeof magic, &got, nullptr) && got == sizeof magic;
    // The header is read from the file's first byte, so the bytes just tested are read again.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!read || std::memcmp(magic, "ZuvexR64 ", sizeof magic) != 0) {
        CloseHandle(file);
        return kCryptNotEncrypted;
    }
    // The user is asked only when the options hold no password, and only after the mark was found.
    if (!options->password[0] && !AskPassword(options, kPasswordInMemory, owner, path)) {
        CloseHandle(file);
        return kCryptCancelled;
    }
    int version = 0;
    EncryptedFileHeader header;
    DWORD originalSize = 0;
    WCHAR* providerName = nullptr;
    BYTE* blob = nullptr;
    if (!ReadEncryptedHeader(file, &version, &header, &originalSize, &providerName, &blob)) {
        CloseHandle(file);
        return kCryptDecryptFailed;
    }
    LARGE_INTEGER zero = {}, position = {}, size = {};
    // A move by zero reports where the header ended, which is where the cipher text starts.
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    GetFileSizeEx(file, &size);
    DecryptStream* made = new (std::nothrow)
        DecryptStream(file, originalSize, static_cast<ULONGLONG>(size.QuadPart), static_cast<ULONGLONG>(position.QuadPart));
    int result = kCryptOk;
    if (!made) {
        // Without a stream object nobody owns the handle, so it is closed here. In the later
        // failures the stream holds it and is released below.
        CloseHandle(file);
        result = kCryptDecryptFailed;
    } else if (!SetupDecryptKey(made->Context(), options, version, &header, providerName, blob)) {
        result = kCryptNoProvider;
    } else if (!LastBlockDecrypts(file, made->Context()->key, position.QuadPart, size.QuadPart)) {
        // The key runs with the effective length the file gives (or the
        // provider's default); the other length is tried only when
        // decrypting to disk.
        result = kCryptWrongPassword;
    }
    delete[] providerName;
    delete[] blob;
    if (result != kCryptOk) {
        if (made) made->Release();
        return result;
    }
    if (extension) {
        int i = 0;
        // Copies at most 12 characters and then a terminator, so the caller's buffer needs room
        // for 13.
        for (; i < 12 && header.extension[i]; ++i) extension[i] = header.extension[i];
        extension[i] = 0;
    }
    *stream = made;
    return kCryptOk;
}
