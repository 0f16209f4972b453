#pragma once
// Assembles one OBEX response from the bytes of as many receives as it takes:
// the 3-byte head (code, 16-bit big-endian length) and then exactly the rest
// the length announces. The first bytes are kept; the rest is only counted.

#include <cstddef>

#include "platform/types.h"

class ObexResponseReader {
public:
    enum class State { NeedMore, Complete, Bad };
    static constexpr size_t kKeptBytes = 256;

    void Reset();
    // Takes at most what the response still lacks; *used says how much.
    State Feed(const BYTE* data, size_t size, size_t* used);
    // How many more bytes the response needs (at least 1 while NeedMore).
    size_t Missing() const;

    State GetState() const { return m_state; }
    BYTE Code() const { return m_head[0]; }
    WORD Length() const { return m_length; }
    const BYTE* Kept() const { return m_kept; }
    size_t KeptSize() const { return m_keptSize; }

private:
    State m_state = State::NeedMore;
    BYTE m_head[3] = {};
    size_t m_received = 0;
    WORD m_length = 0;
    BYTE m_kept[kKeptBytes] = {};
    size_t m_keptSize = 0;
};
