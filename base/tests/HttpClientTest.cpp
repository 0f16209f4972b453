/*
 * Runs HttpClient against loopback peers and checks both what the client returns and what the peer
 * was sent. The usual path is Connect, SendRequest with the split-off path, GetContentLength,
 * reading to the end, then Close, after which no internet handle may be open. Each peer handler
 * builds its answer from the request target, so the body shows which target arrived. The timing
 * tests switch to the manual clock, where a blocked call ends only when another thread moves the
 * time, and the fixture puts the real clock back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/HttpClient.h"
#include "platform/clock.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HttpTestPeer.h"
#include "platform/wstring.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

namespace {

using platform::testing::ClockPusher;
using platform::testing::Eventually;

// The seven-byte buffer makes longer bodies take several reads: the 38-byte page of the first test
// needs at least six. A failed read ends the loop just as the end of the body does, so callers
// notice a failure only as missing text.
std::string ReadBody(HttpClient& client) {
    std::string body;
    char buffer[7];
    DWORD got = 0;
    while (client.Read(buffer, sizeof buffer, &got) && got > 0) body.append(buffer, got);
    return body;
}


class HttpClientTest : public ::testing::Test {
protected:
    // The clock belongs to the whole process. Restoring it here covers tests that a failed ASSERT
    // ends early; otherwise the next test would wait on a clock that nobody moves.
    void TearDown() override { platform::UseRealClock(); }
};

TEST_F(HttpClientTest, FetchesAPageDirectly) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        a.body = "<html>" + r.target + "</html>";
        return a;
    });
    HttpClient client(5000, INTERNET_OPEN_TYPE_DIRECT, 0);
    // The port comes from the caller, not from the address.
    ASSERT_TRUE(client.Connect(u"http://127.0.0.1:1/pages/index.html?lang=en", peer.Port(), nullptr, nullptr));
    EXPECT_EQ(std::u16string(client.GetHostName()), u"127.0.0.1");
    EXPECT_EQ(std::u16string(client.GetUrlPath()), u"/pages/index.html?lang=en");
    ASSERT_TRUE(client.SendRequest(client.GetUrlPath()));
    // Six characters of opening tag, 25 of path and query and seven of closing tag make 38, which
    // is also the content length expected below.
    const std::string expected = "<html>/pages/index.html?lang=en</html>";
    EXPECT_EQ(client.GetContentLength(), static_cast<LONG>(expected.size()));
    EXPECT_EQ(ReadBody(client), expected);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("User-Agent"), "Zuvex HTTP Agent");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    client.Close();
    // The client is still in scope here, so these checks show that Close itself clears the host
    // name and length and gives up the handles, without waiting for the destructor.
    EXPECT_EQ(client.GetHostName()[0], 0);
    EXPECT_EQ(client.GetContentLength(), 0);
    EXPECT_EQ(platform::OpenInternetHandleCount(), 0u);
}

TEST_F(HttpClientTest, FetchesAPageThroughTheConfiguredProxy) {
    HttpTestPeer proxy(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        a.body = "proxied " + r.target;
        return a;
    });
    // The variable is set before the client exists, and both spellings of no_proxy are removed so
    // that an inherited setting cannot let the request bypass the proxy.
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    ::setenv("http_proxy", proxyUrl.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    HttpClient client(5000, INTERNET_OPEN_TYPE_PRECONFIG, 0);
    ASSERT_TRUE(client.Connect(u"http://photos.example/album/1.jpg", 8080, nullptr, nullptr));
    ASSERT_TRUE(client.SendRequest(client.GetUrlPath()));
    // A proxy is sent the whole address instead of just the path. The port given to Connect is
    // part of it, because 8080 is not the default for http.
    EXPECT_EQ(ReadBody(client), "proxied http://photos.example:8080/album/1.jpg");
    ::unsetenv("http_proxy");
}

TEST_F(HttpClientTest, FetchesAPageOverTls) {
    // The trusted set is shared by the process, so it is reset at the end. The inner scope ends
    // the client and the peer before that reset and the handle count.
    platform::SetInternetTrustedCertificates(HttpTestPeer::TrustedCaPem());
    {
        HttpTestPeer peer(HttpTestPeer::Security::Trusted, [](const PeerRequest& r) {
            PeerAnswer a;
            a.body = "secure " + r.target;
            return a;
        });
        HttpClient client(5000, INTERNET_OPEN_TYPE_DIRECT, 0);
        ASSERT_TRUE(client.Connect(u"https://127.0.0.1/pictures/a.jpg", peer.Port(), nullptr, nullptr));
        ASSERT_TRUE(client.SendRequest(client.GetUrlPath()));
        EXPECT_EQ(ReadBody(client), "secure /pictures/a.jpg");
        client.Close();
    }
    platform::SetInternetTrustedCertificates("");
    EXPECT_EQ(platform::OpenInternetHandleCount(), 0u);
}

TEST_F(HttpClientTest, RefusesAServerWhoseCertificateFailsVerification) {
    platform::SetInternetTrustedCertificates(HttpTestPeer::TrustedCaPem());
    {
        // Atomic because the handler runs while the test's own thread is blocked in SendRequest.
        std::atomic<bool> answered{false};
        HttpTestPeer peer(HttpTestPeer::Security::Untrusted, [&](const PeerRequest&) {
            answered = true;
            PeerAnswer a;
            a.body = "should not be read";
            return a;
        });
        HttpClient client(5000, INTERNET_OPEN_TYPE_DIRECT, 0);
        // Connect succeeds even here: the server's certificate is first met when the request is
        // sent, so the refusal is expected from SendRequest.
        ASSERT_TRUE(client.Connect(u"https://127.0.0.1/pictures/a.jpg", peer.Port(), nullptr, nullptr));
        EXPECT_FALSE(client.SendRequest(client.GetUrlPath()));
        EXPECT_EQ(client.GetContentLength(), 0);
        client.Close();
        EXPECT_FALSE(answered);   // no request was sent to the unverified server
    }
    platform::SetInternetTrustedCertificates("");
    EXPECT_EQ(platform::OpenInternetHandleCount(), 0u);
}

// Each refusal happens on the same client, which is still alive when the handles are counted, so a
// failed Connect must clean up after itself.
TEST_F(HttpClientTest, RefusesWhatItCannotSplitOrSpeak) {
    HttpClient client(5000, INTERNET_OPEN_TYPE_DIRECT, 0);
    EXPECT_FALSE(client.Connect(u"ftp://127.0.0.1/x", 21, nullptr, nullptr));
    EXPECT_FALSE(client.SendRequest(u"/x"));     // no connection
    // The host comes to 78 characters, and the path below to 131 with its slash. Both addresses
    // are refused as a whole, not cut to fit.
    std::u16string longHost = u"http://" + std::u16string(70, u'h') + u".example/x";
    EXPECT_FALSE(client.Connect(longHost.c_str(), 80, nullptr, nullptr));
    std::u16string longPath = u"http://h.example/" + std::u16string(130, u'p');
    EXPECT_FALSE(client.Connect(longPath.c_str(), 80, nullptr, nullptr));
    EXPECT_EQ(platform::OpenInternetHandleCount(), 0u);
}

TEST_F(HttpClientTest, OnlyA200AnswerCounts) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        if (r.target == "/found") {
            a.status = 302;
            a.reason = "Found";
        } else if (r.target == "/missing") {
            a.status = 404;
            a.reason = "Not Found";
        }
        a.body = "x";
        return a;
    });
    HttpClient client(5000, INTERNET_OPEN_TYPE_DIRECT, 0);
    // One Connect serves all the requests below; refused answers do not use up the connection.
    ASSERT_TRUE(client.Connect(u"http://127.0.0.1/", peer.Port(), nullptr, nullptr));
    EXPECT_FALSE(client.SendRequest(u"/found"));
    EXPECT_FALSE(client.SendRequest(u"/missing"));
    // The refused answers carried a one-byte body, yet no length is kept from them.
    EXPECT_EQ(client.GetContentLength(), 0);

    // A second request closes the first and pauses 100 ms before it goes out.
    platform::UseManualClock();
    // The refused requests left nothing open to close, so this one goes out without the pause. A
    // pause here would never end, as no thread is moving the clock yet.
    ASSERT_TRUE(client.SendRequest(u"/a"));
    const uint64_t before = platform::NowMs();
    // SendRequest blocks this thread during its pause, so the clock has to be moved from another
    // one.
    std::thread mover([&] {
        // Once the pause waits for its deadline, and only then, the clock moves to it.
        uint64_t deadline = 0;
        EXPECT_TRUE(Eventually([&] { return platform::NextClockDeadline(&deadline); }));
        EXPECT_EQ(deadline, before + 100);
        platform::AdvanceClock(100);
    });
    EXPECT_TRUE(client.SendRequest(u"/b"));
    mover.join();
    // The clock was moved once, by 100, so a second pause or a longer one would have left
    // SendRequest blocked.
    EXPECT_EQ(platform::NowMs() - before, 100u);
    EXPECT_EQ(ReadBody(client), "x");
}

TEST_F(HttpClientTest, HungSendIsCutAndSlowReadIsRetriedOnce) {
    HttpTestPeer peer(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        PeerAnswer a;
        a.body = "finally";
        // Hang leaves SendRequest itself without an answer, while HangAfterHeaders lets it succeed
        // and holds up the first Read instead.
        a.mode = r.target == "/hang" ? PeerAnswer::Mode::Hang : PeerAnswer::Mode::HangAfterHeaders;
        return a;
    });
    platform::UseManualClock();
    const DWORD timeout = 3000;
    HttpClient client(timeout, INTERNET_OPEN_TYPE_DIRECT, 0);
    ASSERT_TRUE(client.Connect(u"http://127.0.0.1/", peer.Port(), nullptr, nullptr));
    {
        // The pusher moves the clock while this thread is blocked. Its scope ends before the slow
        // read, where the mover has to control each step alone.
        ClockPusher pusher;
        const uint64_t start = platform::NowMs();
        EXPECT_FALSE(client.SendRequest(u"/hang"));
        EXPECT_EQ(platform::NowMs() - start, timeout);
    }

    ASSERT_TRUE(client.SendRequest(u"/slow"));   // the headers come, the body waits
    const uint64_t start = platform::NowMs();
    std::thread mover([&] {
        // The first read times out on the clock; once the second one waits,
        // the body comes.
        uint64_t deadline = 0;
        // With a start of S, the first wait must end at S + 3000 and the second at S + 6000.
        // Checking the exact deadline keeps the mover from taking the first wait for the second.
        EXPECT_TRUE(Eventually([&] { return platform::NextClockDeadline(&deadline) && deadline == start + timeout; }));
        platform::AdvanceClock(timeout);
        EXPECT_TRUE(Eventually([&] { return platform::NextClockDeadline(&deadline) && deadline == start + 2 * timeout; }));
        peer.ReleaseHangs();
    });
    char buffer[16];
    DWORD got = 0;
    // Seven bytes are exactly the length of the body, so one call can return it whole. The caller
    // sees plain success and nothing of the time-out inside.
    EXPECT_TRUE(client.Read(buffer, 7, &got));
    mover.join();
    EXPECT_EQ(std::string(buffer, got), "finally");
    // Only the first wait used up clock time; the retry was answered while the clock stood still.
    EXPECT_EQ(platform::NowMs() - start, timeout);
}

}  // namespace
