/*
 * Tests WebRequest, the data connection of the process beneath it, the time-out guard
 * RunWithTimeout and the connection type read from the registry. Connect obtains the data
 * connection, probing a new one, and opens a session; SendRequest then leaves a request handle
 * from which the body is read. The data connection outlives a single WebRequest, so a test that
 * has already connected calls ReleaseProcessConnection before it simulates another network. Under
 * the manual clock a ClockPusher must be alive around each call that waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "NetworkFixture.h"
#include "base/Connectivity.h"
#include "base/WebRequest.h"
#include "platform/clock.h"
#include "platform/connmgr.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/registry.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HttpTestPeer.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/wstring.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

namespace {

// Every status but 200 gets the reason "Not Found", which suits the only other status used here,
// 404.
PeerAnswer Answer(int status, std::string body) {
    PeerAnswer a;
    a.status = status;
    a.reason = status == 200 ? "OK" : "Not Found";
    a.body = std::move(body);
    return a;
}

// The fixture's network, and a peer with pages and one missing page.
class HttpConnectionTest : public NetworkTest {
protected:
    // The base fixture sets up the network first, then the page peer is added to it.
    void SetUp() override {
        NetworkTest::SetUp();
        m_peer = std::make_unique<HttpTestPeer>(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
            if (r.target == "/missing") return Answer(404, "none");
            return Answer(200, "page " + r.target);
        });
    }
    // Taken down in reverse order: the peer goes while the fixture's network is still there.
    void TearDown() override {
        m_peer.reset();
        NetworkTest::TearDown();
    }

    // Held by pointer so that TearDown can end the peer before the base class cleans up.
    std::unique_ptr<HttpTestPeer> m_peer;
};

// Reads straight from the handle that WebRequest hands out and does not close it. A read error
// also ends the loop and shows up as a short text.
std::string ReadRest(HINTERNET request) {
    std::string out;
    char buffer[256];
    DWORD got = 0;
    while (InternetReadFile(request, buffer, sizeof buffer, &got) && got) out.append(buffer, got);
    return out;
}

// A connection counts as fresh up to and including twice the time-out since the last activity.
// With 10000 ms, a gap of 20000 keeps the handle and a gap of 20001 replaces it.
TEST_F(HttpConnectionTest, ReusesAFreshConnectionAndRemakesAStaleOne) {
    platform::UseManualClock();
    const DWORD timeout = 10000;
    WebRequest web(timeout);
    {
        ClockPusher pusher;                             // the new data connection's probe waits 100 ms
        ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    }
    ASSERT_TRUE(web.SendRequest(u"/a", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    EXPECT_EQ(web.GetStatus(), 200u);
    // The length of "page /a".
    EXPECT_EQ(web.GetContentLength(), 7);
    EXPECT_EQ(ReadRest(web.GetRequest()), "page /a");
    const HINTERNET first = web.GetConnection();

    // Exactly on the limit, so the connection must still be reused.
    platform::AdvanceClock(2 * timeout);
    ASSERT_TRUE(web.SendRequest(u"/b", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    EXPECT_EQ(web.GetConnection(), first);
    // The same connection again within 2 x timeout of the last activity.
    EXPECT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    EXPECT_EQ(web.GetConnection(), first);

    // One millisecond past the limit. No Connect is called here: SendRequest remakes the
    // connection by itself from what the earlier Connect was given.
    platform::AdvanceClock(2 * timeout + 1);
    ASSERT_TRUE(web.SendRequest(u"/c", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    EXPECT_NE(web.GetConnection(), first);

    auto requests = m_peer->Requests();
    // The remade connection runs over the same data connection, so the count stays at one although
    // the handle has changed.
    int probes = 0;
    for (const auto& r : m_probePeer->Requests()) probes += r.target == "/probe";
    EXPECT_EQ(probes, 1);     // only the new data connection is probed
    EXPECT_EQ(requests.back().Header("User-Agent"), "ZuvexInet");
    EXPECT_EQ(requests.back().Header("Accept"), "*/*");
}

// A status other than 200 makes SendRequest fail, but it is not a transport error. The caller
// tells the two apart by a status of 404 with an error code of 0.
TEST_F(HttpConnectionTest, AnErrorStatusClosesTheRequest) {
    WebRequest web(5000);
    ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    EXPECT_FALSE(web.SendRequest(u"/missing", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    EXPECT_EQ(web.GetStatus(), 404u);
    EXPECT_EQ(web.GetLastRequestError(), 0u);
    // The request handle is gone, so the body of the error page cannot be read; the connection
    // stays for the next request.
    EXPECT_EQ(web.GetRequest(), nullptr);
    EXPECT_NE(web.GetConnection(), nullptr);
}

// The caller asks for TLS through the flag. The same WebRequest first succeeds with a known
// authority, so the later failure comes from the second peer's certificate and not from the
// set-up.
TEST_F(HttpConnectionTest, AnUnknownAuthorityIsRefused) {
    HttpTestPeer trusted(HttpTestPeer::Security::Trusted, [](const PeerRequest&) { return Answer(200, "ok"); });
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, [](const PeerRequest&) { return Answer(200, "ok"); });
    WebRequest web(5000);
    ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, trusted.Port(), 0, nullptr, nullptr));
    ASSERT_TRUE(web.SendRequest(u"/", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, INTERNET_FLAG_SECURE));
    EXPECT_EQ(ReadRest(web.GetRequest()), "ok");

    ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, untrusted.Port(), 0, nullptr, nullptr));
    EXPECT_FALSE(web.SendRequest(u"/", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, INTERNET_FLAG_SECURE));
    EXPECT_EQ(web.GetLastRequestError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    EXPECT_EQ(web.GetRequest(), nullptr);
    EXPECT_EQ(untrusted.ConnectionCount(), 1);     // tried once, not again
    // The connection was made but dropped before any request was sent over it.
    EXPECT_TRUE(untrusted.Requests().empty());
}

// Two limits are at work: the call's own receive time-out and the guard, which closes the handle
// 100 ms later. The first half lets the receive time-out win; the second raises it so that the
// guard has to act.
TEST_F(HttpConnectionTest, HungCallsAreCutByClosingTheHandle) {
    HttpTestPeer hung(HttpTestPeer::Security::Plain, [](const PeerRequest&) {
        PeerAnswer a;
        a.mode = PeerAnswer::Mode::Hang;
        return a;
    });
    platform::UseManualClock();
    const DWORD timeout = 4000;
    WebRequest web(timeout);
    {
        ClockPusher pusher;                             // the new data connection's probe waits 100 ms
        ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, hung.Port(), 0, nullptr, nullptr));
    }
    {
        ClockPusher pusher(2);                          // the guard's wait and the call's receive
        const uint64_t start = platform::NowMs();
        EXPECT_FALSE(web.SendRequest(u"/", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
        // The call's own receive time-out ends it 100 ms before the guard would.
        EXPECT_EQ(platform::NowMs() - start, timeout);
    }
    EXPECT_EQ(web.GetLastRequestError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // After a time-out the request handle has been closed and cleared, so nothing can go on using
    // it.
    EXPECT_EQ(web.GetRequest(), nullptr);

    // A call that outlives every time-out of its own: closed after timeout + 100 ms.
    HINTERNET request = HttpOpenRequestW(web.GetConnection(), nullptr, u"/", nullptr, nullptr, nullptr, 0, 0);
    // Ten minutes is far beyond the guard's 1100 ms, so the receive time-out cannot be what ends
    // this call.
    DWORD patient = 600000;
    ASSERT_TRUE(InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &patient, sizeof patient));
    ClockPusher pusher;
    const uint64_t start = platform::NowMs();
    // The handle is passed by address so that the guard can close it under the blocked call and
    // set the caller's variable to null.
    EXPECT_EQ(RunWithTimeout(HttpSendRequestThreadProc, 1000, &request, nullptr), static_cast<DWORD>(-1));
    // The guard waits 1000 + 100 ms. Only the lower bound is checked, as the clock may be pushed
    // further.
    EXPECT_GE(platform::NowMs() - start, 1100u);
    EXPECT_EQ(request, nullptr);
}

// The argument handed to a guarded call belongs to the call: it is released
// once, when the procedure is done, whether it returned at once, failed
// without a code, or outlived the time-out and ended later.
TEST_F(HttpConnectionTest, AGuardedCallReleasesItsArgumentOnceTheCallIsDone) {
    // What the procedure is to return, and an event to wait for first; a null event means it
    // returns at once.
    struct Argument {
        DWORD result;
        HANDLE go;
    };
    // Static so that the lambdas can use it without a capture, and atomic because the release may
    // happen on another thread. It is set back to 0 before each call.
    static std::atomic<int> released;
    auto release = [](void* argument) {
        ++released;
        delete static_cast<Argument*>(argument);
    };
    // Waits without a limit when it has an event. No internet handle is involved, so closing one
    // cannot end this call; only the event can.
    auto procedure = [](HINTERNET*, void* argument) -> DWORD {
        auto* a = static_cast<Argument*>(argument);
        if (a->go) WaitForSingleObject(a->go, INFINITE);
        return a->result;
    };
    platform::UseManualClock();
    // The last value, -1, is also what the guard returns on a time-out. The argument must be
    // released once in that case too, although the code alone does not tell the two apart.
    for (DWORD result : {0u, 5u, static_cast<DWORD>(-1)}) {
        SCOPED_TRACE(result);
        released = 0;
        HINTERNET none = nullptr;
        ClockPusher pusher;
        EXPECT_EQ(RunWithTimeout(procedure, 1000, &none, new Argument{result, nullptr}, release), result);
        // The release may come slightly after RunWithTimeout has returned, so it is waited for.
        EXPECT_TRUE(platform::testing::Eventually([] { return released.load() == 1; }));
    }
    released = 0;
    // A manual-reset event that starts unset, which keeps the procedure waiting until the test
    // sets it.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    HINTERNET none = nullptr;
    {
        ClockPusher pusher;
        // The guard gives up while the procedure is still running. Releasing the argument at this
        // point would take it away from under that procedure.
        EXPECT_EQ(RunWithTimeout(procedure, 1000, &none, new Argument{0, go}, release), static_cast<DWORD>(-1));
    }
    EXPECT_EQ(released.load(), 0);   // the call still has it
    SetEvent(go);
    EXPECT_TRUE(platform::testing::Eventually([] { return released.load() == 1; }));
    // Closed only after the release was seen, since the procedure waits on this handle until then.
    CloseHandle(go);
}

TEST_F(HttpConnectionTest, UsesTheProxyOfTheDataConnection) {
    HttpTestPeer proxy(HttpTestPeer::Security::Plain, [](const PeerRequest& r) { return Answer(200, "via " + r.target); });
    // Drops a data connection left by earlier use, so that the next Connect picks up the network
    // and proxy simulated below.
    HttpConnection::ReleaseProcessConnection();
    platform::SimulateNetwork(platform::NetworkKind::Network, u"Office",
                              u"127.0.0.1:" + platform::FromUtf8(std::to_string(proxy.Port())));
    WebRequest web(5000);
    ASSERT_TRUE(web.Connect(u"service.example", INTERNET_SERVICE_HTTP, 80, 0, nullptr, nullptr));
    ASSERT_TRUE(web.SendRequest(u"/x", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    // The proxy gets the full address. Port 80 is the default for http and is left out of it.
    EXPECT_EQ(ReadRest(web.GetRequest()), "via http://service.example/x");
}

// Connect fails before a session is opened, and a SendRequest after that must fail as well instead
// of reaching the peer.
TEST_F(HttpConnectionTest, WithoutANetworkNothingIsOpened) {
    platform::SimulateNetwork(platform::NetworkKind::None);
    WebRequest web(5000);
    EXPECT_FALSE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    EXPECT_EQ(web.GetSession(), nullptr);
    EXPECT_FALSE(web.SendRequest(u"/a", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    EXPECT_TRUE(m_peer->Requests().empty());
}

// Stands in for the user: it records each description it is asked about and gives a fixed answer,
// 0 to refuse and 1 to agree. The callback is static, so the object travels as the context value
// and has to outlive the WebRequest that holds it.
struct Prompt {
    std::vector<std::u16string> asked;
    int answer = 1;
    static int Callback(int, const WCHAR* description, HttpConnection*, DWORD_PTR context) {
        auto* self = reinterpret_cast<Prompt*>(context);
        self->asked.push_back(description);
        return self->answer;
    }
};

TEST_F(HttpConnectionTest, ACellularConnectionIsUsedOnlyWhenTheUserAgrees) {
    platform::SimulateNetwork(platform::NetworkKind::Cellular, u"Operator GPRS");
    Prompt prompt;
    prompt.answer = 0;
    // The counts run on for the whole process, so only the differences are compared.
    const auto before = platform::GetConnectionManagerCounts();
    {
        // The scope destroys the refused WebRequest before the counts are taken again.
        WebRequest web(5000);
        web.SetConnectivityCallback(&Prompt::Callback, reinterpret_cast<DWORD_PTR>(&prompt));
        EXPECT_FALSE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
        EXPECT_EQ(web.GetSession(), nullptr);
    }
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], u"Operator GPRS");
    const auto after = platform::GetConnectionManagerCounts();
    // The refused connection is released without being cached, so it does not linger after the
    // user has said no.
    EXPECT_EQ(after.releasedUncached - before.releasedUncached, 1);
    EXPECT_EQ(after.open, before.open);

    prompt.answer = 1;
    WebRequest web(5000);
    web.SetConnectivityCallback(&Prompt::Callback, reinterpret_cast<DWORD_PTR>(&prompt));
    ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    EXPECT_TRUE(web.SendRequest(u"/a", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    // The refusal was not remembered: the second Connect asks again, which makes two questions.
    EXPECT_EQ(prompt.asked.size(), 2u);

    // A local network is not asked about.
    HttpConnection::ReleaseProcessConnection();
    platform::SimulateNetwork(platform::NetworkKind::Network, u"Home");
    WebRequest other(5000);
    other.SetConnectivityCallback(&Prompt::Callback, reinterpret_cast<DWORD_PTR>(&prompt));
    EXPECT_TRUE(other.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    // Still two, so the connection on the local network raised no question.
    EXPECT_EQ(prompt.asked.size(), 2u);
}

// A service's secure port stood in for by a loopback peer, for one test.
struct ServedAt443 {
    // While the object lives, connections to port 443 reach the peer's own port. The destructor
    // removes the mapping even when an ASSERT leaves the test early. Declare it after the peer, so
    // that the mapping goes first.
    explicit ServedAt443(const HttpTestPeer& peer) { platform::ServePortAt(INTERNET_DEFAULT_HTTPS_PORT, peer.Port()); }
    ~ServedAt443() { platform::ServePortAt(INTERNET_DEFAULT_HTTPS_PORT, 0); }
};

TEST_F(HttpConnectionTest, RequestsToPort443AreSentSecureAndVerified) {
    HttpTestPeer trusted(HttpTestPeer::Security::Trusted,
                         [](const PeerRequest& r) { return Answer(200, "secure " + r.target); });
    {
        // The scope ends this mapping before the second peer is put at the same port.
        ServedAt443 served(trusted);
        WebRequest web(5000);
        ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, INTERNET_DEFAULT_HTTPS_PORT, 0, nullptr, nullptr));
        // The caller asks for nothing secure: the port alone makes it so.
        ASSERT_TRUE(web.SendRequest(u"/s", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0)) << web.GetLastRequestError();
        EXPECT_EQ(ReadRest(web.GetRequest()), "secure /s");
    }
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, [](const PeerRequest&) { return Answer(200, "no"); });
    ServedAt443 served(untrusted);
    WebRequest web(5000);
    ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, INTERNET_DEFAULT_HTTPS_PORT, 0, nullptr, nullptr));
    // No secure flag is passed here either, yet the certificate is still checked and the request
    // withheld.
    EXPECT_FALSE(web.SendRequest(u"/s", nullptr, HTTP_DEFAULT_ACCEPT_TYPES, 0));
    EXPECT_EQ(web.GetLastRequestError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    EXPECT_TRUE(untrusted.Requests().empty());
}

// Notes which cursor is set at the moment the question is asked. The field starts as 1, which is
// no cursor the test expects, so a null found later must have been stored by the callback.
struct CursorAtQuestion {
    bool asked = false;
    HCURSOR during = reinterpret_cast<HCURSOR>(static_cast<intptr_t>(1));
    static int Callback(int, const WCHAR*, HttpConnection*, DWORD_PTR context) {
        auto* self = reinterpret_cast<CursorAtQuestion*>(context);
        self->asked = true;
        self->during = GetCursor();
        return 1;
    }
};

TEST_F(HttpConnectionTest, TheWaitCursorShowsWhileTheDataConnectionIsMade) {
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), wait = LoadCursorW(nullptr, IDC_WAIT);
    // Written by the probe's handler while the test's thread is blocked in Connect, hence atomic.
    std::atomic<HCURSOR> atProbe{nullptr};
    m_probePeer->SetHandler([&](const PeerRequest&) {
        atProbe = GetCursor();
        return Answer(200, "probe");
    });
    // A known cursor is set first, so that putting it back can be told from merely clearing the
    // wait cursor.
    SetCursor(arrow);
    {
        WebRequest web(5000);
        ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
        EXPECT_EQ(atProbe.load(), wait);   // the new data connection is probed under it
        EXPECT_EQ(GetCursor(), arrow);
    }
    // The user's question about a cellular connection is asked without it.
    HttpConnection::ReleaseProcessConnection();
    platform::SimulateNetwork(platform::NetworkKind::Cellular, u"Operator GPRS");
    CursorAtQuestion question;
    {
        WebRequest web(5000);
        web.SetConnectivityCallback(&CursorAtQuestion::Callback, reinterpret_cast<DWORD_PTR>(&question));
        ASSERT_TRUE(web.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    }
    EXPECT_TRUE(question.asked);
    // During the question the cursor is null, neither the wait cursor nor the arrow; the arrow
    // returns once Connect is done.
    EXPECT_EQ(question.during, nullptr);
    EXPECT_EQ(GetCursor(), arrow);
    // A connection that cannot be made puts the cursor back too.
    HttpConnection::ReleaseProcessConnection();
    platform::SimulateNetwork(platform::NetworkKind::None);
    WebRequest none(5000);
    EXPECT_FALSE(none.Connect(u"127.0.0.1", INTERNET_SERVICE_HTTP, m_peer->Port(), 0, nullptr, nullptr));
    EXPECT_EQ(GetCursor(), arrow);
    // Leaves no cursor behind for the tests that follow.
    SetCursor(nullptr);
}

// Creates the key if needed. The size of the text is in bytes and includes the terminator:
// "Operator" takes (8 + 1) * 2 = 18. Without a description an earlier one stays in place. A failed
// ASSERT leaves only this helper, not the calling test.
void SetCount(HKEY root, const WCHAR* path, DWORD count, const WCHAR* description = nullptr) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    if (description)
        RegSetValueExW(key, u"Descriptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                       static_cast<DWORD>((wcslen(description) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// The values build on one another, so the order of the steps matters. A total of 0 gives type 0
// whatever the other keys say; otherwise Desktop gives 1, Cellular 2, Network 3, and a total with
// none of them gives 4.
TEST_F(HttpConnectionTest, ConnectionTypeFromTheStateValues) {
    // Filled beforehand to show that the text is cleared when there is no connection.
    WCHAR text[32] = u"old";
    EXPECT_EQ(GetConnectionType(text, 32), 0);
    EXPECT_EQ(text[0], 0);

    const WCHAR* base = u"System\\State\\Connections";
    SetCount(HKEY_LOCAL_MACHINE, base, 0);
    SetCount(HKEY_LOCAL_MACHINE, u"System\\State\\Connections\\Desktop", 1);
    EXPECT_EQ(GetConnectionType(text, 32), 0);       // no connection counted at all

    SetCount(HKEY_LOCAL_MACHINE, base, 2);
    EXPECT_EQ(GetConnectionType(text, 32), 1);
    EXPECT_EQ(std::u16string(text), u"USB");

    // Desktop is set to 0 first, so that Cellular is the only kind counted.
    SetCount(HKEY_LOCAL_MACHINE, u"System\\State\\Connections\\Desktop", 0);
    SetCount(HKEY_LOCAL_MACHINE, u"System\\State\\Connections\\Cellular", 1, u"Operator");
    EXPECT_EQ(GetConnectionType(text, 32), 2);
    EXPECT_EQ(std::u16string(text), u"Operator");

    SetCount(HKEY_LOCAL_MACHINE, u"System\\State\\Connections\\Network", 1, u"A long network name here");
    // Cellular still counts 1 here, yet Network is chosen. The size of 8 includes the terminator,
    // which leaves seven characters of the name.
    EXPECT_EQ(GetConnectionType(text, 8), 3);         // the local network wins; the text is cut
    EXPECT_EQ(std::u16string(text), u"A long ");

    SetCount(HKEY_LOCAL_MACHINE, u"System\\State\\Connections\\Network", 0);
    SetCount(HKEY_LOCAL_MACHINE, u"System\\State\\Connections\\Cellular", 0);
    // The total is still 2 from above, so there is a connection, but of no kind that is known.
    EXPECT_EQ(GetConnectionType(text, 32), 4);
}

}  // namespace
