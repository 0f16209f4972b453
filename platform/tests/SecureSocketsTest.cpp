/*
 * Drives the secure socket layer against a test peer on the loopback address. A socket is
 * connected, marked secure and given its options through WSAIoctl; then the handshake runs, either
 * on request or at the first send. The certificate is judged against the authority named in the
 * device registry and the expected peer name, or by a hook that has the last word. After a
 * handshake that succeeds, a small HTTP exchange shows that data passes both ways.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "platform/securesockets.h"
#include "platform/testing/HttpTestPeer.h"
#include "platform/tests/DeviceFixture.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

namespace {

class SecureSockets : public DeviceTest {
protected:
    // Writes the authority's certificate to the device and names it in the registry. Both stay for
    // the rest of the test, so a case that needs an unknown authority has to run before this call.
    // A failed ASSERT leaves only this helper, not the calling test.
    void TrustTestAuthority() {
        Put("Windows/testca.pem", HttpTestPeer::TrustedCaPem());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Security", 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string path = u"\\Windows\\testca.pem";
        // The size is in bytes and includes the terminating zero: 19 characters and the zero make
        // 40.
        ASSERT_EQ(RegSetValueExW(key, u"RootCertificateFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // A connected socket made secure with the handshake deferred.
    SOCKET Connect(const HttpTestPeer& peer, const char* peerName) {
        // The socket is returned open and the caller closes it. Failures are only recorded, so a
        // socket comes back even when a step went wrong.
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr("127.0.0.1");
        to.sin_port = htons(peer.Port());
        EXPECT_EQ(connect(s, reinterpret_cast<SOCKADDR*>(&to), sizeof to), 0);
        EXPECT_EQ(platform::SetSocketSecure(s), 0);
        DWORD flags = SSL_FLAG_DEFER_HANDSHAKE;
        EXPECT_EQ(WSAIoctl(s, SO_SSL_SET_FLAGS, &flags, sizeof flags, nullptr, 0, nullptr, nullptr, nullptr), 0);
        // Without a name none is set on the socket; the hook test connects this way and checks the
        // certificate's host in its hook.
        if (peerName) {
            EXPECT_EQ(WSAIoctl(s, SO_SSL_SET_PEERNAME, const_cast<char*>(peerName),
                               static_cast<DWORD>(strlen(peerName) + 1), nullptr, 0, nullptr, nullptr, nullptr),
                      0);
        }
        return s;
    }

    // Reads until the peer closes, so it needs an answer that ends the connection, as Hello gives.
    // A final 0 is an orderly end; SOCKET_ERROR would mean the answer broke off.
    static std::string Exchange(SOCKET s) {
        const std::string request = "GET /x HTTP/1.0\r\n\r\n";
        EXPECT_EQ(platform::SecureSend(s, request.data(), static_cast<int>(request.size()), 0),
                  static_cast<int>(request.size()));
        std::string answer;
        char buffer[512];
        int n;
        while ((n = platform::SecureRecv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
        EXPECT_EQ(n, 0);
        return answer;
    }

    static PeerAnswer Hello(const PeerRequest&) {
        PeerAnswer a;
        a.body = "hello";
        a.headers = {{"Connection", "close"}};
        a.contentLength = -1;    // the body ends when the peer closes
        return a;
    }
};

TEST_F(SecureSockets, DeferredHandshakeWithTheDeviceAuthority) {
    TrustTestAuthority();
    HttpTestPeer peer(HttpTestPeer::Security::Trusted, Hello);
    // The peer's one certificate has to be valid for the address as well as for the host name.
    for (const char* name : {"127.0.0.1", "localhost"}) {
        SOCKET s = Connect(peer, name);
        EXPECT_TRUE(platform::IsSocketSecure(s));
        // Secure means only that the socket was marked for it; protected becomes true once the
        // handshake has succeeded.
        EXPECT_FALSE(platform::IsSocketProtected(s));
        EXPECT_EQ(WSAIoctl(s, SO_SSL_PERFORM_HANDSHAKE, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr), 0) << name;
        EXPECT_TRUE(platform::IsSocketProtected(s));
        EXPECT_NE(Exchange(s).find("\r\n\r\nhello"), std::string::npos);
        platform::SecureShutdown(s, SD_BOTH);   // the peer has closed already
        EXPECT_EQ(closesocket(s), 0);
        EXPECT_FALSE(platform::IsSocketSecure(s));
    }
}

TEST_F(SecureSockets, RefusedCertificates) {
    HttpTestPeer trusted(HttpTestPeer::Security::Trusted, Hello);
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, Hello);
    struct Case {
        const HttpTestPeer* peer;
        const char* name;
        bool deviceAuthority;
    } cases[] = {
        {&trusted, "127.0.0.1", false},            // the authority is in no store
        {&untrusted, "127.0.0.1", true},           // signed by another authority
        {&trusted, "ftp.example.invalid", true},   // issued for another name
        {&trusted, "127.0.0.2", true},             // and another address
    };
    // The order matters: the first case needs a device without the authority, and once a later
    // case has installed it, it stays.
    for (const Case& c : cases) {
        if (c.deviceAuthority) TrustTestAuthority();
        SOCKET s = Connect(*c.peer, c.name);
        EXPECT_EQ(WSAIoctl(s, SO_SSL_PERFORM_HANDSHAKE, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr),
                  SOCKET_ERROR)
            << c.name;
        EXPECT_EQ(WSAGetLastError(), SEC_E_CERT_UNKNOWN);
        EXPECT_FALSE(platform::IsSocketProtected(s));
        char b[4];
        EXPECT_EQ(platform::SecureRecv(s, b, sizeof b, 0), SOCKET_ERROR);   // nothing goes over it any more
        closesocket(s);
    }
}

// Carries the answer into the hook and what the hook saw back out to the test.
struct HookRecord {
    int calls = 0;
    DWORD flags = 0;
    DWORD chainLength = 0;
    bool leafForLoopback = false;
    int answer = SSL_ERR_OKAY;
};

int RecordingHook(DWORD type, LPVOID argument, DWORD chainLength, LPBLOB chain, DWORD flags) {
    auto* r = static_cast<HookRecord*>(argument);
    ++r->calls;
    r->flags = flags;
    r->chainLength = chainLength;
    // The first certificate of the chain is the peer's own. It must match the loopback address and
    // also fail for a foreign name, so a matcher that accepts everything does not pass.
    r->leafForLoopback = type == SSL_CERT_X509 && platform::CertificateMatchesHost(&chain[0], "127.0.0.1") &&
                         !platform::CertificateMatchesHost(&chain[0], "localhost.example");
    return r->answer;
}

TEST_F(SecureSockets, TheHookDecidesAndLearnsTheChainVerdict) {
    TrustTestAuthority();
    HttpTestPeer trusted(HttpTestPeer::Security::Trusted, Hello);
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, Hello);
    // The flags report the verdict on the chain, but the hook's answer decides. In the last row
    // the issuer is unknown and the connection is still accepted; in the second the chain is good
    // and it is refused.
    struct Case {
        const HttpTestPeer* peer;
        int answer;
        DWORD flags;
        bool accepted;
    } cases[] = {
        {&trusted, SSL_ERR_OKAY, 0, true},
        {&trusted, SSL_ERR_CERT_UNKNOWN, 0, false},
        {&untrusted, SSL_ERR_CERT_UNKNOWN, SSL_CERT_FLAG_ISSUER_UNKNOWN, false},
        {&untrusted, SSL_ERR_OKAY, SSL_CERT_FLAG_ISSUER_UNKNOWN, true},
    };
    for (const Case& c : cases) {
        // The hook writes to this record through a pointer, so it has to outlive the handshake.
        // The socket is closed before the record goes out of scope.
        HookRecord record;
        record.answer = c.answer;
        SOCKET s = Connect(*c.peer, nullptr);
        SSLVALIDATECERTHOOK hook{RecordingHook, &record};
        ASSERT_EQ(WSAIoctl(s, SO_SSL_SET_VALIDATE_CERT_HOOK, &hook, sizeof hook, nullptr, 0, nullptr, nullptr,
                           nullptr),
                  0);
        const int r = WSAIoctl(s, SO_SSL_PERFORM_HANDSHAKE, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(r == 0, c.accepted);
        EXPECT_EQ(record.calls, 1);
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_GE(record.chainLength, 1u);
        EXPECT_TRUE(record.leafForLoopback);
        if (c.accepted) {
            EXPECT_NE(Exchange(s).find("hello"), std::string::npos);
        }
        closesocket(s);
    }
}

TEST_F(SecureSockets, WithoutDeferringTheFirstUseShakesHands) {
    TrustTestAuthority();
    HttpTestPeer peer(HttpTestPeer::Security::Trusted, Hello);
    SOCKET s = Connect(peer, "localhost");
    // Clears the deferral that Connect set, so the first send inside Exchange has to carry out the
    // handshake.
    DWORD flags = 0;
    ASSERT_EQ(WSAIoctl(s, SO_SSL_SET_FLAGS, &flags, sizeof flags, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(Exchange(s).find("hello"), std::string::npos);
    EXPECT_TRUE(platform::IsSocketProtected(s));
    closesocket(s);

    // A socket never marked secure cannot be asked for a handshake.
    SOCKET plain = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(WSAIoctl(plain, SO_SSL_PERFORM_HANDSHAKE, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(plain);
}

}  // namespace
