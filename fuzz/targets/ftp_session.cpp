// A whole FTP session through the driver against a server that says what the
// input says: connect and log in (with or without TLS, any start folder and
// code page), list the root, download a file, upload one, look up a folder,
// make one, rename and delete. The server is a loopback peer of this process
// that writes the whole control stream at once and then ends it, so the
// client always has either bytes to read or the end of the connection and
// never waits for a reply that will not come. Data connections (passive,
// to the peer's data listener) get the input's data sections in turn.
//
// Input: one byte of options, then the control stream, then the data
// connections' bytes, each after a separator line. Every final "227 " reply
// line of the stream is replaced by one naming the peer's data port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ftpshell/FtpDriver.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

constexpr char kSeparator[] = "\n@@DATA@@\n";

int Listener(uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        __builtin_trap();
    *port = ntohs(address.sin_port);
    return s;
}

// One accepted connection: what it is to be sent, then its end; whatever
// the client sends is read and dropped until the client closes.
struct Connection {
    int fd = -1;
    std::string out;
    size_t sent = 0;
    bool ended = false;
};

// Serves one session's connections until stop is signalled.
class SessionPeer {
public:
    SessionPeer(int control, int data, std::string stream, std::vector<std::string> sections)
        : m_controlListener(control), m_dataListener(data), m_stream(std::move(stream)),
          m_sections(std::move(sections))
    {
        m_stop = ::eventfd(0, EFD_NONBLOCK);
        if (m_stop < 0) __builtin_trap();
        m_thread = std::thread([this] { Serve(); });
    }

    ~SessionPeer()
    {
        const uint64_t one = 1;
        if (::write(m_stop, &one, sizeof one) != sizeof one) __builtin_trap();
        m_thread.join();
        ::close(m_stop);
    }

private:
    void Accept(int listener, bool control)
    {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd < 0) return;
            Connection c;
            c.fd = fd;
            if (control) {
                c.out = m_controlTaken ? std::string() : m_stream;
                m_controlTaken = true;
            } else if (m_nextSection < m_sections.size()) {
                c.out = m_sections[m_nextSection++];
            }
            m_connections.push_back(std::move(c));
        }
    }

    // False when the connection is done with (the client closed it).
    static bool Move(Connection& c, short events)
    {
        if (events & (POLLIN | POLLHUP | POLLERR)) {
            char scrap[4096];
            for (;;) {
                const ssize_t n = ::recv(c.fd, scrap, sizeof scrap, 0);
                if (n > 0) continue;
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
                break;
            }
        }
        while (c.sent < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                return false;
            }
            c.sent += static_cast<size_t>(n);
        }
        if (c.sent == c.out.size() && !c.ended) {
            ::shutdown(c.fd, SHUT_WR);
            c.ended = true;
        }
        return true;
    }

    void Serve()
    {
        for (;;) {
            std::vector<pollfd> polled = {{m_stop, POLLIN, 0},
                                          {m_controlListener, POLLIN, 0},
                                          {m_dataListener, POLLIN, 0}};
            for (const Connection& c : m_connections)
                polled.push_back({c.fd, static_cast<short>(POLLIN | (c.ended ? 0 : POLLOUT)), 0});
            if (::poll(polled.data(), polled.size(), -1) < 0) {
                if (errno == EINTR) continue;
                __builtin_trap();
            }
            if (polled[0].revents) break;
            for (size_t i = m_connections.size(); i-- > 0;) {
                if (!polled[3 + i].revents) continue;
                if (!Move(m_connections[i], polled[3 + i].revents)) {
                    ::close(m_connections[i].fd);
                    m_connections.erase(m_connections.begin() + static_cast<ptrdiff_t>(i));
                }
            }
            if (polled[1].revents) Accept(m_controlListener, true);
            if (polled[2].revents) Accept(m_dataListener, false);
        }
        // The session is over: whatever is still open or waiting goes.
        Accept(m_controlListener, true);
        Accept(m_dataListener, false);
        for (Connection& c : m_connections) ::close(c.fd);
    }

    int m_controlListener;
    int m_dataListener;
    std::string m_stream;
    std::vector<std::string> m_sections;
    bool m_controlTaken = false;
    size_t m_nextSection = 0;
    std::vector<Connection> m_connections;
    int m_stop = -1;
    std::thread m_thread;
};

struct Listeners {
    int control = -1;
    int data = -1;
    uint16_t controlPort = 0;
    uint16_t dataPort = 0;
};

const Listeners& Ports()
{
    static const Listeners listeners = [] {
        Listeners made;
        made.control = Listener(&made.controlPort);
        made.data = Listener(&made.dataPort);
        return made;
    }();
    return listeners;
}

// The control stream with each final "227 " line naming the data listener.
std::string Stream(const std::string& text, uint16_t dataPort)
{
    char passive[80];
    std::snprintf(passive, sizeof passive, "227 Entering Passive Mode (127,0,0,1,%u,%u)\r", dataPort >> 8,
                  dataPort & 0xFF);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        if (text.compare(start, 4, "227 ") == 0) out += passive;
        else out.append(text, start, end - start);
        if (!last) out += '\n';
        start = end + 1;
    }
    return out;
}

void CheckName(const WCHAR* name) {
    if (!name[0]) __builtin_trap();
    for (const WCHAR* p = name; *p; ++p)
        if (*p < 0x20 || *p == u'/' || *p == u'\\') __builtin_trap();
}

void RunSession(FtpDriver& driver, uint16_t port, uint8_t options) {
    static const DWORD kSecurity[] = {kFtpSecurityNone, kFtpSecurityOptional, kFtpSecurityRequired,
                                      kFtpSecurityRequired | kFtpProtectData};
    static const int kCodePages[] = {-1, 65001, 0, 1};
    static const WCHAR* const kStartFolders[] = {nullptr, u"/", u"pub/incoming", u"/home/fuzz/"};
    FtpClient& client = driver.Client();
    client.SetIoTimeout(30000);   // bounds a fault only: the peer never keeps the client waiting
    int error = client.Connect("127.0.0.1", port, "fuzz", "secret", kStartFolders[(options >> 4) & 3],
                               kSecurity[options & 3], true, kCodePages[(options >> 2) & 3]);
    if (error) return;
    if (std::strlen(client.CurrentFolder()) >= MAX_PATH || std::strlen(client.ReplyText()) >= FtpClient::kReplySize)
        __builtin_trap();

    FtpListing* listing = nullptr;
    if (driver.OpenList(u"/", &listing, (options & 0x40) != 0) == 0) {
        WCHAR name[MAX_PATH];
        FtpEntry entry{};
        for (int i = 0; i < 100000 && driver.ReadEntry(listing, name, &entry) == 0; ++i) {
            CheckName(name);
            if ((options & 0x40) && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) __builtin_trap();
        }
        driver.CloseList(listing);
    }

    FtpInfo info{};
    FtpTransfer* transfer = nullptr;
    const DWORD readMode = (options & 0x80) ? kFtpOpenFullIo : 0;
    if (driver.OpenFile(u"/a.txt", readMode, &info, &transfer) == 0 && transfer) {
        char buffer[1024];
        uint64_t received = 0;
        for (int i = 0; i < 1000; ++i) {
            int readError = 0;
            const int n = transfer->Read(buffer, sizeof buffer, &readError);
            if (n < 0 || n > static_cast<int>(sizeof buffer)) __builtin_trap();
            received += static_cast<uint64_t>(n);
            if (transfer->Tell() != received) __builtin_trap();
            if (readError || n == 0) break;
        }
        driver.CloseFile(transfer);
    }

    FtpInfo upload{};
    transfer = nullptr;
    if (driver.OpenFile(u"b.bin", kFtpOpenWrite | kFtpOpenInfoGiven, &upload, &transfer) == 0 && transfer) {
        const std::string bytes(3000, 'u');
        int writeError = 0;
        const int n = transfer->Write(bytes.data(), static_cast<DWORD>(bytes.size()), &writeError);
        if (!writeError && n != static_cast<int>(bytes.size())) __builtin_trap();
        driver.CloseFile(transfer);
    }

    FtpInfo folder{};
    folder.mask = kFtpInfoAttributes;
    driver.GetInfo(u"sub", nullptr, &folder);
    FtpInfo made{};
    made.attributes = FILE_ATTRIBUTE_DIRECTORY;
    driver.OpenFile(u"/sub/new", kFtpOpenInfoGiven, &made, nullptr);
    client.RenameRemote(u"/", u"a.txt", u"c.txt");
    driver.Delete(u"/c.txt");
    driver.Close();
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return -1;
    const Listeners& listeners = Ports();
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = input.find(kSeparator, start);
        parts.push_back(input.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + sizeof kSeparator - 1;
    }
    std::string stream = Stream(parts[0], listeners.dataPort);
    parts.erase(parts.begin());
    SessionPeer peer(listeners.control, listeners.data, std::move(stream), std::move(parts));
    FtpDriver driver;
    RunSession(driver, listeners.controlPort, data[0]);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    // The replies in the order the session asks, with no start folder (PWD).
    const std::vector<std::string> replies = {
        "220-Welcome", "220 ready", "331 password", "230 logged in", "200 UTF8 on", "257 \"/home/fuzz\" is current",
        // listing
        "250 ok", "200 type A", "227 passive", "150 here it comes", "226 done",
        // download: not a folder, its size, then the transfer
        "550 not a folder", "200 type I", "213 6", "227 passive", "150 sending", "226 sent",
        // upload
        "227 passive", "150 ready", "226 stored",
        // a folder, a new folder, rename, delete
        "250 ok", "250 ok", "257 \"/sub/new\" created", "250 ok", "350 ready", "250 renamed", "250 deleted"};
    const std::string sections = std::string(kSeparator) +
                                 "total 2\r\n-rw-r--r--    1 0    0     6 Dec 17 01:57 a.txt\r\n"
                                 "drwxr-xr-x    2 1    1  4096 Jun 14  9:05 sub\r\n" +
                                 kSeparator + "hello\n" + kSeparator;
    seeds.Add("session", std::string(1, '\0') + Join(replies) + sections);
    // The same with a start folder "/" (no PWD, a CWD instead) and full reads.
    std::vector<std::string> rooted = replies;
    rooted[5] = "250 ok";
    seeds.Add("rooted", std::string(1, static_cast<char>(0x90)) + Join(rooted) + sections);
    // Optional TLS that the server refuses, folders only.
    std::vector<std::string> plain = replies;
    plain.insert(plain.begin() + 2, "502 no TLS here");
    seeds.Add("no-tls", std::string(1, static_cast<char>(0x41)) + Join(plain) + sections);
    // Replies that end early, a multi-line reply without its final line, a long line.
    seeds.Add("cut", std::string(1, '\0') + "220 hi\r\n331-a\r\n331-b\r\n" + std::string(3000, 'x'));
}
