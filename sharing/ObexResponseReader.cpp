/*
 * Collects one OBEX response from arbitrary pieces of input. Feed takes the head first, then what
 * its length announces, and leaves surplus bytes to the caller. After Complete or Bad it takes
 * nothing until Reset.
 */
#include "sharing/ObexResponseReader.h"

#include <algorithm>
#include <cstring>

void ObexResponseReader::Reset() { *this = ObexResponseReader(); }

size_t ObexResponseReader::Missing() const {
    if (m_state != State::NeedMore) return 0;
    if (m_received < 3) return 3 - m_received;
    return m_length - m_received;
}

ObexResponseReader::State ObexResponseReader::Feed(const BYTE* data, size_t size, size_t* used) {
    size_t taken = 0;
    while (m_state == State::NeedMore && taken < size) {
        // Missing stops at the head's end, so m_received meets 3 exactly. Given 7 bytes starting
        // A0 00 05, the rounds take 3 and 2, and *used is 5.
        const size_t n = std::min(Missing(), size - taken);
        const BYTE* part = data + taken;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = m_received + i;
            if (at < 3) m_head[at] = part[i];
        }
        // The kept bytes include the head.
        if (m_keptSize < kKeptBytes) {
            const size_t keep = std::min(n, kKeptBytes - m_keptSize);
            std::memcpy(m_kept + m_keptSize, part, keep);
            m_keptSize += keep;
        }
        m_received += n;
        taken += n;
        if (m_received == 3) {
            m_length = static_cast<WORD>((m_head[1] << 8) | m_head[2]);
            // The length counts the head itself; less than that is no response.
            if (m_length < 3) m_state = State::Bad;
        }
        if (m_state == State::NeedMore && m_received >= 3 && m_received == m_length) m_state = State::Complete;
    }
    if (used) *used = taken;
    return m_state;
}
