/*
 * Turns the bytes of an inner stream into base64 while a reader pulls on it, holding one input
 * block at a time. Read takes bytes from that block into groups of three, encodes each full group
 * into four pending characters, and hands those out. Group and pending characters survive between
 * calls, so reads of any length join up seamlessly. Reset rewinds the inner stream, and the next
 * Read then clears the encoder's state.
 */
#include "netpost/Base64EncodeStream.h"

#include <cstdlib>
#include <new>

#include "netpost/Encodings.h"

Base64EncodeStream* Base64EncodeStream::Create(Stream* inner) {
    if (!inner) return nullptr;
    Stream* stream = new (std::nothrow) Base64EncodeStream(inner);
    if (!stream || CheckStream(&stream) != 0) return nullptr;
    return static_cast<Base64EncodeStream*>(stream);
}

Base64EncodeStream::~Base64EncodeStream() { std::free(m_input); }

// Every started group of three bytes gives four characters: 4 bytes give 4 * ((4 + 2) / 3) = 8.
// The sum is made in 64 bits so that adding 2 cannot wrap. An unknown size is passed on as it is.
DWORD Base64EncodeStream::GetSize() {
    const DWORD size = m_inner->GetSize();
    if (size == static_cast<DWORD>(-1)) return size;
    return static_cast<DWORD>(4 * ((static_cast<UINT64>(size) + 2) / 3));
}

void Base64EncodeStream::Reset() {
    m_inner->Seek(0, 0);
    m_delivered = 0;
}

bool Base64EncodeStream::Refill() {
    if (m_ended) return false;
    const DWORD got = m_inner->Read(m_input, kInputSize);
    // A count larger than the one asked for, such as an error value of -1, ends the input like a
    // count of 0.
    if (got == 0 || got > kInputSize) {
        m_ended = true;
        return false;
    }
    m_inputLength = got;
    m_inputPos = 0;
    return true;
}

DWORD Base64EncodeStream::Read(void* buffer, DWORD count) {
    if (!buffer) return 0;
    if (m_delivered == 0) {
        // The first read after creation or a reset starts the encoder afresh.
        if (!m_input) m_input = static_cast<BYTE*>(std::malloc(kInputSize));
        if (!m_input) return 0;
        m_inputLength = m_inputPos = m_groupLength = m_pendingLength = m_pendingPos = 0;
        m_ended = false;
    }
    char* out = static_cast<char*>(buffer);
    DWORD written = 0;
    while (written < count) {
        // Pending characters go out before more input is taken, or the next group would overwrite
        // them.
        if (m_pendingPos < m_pendingLength) {
            out[written++] = m_pending[m_pendingPos++];
            continue;
        }
        if (m_inputPos >= m_inputLength && !Refill()) {
            if (m_groupLength == 0) break;
            // The last group of one or two bytes, padded.
            char text[5];
            // The encoder's terminator needs the fifth place in text, but is not passed on.
            Base64Encode(m_group, m_groupLength, text);
            for (int i = 0; i < 4; ++i) m_pending[i] = text[i];
            m_pendingLength = 4;
            m_pendingPos = 0;
            m_groupLength = 0;
            continue;
        }
        m_group[m_groupLength++] = m_input[m_inputPos++];
        if (m_groupLength == 3) {
            char text[5];
            Base64Encode(m_group, 3, text);
            for (int i = 0; i < 4; ++i) m_pending[i] = text[i];
            m_pendingLength = 4;
            m_pendingPos = 0;
            m_groupLength = 0;
        }
    }
    m_delivered += written;
    return written;
}
