#pragma once
// A loopback HTTP and HTTPS server for tests of the network code. It runs on
// threads of the test process, listens on 127.0.0.1 at a free port, records
// every request, and answers as the test's handler says: normally, late,
// never (until released), with a body cut short or a wrong length, or by
// closing the connection. The HTTPS forms present a certificate signed by a
// test authority made at run time, or one from an authority nobody trusts.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::testing {

struct PeerRequest {
    std::string method;
    std::string target;                  // as sent: a path, or a whole URL through a proxy
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string Header(const std::string& name) const;   // "" when absent
};

struct PeerAnswer {
    enum class Mode {
        Normal,
        Hang,               // read the request, then answer only after ReleaseHangs()
        HangAfterHeaders,   // send the header block, then the body only after ReleaseHangs()
        Close,              // close the connection without answering
    };
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    uint64_t generatedLength = 0;  // nonzero: the body is that many PatternByte() bytes
    int64_t contentLength = -2;    // -2: the body's length; -1: none (ends at close); else announced as is
    uint64_t sendOnly = UINT64_MAX;  // bytes of the body actually sent before closing
    unsigned delayMs = 0;          // real pause before answering (keep to a few ms)
    Mode mode = Mode::Normal;
};

class HttpTestPeer {
public:
    enum class Security { Plain, Trusted, Untrusted };
    using Handler = std::function<PeerAnswer(const PeerRequest&)>;

    explicit HttpTestPeer(Security security = Security::Plain, Handler handler = {});
    ~HttpTestPeer();
    HttpTestPeer(const HttpTestPeer&) = delete;
    HttpTestPeer& operator=(const HttpTestPeer&) = delete;

    void SetHandler(Handler handler);
    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path = "/") const;
    std::u16string WideUrl(const std::string& path = "/") const;

    std::vector<PeerRequest> Requests() const;
    int ConnectionCount() const;
    // Lets hanging answers go on; later hangs of the same peer no longer wait.
    void ReleaseHangs();
    // Waits (real time, up to timeoutMs) until count answers are hanging.
    bool WaitForHangs(int count, int timeoutMs = 5000) const;
    void Stop();

    // The authority (PEM) that signs the Trusted server's certificate.
    static std::string TrustedCaPem();
    static unsigned char PatternByte(uint64_t i) { return static_cast<unsigned char>(i % 251); }

private:
    struct Impl;
    void AcceptLoop();
    void Serve(int fd);

    std::unique_ptr<Impl> m_impl;
    uint16_t m_port = 0;
};

}  // namespace platform::testing
