#pragma once
// SHA-1 (FIPS 180-1) over data given in pieces.

#include "platform/types.h"

class Sha1 {
public:
    static constexpr int kDigestSize = 20;

    Sha1() { Init(); }
    void Init();
    void Update(const void* data, size_t length);
    void Finish(BYTE digest[kDigestSize]);

private:
    void Block(const BYTE* block);

    DWORD m_state[5] = {};
    UINT64 m_length = 0;        // bytes hashed so far
    BYTE m_buffer[64] = {};
    size_t m_used = 0;
};
