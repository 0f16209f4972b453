// Peer bytes through the OBEX client's response reading: answers to CONNECT,
// PUT start, body packets and DISCONNECT, cut, split, too short or too long.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/FtpServerBytes.h"
#include "sharing/ObexResponseReader.h"
#include "sharing/ObexTransport.h"

namespace {

// A transport on a socket whose peer has already said everything.
class FuzzTransport : public ObexTransport {
public:
    explicit FuzzTransport(SOCKET s) : ObexTransport(u"fuzz"), m_given(s) {}
    bool Open() override {
        AttachSocket(m_given);
        return Connect();
    }
    ULONGLONG GetAddress() override { return 0; }

private:
    SOCKET m_given;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    // The reader alone, fed in pieces of a size the first byte picks.
    if (size > 0) {
        ObexResponseReader reader;
        const size_t piece = (data[0] % 7) + 1;
        for (size_t at = 1; at < size && reader.GetState() == ObexResponseReader::State::NeedMore;) {
            size_t used = 0;
            const size_t n = size - at < piece ? size - at : piece;
            reader.Feed(data + at, n, &used);
            if (used > n || reader.KeptSize() > ObexResponseReader::kKeptBytes) __builtin_trap();
            at += used;
        }
        if (reader.GetState() == ObexResponseReader::State::Complete && reader.Length() < 3) __builtin_trap();
    }
    // The whole client against the same bytes as the peer's answers.
    int peer = -1;
    const int s = ServerBytes(data, size, &peer);
    if (s < 0) return 0;
    ObexTransport::s_responseTimeout = 0;
    auto* t = new FuzzTransport(s);
    t->AddRef();
    if (t->Open() && t->StartPut(u"\\My Documents\\a.jpg", 3000)) {
        static const BYTE body[1024] = {};
        for (int i = 0; i < 3 && t->Write(body, sizeof body) == sizeof body; ++i) {
        }
    }
    t->StartPut(u"b", 0);
    t->Release();        // disconnects and closes the socket
    close(peer);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("push", std::string("\xA0\x00\x07\x10\x00\x04\x00", 7) + std::string("\x90\x00\x03", 3) +
                          std::string("\x90\x00\x03\x90\x00\x03\xA0\x00\x03", 9) + std::string("\xA0\x00\x03", 3));
    seeds.Add("refused", std::string("\xA0\x00\x07\x10\x00\x20\x00\xC3\x00\x03", 10));
    seeds.Add("long_connect", std::string("\xA0\x01\x00\x10\x00\x00\xFF", 7) + std::string(249, 'x'));
}
