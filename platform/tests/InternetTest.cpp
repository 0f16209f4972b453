/*
 * Drives the WinINet-style calls of platform/internet.h against local HttpTestPeer servers and
 * checks what both ends see. In a typical test a peer's handler builds a PeerAnswer from a
 * PeerRequest, the client goes from session to connection to request, sends, queries headers and
 * reads the body, and then closes a handle. Clock, trusted certificates, device root and served
 * ports are shared settings outside the fixture, so a test that changes one has to see it put
 * back. Time-out tests switch to a manual clock and measure exact deadlines on it. The
 * address-splitting test at the end needs neither a peer nor a session.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <filesystem>
#include <stdlib.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HttpTestPeer.h"
#include "platform/wstring.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

namespace {

using platform::testing::ClockPusher;

// Leaves status and reason at PeerAnswer's defaults; GetAnswersStatusHeadersAndBody sees that as
// status 200.
PeerAnswer Ok(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    PeerAnswer a;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

// Gives each test a direct session that trusts the test authority, and fails the test if a handle
// is still open once that session is closed. Sessions a test opens itself are its own to close.
class InternetTest : public ::testing::Test {
protected:
    // The clock and the certificates are set before the session opens, so that nothing left by an
    // earlier test reaches it.
    void SetUp() override {
        platform::UseRealClock();
        platform::SetInternetTrustedCertificates(HttpTestPeer::TrustedCaPem());
        m_session = InternetOpenW(u"TestAgent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        ASSERT_NE(m_session, nullptr);
    }
    // Closing the session also closes the connections and requests below it, so a test stopped
    // early by an ASSERT on m_session's handles still ends at zero. The count must therefore come
    // after the close. The null check covers a SetUp in which InternetOpenW failed.
    void TearDown() override {
        if (m_session) InternetCloseHandle(m_session);
        platform::SetInternetTrustedCertificates("");
        platform::UseRealClock();
        EXPECT_EQ(platform::OpenInternetHandleCount(), 0u);
    }

    // Opens a request on the peer; the connection handle goes to *connection.
    HINTERNET Open(const HttpTestPeer& peer, const WCHAR* path, HINTERNET* connection, DWORD flags = 0,
                   const WCHAR* verb = nullptr) {
        *connection = InternetConnectW(m_session, u"127.0.0.1", peer.Port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0);
        if (!*connection) return nullptr;
        // A null verb goes out as GET. If this call fails, *connection is still open; otherwise
        // closing *connection closes the request with it, which is why many tests close just the
        // connection.
        return HttpOpenRequestW(*connection, verb, path, nullptr, nullptr, nullptr, flags, 0);
    }

    // A successful read of 0 bytes marks the end of the body. A failed read ends the loop too and
    // returns what came so far, so callers notice a cut-off body by comparing the text. Tests that
    // care about the error itself call InternetReadFile directly.
    static std::string ReadAll(HINTERNET request, DWORD chunk = 4096) {
        std::string out;
        std::vector<char> buffer(chunk);
        for (;;) {
            DWORD got = 0;
            if (!InternetReadFile(request, buffer.data(), chunk, &got)) break;
            if (got == 0) break;
            out.append(buffer.data(), got);
        }
        return out;
    }

    // The number flag makes the query write a DWORD instead of text. A failed query gives
    // 0xFFFFFFFF, which matches no status or length expected here.
    static DWORD Number(HINTERNET request, DWORD level) {
        DWORD value = 0, size = sizeof value;
        if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return 0xFFFFFFFF;
        return value;
    }

    HINTERNET m_session = nullptr;
};

TEST_F(InternetTest, GetAnswersStatusHeadersAndBody) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest&) {
        return Ok("hello world", {{"Zuvex-Response-Code", "OK 3.1"}, {"Content-Type", "text/plain"}});
    });
    HINTERNET conn;
    LPCWSTR accept[] = {u"*/*", nullptr};
    // The connection is opened inside the argument list; arguments are evaluated before the call,
    // so conn is set by the time the request exists. The blank in "A b" is deliberate: the peer
    // must see it as %20.
    HINTERNET req = HttpOpenRequestW(
        conn = InternetConnectW(m_session, u"127.0.0.1", peer.Port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
        nullptr, u"/x/getcomponent.aspx?Command=GetVersion&Component=A b", nullptr, nullptr, accept,
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_NE(req, nullptr);
    // A header length of -1 means the text is zero-terminated and the call measures it.
    ASSERT_TRUE(HttpSendRequestW(req, u"X-Extra: 1\r\n", static_cast<DWORD>(-1), nullptr, 0));
    EXPECT_EQ(Number(req, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_EQ(Number(req, HTTP_QUERY_CONTENT_LENGTH), 11u);

    // For a custom query the buffer works both ways: it holds the header's name going in and is
    // overwritten with the value coming out.
    WCHAR text[64] = u"Zuvex-Response-Code";
    DWORD size = sizeof text;
    ASSERT_TRUE(HttpQueryInfoW(req, HTTP_QUERY_CUSTOM, text, &size, nullptr));
    EXPECT_EQ(std::u16string(text), u"OK 3.1");
    // On success the size is in bytes and leaves out the terminator: "OK 3.1" is 6 characters, so
    // 12 bytes.
    EXPECT_EQ(size, 6 * sizeof(WCHAR));

    // Too small a buffer: the size needed, terminator included.
    WCHAR type[32] = u"Content-Type";
    // The size describes the room for the answer, not the length of the name, which is still read
    // whole. 4 bytes hold 2 characters, while "text/plain" needs 10 plus the terminator, so 22
    // bytes are asked for.
    size = 4;
    EXPECT_FALSE(HttpQueryInfoW(req, HTTP_QUERY_CUSTOM, type, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 11 * sizeof(WCHAR));

    WCHAR missing[32] = u"X-Not-There";
    size = sizeof missing;
    EXPECT_FALSE(HttpQueryInfoW(req, HTTP_QUERY_CUSTOM, missing, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));

    // Chunks of 4 split the 11 bytes into reads of 4, 4 and 3, followed by one of 0.
    EXPECT_EQ(ReadAll(req, 4), "hello world");
    // Starts at 1 so that the check below proves the call wrote the 0. Reading again past the end
    // goes on succeeding with no bytes.
    DWORD got = 1;
    char c;
    EXPECT_TRUE(InternetReadFile(req, &c, 1, &got));
    EXPECT_EQ(got, 0u);

    // Exactly one request must have arrived: header queries and repeated reads work on the answer
    // already received.
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/x/getcomponent.aspx?Command=GetVersion&Component=A%20b");
    EXPECT_EQ(requests[0].Header("User-Agent"), "TestAgent");
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
    EXPECT_EQ(requests[0].Header("X-Extra"), "1");
    InternetCloseHandle(req);
    InternetCloseHandle(conn);
}

TEST_F(InternetTest, ErrorStatusIsAnAnswerNotAFailure) {
    // /moved points to /missing, which falls into the 404 branch, so the final status tells
    // whether the client followed the redirect.
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        if (r.target == "/moved") {
            a.status = 302;
            a.reason = "Found";
            a.headers = {{"Location", "/missing"}};
        } else {
            a.status = 404;
            a.reason = "Not Found";
            a.body = "no";
        }
        return a;
    });
    HINTERNET conn;
    HINTERNET req = Open(peer, u"/moved", &conn);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Number(req, HTTP_QUERY_STATUS_CODE), 404u);    // the redirect was followed
    InternetCloseHandle(req);

    // The connection handle outlives its first request and serves a second one. With redirects
    // off, the 302 itself is the answer and its Location can be read.
    req = HttpOpenRequestW(conn, nullptr, u"/moved", nullptr, nullptr, nullptr, INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Number(req, HTTP_QUERY_STATUS_CODE), 302u);
    WCHAR where[64];
    DWORD size = sizeof where;
    ASSERT_TRUE(HttpQueryInfoW(req, HTTP_QUERY_LOCATION, where, &size, nullptr));
    EXPECT_EQ(std::u16string(where), u"/missing");
    InternetCloseHandle(conn);   // closes the request below it too
}

TEST_F(InternetTest, SecureRequestsVerifyTheCertificate) {
    HttpTestPeer trusted(HttpTestPeer::Security::Trusted, [](const PeerRequest&) { return Ok("secret"); });
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, [](const PeerRequest&) { return Ok("x"); });

    HINTERNET conn;
    HINTERNET req = Open(trusted, u"/", &conn, INTERNET_FLAG_SECURE);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(ReadAll(req), "secret");
    InternetCloseHandle(conn);

    req = Open(untrusted, u"/", &conn, INTERNET_FLAG_SECURE);
    EXPECT_FALSE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    // The certificate is refused before any HTTP goes out, so the peer has no request on record.
    EXPECT_TRUE(untrusted.Requests().empty());
    InternetCloseHandle(conn);

    // The system's store does not know the test authority either.
    platform::SetInternetTrustedCertificates("");
    // The same peer was accepted above through the same session, so a change of certificates
    // applies to connections made after it without reopening the session.
    req = Open(trusted, u"/", &conn, INTERNET_FLAG_SECURE);
    EXPECT_FALSE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    InternetCloseHandle(conn);
}

TEST_F(InternetTest, AuthoritiesInstalledOnTheDeviceAreTrustedBesideTheHosts) {
    // A writable array, because mkdtemp replaces the X's in place; pattern then holds the real
    // directory name used below.
    char pattern[] = "/tmp/suite-trust-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    platform::SetDeviceRoot(pattern);
    // Takes away the authority that SetUp put in place, so that a later success can come from the
    // device's own certificates alone.
    platform::SetInternetTrustedCertificates("");
    HttpTestPeer trusted(HttpTestPeer::Security::Trusted, [](const PeerRequest&) { return Ok("device"); });
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, [](const PeerRequest&) { return Ok("x"); });
    // Folds both outcomes into one string, either the body or "error" with its number. The error
    // is read straight after the send, before closing the handle could replace it.
    auto fetch = [&](const HttpTestPeer& peer) {
        HINTERNET conn;
        HINTERNET req = Open(peer, u"/", &conn, INTERNET_FLAG_SECURE);
        const bool sent = HttpSendRequestW(req, nullptr, 0, nullptr, 0);
        const DWORD error = sent ? 0 : GetLastError();
        std::string body = sent ? ReadAll(req) : "error " + std::to_string(error);
        InternetCloseHandle(conn);
        return body;
    };

    EXPECT_EQ(fetch(trusted), "error " + std::to_string(ERROR_INTERNET_INVALID_CA));
    // Text that is no certificate must be refused, and the success two lines on shows that the
    // refusal does not spoil a later install.
    EXPECT_FALSE(platform::InstallDeviceCertificate("not a certificate"));
    ASSERT_TRUE(platform::InstallDeviceCertificate(HttpTestPeer::TrustedCaPem()));
    EXPECT_EQ(fetch(trusted), "device");
    // Installing one authority must not switch verification off: a peer signed by another is still
    // refused.
    EXPECT_EQ(fetch(untrusted), "error " + std::to_string(ERROR_INTERNET_INVALID_CA));

    // A service's port can be stood in for by a peer on another port.
    platform::ServePortAt(443, trusted.Port());
    // The client asks for port 443 but reaches the peer's own port through the mapping, with the
    // certificate checked as usual.
    HINTERNET conn = InternetConnectW(m_session, u"127.0.0.1", 443, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET req = HttpOpenRequestW(conn, nullptr, u"/", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(ReadAll(req), "device");
    InternetCloseHandle(conn);
    // Port 0 removes the mapping, after which 443 stands for itself again. Left in place, it would
    // send later connections to a peer that is gone.
    platform::ServePortAt(443, 0);
    EXPECT_EQ(platform::ServedPort(443), 443);

    platform::RemoveDeviceCertificates();
    EXPECT_EQ(fetch(trusted), "error " + std::to_string(ERROR_INTERNET_INVALID_CA));

    // The root is reset before its directory is deleted, so the platform does not keep pointing at
    // a missing path. The error_code form keeps a failed removal from throwing.
    platform::SetDeviceRoot("");
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

TEST_F(InternetTest, BodyGoesOutWithFirstBufferAndWrites) {
    // The answer names the body size and the verb as the peer saw them, so the client's side can
    // check both from the reply.
    HttpTestPeer peer(HttpTestPeer::Security::Trusted, [](const PeerRequest& r) {
        return Ok(std::to_string(r.body.size()) + ":" + r.method);
    });
    std::string body(300000, '\0');
    // Neighbouring bytes differ by 13 and wrap at 256 (byte 20 is 260 - 256 = 4), so a lost or
    // shifted byte shows up when the whole body is compared.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13);

    HINTERNET conn;
    HINTERNET req = Open(peer, u"/upload", &conn, INTERNET_FLAG_SECURE, u"POST");
    INTERNET_BUFFERSW in{};
    in.dwStructSize = sizeof in;
    in.lpcszHeader = u"Content-Type: application/octet-stream\r\n";
    in.dwHeadersLength = static_cast<DWORD>(wcslen(in.lpcszHeader));
    in.lpvBuffer = body.data();
    // The first 1000 bytes travel with the request itself, while dwBufferTotal announces all
    // 300000 up front. The loop must supply exactly the rest.
    in.dwBufferLength = 1000;
    in.dwBufferTotal = static_cast<DWORD>(body.size());
    ASSERT_TRUE(HttpSendRequestExW(req, &in, nullptr, 0, 0)) << GetLastError();
    // 299000 bytes remain: nine writes of 32768 and a last one of 4088.
    for (size_t at = 1000; at < body.size(); at += 32768) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(32768, body.size() - at)), written = 0;
        ASSERT_TRUE(InternetWriteFile(req, body.data() + at, n, &written));
        EXPECT_EQ(written, n);
    }
    DWORD extra = 0;
    EXPECT_FALSE(InternetWriteFile(req, "x", 1, &extra));     // beyond the announced total
    // Ends the upload and must come before the answer is read. The refused extra byte has not
    // harmed the request, as the peer still receives exactly 300000 bytes.
    ASSERT_TRUE(HttpEndRequestW(req, nullptr, 0, 0)) << GetLastError();
    EXPECT_EQ(ReadAll(req), "300000:POST");
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0].body, body);
    EXPECT_EQ(peer.Requests()[0].Header("Content-Type"), "application/octet-stream");
    InternetCloseHandle(req);

    // The whole body at once.
    req = HttpOpenRequestW(conn, u"PUT", u"/put", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
    char data[] = "abc";
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, data, 3));
    EXPECT_EQ(ReadAll(req), "3:PUT");
    InternetCloseHandle(conn);
}

TEST_F(InternetTest, LargeBodyArrivesWholeThroughDataAvailable) {
    // The odd 17 bytes keep the body from being a multiple of the 32768-byte buffer, so a partly
    // filled last read occurs.
    const uint64_t length = 3 * 1024 * 1024 + 17;
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [&](const PeerRequest&) {
        PeerAnswer a;
        a.generatedLength = length;
        return a;
    });
    HINTERNET conn;
    HINTERNET req = Open(peer, u"/big", &conn);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    std::vector<char> buffer(32768);
    uint64_t total = 0;
    bool same = true;
    for (;;) {
        DWORD available = 0, got = 0;
        // Waits until something can be read; success with 0 available means the end of the body.
        ASSERT_TRUE(InternetQueryDataAvailable(req, &available, 0, 0));
        if (available == 0) break;
        DWORD want = std::min<DWORD>(available, 32768);
        ASSERT_TRUE(InternetReadFile(req, buffer.data(), want, &got));
        // Bytes reported as available must be delivered in full by the next read.
        ASSERT_EQ(got, want);
        // The expected byte depends on its offset in the whole body, so total may grow only after
        // this loop. One flag collects the result instead of millions of separate checks.
        for (DWORD i = 0; i < got; ++i)
            same = same && static_cast<unsigned char>(buffer[i]) == HttpTestPeer::PatternByte(total + i);
        total += got;
    }
    EXPECT_EQ(total, length);
    EXPECT_TRUE(same);
    InternetCloseHandle(conn);
}

// Reads of uneven sizes, smaller and larger than what arrives at a time, so
// that the bytes kept ahead of the reader wrap around their buffer.
TEST_F(InternetTest, LargeBodyArrivesWholeThroughUnevenReads) {
    const uint64_t length = 5 * 1024 * 1024 + 3;
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [&](const PeerRequest&) {
        PeerAnswer a;
        a.generatedLength = length;
        return a;
    });
    HINTERNET conn;
    HINTERNET req = Open(peer, u"/big", &conn);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    // One round of these sizes takes 473328 bytes. Eleven rounds leave 36275 of the 5242883; reads
    // of 1 and 7777 follow, and the next asks for 65536 but gets 28497, which ends the loop.
    const DWORD sizes[] = {1, 7777, 65536, 100000, 300001, 13};
    std::vector<char> buffer(300001);
    uint64_t total = 0;
    uint64_t wrong = 0;
    for (int i = 0;; ++i) {
        const DWORD want = sizes[i % 6];
        DWORD got = 0;
        ASSERT_TRUE(InternetReadFile(req, buffer.data(), want, &got));
        for (DWORD k = 0; k < got; ++k)
            wrong += static_cast<unsigned char>(buffer[k]) != HttpTestPeer::PatternByte(total + k);
        total += got;
        // A read waits until it has filled the request, so a short one means the end of the body.
        // A read cut short earlier would leave total below length and fail the check.
        if (got < want) break;
    }
    EXPECT_EQ(total, length);
    EXPECT_EQ(wrong, 0u);
    InternetCloseHandle(conn);
}

TEST_F(InternetTest, FilePointerSkipsForwardOnly) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest&) { return Ok("0123456789"); });
    HINTERNET conn;
    HINTERNET req = Open(peer, u"/", &conn);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    // The fourth argument picks the origin: 0 the start, 1 the current position, 2 the end. Moving
    // 0 from the current position just reports it.
    EXPECT_EQ(InternetSetFilePointer(req, 0, nullptr, 1, 0), 0u);
    EXPECT_EQ(InternetSetFilePointer(req, 3, nullptr, 0, 0), 3u);
    char c[2];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(req, c, 2, &got));
    EXPECT_EQ(std::string(c, 2), "34");
    // The read above moved the position from 3 to 5. Two before the end of 10 bytes is 8, still
    // ahead, so the move is allowed.
    EXPECT_EQ(InternetSetFilePointer(req, -2, nullptr, 2, 0), 8u);
    // Going back to 1 fails, and the position stays at 8, as the "89" read afterwards shows.
    EXPECT_EQ(InternetSetFilePointer(req, 1, nullptr, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPERATION));
    EXPECT_EQ(ReadAll(req), "89");
    InternetCloseHandle(conn);
}

TEST_F(InternetTest, BrokenPeersGiveErrors) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        if (r.target == "/close") {
            a.mode = PeerAnswer::Mode::Close;
        } else {     // announces 1000 bytes, sends 500
            a.generatedLength = 500;
            a.contentLength = 1000;
        }
        return a;
    });
    HINTERNET conn;
    HINTERNET req = Open(peer, u"/close", &conn);
    EXPECT_FALSE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
    InternetCloseHandle(req);

    req = HttpOpenRequestW(conn, nullptr, u"/short", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Number(req, HTTP_QUERY_CONTENT_LENGTH), 1000u);
    std::vector<char> buffer(2000);
    DWORD got = 0;
    // The 500 bytes that did arrive are handed over as a success first; the broken connection is
    // reported by the read after it.
    ASSERT_TRUE(InternetReadFile(req, buffer.data(), 2000, &got));
    EXPECT_EQ(got, 500u);
    EXPECT_FALSE(InternetReadFile(req, buffer.data(), 2000, &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
    InternetCloseHandle(conn);

    // Nobody listening.
    const uint16_t port = peer.Port();
    peer.Stop();
    HINTERNET c2 = InternetConnectW(m_session, u"127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    req = HttpOpenRequestW(c2, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
    InternetCloseHandle(c2);
}

TEST_F(InternetTest, HungServerTimesOutOnTheClock) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        a.body = "late body";
        // "/" hangs before any header, so the send itself times out; "/headers" lets the send
        // succeed and makes the read wait.
        a.mode = r.target == "/headers" ? PeerAnswer::Mode::HangAfterHeaders : PeerAnswer::Mode::Hang;
        return a;
    });
    platform::UseManualClock();
    DWORD timeout = 2000;
    // Set on the session before the connection and request are opened, which take the time-out
    // from it.
    ASSERT_TRUE(InternetSetOptionW(m_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
    HINTERNET conn;
    HINTERNET req = Open(peer, u"/", &conn);
    const uint64_t start = platform::NowMs();
    {
        // The manual clock stands still unless moved, and this thread is blocked in the call, so
        // the pusher must live exactly as long as the call to bring the deadline about.
        ClockPusher pusher;
        EXPECT_FALSE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // Exactly 2000 shows that the clock was moved to the deadline and no further.
    EXPECT_EQ(platform::NowMs() - start, 2000u);
    InternetCloseHandle(req);

    // A read that times out can be tried again once data comes.
    req = HttpOpenRequestW(conn, nullptr, u"/headers", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
    char buffer[64];
    DWORD got = 0;
    {
        ClockPusher pusher;
        EXPECT_FALSE(InternetReadFile(req, buffer, sizeof buffer, &got));
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    peer.ReleaseHangs();
    // No pusher runs here, so the clock stands still and this read waits for the data instead of
    // timing out again.
    ASSERT_TRUE(InternetReadFile(req, buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "late body");
    InternetCloseHandle(conn);
}

TEST_F(InternetTest, ConnectTimeOutRunsOnTheClock) {
    // A listener whose queue is full: the kernel drops further connects, so
    // one of ours stays unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // The port was left at 0 for the bind, so the kernel chose one; it is read back here for the
    // connects.
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because a connect that stays unanswered would otherwise hold up this
        // thread. On Linux even a backlog of 0 leaves room for one waiting connection, so it takes
        // a filler to use it up.
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    platform::UseManualClock();
    DWORD timeout = 300;
    ASSERT_TRUE(InternetSetOptionW(m_session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout));
    HINTERNET conn = InternetConnectW(m_session, u"127.0.0.1", ntohs(address.sin_port), nullptr, nullptr,
                                      INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET req = HttpOpenRequestW(conn, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0);
    const uint64_t start = platform::NowMs();
    // 0 stands for "still running". The sender stores the time plus 1, so even a clock reading of
    // 0 could not be mistaken for it.
    std::atomic<uint64_t> endedAt{0};
    DWORD error = 0;
    std::thread sender([&] {
        EXPECT_FALSE(HttpSendRequestW(req, nullptr, 0, nullptr, 0));
        error = GetLastError();
        endedAt = platform::NowMs() + 1;
    });
    // The clock must not move until the sender waits on it. Advanced too early, it would put the
    // deadline at start + 600, and the single step of 300 below would leave the join hanging.
    EXPECT_TRUE(platform::testing::Eventually([] { return platform::ClockWaiterCount() == 1; }));
    uint64_t deadline = 0;
    EXPECT_TRUE(platform::NextClockDeadline(&deadline));
    EXPECT_EQ(deadline, start + timeout);
    // Twice the time-out of real time passes: only the clock may end the connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * timeout));
    EXPECT_EQ(endedAt.load(), 0u);
    // Moves exactly to the deadline, so the sender ends at start + 300 and stores start + 301. Its
    // plain error variable is read only after the join.
    platform::AdvanceClock(timeout);
    sender.join();
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(endedAt.load(), start + timeout + 1);
    InternetCloseHandle(conn);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(InternetTest, ClosingAHandleEndsACallBlockedOnIt) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest&) {
        PeerAnswer a;
        a.mode = PeerAnswer::Mode::Hang;
        return a;
    });
    // The first round closes the request, the second the session above it. Each round opens its
    // own session, so m_session stays usable for TearDown.
    for (bool closeSession : {false, true}) {
        HINTERNET session = InternetOpenW(u"T", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET conn = InternetConnectW(session, u"127.0.0.1", peer.Port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET req = HttpOpenRequestW(conn, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0);
        std::atomic<DWORD> error{0};
        std::thread sender([&] {
            if (!HttpSendRequestW(req, nullptr, 0, nullptr, 0)) error = GetLastError();
        });
        // Makes sure the request has reached the peer before the handle is closed. The first
        // round's hang still counts, so the second round waits for 2.
        ASSERT_TRUE(peer.WaitForHangs(closeSession ? 2 : 1));
        const auto t0 = std::chrono::steady_clock::now();
        if (closeSession) {
            EXPECT_TRUE(InternetCloseHandle(session));
        } else {
            EXPECT_TRUE(InternetCloseHandle(req));
        }
        sender.join();
        // Measured in real time: the call must end because of the close, not because some time-out
        // ran out.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
        // Fails in both rounds, since closing the session took the request with it.
        EXPECT_FALSE(InternetCloseHandle(req));     // already gone
        if (!closeSession) {
            InternetCloseHandle(conn);
            InternetCloseHandle(session);
        }
    }
    peer.ReleaseHangs();
}

TEST_F(InternetTest, ProxySessionSendsTheWholeAddressToTheProxy) {
    HttpTestPeer proxy(HttpTestPeer::Security::Plain, [](const PeerRequest& r) { return Ok("via " + r.target); });
    std::u16string proxyName = u"127.0.0.1:" + platform::FromUtf8(std::to_string(proxy.Port()));
    HINTERNET session = InternetOpenW(u"T", INTERNET_OPEN_TYPE_PROXY, proxyName.c_str(), nullptr, 0);
    ASSERT_NE(session, nullptr);
    // This host name does not need to resolve, since the client connects to the proxy alone and
    // passes the name on in the request line.
    HINTERNET conn = InternetConnectW(session, u"pictures.example", 8080, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET req = HttpOpenRequestW(conn, nullptr, u"/a.jpg", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestW(req, nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(ReadAll(req), "via http://pictures.example:8080/a.jpg");
    InternetCloseHandle(session);
}

TEST_F(InternetTest, OpenUrlSendsAtOnce) {
    HttpTestPeer peer(HttpTestPeer::Security::Trusted, [](const PeerRequest& r) { return Ok(r.target); });
    std::u16string url = peer.WideUrl("/dir/pic.jpg?size=2");
    // One call connects, opens and sends, so the returned handle can be read at once without
    // HttpSendRequestW.
    HINTERNET req = InternetOpenUrlW(m_session, url.c_str(), nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_NE(req, nullptr) << GetLastError();
    EXPECT_EQ(ReadAll(req), "/dir/pic.jpg?size=2");
    InternetCloseHandle(req);

    // Refused for its scheme before any transfer, although InternetCrackUrlW does split ftp
    // addresses.
    EXPECT_EQ(InternetOpenUrlW(m_session, u"ftp://127.0.0.1/x", nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
}

TEST(InternetCrackUrl, SplitsAddresses) {
    struct Case {
        const char16_t* url;
        INTERNET_SCHEME scheme;
        const char16_t* host;
        INTERNET_PORT port;
        const char16_t* path;      // with the extra part, which is not asked for separately
    } cases[] = {
        {u"http://www.example.com/a/b.aspx?x=1", INTERNET_SCHEME_HTTP, u"www.example.com", 80, u"/a/b.aspx?x=1"},
        {u"HTTPS://Host:8443", INTERNET_SCHEME_HTTPS, u"Host", 8443, u""},
        {u"https://user:pw@h/p", INTERNET_SCHEME_HTTPS, u"h", 443, u"/p"},
        {u"http://h:81/%41?q", INTERNET_SCHEME_HTTP, u"h", 81, u"/A?q"},
        {u"ftp://files/x", INTERNET_SCHEME_FTP, u"files", 21, u"/x"},
    };
    // An address without a port gets its scheme's own: 80, 443 or 21. ICU_DECODE turns %41 into A,
    // and the user name and password are left out of the host.
    for (const Case& c : cases) {
        WCHAR host[64], path[128];
        URL_COMPONENTSW uc{};
        uc.dwStructSize = sizeof uc;
        uc.lpszHostName = host;
        // Going in, the length is the buffer's room in characters; coming out, it is the text's
        // length without the terminator.
        uc.dwHostNameLength = 64;
        uc.lpszUrlPath = path;
        uc.dwUrlPathLength = 128;
        ASSERT_TRUE(InternetCrackUrlW(c.url, 0, ICU_DECODE, &uc)) << platform::ToUtf8(c.url);
        EXPECT_EQ(uc.nScheme, c.scheme);
        EXPECT_EQ(std::u16string(host), c.host);
        EXPECT_EQ(uc.dwHostNameLength, wcslen(c.host));
        EXPECT_EQ(uc.nPort, c.port);
        EXPECT_EQ(std::u16string(path), c.path);
    }

    // Pointers into the text; the extra part apart.
    const WCHAR* url = u"http://h.example/p/q?x=1#f";
    URL_COMPONENTSW uc{};
    uc.dwStructSize = sizeof uc;
    // A null pointer with a non-zero length asks for a pointer into the address itself. Such parts
    // are not terminated, so the strings below are built from pointer and length. Asking for the
    // extra part makes the path stop at the question mark.
    uc.dwHostNameLength = 1;
    uc.dwUrlPathLength = 1;
    uc.dwExtraInfoLength = 1;
    ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &uc));
    EXPECT_EQ(std::u16string(uc.lpszHostName, uc.dwHostNameLength), u"h.example");
    EXPECT_EQ(std::u16string(uc.lpszUrlPath, uc.dwUrlPathLength), u"/p/q");
    EXPECT_EQ(std::u16string(uc.lpszExtraInfo, uc.dwExtraInfoLength), u"?x=1#f");

    // A host that does not fit its buffer, and broken addresses.
    std::u16string longHost = u"http://" + std::u16string(70, u'a') + u"/x";
    WCHAR host[64];
    // Cleared because the last call left pointers and lengths in it, which would be taken as
    // requests for those parts. The 70-character host then meets a buffer of 64.
    uc = URL_COMPONENTSW{};
    uc.dwStructSize = sizeof uc;
    uc.lpszHostName = host;
    uc.dwHostNameLength = 64;
    EXPECT_FALSE(InternetCrackUrlW(longHost.c_str(), 0, 0, &uc));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // In order: no scheme, one slash instead of two, a port above 65535, and a port that is not
    // all digits. No part is asked for, so the address must be checked regardless.
    for (const WCHAR* bad : {u"no scheme here", u"http:/x", u"http://h:99999/", u"http://h:8a/"}) {
        uc = URL_COMPONENTSW{};
        uc.dwStructSize = sizeof uc;
        EXPECT_FALSE(InternetCrackUrlW(bad, 0, 0, &uc)) << platform::ToUtf8(bad);
    }
}

}  // namespace
