/*
 * Reads web addresses through the Stream interface, opened by OpenStream, OpenUrlStream or the
 * buffered variant. The stream only moves forward: it seeks by reading and dropping bytes, and
 * refuses to go back. Failures to open end in one HRESULT and a null stream, and a stream that was
 * opened is given up with Release, which also closes its internet handles.
 */
#include <gtest/gtest.h>

#include <string>

#include "NetworkFixture.h"
#include "base/InternetStream.h"
#include "base/Stream.h"
#include "base/UrlStream.h"
#include "platform/wstring.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

namespace {

// The ordinary page is 16 bytes long, and the positions checked below rest on that.
PeerAnswer Pages(const PeerRequest& r) {
    PeerAnswer a;
    if (r.target == "/missing") {
        a.status = 404;
        a.reason = "Not Found";
        a.body = "error page";
    } else if (r.target == "/chunkless") {
        a.body = "no length given";
        a.contentLength = -1;       // ends at close
    } else {
        a.body = "0123456789abcdef";
    }
    return a;
}

class InternetStreamTest : public NetworkTest {};

TEST_F(InternetStreamTest, OpenStreamReadsAnAddress) {
    HttpTestPeer peer(HttpTestPeer::Security::Trusted, Pages);
    Stream* stream = nullptr;
    // The scheme in capitals still goes to the internet stream.
    std::u16string url = u"HTTPS" + peer.WideUrl("/pic.jpg").substr(5);
    // The first five characters, "https", were replaced by capitals; the rest of the address is
    // the peer's own.
    ASSERT_EQ(OpenStream(&stream, url.c_str(), TRUE, 0), 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(stream->GetHandle(), 0u);
    EXPECT_EQ(stream->GetSize(), 16u);
    EXPECT_TRUE(stream->SetBufferSize(4096));
    const BYTE* data = nullptr;
    DWORD length = 0;
    // Nothing can be peeked at: this stream has no data of its own to show.
    EXPECT_EQ(stream->Peek(&data, &length), 0u);
    EXPECT_EQ(stream->Option(1, 2), 0);
    char buffer[32];
    ASSERT_EQ(stream->Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(stream->Tell(), 4u);
    // Origin 1 counts from the current position: 4 + 6 = 10, which leaves 6 of the 16 bytes.
    EXPECT_EQ(stream->Seek(6, 1), 10u);          // forward by skipping
    EXPECT_FALSE(stream->IsEndOfStream());
    // The refused seek must not move the position, as the next read shows by starting at "a".
    EXPECT_EQ(stream->Seek(0, 0), 0xFFFFFFFFu);   // not backwards
    ASSERT_EQ(stream->Read(buffer, 32), 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_TRUE(stream->IsEndOfStream());
    EXPECT_EQ(stream->Read(buffer, 32), 0u);
    stream->Release();
    EXPECT_EQ(platform::OpenInternetHandleCount(), 0u);
}

// Without a length the size reads as 0xFFFFFFFF, and the end is known only once a read has met it.
// The body has 15 bytes, fewer than the 64 asked for.
TEST_F(InternetStreamTest, UnknownLengthEndsWhereTheBodyEnds) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, Pages);
    Stream* stream = nullptr;
    ASSERT_EQ(OpenUrlStream(&stream, peer.WideUrl("/chunkless").c_str(), 5000), S_OK);
    EXPECT_EQ(stream->GetSize(), 0xFFFFFFFFu);
    EXPECT_FALSE(stream->IsEndOfStream());
    char buffer[64];
    EXPECT_EQ(stream->Read(buffer, sizeof buffer), 15u);
    EXPECT_TRUE(stream->IsEndOfStream());
    stream->Release();
}

TEST_F(InternetStreamTest, AddressesThatCannotBeOpened) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, Pages);
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, Pages);
    // A peer is started only to obtain a port and is then destroyed, so that nothing listens
    // there.
    uint16_t closedPort;
    {
        HttpTestPeer gone;
        closedPort = gone.Port();
    }
    const std::u16string unreachable = u"http://127.0.0.1:" + platform::FromUtf8(std::to_string(closedPort)) + u"/x";
    // A refused connection, an error status and an unknown authority all give the same code, so
    // callers cannot tell them apart by it.
    for (const std::u16string& url : {unreachable, peer.WideUrl("/missing"), untrusted.WideUrl("/x")}) {
        // Starts as a non-null value, so the null found afterwards must have been written by
        // OpenUrlStream.
        Stream* stream = reinterpret_cast<Stream*>(1);
        EXPECT_EQ(OpenUrlStream(&stream, url.c_str(), 5000), static_cast<HRESULT>(0x800708CA))
            << platform::ToUtf8(url);
        EXPECT_EQ(stream, nullptr);
    }
    platform::SimulateNetwork(platform::NetworkKind::None);
    // Without this the data connection made in the loop could still be used, and the missing
    // network would go unnoticed.
    HttpConnection::ReleaseProcessConnection();
    Stream* stream = nullptr;
    EXPECT_EQ(OpenUrlStream(&stream, peer.WideUrl("/a").c_str(), 5000), static_cast<HRESULT>(0x800708CA));
    EXPECT_EQ(platform::OpenInternetHandleCount(), 0u);
}

// The body is much longer than both sizes passed to OpenStreamBuffered, and the reads of 10000
// bytes divide neither 32768 nor 65536, so they do not line up with those boundaries.
TEST_F(InternetStreamTest, ReadAheadOverAnAddress) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest&) {
        PeerAnswer a;
        a.generatedLength = 300000;
        return a;
    });
    Stream* stream = nullptr;
    ASSERT_EQ(OpenStreamBuffered(&stream, peer.WideUrl("/big.jpg").c_str(), 32768, 65536, TRUE, nullptr), 0);
    std::string all;
    char buffer[10000];
    DWORD n;
    while ((n = stream->Read(buffer, sizeof buffer)) > 0) all.append(buffer, n);
    stream->Release();
    ASSERT_EQ(all.size(), 300000u);
    bool same = true;
    // Each byte depends on its position, so lost, repeated or swapped blocks are found. The result
    // is gathered in one flag to report a single failure instead of thousands.
    for (size_t i = 0; i < all.size(); ++i) same = same && static_cast<unsigned char>(all[i]) == HttpTestPeer::PatternByte(i);
    EXPECT_TRUE(same);
}

}  // namespace
