/*
 * Computes a SHA-1 digest over data that arrives in pieces of varying length. Init sets the
 * starting state, Update gathers bytes in a 64-byte buffer and runs Block whenever it is full, and
 * Finish pads the data and writes the five state words out as 20 bytes. Finish ends with Init, so
 * the same object can begin another digest.
 */
#include "netpost/Sha1.h"

#include <cstring>

namespace {

// n must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
inline DWORD Rotl(DWORD x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void Sha1::Init() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_state[4] = 0xC3D2E1F0;
    m_length = 0;
    m_used = 0;
}

void Sha1::Block(const BYTE* block) {
    DWORD w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (DWORD(block[4 * i]) << 24) | (DWORD(block[4 * i + 1]) << 16) | (DWORD(block[4 * i + 2]) << 8) |
               DWORD(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    DWORD a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int i = 0; i < 80; ++i) {
        DWORD f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const DWORD t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void Sha1::Update(const void* data, size_t length) {
    const BYTE* p = static_cast<const BYTE*>(data);
    if (!p) return;
    m_length += length;
    while (length > 0) {
        // m_used is below 64 here, so take is at least 1 and the loop ends.
        const size_t take = length < 64 - m_used ? length : 64 - m_used;
        std::memcpy(m_buffer + m_used, p, take);
        m_used += take;
        p += take;
        length -= take;
        if (m_used == 64) {
            Block(m_buffer);
            m_used = 0;
        }
    }
}

// The bit count is taken first because the padding itself goes through Update and raises m_length.
// For "abc", 0x80 brings m_used to 4, 52 zeros bring it to 56, and the 8 length bytes (value 24,
// high byte first) complete the block.
void Sha1::Finish(BYTE digest[kDigestSize]) {
    const UINT64 bits = m_length * 8;
    const BYTE pad = 0x80;
    const BYTE zero = 0;
    const UINT64 length = m_length;
    Update(&pad, 1);
    while (m_used != 56) Update(&zero, 1);
    BYTE size[8];
    for (int i = 0; i < 8; ++i) size[i] = static_cast<BYTE>(bits >> (56 - 8 * i));
    Update(size, 8);
    m_length = length;
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<BYTE>(m_state[i] >> 24);
        digest[4 * i + 1] = static_cast<BYTE>(m_state[i] >> 16);
        digest[4 * i + 2] = static_cast<BYTE>(m_state[i] >> 8);
        digest[4 * i + 3] = static_cast<BYTE>(m_state[i]);
    }
    Init();
}
