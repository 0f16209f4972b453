/*
 * Serves HTTP/1.1 on a loopback socket, plain or through OpenSSL, with certificates made on first
 * use. One thread accepts connections and gives each a worker, which reads a request, records it,
 * asks the handler for an answer and sends it, looping while the connection may stay open. The
 * threads and the test share Impl under one mutex; one condition variable signals hangs, their
 * release and the stop. Stopping has a fixed order: set the flag and shut the sockets down, wake
 * and join the acceptor, join the workers, then close the listening socket and pipe.
 */
#include "platform/testing/HttpTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace platform::testing {

namespace {

// Plain OpenSSL pointers without a destructor: a copy shares the same objects. The two sets made
// below stay in function statics for the life of the process.
struct Credentials {
    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* serverCert = nullptr;
};

// The context names both certificates because "hash" is computed from the subject's key and
// "keyid:always" is read from the issuer. X509_add_ext stores a copy, so the extension is freed
// here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer this makes a self-signed authority; with one, a server certificate signed by
// issuerKey.
X509* MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, so that a slightly earlier clock still accepts it, to 30 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 86400);
    // The key must be set before the extensions, since the subject key identifier is a hash of it.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Suite tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (!issuer) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The server certificate's authority key identifier is taken from this one; without it
        // "keyid:always" would fail.
        AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Url() names the host by address, and a client checks an address against IP entries, not
        // DNS ones.
        AddExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        AddExtension(cert, signer, NID_subject_key_identifier, "hash");
        AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256())) throw std::runtime_error("sign");
    return cert;
}

Credentials MakeCredentials(const char* caName, long serial) {
    Credentials c;
    c.caKey = EVP_EC_gen("P-256");
    c.serverKey = EVP_EC_gen("P-256");
    if (!c.caKey || !c.serverKey) throw std::runtime_error("key generation");
    c.caCert = MakeCertificate(c.caKey, caName, nullptr, nullptr, serial);
    c.serverCert = MakeCertificate(c.serverKey, "127.0.0.1", c.caCert, c.caKey, serial + 1);
    return c;
}

// Made once, on the first call. The server and TrustedCaPem() must use this same set, or the
// exported authority would not verify the server.
const Credentials& Trusted() {
    static const Credentials c = MakeCredentials("Suite Test Authority", 1000);
    return c;
}
const Credentials& Untrusted() {
    static const Credentials c = MakeCredentials("Unknown Authority", 2000);
    return c;
}

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Holds 251 * 4096 = 1,028,096 bytes, a whole number of pattern periods, so blocks sent back to
// back continue the pattern without a break.
const std::string& PatternBlock() {
    static const std::string block = [] {
        std::string b(251 * 4096, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(HttpTestPeer::PatternByte(i));
        return b;
    }();
    return block;
}

}  // namespace

// Names match without regard to case, and the first match wins. An absent header and an empty one
// give the same result.
std::string PeerRequest::Header(const std::string& name) const {
    for (const auto& h : headers)
        if (Lower(h.first) == Lower(name)) return h.second;
    return std::string();
}

// The lock guards the fields from handler to stopping. Those above it are set before the acceptor
// starts and stay unchanged until the threads that use them are joined.
struct HttpTestPeer::Impl {
    Security security = Security::Plain;
    SSL_CTX* ssl = nullptr;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread acceptor;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    Handler handler;
    std::vector<PeerRequest> requests;
    std::vector<std::thread> workers;
    // Lets Stop() reach sockets that workers are blocked on; each worker takes its own entry out
    // before closing the descriptor.
    std::vector<int> openFds;
    int connections = 0;
    int hanging = 0;
    // Never goes back to false, so a hang after the first release passes straight through.
    bool released = false;
    bool stopping = false;
};

namespace {

// One accepted connection, plain or TLS.
class Channel {
public:
    // The handshake blocks, so it runs on the connection's worker and not on the acceptor. The
    // descriptor stays the caller's to close.
    Channel(int fd, SSL_CTX* ctx) : m_fd(fd) {
        if (ctx) {
            m_ssl = SSL_new(ctx);
            SSL_set_fd(m_ssl, fd);
            if (SSL_accept(m_ssl) != 1) m_ok = false;
        }
    }
    ~Channel() {
        if (m_ssl) {
            // Tells the client that the TLS stream ended in order. OpenSSL forbids this call after
            // a fatal error, hence the check.
            if (m_ok) SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    bool ok() const { return m_ok; }
    long Recv(char* buffer, size_t n) {
        if (m_ssl) {
            int r = SSL_read(m_ssl, buffer, static_cast<int>(n));
            if (r <= 0) m_ok = false;
            return r;
        }
        return ::recv(m_fd, buffer, n, 0);
    }
    bool SendAll(const char* data, size_t n) {
        while (n > 0) {
            long r;
            if (m_ssl) {
                // SSL_write takes an int, so a piece is capped at 1 MiB; the loop sends the rest.
                r = SSL_write(m_ssl, data, static_cast<int>(std::min<size_t>(n, 1 << 20)));
                if (r <= 0) m_ok = false;
            } else {
                r = ::send(m_fd, data, n, MSG_NOSIGNAL);
            }
            if (r <= 0) {
                if (!m_ssl && r < 0 && errno == EINTR) continue;
                return false;
            }
            data += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
    bool m_ok = true;
};

}  // namespace

HttpTestPeer::HttpTestPeer(Security security, Handler handler) : m_impl(std::make_unique<Impl>()) {
    static std::once_flag once;
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so a client that closes early would
    // otherwise end the test process. The setting is process-wide.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
    m_impl->security = security;
    m_impl->handler = std::move(handler);
    if (security != Security::Plain) {
        const Credentials& c = security == Security::Trusted ? Trusted() : Untrusted();
        m_impl->ssl = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_impl->ssl, c.serverCert);
        SSL_CTX_use_PrivateKey(m_impl->ssl, c.serverKey);
        // The context takes ownership of an extra chain certificate, so it gets a duplicate;
        // freeing the context must not free the shared one.
        SSL_CTX_add_extra_chain_cert(m_impl->ssl, X509_dup(c.caCert));
    }
    m_impl->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_impl->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    addr.sin_port = 0;
    if (::bind(m_impl->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_impl->listenFd, 64) != 0)
        throw std::runtime_error("test peer cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_impl->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_impl->wakePipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, because the loop uses the listening socket and the pipe at once.
    m_impl->acceptor = std::thread([this] { AcceptLoop(); });
}

HttpTestPeer::~HttpTestPeer() {
    Stop();
    if (m_impl->ssl) SSL_CTX_free(m_impl->ssl);
}

void HttpTestPeer::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        // Makes a second call harmless, such as the destructor's after an explicit Stop().
        if (m_impl->stopping) return;
        m_impl->stopping = true;
        // Shutting down makes blocked reads and writes return; closing is left to the worker that
        // owns the descriptor.
        for (int fd : m_impl->openFds) ::shutdown(fd, SHUT_RDWR);
    }
    m_impl->changed.notify_all();
    // The acceptor polls without a time limit, so this byte is what wakes it.
    char c = 1;
    (void)!::write(m_impl->wakePipe[1], &c, 1);
    if (m_impl->acceptor.joinable()) m_impl->acceptor.join();
    // The acceptor has ended, so no worker can be added. They are joined without the lock because
    // each needs it to finish.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        workers.swap(m_impl->workers);
    }
    for (auto& t : workers) t.join();
    ::close(m_impl->listenFd);
    ::close(m_impl->wakePipe[0]);
    ::close(m_impl->wakePipe[1]);
}

// Takes effect from the next request that picks up its handler; a call already running keeps its
// own copy.
void HttpTestPeer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->handler = std::move(handler);
}

std::string HttpTestPeer::Url(const std::string& path) const {
    return std::string(m_impl->security == Security::Plain ? "http" : "https") + "://127.0.0.1:" +
           std::to_string(m_port) + path;
}

std::u16string HttpTestPeer::WideUrl(const std::string& path) const {
    std::string u = Url(path);
    return std::u16string(u.begin(), u.end());
}

std::vector<PeerRequest> HttpTestPeer::Requests() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->requests;
}

int HttpTestPeer::ConnectionCount() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->connections;
}

void HttpTestPeer::ReleaseHangs() {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->released = true;
    }
    m_impl->changed.notify_all();
}

// Counts answers hanging now, not those that have hung before. Returns false when the time runs
// out first.
bool HttpTestPeer::WaitForHangs(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_impl->hanging >= count; });
}

std::string HttpTestPeer::TrustedCaPem() {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Trusted().caCert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

void HttpTestPeer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_impl->listenFd, POLLIN, 0}, {m_impl->wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(m_impl->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Stop() sets its flag and walks openFds under this same lock, so a new connection is
        // either in the list in time or refused here.
        std::lock_guard<std::mutex> guard(m_impl->lock);
        if (m_impl->stopping) {
            ::close(fd);
            return;
        }
        ++m_impl->connections;
        m_impl->openFds.push_back(fd);
        m_impl->workers.emplace_back([this, fd] { Serve(fd); });
    }
}

void HttpTestPeer::Serve(int fd) {
    {
        Channel channel(fd, m_impl->ssl);
        std::string buffer;
        char chunk[65536];
        bool keepOpen = channel.ok();
        while (keepOpen) {
            // The request head.
            size_t headEnd;
            // Searches before reading: bytes left over from the previous request may already hold
            // the next head.
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                long n = channel.Recv(chunk, sizeof chunk);
                if (n <= 0) {
                    keepOpen = false;
                    break;
                }
                buffer.append(chunk, static_cast<size_t>(n));
                // Waiting for a blank line could last for ever with a client that does not speak
                // HTTP, so the first byte decides.
                if (!buffer.empty() && !(buffer[0] >= 'A' && buffer[0] <= 'Z')) {
                    // Not a request (a TLS hello to a plain server, say): refuse it at once.
                    static const char refusal[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
                    channel.SendAll(refusal, sizeof refusal - 1);
                    keepOpen = false;
                    break;
                }
            }
            if (!keepOpen) break;
            PeerRequest request;
            std::string head = buffer.substr(0, headEnd);
            buffer.erase(0, headEnd + 4);
            size_t lineEnd = head.find("\r\n");
            std::string first = head.substr(0, lineEnd);
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the target "/a". With fewer
            // than two spaces the connection ends without a record or an answer.
            size_t s1 = first.find(' '), s2 = first.rfind(' ');
            if (s1 == std::string::npos || s2 == s1) break;
            request.method = first.substr(0, s1);
            request.target = first.substr(s1 + 1, s2 - s1 - 1);
            request.version = first.substr(s2 + 1);
            size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                size_t e = head.find("\r\n", pos);
                // The last header has no line end, since the head was cut before it.
                if (e == std::string::npos) e = head.size();
                std::string line = head.substr(pos, e - pos);
                pos = e + 2;
                size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers.emplace_back(line.substr(0, colon), value);
            }
            // A missing or non-numeric length parses as 0, so no body is awaited.
            size_t bodyLength = static_cast<size_t>(std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10));
            while (buffer.size() < bodyLength) {
                long n = channel.Recv(chunk, sizeof chunk);
                if (n <= 0) {
                    keepOpen = false;
                    break;
                }
                buffer.append(chunk, static_cast<size_t>(n));
            }
            if (!keepOpen) break;
            request.body = buffer.substr(0, bodyLength);
            buffer.erase(0, bodyLength);

            Handler handler;
            {
                std::lock_guard<std::mutex> guard(m_impl->lock);
                // Recorded before the handler runs, so a test can see a request whose answer is
                // late or hanging.
                m_impl->requests.push_back(request);
                handler = m_impl->handler;
            }
            PeerAnswer answer;
            // Called on a copy and without the lock, so a handler may itself use SetHandler() or
            // Requests(). With no handler the default answer, an empty 200, is sent.
            if (handler) answer = handler(request);

            // Returns false when the peer is stopping, and the caller then drops the connection.
            // The count rises under the lock before the wait, which lets WaitForHangs() see it.
            auto hang = [&] {
                std::unique_lock<std::mutex> guard(m_impl->lock);
                ++m_impl->hanging;
                m_impl->changed.notify_all();
                m_impl->changed.wait(guard, [&] { return m_impl->released || m_impl->stopping; });
                --m_impl->hanging;
                return !m_impl->stopping;
            };
            if (answer.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
            if (answer.mode == PeerAnswer::Mode::Close) break;
            if (answer.mode == PeerAnswer::Mode::Hang && !hang()) break;

            const uint64_t realLength = answer.generatedLength ? answer.generatedLength : answer.body.size();
            std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
            for (const auto& h : answer.headers) out += h.first + ": " + h.second + "\r\n";
            // A body of 10 bytes with contentLength 20 announces 20, sends 10 and closes; with -1
            // no length is announced and the close marks the end.
            if (answer.contentLength == -2) out += "Content-Length: " + std::to_string(realLength) + "\r\n";
            else if (answer.contentLength >= 0) out += "Content-Length: " + std::to_string(answer.contentLength) + "\r\n";
            // An announced length that may not match what is sent would leave the client unsure
            // where the next answer starts, so the connection is not reused.
            const bool closeAfter = answer.contentLength != -2 || answer.sendOnly != UINT64_MAX ||
                                    Lower(request.Header("Connection")) == "close";
            if (closeAfter) out += "Connection: close\r\n";
            out += "\r\n";
            if (!channel.SendAll(out.data(), out.size())) break;
            if (answer.mode == PeerAnswer::Mode::HangAfterHeaders && !hang()) break;
            // An answer to HEAD carries the headers, including the length, but no body.
            if (request.method != "HEAD") {
                const uint64_t toSend = std::min(realLength, answer.sendOnly);
                if (answer.generatedLength) {
                    const std::string& block = PatternBlock();
                    uint64_t sent = 0;
                    bool ok = true;
                    while (ok && sent < toSend) {
                        // For 2,000,000 bytes this sends 1,028,096 and then 971,904.
                        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), toSend - sent));
                        ok = channel.SendAll(block.data(), n);   // the block is a whole number of periods
                        sent += n;
                    }
                    if (!ok) break;
                } else if (!channel.SendAll(answer.body.data(), static_cast<size_t>(toSend))) {
                    break;
                }
            }
            if (closeAfter) break;
        }
    }
    // The channel is already gone, so its TLS goodbye went out first. Removing and closing under
    // one lock keeps Stop() from shutting down a descriptor number that has been reused.
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->openFds.erase(std::remove(m_impl->openFds.begin(), m_impl->openFds.end(), fd), m_impl->openFds.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace platform::testing
