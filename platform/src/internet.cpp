// The HTTP client service on libcurl. Each request owns an easy handle in a
// multi handle of its own, driven on the calling thread only while a call
// needs it; time-outs are measured on the suite's clock, and closing a
// handle wakes the poll so that a blocked call returns at once.

#include "platform/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "device_internal.h"
#include "platform/clock.h"
#include "platform/wstring.h"

namespace {

// Milliseconds, compared in Drive with differences of platform::NowMs. A new session starts with
// them; connections and requests copy their parent's current values through InheritFrom.
constexpr DWORD kDefaultConnectTimeout = 60000;
constexpr DWORD kDefaultSendTimeout = 30000;
constexpr DWORD kDefaultReceiveTimeout = 30000;
constexpr long kCurlBufferSize = 64 * 1024;
// Body bytes kept ahead of the reader before the transfer is paused: about
// one piece of libcurl's, so that most bytes go straight into the reader's
// buffer and the rest stay cached until the next read.
constexpr size_t kMaxPending = 64 * 1024;

// curl_global_init has to finish before other curl work, and two threads may open their first
// sessions together; call_once makes the second wait for the first. InternetOpenW calls this, and
// the calls that create curl handles need a session, so they come later.
void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex& TrustLock() {
    static std::mutex lock;
    return lock;
}
// Touch the text only with TrustLock held. As a function-local static it is built at first use, so
// it is ready even for callers that run during static initialisation.
std::string& TrustedPem() {
    static std::string pem;
    return pem;
}

// Ports of the device's services that loopback peers of the tests stand in for.
std::mutex& PortLock() {
    static std::mutex lock;
    return lock;
}
// Key is the port a caller asked for, value the port to connect to instead. Hold PortLock around
// each use.
std::unordered_map<INTERNET_PORT, INTERNET_PORT>& PortMap() {
    static std::unordered_map<INTERNET_PORT, INTERNET_PORT> map;
    return map;
}

// The device's own store of trusted authorities: a PEM file in the device
// root that adds to the host's authorities, as certificates installed on a
// handheld add to its built-in ones.
const char kDeviceTrustFile[] = "Windows/Certificates/Root.pem";

// A file that cannot be opened gives the same empty string as an empty file, and the callers treat
// both as having no certificates.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The host's authorities, read once from the bundle curl was built with.
const std::string& HostAuthorities() {
    // Initialising a static is thread-safe, so requests that start together still read the bundle
    // once. Curl tells its bundle path through an easy handle, hence the short-lived probe; the
    // file is read before the probe is cleaned up.
    static const std::string pem = [] {
        std::string bundle;
        CURL* probe = curl_easy_init();
        if (probe) {
            char* path = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) bundle = ReadWholeFile(path);
            curl_easy_cleanup(probe);
        }
        // Tried when curl names no bundle or the one it names is missing or empty. If this fails
        // too, the empty result stays for the life of the process, as the static is not computed
        // again.
        if (bundle.empty()) bundle = ReadWholeFile("/etc/ssl/certs/ca-certificates.crt");
        return bundle;
    }();
    return pem;
}

// The authorities to trust for a request: the test override when set, else
// the host's plus the device's when the device has any of its own; empty
// means curl's default store.
std::string AuthoritiesForRequest() {
    {
        std::lock_guard<std::mutex> guard(TrustLock());
        // The return value is copied before the guard is released, so
        // SetInternetTrustedCertificates cannot change the text halfway through.
        if (!TrustedPem().empty()) return TrustedPem();
    }
    // Read anew for each request, so what InstallDeviceCertificate adds or
    // RemoveDeviceCertificates drops counts from the next request on.
    const std::string device = ReadWholeFile(platform::device::Root() + "/" + kDeviceTrustFile);
    if (device.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return std::string();
    // Begin gives this text to curl in place of its default store, so the host's authorities must
    // be part of it or ordinary sites would stop verifying. The line break keeps an END line
    // without a newline of its own apart from the BEGIN line that follows.
    return HostAuthorities() + "\n" + device;
}

// For header names and proxy schemes. The casts to unsigned char matter: std::tolower is undefined
// for negative values, which bytes from 0x80 up would be where char is signed.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Leading blanks and tabs go, and at the end also CR and LF, so a header line cut at '\n' loses
// its '\r' here. Text of blanks alone gives an empty string, because b stops at e.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// A length of -1 means zero-terminated, and null gives an empty string. With a length given,
// wcsnlen still stops at an earlier zero: "ab" followed by zero with length 10 gives "ab", so
// nothing past the terminator is converted.
std::string Narrow(LPCWSTR s, DWORD length = static_cast<DWORD>(-1)) {
    if (!s) return std::string();
    if (length == static_cast<DWORD>(-1)) return platform::ToUtf8(s);
    return platform::ToUtf8(std::u16string(s, wcsnlen(s, length)));
}

// Bytes received ahead of the reader, first in first out, in one buffer
// that wraps around: its size is bounded by what is held, however long the body.
class ByteRing {
public:
    size_t Size() const { return m_size; }
    // Adds n bytes behind those held, in up to two copies. With capacity 65536, head 60000 and
    // size 4000 the tail is 64000; of 3000 new bytes, 1536 fit before the end and the other 1464
    // go to the start. The early return for n == 0 also keeps the modulo from dividing by a
    // capacity of 0.
    void Append(const char* data, size_t n) {
        if (n == 0) return;
        if (m_size + n > m_capacity) Grow(m_size + n);
        const size_t cap = m_capacity;
        const size_t tail = (m_head + m_size) % cap;
        const size_t first = std::min(n, cap - tail);
        std::memcpy(m_bytes.get() + tail, data, first);
        std::memcpy(m_bytes.get(), data + first, n - first);
        m_size += n;
    }
    // Moves out up to n of the oldest bytes and returns how many there were. An unused ring has
    // capacity 0, which is why the modulo sits inside the test on n.
    size_t Take(char* out, size_t n) {
        n = std::min(n, m_size);
        const size_t cap = m_capacity;
        const size_t first = std::min(n, cap - m_head);
        if (n) {
            std::memcpy(out, m_bytes.get() + m_head, first);
            std::memcpy(out + first, m_bytes.get(), n - first);
            m_head = (m_head + n) % cap;
        }
        m_size -= n;
        // Going back to the start when empty lets the next bytes lie in one piece, so fewer
        // appends need to wrap.
        if (m_size == 0) m_head = 0;
        return n;
    }

private:
    // Doubles until need fits, starting at 64 KB: 70000 bytes in a 65536-byte ring lead to 131072.
    // The capacity is not reduced again.
    void Grow(size_t need) {
        size_t cap = std::max<size_t>(m_capacity * 2, 64 * 1024);
        while (cap < need) cap *= 2;
        auto bigger = std::make_unique_for_overwrite<char[]>(cap);
        const size_t held = m_size;
        // Take unwraps the old content, so it lies in order from index 0 of the new buffer. It
        // also sets m_size to 0, which is why the size is saved before and put back after.
        Take(bigger.get(), held);
        m_bytes = std::move(bigger);
        m_capacity = cap;
        m_head = 0;
        m_size = held;
    }
    // The bytes held start at m_head and run for m_size, wrapping at m_capacity. m_size never
    // exceeds m_capacity, and m_head stays below it once there is a buffer.
    std::unique_ptr<char[]> m_bytes;
    size_t m_capacity = 0;
    size_t m_head = 0;
    size_t m_size = 0;
};

enum class Kind { Session, Connection, Request };

// Common part of the three handle kinds. A child owns its parent by shared_ptr while the parent
// sees its children through weak_ptr, so there is no ownership cycle, and a session outlives the
// connections and requests made from it even after its handle is closed.
struct InetObject {
    explicit InetObject(Kind k) : kind(k) {}
    virtual ~InetObject() = default;

    // Copies the values as they are now. A later InternetSetOptionW on the parent does not reach
    // children that already exist.
    void InheritFrom(const InetObject& parent) {
        connectTimeout = parent.connectTimeout.load();
        sendTimeout = parent.sendTimeout.load();
        receiveTimeout = parent.receiveTimeout.load();
    }
    void AddChild(const std::shared_ptr<InetObject>& child) {
        std::lock_guard<std::mutex> guard(childLock);
        // Entries of children that are gone are swept out at each addition, so a long-lived
        // session does not gather dead ones.
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [](const std::weak_ptr<InetObject>& w) { return w.expired(); }),
                       children.end());
        children.push_back(child);
    }
    // Marks the object closed and wakes a call blocked on it.
    virtual void Abort() { closed = true; }

    // Lookup relies on this tag before it casts, so a derived type must pass its own kind to the
    // constructor.
    const Kind kind;
    uintptr_t handle = 0;               // 0 when not in the handle table
    // Atomic, as are the time-outs: another thread may close the handle or set an option while
    // Drive runs, and Drive reads them afresh on its rounds.
    std::atomic<bool> closed{false};
    std::atomic<DWORD> connectTimeout{kDefaultConnectTimeout};
    std::atomic<DWORD> sendTimeout{kDefaultSendTimeout};
    std::atomic<DWORD> receiveTimeout{kDefaultReceiveTimeout};
    std::mutex childLock;
    std::vector<std::weak_ptr<InetObject>> children;
};

struct Session : InetObject {
    Session() : InetObject(Kind::Session) {}
    std::string agent;
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxy;
    std::string noProxy;
};

// Holds the server and credentials for its requests. Nothing is sent when one is made; Begin reads
// these fields when a request starts.
struct Connection : InetObject {
    Connection() : InetObject(Kind::Connection) {}
    std::shared_ptr<Session> session;
    std::string host;
    INTERNET_PORT port = 0;
    std::string user;
    std::string password;
    DWORD flags = 0;
};

struct Header {
    std::string name;
    std::string value;
};

// Turns the transfer's curl result into the error code reported to the caller. The easy handle is
// needed just for a failed peer verification, where the verify result tells a date problem from a
// wrong name or an unknown authority. It must therefore still exist when TransferError calls this.
DWORD MapCurlError(CURLcode code, CURL* easy) {
    switch (code) {
    case CURLE_OK: return 0;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (verify) {
        case 9:   // certificate not yet valid
        case 10:  // certificate expired
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        case 0:   // chain good, name checked by the client
        case 62:  // host name mismatch
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        default:
            return ERROR_INTERNET_INVALID_CA;
        }
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// Percent-escapes what may not appear raw in a request target.
std::string EscapeTarget(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One HTTP exchange. A call takes callLock, sets what it waits for and runs Drive; curl then calls
// the On... functions on that same thread, so the plain fields need no lock of their own. Abort is
// the exception: it comes from other threads and touches just the atomic flag and the multi
// handle.
struct Request : InetObject {
    // Moves forward only. Sending takes body bytes and Answered allows header queries and reads; a
    // request whose send failed in Drive stays in Sending and cannot be sent again.
    enum class State { Opened, Sending, Answered };

    Request() : InetObject(Kind::Request) {}
    // The easy handle must leave the multi handle before either is cleaned up. The header list
    // goes last, since curl keeps the pointer given to it and does not copy the list. A call in
    // progress holds a shared_ptr, so this cannot run underneath it.
    ~Request() override {
        if (easy && multi && added) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (headerList) curl_slist_free_all(headerList);
    }

    // The flag is set before the wake-up, so a Drive that wakes finds it. curl_multi_wakeup may be
    // called from another thread, and if no poll is waiting at that moment the next one returns at
    // once.
    void Abort() override {
        closed = true;
        if (multi) curl_multi_wakeup(multi);
    }

    // May fail with one of the two handles made; the destructor tests each, so the caller just
    // drops the request.
    bool Create() {
        easy = curl_easy_init();
        multi = curl_multi_init();
        return easy && multi;
    }

    bool FollowsRedirects() const { return !(flags & INTERNET_FLAG_NO_AUTO_REDIRECT); }
    bool Secure() const { return (flags & INTERNET_FLAG_SECURE) != 0; }

    // Returns the index-th header of that name, counting from 0, or null when there are fewer. The
    // pointer goes into headers, which OnHeader clears when a new answer begins.
    const Header* FindHeader(const std::string& name, DWORD index = 0) const {
        for (const Header& h : headers) {
            if (EqualsNoCase(h.name, name)) {
                if (index == 0) return &h;
                --index;
            }
        }
        return nullptr;
    }

    // Curl passes one complete header line per call. Returning less than length would make curl
    // fail the transfer, so lines that cannot be parsed are accepted too.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Request*>(user);
        const size_t length = size * count;
        self->progress += length;
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new answer begins (an interim one, a redirect or the final one).
            self->headers.clear();
            self->headersFinal = false;
            self->rawHeaders = line + "\r\n";
            self->status = 0;
            self->statusText.clear();
            // For "HTTP/1.1 404 Not Found" the first blank is at 8, giving status 404, and the
            // second at 12, giving "Not Found". A line without a reason text leaves statusText
            // empty.
            size_t sp = line.find(' ');
            if (sp != std::string::npos) {
                self->status = std::atoi(line.c_str() + sp + 1);
                size_t sp2 = line.find(' ', sp + 1);
                if (sp2 != std::string::npos) self->statusText = line.substr(sp2 + 1);
            }
        } else if (line.empty()) {
            // The empty line ends a header block. Statuses below 200 are interim, and a 3xx with a
            // Location will be followed by curl, so neither is final. A 304 is final even with a
            // Location, as is a 3xx when the request does not follow redirects.
            self->rawHeaders += "\r\n";
            const int st = self->status;
            const bool redirected = self->FollowsRedirects() && st >= 300 && st < 400 && st != 304 &&
                                    self->FindHeader("Location") != nullptr;
            if (st >= 200 && !redirected) self->headersFinal = true;
        } else if ((line[0] == ' ' || line[0] == '\t') && !self->headers.empty()) {
            // A line that starts with a blank or tab continues the header before it, so its text
            // is joined to that value with one blank.
            self->headers.back().value += " " + Trim(line);
            self->rawHeaders += line + "\r\n";
        } else {
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                self->headers.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
            }
            self->rawHeaders += line + "\r\n";
        }
        return length;
    }

    // Final body bytes go first into the reader's buffer as far as it has room, the rest into
    // pending. The order holds because InternetReadFile empties pending before it sets a target
    // with room left.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Request*>(user);
        const size_t length = size * count;
        if (!self->headersFinal) return length;    // the body of an answer that is not the final one
        const size_t room = self->targetLength - self->targetDone;
        const size_t direct = std::min(room, length);
        // Pauses when no reader has room and the cache would pass its limit. Curl keeps a refused
        // piece and delivers it again after resuming, so nothing may be counted or stored before
        // this return.
        if (direct == 0 && self->PendingBytes() + length > kMaxPending) {
            self->receivePaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->progress += length;
        if (direct) {
            std::memcpy(self->target + self->targetDone, data, direct);
            self->targetDone += direct;
        }
        if (direct < length) self->pending.Append(data + direct, length - direct);
        return length;
    }

    // Feeds the request body to curl. When the queued bytes run out, returning 0 ends the body if
    // the announced total has been queued; otherwise the transfer pauses until InternetWriteFile
    // brings more.
    static size_t OnUpload(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<Request*>(user);
        const size_t available = self->upload.size() - self->uploadOffset;
        if (available == 0) {
            if (self->uploadQueued >= self->uploadTotal) return 0;
            self->sendPaused = true;
            return CURL_READFUNC_PAUSE;
        }
        const size_t n = std::min(available, size * count);
        std::memcpy(buffer, self->upload.data() + self->uploadOffset, n);
        self->uploadOffset += n;
        self->progress += n;
        // Emptying the string once it is used up keeps it from growing over a long upload; it
        // holds no more than what the last call queued.
        if (self->uploadOffset == self->upload.size()) {
            self->upload.clear();
            self->uploadOffset = 0;
        }
        return n;
    }

    // Curl calls this when a connection is ready and the request is about to go out. Setting
    // connected moves Drive from the connect time-out to the send or receive one, and the step in
    // progress restarts the clock for that phase.
    static int OnConnected(void* user, char*, char*, int, int) {
        auto* self = static_cast<Request*>(user);
        self->connected = true;
        self->progress += 1;
        return CURL_PREREQFUNC_OK;
    }

    size_t PendingBytes() const { return pending.Size(); }
    bool UploadDrained() const { return upload.size() == uploadOffset; }

    size_t TakePending(char* out, size_t count) { return pending.Take(out, count); }

    // Lifts pauses whose cause is gone. Receiving restarts when the cache is down to half, 32768
    // bytes, so that a small read does not switch the transfer on and off; sending restarts when
    // there are bytes to send.
    void Resume() {
        int keepPaused = 0;
        bool change = false;
        if (receivePaused && PendingBytes() <= kMaxPending / 2) {
            receivePaused = false;
            change = true;
        }
        if (sendPaused && !UploadDrained()) {
            sendPaused = false;
            change = true;
        }
        if (!change) return;
        // curl_easy_pause sets both directions in one call, so a direction that must stay paused
        // has to be named again.
        if (receivePaused) keepPaused |= CURLPAUSE_RECV;
        if (sendPaused) keepPaused |= CURLPAUSE_SEND;
        // Curl may call OnBody from inside this call and pause again, so the flags must already be
        // cleared by now.
        curl_easy_pause(easy, keepPaused);
    }

    // Gives 0 while the transfer still runs as well as after a good end; a caller that must tell
    // them apart looks at done.
    DWORD TransferError() const { return done ? MapCurlError(result, easy) : 0; }

    // Runs the transfer until ready() holds, the transfer ends, the handle is
    // closed, or nothing moved for the time-out of the current phase.
    DWORD Drive(const std::function<bool()>& ready) {
        uint64_t seen = progress;
        uint64_t since = platform::NowMs();
        std::optional<platform::ClockDeadline> deadline;   // seen by clock pushers
        for (;;) {
            if (closed) return ERROR_INTERNET_OPERATION_CANCELLED;
            // Tested before done, so a condition already met wins over an error of the ended
            // transfer, and a call that needs nothing more does no network work.
            if (ready()) return 0;
            if (done) return TransferError();
            Resume();
            // Resuming hands over what the transfer held while paused.
            if (closed || ready()) continue;
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
            int queued = 0;
            // The end of the transfer is reported once through this queue, so it is kept in done
            // and result for later calls, which get the same outcome without running curl again.
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    done = true;
                    result = msg->data.result;
                }
            }
            const uint64_t now = platform::NowMs();
            // Bytes in either direction restart the stall clock. A slow but steady transfer can
            // thus take longer in total than the time-out.
            if (progress != seen) {
                seen = progress;
                since = now;
            }
            if (closed || ready() || done) continue;
            // Picks the limit by phase: not yet connected, body bytes still to send or to be
            // queued, or waiting for the answer. It is read on each round, so an option set from
            // another thread takes effect during a blocked call.
            DWORD limit = !connected ? connectTimeout.load()
                          : (!UploadDrained() || uploadQueued < uploadTotal) ? sendTimeout.load()
                                                                             : receiveTimeout.load();
            if (limit == 0) limit = kDefaultReceiveTimeout;
            if (now - since >= limit) return ERROR_INTERNET_TIMEOUT;
            uint64_t wait = limit - (now - since);
            // If the last progress was at 10000, the limit is 30000 and now is 25000, 15000 ms
            // remain and the poll waits 1000. The short 2 ms wait under a manual clock is there
            // because that clock can move without any network event to end the poll.
            wait = std::min<uint64_t>(wait, platform::IsManualClock() ? 2 : 1000);
            // The due moment moves with progress or a changed limit. The deadline is replaced only
            // then, not on each round.
            if (!deadline || deadline->Ms() != since + limit) {
                deadline.reset();
                deadline.emplace(since + limit, platform::ClockDeadline::Ends::AlsoByOutsideEvents);
            }
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
        }
    }

    // Sets the transfer up and hands it to the multi handle.
    DWORD Begin(const std::string& extraHeaders, const void* body, size_t bodyLength, uint64_t total) {
        const Connection& conn = *connection;
        const Session& session = *conn.session;
        std::string host = conn.host;
        // A bare IPv6 address needs brackets to keep its colons apart from the port: "::1" becomes
        // "[::1]". One that already has them is left alone.
        if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
        std::string target = EscapeTarget(path.empty() ? "/" : path);
        if (target.front() != '/') target = "/" + target;
        // ServedPort may replace the port, so the URL, and with it the Host header curl derives,
        // can carry another port than the one the caller gave.
        const std::string url = std::string(Secure() ? "https://" : "http://") + host + ":" +
                                std::to_string(platform::ServedPort(conn.port)) + target;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, session.agent.c_str());
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBufferSize);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                         version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Without this, the headers of a proxy's answer to CONNECT would reach OnHeader and could
        // be taken for the final answer.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (FollowsRedirects()) {
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
            // A secure request never falls back to plain text through a redirect.
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, Secure() ? "https" : "http,https");
        }
        // The connect time-out is measured by Drive on the platform's clock,
        // like the other phases; libcurl's own (real-time) one stays at its
        // long default.

        if (session.accessType == INTERNET_OPEN_TYPE_PROXY && !session.proxy.empty()) {
            // Curl copies string options, so the temporary may go at the end of the statement.
            curl_easy_setopt(easy, CURLOPT_PROXY, ProxyFor(session.proxy, Secure()).c_str());
            if (!session.noProxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, session.noProxy.c_str());
        } else if (session.accessType == INTERNET_OPEN_TYPE_DIRECT ||
                   session.accessType == INTERNET_OPEN_TYPE_PROXY) {
            // An empty proxy string makes curl ignore proxy environment variables as well. With
            // the preconfigured access type the option is left unset, so those variables apply.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        }

        // Both checks stay on for every request: the chain must lead to a trusted authority, and
        // the certificate must name the host.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        std::string authorities = AuthoritiesForRequest();
        if (!authorities.empty()) {
            // CURL_BLOB_COPY is needed because authorities is a local string and the transfer runs
            // after this function has returned.
            curl_blob blob{authorities.data(), authorities.size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
            // Clears curl's default certificate directory, so that the text just given is the
            // whole set of authorities.
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }

        if (!conn.user.empty()) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, conn.user.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, conn.password.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        }

        if (!accept.empty()) {
            std::string line = "Accept: ";
            // Two types give one line such as "Accept: text/html, image/png".
            for (size_t i = 0; i < accept.size(); ++i) line += (i ? ", " : "") + accept[i];
            headerList = curl_slist_append(headerList, line.c_str());
        } else {
            headerList = curl_slist_append(headerList, "Accept:");
        }
        if (!referrer.empty()) headerList = curl_slist_append(headerList, ("Referer: " + referrer).c_str());
        // Removes the Expect header, so curl does not hold back a larger body while waiting for an
        // interim 100 answer.
        headerList = curl_slist_append(headerList, "Expect:");
        size_t start = 0;
        while (start < extraHeaders.size()) {
            size_t end = extraHeaders.find('\n', start);
            if (end == std::string::npos) end = extraHeaders.size();
            // Trim takes off the '\r' of a CRLF line end. Empty lines and lines without a colon
            // are skipped instead of failing the request.
            std::string line = Trim(extraHeaders.substr(start, end - start));
            if (!line.empty() && line.find(':') != std::string::npos)
                headerList = curl_slist_append(headerList, line.c_str());
            start = end + 1;
        }
        // Curl keeps this pointer, so the list must be complete here and live until the easy
        // handle is cleaned up.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Request::OnConnected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

        // POST and PUT count as having a body even when total is 0, so that they announce a length
        // of 0. HEAD is tested first and sends no body whatever total says.
        const bool withBody = total > 0 || verb == "POST" || verb == "PUT";
        if (verb == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (withBody) {
            // bodyLength counts only when there is a body pointer. The bytes are copied, so the
            // caller's buffer is not needed afterwards.
            upload.assign(static_cast<const char*>(body), body ? bodyLength : 0);
            uploadOffset = 0;
            uploadQueued = upload.size();
            uploadTotal = total;
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // Announces the full length although perhaps only part is queued; OnUpload must supply
            // exactly that many bytes, which is why InternetWriteFile refuses more.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(total));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Request::OnUpload);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            // Other verbs with a body use curl's POST machinery and just replace the verb on the
            // request line.
            if (verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
        } else if (verb != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
        // The destructor removes the easy handle from the multi handle only when this is set.
        added = true;
        return 0;
    }

    static std::string ProxyFor(const std::string& list, bool secure) {
        // Either "host:port" or "scheme=host:port scheme=host:port".
        std::string chosen, fallback;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find_first_of(" ;", start);
            if (end == std::string::npos) end = list.size();
            std::string item = list.substr(start, end - start);
            start = end + 1;
            if (item.empty()) continue;
            size_t eq = item.find('=');
            if (eq == std::string::npos) {
                if (fallback.empty()) fallback = item;
            } else {
                std::string scheme = item.substr(0, eq);
                if (EqualsNoCase(scheme, secure ? "https" : "http") && chosen.empty()) chosen = item.substr(eq + 1);
            }
        }
        std::string proxy = chosen.empty() ? fallback : chosen;
        if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
        return proxy;
    }

    // Keeps the connection, and through it the session, alive until the request is gone, even when
    // InternetOpenUrlW gave the connection no handle.
    std::shared_ptr<Connection> connection;
    std::string verb = "GET";
    std::string path = "/";
    std::string version = "HTTP/1.1";
    std::string referrer;
    std::vector<std::string> accept;
    DWORD flags = 0;

    std::mutex callLock;                 // one call at a time on a request
    State state = State::Opened;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    bool added = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    bool connected = false;
    uint64_t progress = 0;               // bytes moved either way, for the stall time-outs

    int status = 0;
    std::string statusText;
    std::vector<Header> headers;
    std::string rawHeaders;
    bool headersFinal = false;

    ByteRing pending;                    // body bytes received ahead of the reader
    // Set only while InternetReadFile is inside Drive. At other times targetLength is 0, so OnBody
    // finds no room and does not touch the pointer.
    char* target = nullptr;              // the reader's buffer during a read
    size_t targetLength = 0;
    size_t targetDone = 0;
    bool receivePaused = false;
    // Counts what reads have returned, not what has arrived, so bytes waiting in pending are not
    // in it.
    uint64_t position = 0;               // body bytes handed to the reader

    std::string upload;                  // body bytes not yet taken by the transfer
    size_t uploadOffset = 0;
    // Counts the body bytes queued so far, sent or not. It does not pass uploadTotal, and the body
    // is complete when the two are equal.
    uint64_t uploadQueued = 0;
    uint64_t uploadTotal = 0;
    bool sendPaused = false;
};

// The handle table.
std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}
// Holds a reference to each open object. Use it with TableLock held, and do not call Register,
// Lookup or CloseTree meanwhile: they take that lock, and it is not recursive.
std::unordered_map<uintptr_t, std::shared_ptr<InetObject>>& Table() {
    static std::unordered_map<uintptr_t, std::shared_ptr<InetObject>> table;
    return table;
}
uintptr_t g_nextHandle = 0xCC0004;

// Numbers go up in steps of 4 and are not given out again on close, so a stale handle is reported
// as invalid instead of reaching a newer object.
HINTERNET Register(const std::shared_ptr<InetObject>& object) {
    std::lock_guard<std::mutex> guard(TableLock());
    uintptr_t h = g_nextHandle;
    g_nextHandle += 4;
    object->handle = h;
    Table()[h] = object;
    return reinterpret_cast<HINTERNET>(h);
}

// T must be the type that belongs to kind, since the cast at the end checks nothing. The
// shared_ptr returned keeps the object alive when another thread closes the handle during the
// call. On failure the last error is already set, so callers just return.
template <class T>
std::shared_ptr<T> Lookup(HINTERNET handle, Kind kind) {
    std::shared_ptr<InetObject> object;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
        if (it != Table().end()) object = it->second;
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Closes an object and then everything below it. The caller must have taken the object itself out
// of the table; the children's handles are removed here.
void CloseTree(const std::shared_ptr<InetObject>& object) {
    object->Abort();
    // Strong references are gathered under childLock and used after it is released, so no two
    // locks are held together and a child cannot vanish during the walk.
    std::vector<std::shared_ptr<InetObject>> kids;
    {
        std::lock_guard<std::mutex> guard(object->childLock);
        for (auto& w : object->children)
            if (auto k = w.lock()) kids.push_back(k);
        object->children.clear();
    }
    for (auto& k : kids) {
        // A connection made by InternetOpenUrlW has no handle, so there is nothing to erase, but
        // the walk still goes on through it to its request.
        if (k->handle) {
            std::lock_guard<std::mutex> guard(TableLock());
            Table().erase(k->handle);
        }
        CloseTree(k);
    }
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Fills a request from the caller's arguments; null or empty verb, path and version keep the
// defaults GET, "/" and HTTP/1.1. acceptTypes must end with a null pointer. The result is not in
// the handle table yet.
std::shared_ptr<Request> MakeRequest(const std::shared_ptr<Connection>& conn, LPCWSTR verb,
                                     LPCWSTR objectName, LPCWSTR version, LPCWSTR referrer,
                                     LPCWSTR* acceptTypes, DWORD flags) {
    auto request = std::make_shared<Request>();
    if (!request->Create()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    request->InheritFrom(*conn);
    request->connection = conn;
    if (verb && *verb) request->verb = Narrow(verb);
    if (objectName && *objectName) request->path = Narrow(objectName);
    if (version && *version) request->version = Narrow(version);
    if (referrer) request->referrer = Narrow(referrer);
    if (acceptTypes) {
        for (LPCWSTR* a = acceptTypes; *a; ++a) request->accept.push_back(Narrow(*a));
    }
    // A secure connection makes its requests secure even when the caller leaves the flag out; a
    // request can also ask for it alone.
    request->flags = flags | (conn->flags & INTERNET_FLAG_SECURE);
    // From here on, closing the connection or its session also aborts this request.
    conn->AddChild(request);
    return request;
}

// The caller must hold callLock. The whole body is queued at once, so total equals length. The
// state becomes Sending before Drive, so a failed send cannot be repeated on the same request.
DWORD SendAndWait(Request& r, const std::string& headers, const void* body, size_t length) {
    if (r.state != Request::State::Opened) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    DWORD error = r.Begin(headers, body, length, length);
    if (error) return error;
    r.state = Request::State::Sending;
    error = r.Drive([&] { return r.headersFinal; });
    // Drive gives 0 as well when the transfer ended without a final answer; that must not pass for
    // success.
    if (!error && !r.headersFinal) error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (!error) r.state = Request::State::Answered;
    return error;
}

// URL cracking on wide text.
struct UrlParts {
    std::u16string scheme, user, password, host, path, extra;
    size_t schemeAt = 0, userAt = 0, passwordAt = 0, hostAt = 0, pathAt = 0, extraAt = 0;
    INTERNET_SCHEME nScheme = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
};

// Only a is turned to lower case, so b must be given in lower case.
bool NoCaseIs(const std::u16string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (platform::ToLowerW(a[i]) != static_cast<WCHAR>(b[i])) return false;
    return true;
}

DWORD ParseUrl(const std::u16string& url, UrlParts& out) {
    size_t colon = url.find(u':');
    if (colon == std::u16string::npos || colon == 0) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    for (size_t i = 0; i < colon; ++i) {
        WCHAR c = url[i];
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                  (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
    out.scheme = url.substr(0, colon);
    out.schemeAt = 0;
    if (NoCaseIs(out.scheme, "http")) out.nScheme = INTERNET_SCHEME_HTTP, out.port = 80;
    else if (NoCaseIs(out.scheme, "https")) out.nScheme = INTERNET_SCHEME_HTTPS, out.port = 443;
    else if (NoCaseIs(out.scheme, "ftp")) out.nScheme = INTERNET_SCHEME_FTP, out.port = 21;
    else if (NoCaseIs(out.scheme, "file")) out.nScheme = INTERNET_SCHEME_FILE;
    if (url.compare(colon + 1, 2, u"//") != 0) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    size_t authority = colon + 3;
    size_t authorityEnd = url.find_first_of(u"/?#", authority);
    if (authorityEnd == std::u16string::npos) authorityEnd = url.size();
    size_t hostStart = authority;
    // Searching backwards from the end of the authority finds its last '@', so an '@' inside a
    // password stays there; one in the path lies behind the end and is not seen.
    size_t at = url.rfind(u'@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at != std::u16string::npos && at >= authority) {
        size_t pc = url.find(u':', authority);
        if (pc != std::u16string::npos && pc < at) {
            out.user = url.substr(authority, pc - authority);
            out.password = url.substr(pc + 1, at - pc - 1);
            out.passwordAt = pc + 1;
        } else {
            out.user = url.substr(authority, at - authority);
        }
        out.userAt = authority;
        hostStart = at + 1;
    }
    size_t hostEnd = authorityEnd;
    size_t portColon = std::u16string::npos;
    // An address in brackets contains colons, so the port is looked for only after the ']'. For
    // "[::1]:81" the host is "[::1]", brackets included, and after the bracket nothing but a colon
    // may follow.
    if (hostStart < authorityEnd && url[hostStart] == u'[') {
        size_t close = url.find(u']', hostStart);
        if (close == std::u16string::npos || close >= authorityEnd) return ERROR_INTERNET_INVALID_URL;
        if (close + 1 < authorityEnd) {
            if (url[close + 1] != u':') return ERROR_INTERNET_INVALID_URL;
            portColon = close + 1;
        }
        hostEnd = close + 1;
    } else {
        size_t pc = url.find(u':', hostStart);
        if (pc != std::u16string::npos && pc < authorityEnd) {
            portColon = pc;
            hostEnd = pc;
        }
    }
    out.host = url.substr(hostStart, hostEnd - hostStart);
    out.hostAt = hostStart;
    if (portColon != std::u16string::npos) {
        unsigned long port = 0;
        size_t digits = 0;
        for (size_t i = portColon + 1; i < authorityEnd; ++i, ++digits) {
            if (url[i] < u'0' || url[i] > u'9') return ERROR_INTERNET_INVALID_URL;
            port = port * 10 + (url[i] - u'0');
            // Checking after each digit keeps a long row of digits from overflowing: 65535 passes
            // and 65536 is refused.
            if (port > 65535) return ERROR_INTERNET_INVALID_URL;
        }
        // "host:" without digits keeps the default port of the scheme.
        if (digits) out.port = static_cast<INTERNET_PORT>(port);
    }
    size_t extra = url.find_first_of(u"?#", authorityEnd);
    if (extra == std::u16string::npos) extra = url.size();
    out.path = url.substr(authorityEnd, extra - authorityEnd);
    out.pathAt = authorityEnd;
    out.extra = url.substr(extra);
    out.extraAt = extra;
    return 0;
}

// Works on UTF-8 bytes because an escape stands for a byte, not a character: "%C3%A9" must become
// two bytes before they make one letter. A '%' without two hex digits after it stays as it is, so
// "100%" comes back unchanged.
std::u16string PercentDecode(const std::u16string& s) {
    std::string bytes = platform::ToUtf8(s);
    std::string out;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && hexValue(bytes[i + 1]) >= 0 && hexValue(bytes[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(bytes[i + 1]) * 16 + hexValue(bytes[i + 2]));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return platform::FromUtf8(out);
}

// Handles a buffer and length pair in one of three ways: null and 0 skips it, null with a length
// gets a pointer into url, and a buffer gets a zero-terminated copy. "host" needs a length of 5;
// with 4 the call fails and length is set to 5. After success length leaves out the terminator.
bool FillComponent(const std::u16string& value, size_t at, LPCWSTR url, LPWSTR& buffer,
                   DWORD& length) {
    if (!buffer && length == 0) return true;            // not asked for
    if (!buffer) {                                       // point into the caller's text
        buffer = const_cast<LPWSTR>(url + at);
        length = static_cast<DWORD>(value.size());
        return true;
    }
    if (value.size() + 1 > length) {
        length = static_cast<DWORD>(value.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = 0;
    length = static_cast<DWORD>(value.size());
    return true;
}

}  // namespace

// Checks and stores the settings; no connection is made. For the proxy type, a missing proxy name
// is refused.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD /*flags*/) {
    InitCurl();
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<Session>();
    session->agent = Narrow(agent);
    session->accessType = accessType;
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
        session->proxy = Narrow(proxy);
        std::string bypass = Narrow(proxyBypass);
        std::string list;
        size_t start = 0;
        while (start < bypass.size()) {
            size_t end = bypass.find_first_of(" ;,", start);
            if (end == std::string::npos) end = bypass.size();
            std::string item = bypass.substr(start, end - start);
            start = end + 1;
            // Puts the bypass list into the comma form curl expects: "a.com;<local> b.com" becomes
            // "a.com,b.com". The <local> entry is dropped, as curl would take it for a host name.
            if (item.empty() || item == "<local>") continue;
            list += (list.empty() ? "" : ",") + item;
        }
        session->noProxy = list;
        if (session->proxy.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    return Register(session);
}

// Records where requests will go without contacting the server, so a wrong name shows only when a
// request is sent. Port 0 selects the default for plain or secure HTTP by the flag.
HINTERNET InternetConnectW(HINTERNET sessionHandle, LPCWSTR serverName, INTERNET_PORT serverPort,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR /*context*/) {
    auto session = Lookup<Session>(sessionHandle, Kind::Session);
    if (!session) return nullptr;
    if (!serverName || !*serverName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (service != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto conn = std::make_shared<Connection>();
    conn->InheritFrom(*session);
    conn->session = session;
    conn->host = Narrow(serverName);
    conn->flags = flags;
    conn->port = serverPort ? serverPort
                            : static_cast<INTERNET_PORT>((flags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT
                                                                                       : INTERNET_DEFAULT_HTTP_PORT);
    conn->user = Narrow(userName);
    conn->password = Narrow(password);
    session->AddChild(conn);
    return Register(conn);
}

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR /*context*/) {
    auto conn = Lookup<Connection>(connection, Kind::Connection);
    if (!conn) return nullptr;
    auto request = MakeRequest(conn, verb, objectName, version, referrer, acceptTypes, flags);
    if (!request) return nullptr;
    return Register(request);
}

// Does connect, open and send in one step and returns once the final headers are in, so the handle
// can be read at once. The hidden connection gets no handle; the request keeps it alive.
HINTERNET InternetOpenUrlW(HINTERNET sessionHandle, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR /*context*/) {
    auto session = Lookup<Session>(sessionHandle, Kind::Session);
    if (!session) return nullptr;
    if (!url) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    UrlParts parts;
    DWORD error = ParseUrl(url, parts);
    if (!error && parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    if (!error && parts.host.empty()) error = ERROR_INTERNET_INVALID_URL;
    if (error) {
        SetLastError(error);
        return nullptr;
    }
    auto conn = std::make_shared<Connection>();
    conn->InheritFrom(*session);
    conn->session = session;
    std::u16string host = parts.host;
    // Takes the brackets off an IPv6 host, to hold it in the same form as one given to
    // InternetConnectW; Begin puts them back.
    if (host.size() > 1 && host.front() == u'[' && host.back() == u']') host = host.substr(1, host.size() - 2);
    conn->host = platform::ToUtf8(host);
    conn->port = parts.port;
    // User and password are decoded because curl gets them as separate options, outside the URL.
    conn->user = platform::ToUtf8(PercentDecode(parts.user));
    conn->password = platform::ToUtf8(PercentDecode(parts.password));
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    session->AddChild(conn);
    std::u16string object = parts.path.empty() ? u"/" : parts.path;
    // The fragment is not sent to a server: from "?b#c" only "?b" is kept. Without a '#', find
    // gives npos and the whole text stays.
    object += parts.extra.substr(0, parts.extra.find(u'#'));
    auto request = MakeRequest(conn, u"GET", object.c_str(), nullptr, nullptr, nullptr, flags);
    if (!request) return nullptr;
    HINTERNET handle = Register(request);
    std::lock_guard<std::mutex> call(request->callLock);
    error = SendAndWait(*request, Narrow(headers, headersLength), nullptr, 0);
    if (error) {
        {
            std::lock_guard<std::mutex> guard(TableLock());
            Table().erase(request->handle);
        }
        // With the number cleared, a later CloseTree that reaches this request does not try to
        // erase it from the table again.
        request->handle = 0;
        SetLastError(error);
        return nullptr;
    }
    return handle;
}

BOOL HttpSendRequestW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> call(r->callLock);
    DWORD error = SendAndWait(*r, Narrow(headers, headersLength), optional, optional ? optionalLength : 0);
    return error ? Fail(error) : TRUE;
}

namespace {

// Starts a request whose body begins with the first buffer (total bytes in all).
BOOL BeginSend(Request& r, const std::string& headers, const void* first, DWORD firstLength, DWORD total) {
    std::lock_guard<std::mutex> call(r.callLock);
    if (r.state != Request::State::Opened) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (!first) firstLength = 0;
    if (total < firstLength) return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = r.Begin(headers, first, firstLength, total);
    if (error) return Fail(error);
    r.state = Request::State::Sending;
    error = r.Drive([&] { return (r.connected && r.UploadDrained()) || r.headersFinal; });
    return error ? Fail(error) : TRUE;
}

}  // namespace

BOOL HttpSendRequestExW(HINTERNET requestHandle, LPINTERNET_BUFFERSW in, LPINTERNET_BUFFERSW /*out*/,
                        DWORD /*flags*/, DWORD_PTR /*context*/) {
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!in) return BeginSend(*r, std::string(), nullptr, 0, 0);
    return BeginSend(*r, Narrow(in->lpcszHeader, in->dwHeadersLength), in->lpvBuffer, in->dwBufferLength,
                     in->dwBufferTotal);
}

BOOL HttpSendRequestExA(HINTERNET requestHandle, LPINTERNET_BUFFERSA in, LPINTERNET_BUFFERSA /*out*/,
                        DWORD /*flags*/, DWORD_PTR /*context*/) {
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!in) return BeginSend(*r, std::string(), nullptr, 0, 0);
    std::string headers;
    // Headers in this form are taken as bytes and not converted; as in Narrow, -1 means
    // zero-terminated and a given length still stops at a zero.
    if (in->lpcszHeader)
        headers = in->dwHeadersLength == static_cast<DWORD>(-1)
                      ? std::string(in->lpcszHeader)
                      : std::string(in->lpcszHeader, strnlen(in->lpcszHeader, in->dwHeadersLength));
    return BeginSend(*r, headers, in->lpvBuffer, in->dwBufferLength, in->dwBufferTotal);
}

// Queues one piece of the body and returns when curl has taken it. Appending makes UploadDrained
// false, which lets Resume in Drive lift the pause OnUpload had set.
BOOL InternetWriteFile(HINTERNET requestHandle, LPCVOID buffer, DWORD count, LPDWORD written) {
    if (written) *written = 0;
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!buffer && count) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> call(r->callLock);
    // The pieces may not exceed the announced length: with a total of 100 and 80 queued, a write
    // of 30 is refused before anything is queued.
    if (r->state != Request::State::Sending || r->uploadQueued + count > r->uploadTotal)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (r->done) return Fail(r->TransferError() ? r->TransferError() : ERROR_INTERNET_CONNECTION_ABORTED);
    r->upload.append(static_cast<const char*>(buffer), count);
    r->uploadQueued += count;
    DWORD error = r->Drive([&] { return r->UploadDrained(); });
    // Drive also returns 0 when the transfer ended well before taking this piece, for example
    // because the server answered early; the bytes were not sent, so that is an error here.
    if (!error && !r->UploadDrained()) error = ERROR_INTERNET_CONNECTION_ABORTED;
    if (error) return Fail(error);
    if (written) *written = count;
    return TRUE;
}

// Ends a request begun with HttpSendRequestEx by waiting for the final headers. It is refused
// until the announced body has been queued in full; after it, queries and reads are allowed.
BOOL HttpEndRequestW(HINTERNET requestHandle, LPINTERNET_BUFFERSW /*out*/, DWORD /*flags*/,
                     DWORD_PTR /*context*/) {
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> call(r->callLock);
    if (r->state != Request::State::Sending || r->uploadQueued < r->uploadTotal)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    DWORD error = r->Drive([&] { return r->headersFinal; });
    if (!error && !r->headersFinal) error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (error) return Fail(error);
    r->state = Request::State::Answered;
    return TRUE;
}

// Lengths are in bytes. With a buffer missing or too small the call fails and reports the size
// needed. For header queries index picks among headers of the same name and is moved on after
// success, so repeated calls walk through them until the header is not found.
BOOL HttpQueryInfoW(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD index) {
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> call(r->callLock);
    if (r->state != Request::State::Answered) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    const DWORD level = infoLevel & HTTP_QUERY_HEADER_MASK;
    const bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    const DWORD wanted = index ? *index : 0;
    std::string value;
    bool found = true;
    bool header = false;
    auto fromHeader = [&](const std::string& name) {
        header = true;
        const Header* h = r->FindHeader(name, wanted);
        if (h) value = h->value;
        found = h != nullptr;
    };
    switch (level) {
    case HTTP_QUERY_STATUS_CODE: value = std::to_string(r->status); break;
    case HTTP_QUERY_STATUS_TEXT: value = r->statusText; break;
    case HTTP_QUERY_RAW_HEADERS_CRLF: value = r->rawHeaders; break;
    case HTTP_QUERY_CONTENT_LENGTH: fromHeader("Content-Length"); break;
    case HTTP_QUERY_CONTENT_TYPE: fromHeader("Content-Type"); break;
    case HTTP_QUERY_LOCATION: fromHeader("Location"); break;
    case HTTP_QUERY_CUSTOM: {
        if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
        // buffer carries the name in and the value out, so the name is copied before it is
        // overwritten.
        std::string name = Narrow(static_cast<LPCWSTR>(buffer));   // the name, zero-terminated
        while (!name.empty() && name.back() == ':') name.pop_back();
        fromHeader(Trim(name));
        break;
    }
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!found) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    if (number) {
        if (*bufferLength < sizeof(DWORD) || !buffer) {
            *bufferLength = sizeof(DWORD);
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        const char* text = value.c_str();
        while (*text == ' ') ++text;
        // strtoull would skip other white space, accept a sign and turn plain text into 0, so the
        // value must start with a digit.
        if (*text < '0' || *text > '9') return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        DWORD n = static_cast<DWORD>(std::strtoull(text, nullptr, 10));
        std::memcpy(buffer, &n, sizeof n);
        *bufferLength = sizeof(DWORD);
    } else {
        std::u16string w = platform::FromUtf8(value);
        // The size needed counts the terminator, the length reported on success does not: "OK"
        // needs 6 bytes and reports 4.
        const DWORD needed = static_cast<DWORD>((w.size() + 1) * sizeof(WCHAR));
        if (!buffer || *bufferLength < needed) {
            *bufferLength = needed;
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(buffer, w.c_str(), needed);
        *bufferLength = needed - sizeof(WCHAR);
    }
    if (index && header) *index = wanted + 1;
    return TRUE;
}

// Fills the buffer completely unless the body ends or an error stops it. TRUE with 0 bytes for a
// non-zero count means the end of the body.
BOOL InternetReadFile(HINTERNET requestHandle, LPVOID buffer, DWORD count, LPDWORD read) {
    if (read) *read = 0;
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!read || (!buffer && count)) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> call(r->callLock);
    if (r->state != Request::State::Answered) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    char* out = static_cast<char*>(buffer);
    // Cached bytes are older than what is still to arrive, so they go first. If they do not fill
    // the buffer, pending is now empty, which OnBody relies on.
    size_t copied = r->TakePending(out, count);
    DWORD error = 0;
    if (copied < count) {
        r->target = out;
        r->targetLength = count;
        r->targetDone = copied;
        error = r->Drive([&] { return r->targetDone == r->targetLength; });
        copied = r->targetDone;
        // The buffer belongs to the caller again after the return, so a later Drive must not find
        // a way to write into it.
        r->target = nullptr;
        r->targetLength = r->targetDone = 0;
    }
    r->position += copied;
    *read = static_cast<DWORD>(copied);
    // Bytes that came are handed over; an error shows at the next read.
    if (error && copied == 0) return Fail(error);
    return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET requestHandle, LPDWORD available, DWORD /*flags*/,
                                DWORD_PTR /*context*/) {
    if (available) *available = 0;
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!available) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> call(r->callLock);
    if (r->state != Request::State::Answered) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // No target is set, so arriving bytes land in pending and stay for the next read. If the body
    // has ended, Drive returns with nothing cached and the answer is 0.
    DWORD error = r->Drive([&] { return r->PendingBytes() > 0; });
    const size_t n = r->PendingBytes();
    if (error && n == 0) return Fail(error);
    *available = static_cast<DWORD>(std::min<size_t>(n, 0xFFFFFFFFu));
    return TRUE;
}

// Moves forward only, by reading and dropping bytes. From position 1000, a move to 5000 from the
// start discards 4000. The new position is returned with its low 32 bits as the result and the
// high ones in distanceHigh if given.
DWORD InternetSetFilePointer(HINTERNET requestHandle, LONG distance, PLONG distanceHigh, DWORD moveMethod,
                             DWORD_PTR /*context*/) {
    constexpr DWORD kInvalid = 0xFFFFFFFFu;
    auto r = Lookup<Request>(requestHandle, Kind::Request);
    if (!r) return kInvalid;
    std::unique_lock<std::mutex> call(r->callLock);
    if (r->state != Request::State::Answered) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return kInvalid;
    }
    // The low half goes through DWORD so that its top bit is not spread over the high half: high 1
    // and low 0 give 4294967296. Without a high half, distance keeps its sign.
    int64_t offset = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<DWORD>(distance))
                                  : static_cast<int64_t>(distance);
    int64_t base = 0;
    if (moveMethod == 1) {
        base = static_cast<int64_t>(r->position);
    } else if (moveMethod == 2) {
        // Moving relative to the end needs the body's length, which is known only from this
        // header.
        const Header* h = r->FindHeader("Content-Length");
        if (!h) {
            SetLastError(ERROR_INTERNET_INVALID_OPERATION);
            return kInvalid;
        }
        base = std::strtoll(h->value.c_str(), nullptr, 10);
    } else if (moveMethod != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kInvalid;
    }
    const int64_t wanted = base + offset;
    if (wanted < static_cast<int64_t>(r->position)) {
        // The body is not kept, so it cannot be read again.
        SetLastError(ERROR_INTERNET_INVALID_OPERATION);
        return kInvalid;
    }
    // InternetReadFile takes callLock itself, and a std::mutex locked twice by one thread would
    // block.
    call.unlock();
    std::vector<char> scratch(65536);
    while (static_cast<int64_t>(r->position) < wanted) {
        DWORD got = 0;
        DWORD step = static_cast<DWORD>(std::min<int64_t>(wanted - static_cast<int64_t>(r->position),
                                                          static_cast<int64_t>(scratch.size())));
        if (!InternetReadFile(requestHandle, scratch.data(), step, &got)) return kInvalid;
        // The body ended before the wanted place; the position reached is returned, not an error.
        if (got == 0) break;
    }
    const uint64_t pos = r->position;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(pos >> 32);
    return static_cast<DWORD>(pos);
}

// Works on any kind of handle, so it searches the table itself instead of using Lookup, which
// insists on one kind.
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
    std::shared_ptr<InetObject> object;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
        if (it != Table().end()) object = it->second;
    }
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    std::atomic<DWORD>* slot = nullptr;
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: slot = &object->connectTimeout; break;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: slot = &object->sendTimeout; break;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: slot = &object->receiveTimeout; break;
    default: return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
    if (!buffer || bufferLength < sizeof(DWORD)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
    DWORD value = 0;
    // memcpy, because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(&value, buffer, sizeof value);
    *slot = value ? value : (option == INTERNET_OPTION_CONNECT_TIMEOUT ? kDefaultConnectTimeout
                                                                       : kDefaultReceiveTimeout);
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
    std::shared_ptr<InetObject> object;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
        if (it == Table().end()) return Fail(ERROR_INVALID_HANDLE);
        object = it->second;
        // Out of the table first, so no new call can find the object while it is being closed. The
        // lock must be released before CloseTree, which takes it again for the children.
        Table().erase(it);
    }
    // A call blocked on the object wakes and returns as cancelled; the object is destroyed when
    // the last such call lets go of it.
    CloseTree(object);
    return TRUE;
}

// Fills the parts the caller asks for. The fields are filled in the order below and the first
// buffer that is too small stops the rest, so a failure reports the size needed for that one
// alone.
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW c) {
    if (!url || !c || c->dwStructSize != sizeof(URL_COMPONENTSW)) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string text = urlLength ? std::u16string(url, wcsnlen(url, urlLength)) : std::u16string(url);
    UrlParts parts;
    DWORD error = ParseUrl(text, parts);
    if (error) return Fail(error);
    const bool decode = (flags & (ICU_DECODE | ICU_ESCAPE)) != 0;
    auto prepare = [&](const std::u16string& v) { return decode ? PercentDecode(v) : v; };
    std::u16string path = parts.path;
    // A caller who does not ask for the extra part gets it joined to the path, so "/a?b#c" stays
    // whole.
    if (!c->lpszExtraInfo && c->dwExtraInfoLength == 0) path += parts.extra;
    c->nScheme = parts.nScheme;
    c->nPort = parts.port;
    bool ok = FillComponent(parts.scheme, parts.schemeAt, url, c->lpszScheme, c->dwSchemeLength) &&
              FillComponent(parts.host, parts.hostAt, url, c->lpszHostName, c->dwHostNameLength) &&
              FillComponent(prepare(parts.user), parts.userAt, url, c->lpszUserName, c->dwUserNameLength) &&
              FillComponent(prepare(parts.password), parts.passwordAt, url, c->lpszPassword,
                            c->dwPasswordLength) &&
              FillComponent(prepare(path), parts.pathAt, url, c->lpszUrlPath, c->dwUrlPathLength) &&
              FillComponent(prepare(parts.extra), parts.extraAt, url, c->lpszExtraInfo, c->dwExtraInfoLength);
    return ok ? TRUE : FALSE;
}

namespace platform {

// Replaces the authorities for requests begun from now on; an empty text removes the override,
// since AuthoritiesForRequest skips it then.
void SetInternetTrustedCertificates(const std::string& pem) {
    std::lock_guard<std::mutex> guard(TrustLock());
    TrustedPem() = pem;
}

// An actual port of 0 removes the entry, and the port is then used as given again. Begin looks it
// up when it builds the URL, so a request already begun is not affected.
void ServePortAt(INTERNET_PORT port, INTERNET_PORT actual) {
    std::lock_guard<std::mutex> guard(PortLock());
    if (actual) PortMap()[port] = actual;
    else PortMap().erase(port);
}

INTERNET_PORT ServedPort(INTERNET_PORT port) {
    std::lock_guard<std::mutex> guard(PortLock());
    auto it = PortMap().find(port);
    return it == PortMap().end() ? port : it->second;
}

std::string DeviceTrustedCertificatesPath() { return platform::device::Root() + "/" + kDeviceTrustFile; }

// Adds to the file and does not check for a certificate that is already there. Text without a
// certificate marker is refused before the file is touched.
bool InstallDeviceCertificate(const std::string& pem) {
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return false;
    const std::string path = DeviceTrustedCertificatesPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    std::error_code ignored;
    // The error can be ignored: if the folder is missing, opening the file fails and the stream's
    // state makes the result false.
    std::filesystem::create_directories(folder, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << pem;
    // A closing line break lets the next certificate added start on a line of its own.
    if (!pem.empty() && pem.back() != '\n') out << '\n';
    return static_cast<bool>(out);
}

// Deletes all the certificates added, as they share one file. A missing file is not an error.
void RemoveDeviceCertificates() {
    std::error_code ignored;
    std::filesystem::remove(DeviceTrustedCertificatesPath(), ignored);
}

// Counts objects in the table. Closing a session or connection also takes out the handles opened
// under it, and a failed InternetOpenUrlW leaves none behind.
size_t OpenInternetHandleCount() {
    std::lock_guard<std::mutex> guard(TableLock());
    return Table().size();
}

}  // namespace platform
