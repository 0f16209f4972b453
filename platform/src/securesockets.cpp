/*
 * Runs TLS client connections over stream sockets, with a table that maps each socket to its TLS
 * state. SetSocketSecure enters a socket, WSAIoctl stores its settings, and SecureSend and
 * SecureRecv run the handshake on first use unless it was deferred to an explicit request. Peer
 * name, hook and session source must therefore be set before the handshake, which reads them once.
 * A refused handshake marks the state as failed for good. Sockets outside the table pass through
 * to the plain system calls, and the close hook drops a socket's entry.
 */
#include "platform/securesockets.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "sockets_internal.h"
#include "platform/wstring.h"

namespace {

// Bounds the whole connect loop in Handshake, not each wait; the certificate check afterwards is
// not counted.
constexpr int kHandshakeTimeoutMs = 15000;
constexpr int kShutdownAttempts = 150;   // tries of a close alert that could not be sent, 100 ms apart

// Held through shared_ptr by the table and by calls in progress. A non-null ssl means the
// handshake is done, except while Validate is still judging it.
struct SecureState {
    SSL* ssl = nullptr;
    DWORD flags = 0;
    // Used both as the server name sent in the handshake and as the name the certificate must
    // match.
    std::string peerName;
    SSLVALIDATECERTHOOK hook{};
    // Another socket, whose TLS session is offered for resumption if it is still in the table when
    // the handshake starts.
    SOCKET sessionSource = INVALID_SOCKET;
    bool failed = false;      // a handshake was refused: the socket carries nothing more
    ~SecureState() {
        // SSL_set_fd does not hand over the descriptor, so this frees the TLS state and leaves the
        // socket open.
        if (ssl) SSL_free(ssl);
    }
};

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}
// Callers must hold TableLock.
std::map<SOCKET, std::shared_ptr<SecureState>>& Table() {
    static std::map<SOCKET, std::shared_ptr<SecureState>> table;
    return table;
}

// The returned reference keeps the state alive even if ReleaseOnClose erases the entry while a
// call is still using it.
std::shared_ptr<SecureState> Find(SOCKET s) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = Table().find(s);
    return it == Table().end() ? nullptr : it->second;
}

void ReleaseOnClose(SOCKET s) {
    std::shared_ptr<SecureState> state;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto it = Table().find(s);
        if (it == Table().end()) return;
        // Moved out to a variable that outlives the guard, so a final SSL_free runs after the
        // table lock is released.
        state = std::move(it->second);
        Table().erase(it);
    }
}

int Fail(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// The authority the device adds to the system's store, if its setting names one.
std::string ExtraAuthorityFile() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Security", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR path[MAX_PATH] = {};
    DWORD type = 0;
    // One character less than the zeroed buffer, so the path ends in a null even if the stored
    // value has none.
    DWORD size = sizeof path - sizeof(WCHAR);
    LONG r = RegQueryValueExW(key, u"RootCertificateFile", nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ || !path[0]) return {};
    std::string linuxPath;
    if (!platform::DevicePathToLinux(path, &linuxPath)) return {};
    return linuxPath;
}

// Built for each handshake, so a changed authority setting counts from the next one. The caller
// owns the result.
SSL_CTX* MakeClientContext() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A peer that closes without a close alert then reads as a normal end of stream, and
    // SecureRecv returns 0.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(ctx);
    const std::string extra = ExtraAuthorityFile();
    if (!extra.empty()) SSL_CTX_load_verify_locations(ctx, extra.c_str(), nullptr);
    // The chain is checked below, after the handshake, so that a hook can decide.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    return ctx;
}

bool IsDottedAddress(const std::string& host) {
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

// Lets the hook (or the default rule) judge the server's certificate.
bool Validate(SecureState& st) {
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(st.ssl);
    X509* leaf = SSL_get0_peer_certificate(st.ssl);
    if (!leaf) return false;
    // OpenSSL still verifies the chain under SSL_VERIFY_NONE; it records the result here instead
    // of ending the handshake.
    const bool chainGood = SSL_get_verify_result(st.ssl) == X509_V_OK;

    std::vector<std::vector<unsigned char>> der;
    auto add = [&der](X509* cert) {
        // The first call only measures. The second writes and advances its pointer, hence the copy
        // p.
        int n = i2d_X509(cert, nullptr);
        if (n <= 0) return;
        std::vector<unsigned char> bytes(static_cast<size_t>(n));
        unsigned char* p = bytes.data();
        i2d_X509(cert, &p);
        der.push_back(std::move(bytes));
    };
    // The leaf goes first, because the hook and the name check below expect it at index 0. On a
    // client the peer chain contains the leaf too, so the loop skips it.
    add(leaf);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        X509* c = sk_X509_value(chain, i);
        if (X509_cmp(c, leaf) != 0) add(c);
    }
    std::vector<BLOB> blobs;
    // The blobs point into der, which must outlive the hook call.
    for (auto& d : der) blobs.push_back(BLOB{static_cast<DWORD>(d.size()), d.data()});

    if (st.hook.HookFunc) {
        const DWORD flags = chainGood ? 0 : SSL_CERT_FLAG_ISSUER_UNKNOWN;
        // With a hook, its answer alone decides: a bad chain reaches it only as a flag, and
        // comparing names is left to it.
        return st.hook.HookFunc(SSL_CERT_X509, st.hook.pvArg, static_cast<DWORD>(blobs.size()), blobs.data(),
                                flags) == SSL_ERR_OKAY;
    }
    return chainGood && (st.peerName.empty() || platform::CertificateMatchesHost(&blobs[0], st.peerName.c_str()));
}

// Does nothing if already done. Refusals, time-outs and rejected certificates set failed, while
// set-up errors such as a missing context do not, so those may be tried again.
int Handshake(SOCKET s, SecureState& st) {
    if (st.ssl) return 0;
    if (st.failed) return Fail(WSAECONNABORTED);
    ERR_clear_error();
    SSL_CTX* ctx = MakeClientContext();
    if (!ctx) return Fail(WSAENOBUFS);
    SSL* ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);   // the connection keeps its own reference
    if (!ssl) return Fail(WSAENOBUFS);
    SSL_set_fd(ssl, s);
    // The server name extension carries host names only, not addresses.
    if (!st.peerName.empty() && !IsDottedAddress(st.peerName))
        SSL_set_tlsext_host_name(ssl, st.peerName.c_str());
    if (st.sessionSource != INVALID_SOCKET) {
        auto source = Find(st.sessionSource);
        if (source && source->ssl) {
            SSL_SESSION* session = SSL_get1_session(source->ssl);
            if (session) {
                SSL_set_session(ssl, session);
                SSL_SESSION_free(session);
            }
        }
    }

    // The socket is made non-blocking for the handshake, so that SSL_connect cannot wait past the
    // deadline; the old flags are restored on success and failure alike.
    const int oldFlags = ::fcntl(s, F_GETFL, 0);
    if (oldFlags < 0) {
        SSL_free(ssl);
        return Fail(WSAENOTSOCK);
    }
    ::fcntl(s, F_SETFL, oldFlags | O_NONBLOCK);
    const uint64_t start = platform::NowMs();
    int error = 0;
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so leftovers from earlier calls
        // would distort its answer.
        ERR_clear_error();
        const int r = SSL_connect(ssl);
        if (r == 1) break;
        const int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            error = WSAECONNABORTED;
            break;
        }
        const uint64_t spent = platform::NowMs() - start;
        if (spent >= static_cast<uint64_t>(kHandshakeTimeoutMs)) {
            error = WSAETIMEDOUT;
            break;
        }
        pollfd p{s, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        // Waits in slices of at most 100 ms: with 14950 ms spent, the last wait is 50 ms. The poll
        // result is not needed, since SSL_connect is simply tried again.
        const int wait = static_cast<int>(std::min<uint64_t>(kHandshakeTimeoutMs - spent, 100));
        ::poll(&p, 1, wait);
    }
    ::fcntl(s, F_SETFL, oldFlags);
    if (error) {
        SSL_free(ssl);
        st.failed = true;
        return Fail(error);
    }
    // Stored before the check because Validate reads through st.ssl. On rejection it is cleared
    // again, or the destructor would free it twice.
    st.ssl = ssl;
    if (!Validate(st)) {
        st.ssl = nullptr;
        SSL_free(ssl);
        st.failed = true;
        // Only this call reports the certificate error; later uses get WSAECONNABORTED through
        // failed.
        return Fail(SEC_E_CERT_UNKNOWN);
    }
    return 0;
}

// The socket error of a failed TLS read or write.
int TlsError(SSL* ssl, int r) {
    const int e = SSL_get_error(ssl, r);
    switch (e) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return WSAEWOULDBLOCK;
    case SSL_ERROR_SYSCALL:
        if (errno == EAGAIN || errno == EWOULDBLOCK) return WSAEWOULDBLOCK;
        return errno ? platform::WsaErrorFromErrno(errno) : WSAECONNRESET;
    default: return WSAECONNABORTED;
    }
}

// The state of a socket that is protected, or will be on its first use; null
// for a plain one. A failed handshake is answered through *error.
std::shared_ptr<SecureState> Channel(SOCKET s, int* error) {
    *error = 0;
    auto st = Find(s);
    if (!st) return nullptr;
    if (st->failed) {
        *error = WSAECONNABORTED;
        return st;
    }
    if (!st->ssl) {
        // Null sends the callers down the plain path, so data travels unencrypted until
        // SO_SSL_PERFORM_HANDSHAKE is issued.
        if (st->flags & SSL_FLAG_DEFER_HANDSHAKE) return nullptr;
        if (Handshake(s, *st) != 0) *error = WSAGetLastError();
    }
    return st;
}

}  // namespace

int WSAIoctl(SOCKET s, DWORD code, LPVOID input, DWORD inputLength, LPVOID /*output*/,
             DWORD /*outputLength*/, LPDWORD bytesReturned, LPVOID overlapped, LPVOID completion) {
    if (bytesReturned) *bytesReturned = 0;
    if (overlapped || completion) return Fail(WSAEINVAL);
    auto st = Find(s);
    if (!st) return Fail(WSAEINVAL);
    switch (code) {
    case SO_SSL_SET_FLAGS:
        if (!input || inputLength < sizeof(DWORD)) return Fail(WSAEFAULT);
        std::memcpy(&st->flags, input, sizeof(DWORD));
        return 0;
    case SO_SSL_SET_PEERNAME:
        if (!input) return Fail(WSAEFAULT);
        // The name may come with or without a terminator: five bytes holding "host" and a null
        // give four characters.
        st->peerName.assign(static_cast<const char*>(input),
                            strnlen(static_cast<const char*>(input), inputLength));
        return 0;
    case SO_SSL_SET_VALIDATE_CERT_HOOK:
        if (!input || inputLength < sizeof(SSLVALIDATECERTHOOK)) return Fail(WSAEFAULT);
        // The structure is copied, but what pvArg points to must stay valid until the handshake
        // has run.
        std::memcpy(&st->hook, input, sizeof(SSLVALIDATECERTHOOK));
        return 0;
    case SO_SSL_SET_SESSION_SOURCE:
        if (!input || inputLength < sizeof(SOCKET)) return Fail(WSAEFAULT);
        std::memcpy(&st->sessionSource, input, sizeof(SOCKET));
        return 0;
    case SO_SSL_PERFORM_HANDSHAKE:
        return Handshake(s, *st);
    default:
        return Fail(WSAEINVAL);
    }
}

namespace platform {

int SetSocketSecure(SOCKET s) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return SOCKET_ERROR;
    if (type != SOCK_STREAM) return Fail(WSAEINVAL);
    SetSocketCloseHook(ReleaseOnClose);
    std::lock_guard<std::mutex> guard(TableLock());
    auto& slot = Table()[s];
    // A repeated call keeps the existing state and its settings.
    if (!slot) slot = std::make_shared<SecureState>();
    return 0;
}

// True from SetSocketSecure on, even before a handshake or after a failed one.
bool IsSocketSecure(SOCKET s) { return Find(s) != nullptr; }

bool IsSocketProtected(SOCKET s) {
    auto st = Find(s);
    return st && st->ssl;
}

int SecureSend(SOCKET s, const char* buffer, int length, int flags) {
    int error = 0;
    auto st = Channel(s, &error);
    if (error) return Fail(error);
    if (!st) {
        const ssize_t n = ::send(s, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
        return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
    }
    if (length <= 0) return 0;
    ERR_clear_error();
    errno = 0;
    // After WSAEWOULDBLOCK the caller must repeat the send with the same buffer and contents, as
    // OpenSSL requires by default.
    const int n = SSL_write(st->ssl, buffer, length);
    if (n > 0) return n;
    return Fail(TlsError(st->ssl, n));
}

int SecureRecv(SOCKET s, char* buffer, int length, int flags) {
    int error = 0;
    auto st = Channel(s, &error);
    if (error) return Fail(error);
    if (!st) {
        const ssize_t n = ::recv(s, buffer, static_cast<size_t>(length), flags);
        return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
    }
    if (length <= 0) return 0;
    ERR_clear_error();
    errno = 0;
    const int n = SSL_read(st->ssl, buffer, length);
    if (n > 0) return n;
    const int e = SSL_get_error(st->ssl, n);
    // A close alert, or an end without a system error, is reported as 0 like a plain recv; this
    // relies on errno being zeroed above.
    if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0)) return 0;
    return Fail(TlsError(st->ssl, n));
}

int SecureShutdown(SOCKET s, int how) {
    auto st = Find(s);
    if (st && st->ssl && how != SD_RECEIVE) {
        // Our close alert; the peer's answer is not awaited. A peer that is slow to
        // read can leave no room for it (a send time-out or a non-blocking socket):
        // the alert then stays pending in the TLS layer and is pushed again, so that
        // the end of the stream is never a bare FIN, which strict peers refuse.
        for (int attempt = 0; attempt < kShutdownAttempts; ++attempt) {
            ERR_clear_error();
            errno = 0;
            const int r = SSL_shutdown(st->ssl);
            // 0 means our alert is out and 1 that the peer's has arrived too; either is enough.
            if (r >= 0) break;
            const int e = SSL_get_error(st->ssl, r);
            const bool wouldBlock = e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ||
                                    (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK));
            // Other errors cannot be cured by waiting. With 150 tries of up to 100 ms, the loop
            // lasts about 15 seconds at most.
            if (!wouldBlock) break;
            pollfd p{s, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return ::shutdown(s, how) == 0 ? 0 : SOCKET_ERROR;
}

bool CertificateMatchesHost(const BLOB* certificate, const char* host) {
    if (!certificate || !certificate->pBlobData || !host || !*host) return false;
    const unsigned char* p = certificate->pBlobData;
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certificate->cbSize));
    if (!cert) return false;
    // An address is compared with the certificate's IP entries, not its DNS names. For names,
    // *.example.com can match but w*.example.com cannot.
    const bool match = IsDottedAddress(host) ? X509_check_ip_asc(cert, host, 0) == 1
                                             : X509_check_host(cert, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                                                               nullptr) == 1;
    X509_free(cert);
    return match;
}

}  // namespace platform
