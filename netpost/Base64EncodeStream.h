#pragma once
// A read-only stream that delivers the base64 text of another stream while
// it is read, so that a picture becomes XML-RPC payload during its upload.

#include "base/Stream.h"

class Base64EncodeStream : public Stream {
public:
    static constexpr DWORD kInputSize = 1024;

    // Null when the inner stream is missing or has no usable handle.
    static Base64EncodeStream* Create(Stream* inner);
    ~Base64EncodeStream() override;

    UINT_PTR GetHandle() override { return m_inner->GetHandle(); }
    BOOL SetBufferSize(DWORD bytes) override { return static_cast<BOOL>(bytes); }
    DWORD Read(void* buffer, DWORD count) override;
    DWORD Peek(const BYTE**, DWORD*) override { return 0; }
    DWORD Write(const void*, DWORD) override { return 0; }
    DWORD Seek(LONG, int) override { return static_cast<DWORD>(-1); }
    DWORD Tell() override { return m_delivered; }
    DWORD GetSize() override;
    BOOL IsEndOfStream() override { return Tell() >= GetSize(); }
    LONG_PTR Option(UINT, LONG_PTR) override { return 0; }
    // Starts again from the inner stream's start.
    void Reset();

private:
    explicit Base64EncodeStream(Stream* inner) : m_inner(inner) {}
    bool Refill();

    Stream* m_inner;                // not owned
    DWORD m_delivered = 0;
    BYTE* m_input = nullptr;        // kInputSize bytes once reading began
    DWORD m_inputLength = 0;
    DWORD m_inputPos = 0;
    BYTE m_group[3] = {};           // bytes of a group not yet complete
    DWORD m_groupLength = 0;
    char m_pending[4] = {};         // characters of a group not yet delivered
    DWORD m_pendingLength = 0;
    DWORD m_pendingPos = 0;
    bool m_ended = false;
};
