#pragma once
// A read-only stream over the plaintext of a ".zxf" file, decrypted block by
// block into memory; nothing of the plaintext is written anywhere.

#include "base/Stream.h"
#include "crypting/CryptTypes.h"
#include "crypting/EncryptedFile.h"
#include "platform/types.h"

class DecryptStream : public Stream {
public:
    DecryptStream(HANDLE file, DWORD size, ULONGLONG fileSize, ULONGLONG filePosition);
    ~DecryptStream() override;

    UINT_PTR GetHandle() override { return 0; }
    BOOL SetBufferSize(DWORD bytes) override { return static_cast<BOOL>(bytes); }
    DWORD Read(void* buffer, DWORD count) override;
    // Hands out up to *length bytes of the current block, decrypting the
    // next block when this one is used up; 0 at the end or on a failure
    // (last error 1323).
    DWORD Peek(const BYTE** data, DWORD* length) override;
    DWORD Write(const void*, DWORD) override { return 0; }
    // Only inside the current block; else 0xFFFFFFFF and nothing moves.
    DWORD Seek(LONG offset, int origin) override;
    DWORD Tell() override { return m_position; }
    DWORD GetSize() override { return m_size; }
    BOOL IsEndOfStream() override { return m_position >= m_size; }
    LONG_PTR Option(UINT, LONG_PTR) override { return 0; }
    DWORD GetLastError() override { return ::GetLastError(); }

    CryptContext* Context() { return &m_context; }
    DWORD StreamError() const { return m_lastError; }

private:
    CryptContext m_context = {};
    HANDLE m_file;
    BYTE m_block[kEncryptedBlock];
    DWORD m_bufferPosition = 0;
    DWORD m_bufferFill = 0;
    DWORD m_size;
    DWORD m_position = 0;
    ULONGLONG m_fileSize;
    ULONGLONG m_filePosition;
    DWORD m_lastError = 0;
};

// Opens the stream of an encrypted file: 0 with *stream set, else a result
// code and no stream. A file that is not encrypted answers 1 before any
// password is asked; without a password in the options the prompt asks in
// decrypt-in-memory mode (cancelled: 12000). A wrong password (or a damaged
// end) answers 1323 before the stream is handed out. The original extension
// (at most 12 units, terminated) goes to extension when given.
int OpenDecryptStream(HWND owner, const WCHAR* path, CryptOptions* options, WCHAR* extension,
                      DecryptStream** stream);
