/*
 * Checks an OBEX push client at three levels: exact request bytes against a scripted peer,
 * response parsing in the reader alone, and whole files against a test server. A typical wire test
 * opens a transport on the peer's loopback port, pushes through StartPut and Write, lets the
 * transport go, and only then compares the recorded requests. That order matters because releasing
 * the transport sends the DISCONNECT if the test has not done so. The response timeout is static
 * and shared by the transports, so tests that shorten it put 30000 back at their end.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/testing/Eventually.h"
#include "sharing/ObexResponseReader.h"
#include "sharing/TcpObexTransport.h"
#include "sharing/testing/ObexScriptPeer.h"
#include "sharing/testing/ObexTestServer.h"

using sharingtesting::Bytes;
using sharingtesting::ObexReply;
using sharingtesting::ObexScriptPeer;
using sharingtesting::ObexTestServer;
using platform::testing::Eventually;

namespace {

constexpr DWORD kLoopback = 0x7F000001;

// A transport the test owns through one reference, released at the end.
struct Held {
    // A new transport has a count of zero, so this AddRef makes it 1 and the Release in the
    // destructor deletes it. Deleting also disconnects a connection that is still open.
    explicit Held(WORD port, const WCHAR* name = u"Peer") : t(new TcpObexTransport(name, kLoopback, port)) {
        t->AddRef();
    }
    ~Held() { t->Release(); }
    TcpObexTransport* operator->() const { return t; }
    TcpObexTransport* t;
};

// The generator's sequence is fixed for a given seed, so a failing comparison can be repeated with
// the same bytes.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// Writes a file's bytes as the copy engine does: at most 1024 per call.
bool PushObject(ObexTransport* t, const WCHAR* path, const std::string& data) {
    // The size must be announced first, because Write is never told which call is the last one.
    // With size 0 the loop below does not run and StartPut alone has to complete the object.
    if (!t->StartPut(path, static_cast<DWORD>(data.size()))) return false;
    for (size_t at = 0; at < data.size(); at += 1024) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(1024, data.size() - at));
        if (t->Write(data.data() + at, n) != n) return false;
    }
    return true;
}

// Builds the first six bytes of a packet with one header. Both lengths are big-endian and count
// their own prefix: 3 bytes for opcode and packet length, 3 more for header id and header length.
// 1024 data bytes therefore give a header length of 1027 (0x0403) and a packet length of 1030
// (0x0406).
Bytes Head(BYTE opcode, size_t packetLength, BYTE header, size_t headerLength) {
    return {opcode, static_cast<BYTE>(packetLength >> 8), static_cast<BYTE>(packetLength), header,
            static_cast<BYTE>(headerLength >> 8), static_cast<BYTE>(headerLength)};
}

}  // namespace

TEST(ObexTransportTest, PushOfOneFileIsByteExactOnTheWire) {
    ObexScriptPeer peer;
    const std::string data = RandomBytes(2500, 1);
    {
        Held t(peer.Port());
        ASSERT_TRUE(t->Open());
        ASSERT_TRUE(PushObject(t.t, u"\\My Documents\\IMG 1.jpg", data));
        EXPECT_TRUE(t->Disconnect());
        EXPECT_EQ(t->GetSocket(), INVALID_SOCKET);
    }
    // The peer may still be taking in the last request when the transport is gone, so the record
    // is read only once it has finished.
    ASSERT_TRUE(Eventually([&] { return peer.Finished(); }));
    const auto requests = peer.Requests();
    // CONNECT, the PUT that carries the name, three body packets and DISCONNECT. The ASSERT also
    // keeps the indexing below in range.
    ASSERT_EQ(requests.size(), 6u);
    // CONNECT is 7 bytes long: version 0x10, no flags, and 0x0400 (1024) as the largest packet
    // this side accepts.
    EXPECT_EQ(requests[0], (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00}));

    // Only the part after the last backslash is sent as the name, in big-endian UTF-16 with a
    // terminator. "IMG 1.jpg" has 9 characters, so (9 + 1) * 2 = 20 bytes, plus 3 for the header
    // is 23, plus 3 for the packet is 26.
    Bytes start = Head(0x02, 26, 0x01, 23);
    for (char c : std::string("IMG 1.jpg")) {
        start.push_back(0);
        start.push_back(static_cast<BYTE>(c));
    }
    start.push_back(0);
    start.push_back(0);
    EXPECT_EQ(requests[1], start);

    // 2500 bytes written in steps of 1024 leave 452 for the last packet. Only that one has the
    // final bit (0x82) and End-of-Body (0x49); the earlier ones are plain PUT (0x02) with Body
    // (0x48).
    const size_t sizes[] = {1024, 1024, 452};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const bool last = i == 2;
        Bytes body = Head(last ? 0x82 : 0x02, sizes[i] + 6, last ? 0x49 : 0x48, sizes[i] + 3);
        body.insert(body.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + sizes[i]));
        at += sizes[i];
        EXPECT_EQ(requests[2 + i], body) << "body packet " << i;
    }
    EXPECT_EQ(requests[5], (Bytes{0x81, 0x00, 0x03}));
}

TEST(ObexTransportTest, BodiesFitThePacketSizeThePeerAnnounced) {
    // A peer that takes packets of at most 1024 bytes gets each 1024-byte
    // write as two packets, 1018 and 6 data bytes.
    ObexScriptPeer peer([](size_t, const Bytes& request) {
        // The fourth and fifth bytes from the end of the exchange's view are version and flags;
        // 0x0400 after them is the 1024-byte limit. The 6 bytes of packet and header prefix count
        // towards it, which leaves 1018 for data.
        if (request[0] == 0x80) return ObexReply{{0xA0, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00}, {}, false};
        return ObexScriptPeer::StandardAnswer(request);
    });
    const std::string data = RandomBytes(2048, 6);
    {
        Held t(peer.Port());
        ASSERT_TRUE(t->Open());
        ASSERT_TRUE(PushObject(t.t, u"a.jpg", data));
    }
    ASSERT_TRUE(Eventually([&] { return peer.Finished(); }));
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 7u);
    const size_t sizes[] = {1018, 6, 1018, 6};
    std::string joined;
    for (int i = 0; i < 4; ++i) {
        const Bytes& r = requests[2 + i];
        ASSERT_EQ(r.size(), sizes[i] + 6);
        // The split of the last write must not mark its first half as final: only the fourth
        // packet, the 6-byte remainder, ends the object.
        EXPECT_EQ(r[0], i == 3 ? 0x82 : 0x02);
        EXPECT_EQ(r[3], i == 3 ? 0x49 : 0x48);
        joined.append(r.begin() + 6, r.end());
    }
    EXPECT_TRUE(joined == data);
}

TEST(ObexTransportTest, EmptyFileEndsWithAFinalPutCarryingAnEmptyEndOfBody) {
    ObexScriptPeer peer;
    {
        Held t(peer.Port());
        ASSERT_TRUE(t->Open());
        ASSERT_TRUE(t->StartPut(u"empty.txt", 0));
        // Another object follows on the same connection.
        ASSERT_TRUE(PushObject(t.t, u"b", "xy"));
    }
    ASSERT_TRUE(Eventually([&] { return peer.Finished(); }));
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[1][0], 0x02);
    // StartPut with size 0 sends this itself, with no Write call. Header length 3 means the header
    // holds nothing but its own prefix.
    EXPECT_EQ(requests[2], (Bytes{0x82, 0x00, 0x06, 0x49, 0x00, 0x03}));
    EXPECT_EQ(requests[4], (Bytes{0x82, 0x00, 0x08, 0x49, 0x00, 0x05, 'x', 'y'}));
    EXPECT_EQ(requests[5], (Bytes{0x81, 0x00, 0x03}));   // the destructor disconnects
}

TEST(ObexTransportTest, ResponsesAreReadWholeAcrossReceivesAndNeverPastTheirEnd) {
    // A CONNECT answer with 300 bytes of further fields, sent in pieces, and
    // every later answer split after its first byte: each must be read whole,
    // else the next exchange would read the leftovers as its answer.
    ObexScriptPeer peer([](size_t, const Bytes& request) {
        if (request[0] == 0x80) {
            // 0x012C is 300, the length the answer is then padded to. The pieces {1, 2, 100} cut
            // it inside the 3-byte prefix and again inside the remaining fields.
            Bytes answer{0xA0, 0x01, 0x2C, 0x10, 0x00, 0xFF, 0xFF};
            answer.resize(300, 0xCB);
            return ObexReply{answer, {1, 2, 100}, false};
        }
        ObexReply reply = ObexScriptPeer::StandardAnswer(request);
        reply.pieces = {1};
        return reply;
    });
    Held t(peer.Port());
    ASSERT_TRUE(t->Open());
    // 3000 bytes take three body packets, so leftovers from an earlier answer would be taken for a
    // later one and make a write fail.
    EXPECT_TRUE(PushObject(t.t, u"a.bin", RandomBytes(3000, 2)));
    EXPECT_TRUE(PushObject(t.t, u"b.bin", RandomBytes(10, 3)));
    EXPECT_NE(t->GetSocket(), INVALID_SOCKET);
}

// What goes wrong at which request, and what the transport must do about it.
struct FailureCase {
    const char* what;
    size_t failingRequest;     // 0 CONNECT, 1 PUT start, 2 first body
    // Holds the bytes to answer with, the sizes of the pieces to send them in, and whether the
    // peer then drops the connection.
    ObexReply reply;
    bool openSucceeds;
    bool startSucceeds;
    bool socketStaysOpen;      // after the failure
};

class ObexFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ObexFailureTest, FailureGivesTheResultAndLeavesTheSocketAsItShould) {
    const FailureCase& c = GetParam();
    ObexScriptPeer peer([&c](size_t index, const Bytes& request) {
        return index == c.failingRequest ? c.reply : ObexScriptPeer::StandardAnswer(request);
    });
    // The cut CONNECT answer ends in silence, so without a short timeout that case would wait the
    // full 30 seconds. The checks below are EXPECTs, which do not leave the function, so the
    // restoring line at the end is reached.
    ObexTransport::s_responseTimeout = 300;
    Held t(peer.Port());
    const bool opened = t->Open();
    EXPECT_EQ(opened, c.openSucceeds);
    // Called even when Open failed, to show that StartPut then returns false too.
    const bool started = t->StartPut(u"\\x\\a.jpg", 2000);
    EXPECT_EQ(started, c.startSucceeds);
    // Reached only by the cases that fail at request 2, since this Write sends the first body
    // packet.
    if (opened && started) {
        EXPECT_EQ(t->Write("data", 4), 0u);
    }
    EXPECT_EQ(t->GetSocket() != INVALID_SOCKET, c.socketStaysOpen);
    if (!c.socketStaysOpen) {
        EXPECT_EQ(t->Write("data", 4), 0u);
    }
    ObexTransport::s_responseTimeout = 30000;
}

// A refused or broken CONNECT or PUT start closes the socket, while a bad answer to a body packet
// fails the write and leaves it open. 0xA0 means success, which is wrong for a body that is not
// final, as 4 of 2000 bytes were sent. The "TooShort" answer claims length 2, less than its own
// 3-byte prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObexFailureTest,
    ::testing::Values(
        FailureCase{"ConnectRefused", 0, ObexScriptPeer::Answer(0xC3), false, false, false},
        FailureCase{"ConnectLost", 0, ObexReply{{}, {}, true}, false, false, false},
        FailureCase{"ConnectAnswerCut", 0, ObexReply{{0xA0, 0x00}, {}, false}, false, false, false},
        FailureCase{"ConnectAnswerTooShort", 0, ObexReply{{0xA0, 0x00, 0x02}, {}, false}, false, false, false},
        FailureCase{"PutStartRefused", 1, ObexScriptPeer::Answer(0xC3), true, false, false},
        FailureCase{"PutStartLost", 1, ObexReply{{}, {}, true}, true, false, false},
        FailureCase{"BodyRefused", 2, ObexScriptPeer::Answer(0xC3), true, true, true},
        FailureCase{"BodyAnsweredSuccessTooEarly", 2, ObexScriptPeer::Answer(0xA0), true, true, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ObexTransportTest, ConnectionLostInTheMiddleOfAnObjectFailsTheWrite) {
    ObexScriptPeer peer([](size_t index, const Bytes& request) {
        // Index 3 is the second body packet, after CONNECT, PUT start and the first body. The
        // first Write therefore succeeds, the second meets the loss, and the third must fail as
        // well.
        return index == 3 ? ObexReply{{}, {}, true} : ObexScriptPeer::StandardAnswer(request);
    });
    Held t(peer.Port());
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(t->StartPut(u"a", 3000));
    EXPECT_EQ(t->Write(RandomBytes(1024, 4).data(), 1024), 1024u);
    EXPECT_EQ(t->Write(RandomBytes(1024, 5).data(), 1024), 0u);
    EXPECT_EQ(t->Write(RandomBytes(1024, 5).data(), 1024), 0u);
}

TEST(ObexTransportTest, SilentPeerTimesOut) {
    ObexScriptPeer peer([](size_t, const Bytes& request) {
        // One byte of the 3-byte prefix arrives and then nothing, so the read has to end by
        // timeout rather than by a closed connection.
        return request[0] == 0x80 ? ObexReply{{0xA0}, {}, false} : ObexScriptPeer::StandardAnswer(request);
    });
    ObexTransport::s_responseTimeout = 200;
    Held t(peer.Port());
    EXPECT_FALSE(t->Open());
    EXPECT_EQ(t->GetSocket(), INVALID_SOCKET);
    ObexTransport::s_responseTimeout = 30000;
}

TEST(ObexTransportTest, NothingListeningFailsOpenAndLaterCalls) {
    WORD port = 0;
    {
        // The peer lives only long enough to supply a port number; once it is destroyed nothing
        // listens there.
        ObexScriptPeer gone;
        port = gone.Port();
    }
    Held t(port);
    EXPECT_FALSE(t->Open());
    EXPECT_FALSE(t->StartPut(u"a", 1));
    EXPECT_EQ(t->Write("a", 1), 0u);
    // Disconnecting without a connection counts as success.
    EXPECT_TRUE(t->Disconnect());
}

TEST(ObexTransportTest, StreamOperationsAndNames) {
    // No connection is made here, so 650 is just a number to find again in GetAddress.
    auto* t = new TcpObexTransport(nullptr, kLoopback, 650);
    EXPECT_EQ(std::u16string(t->GetDeviceName()), u"???");
    EXPECT_EQ(t->AddRef(), 1u);
    EXPECT_EQ(t->AddRef(), 2u);
    char buffer[4];
    EXPECT_EQ(t->Read(buffer, 4), 0u);
    EXPECT_EQ(t->Seek(0), 0xFFFFFFFFu);
    EXPECT_EQ(t->Tell(), 0xFFFFFFFFu);
    EXPECT_EQ(t->GetLastError(), 0u);
    // The address occupies the bits above the 16-bit port, 0x7F000001028A in all. Widening before
    // the shift keeps its upper half from being lost.
    EXPECT_EQ(t->GetAddress(), (ULONGLONG{kLoopback} << 16) | 650);
    EXPECT_EQ(t->Release(), 1u);
    EXPECT_EQ(t->Release(), 0u);   // deleted here; the sanitizer sees a leak otherwise
}

TEST(ObexResponseReaderTest, TakesExactlyOneResponseAndKeepsItsStart) {
    Bytes stream{0xA0, 0x01, 0x2C};
    stream.resize(300, 0x11);
    stream.push_back(0x90);    // the start of something that is not this response
    ObexResponseReader reader;
    size_t used = 0;
    // Two bytes end in the middle of the length field, so the reader must remember them. The
    // second call uses 298 of the 299 bytes offered, since 2 + 298 = 300, and leaves the 0x90 to
    // the caller.
    EXPECT_EQ(reader.Feed(stream.data(), 2, &used), ObexResponseReader::State::NeedMore);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(reader.Feed(stream.data() + 2, stream.size() - 2, &used), ObexResponseReader::State::Complete);
    EXPECT_EQ(used, 298u);
    EXPECT_EQ(reader.Code(), 0xA0);
    EXPECT_EQ(reader.Length(), 300);
    EXPECT_EQ(reader.KeptSize(), ObexResponseReader::kKeptBytes);

    reader.Reset();
    // A length of 1 cannot cover the 3-byte prefix, so the response is rejected.
    const BYTE bad[] = {0xA0, 0x00, 0x01};
    EXPECT_EQ(reader.Feed(bad, 3, &used), ObexResponseReader::State::Bad);
}

// Each test gets a new fixture object and with it a new server. A skip in SetUp keeps the test
// body from running.
class ObexTestServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_server.Problem().empty()) GTEST_SKIP() << m_server.Problem();
    }
    ObexTestServer m_server;
};

TEST_F(ObexTestServerTest, PushedFilesArriveByteExact) {
    struct Object {
        const WCHAR* path;
        std::string name;
        std::string data;
    };
    // The sizes cover a short last write, data that exactly fills one write, an object longer than
    // a 16-bit length can express, and a single byte. The last path has no folder part.
    const Object objects[] = {
        {u"\\My Documents\\My Pictures\\IMG 1.jpg", "IMG 1.jpg", RandomBytes(2500, 7)},
        {u"\\My Documents\\exact.bin", "exact.bin", RandomBytes(1024, 8)},
        {u"\\Storage Card\\big.jpg", "big.jpg", RandomBytes(70000, 9)},
        {u"tiny.txt", "tiny.txt", "x"},
    };
    Held t(m_server.Port(), u"openobex");
    ASSERT_TRUE(t->Open());
    for (const auto& o : objects) ASSERT_TRUE(PushObject(t.t, o.path, o.data)) << o.name;
    EXPECT_TRUE(t->Disconnect());
    for (const auto& o : objects) {
        std::string got;
        // The size is checked along with the arrival, so a file still being written is polled
        // again instead of being compared too early.
        ASSERT_TRUE(Eventually([&] { return m_server.Received(o.name, &got) && got.size() == o.data.size(); }))
            << o.name;
        EXPECT_TRUE(got == o.data) << o.name;
    }
}

TEST_F(ObexTestServerTest, EmptyFileIsAcceptedAndTheConnectionGoesOn) {
    // The server keeps no file for an empty object, but it must complete it
    // and take the next one.
    Held t(m_server.Port());
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(t->StartPut(u"\\My Documents\\empty.jpg", 0));
    ASSERT_TRUE(PushObject(t.t, u"after.txt", "after"));
    EXPECT_TRUE(t->Disconnect());
    std::string got;
    ASSERT_TRUE(Eventually([&] { return m_server.Received("after.txt", &got); }));
    EXPECT_EQ(got, "after");
}
