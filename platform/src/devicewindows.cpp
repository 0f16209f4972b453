// Messages between the programs of the device. Each process binds one
// datagram socket "w<pid>.sock" per runtime directory it meets, with a
// listener thread that hands what arrives to the window system: posts go to
// the local queues at once; sends, foreground changes and lost foregrounds
// each run on a short-lived thread of their own, so that a program sending to
// us while we send to it goes on (the waiting sender serves the sends queued
// to its own thread, as within one process).

#include "platform/src/devicewindows.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/copydata.h"
#include "platform/edit.h"
#include "platform/imagelist.h"
#include "platform/runtime.h"
#include "platform/src/DeviceMessage.h"
#include "platform/src/devicescreen_internal.h"
#include "platform/src/deviceids.h"
#include "platform/src/littleendian.h"
#include "platform/src/liveprocess.h"
#include "platform/wstring.h"

namespace platform::win {

bool IsLocalWindowHandle(HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    return w && !w->desktop;
}

namespace {

bool IsLocalWindow(HWND window) { return IsLocalWindowHandle(window); }

constexpr size_t kInlinePayload = 32 * 1024;          // larger copied data travels in a file
constexpr size_t kLargestPayload = 64u * 1024 * 1024;
constexpr int kListenTickMs = 200;                    // how often ended peers of pending sends are noticed

uint32_t Value(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }
HWND Handle(uint32_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

struct Pending {
    std::shared_ptr<Sent> sent;
    pid_t pid = 0;
    uint64_t start = 0;
    std::string file;          // copied data handed over in a file, removed after the reply
};

struct Link {
    std::mutex lock;
    std::map<std::string, int> sockets;     // runtime directory -> our bound socket
    std::map<uint64_t, Pending> pending;    // sends waiting for their reply
    std::atomic<uint64_t> nextSequence{1};
};

Link& L() {
    static auto* link = new Link;   // listeners may outlive static destruction
    return *link;
}

std::string SocketPath(const std::string& runtime, pid_t pid) {
    return runtime + "/w" + std::to_string(pid) + ".sock";
}

// Completes the pending sends whose receiver has ended (result 0).
void ExpireEnded() {
    std::vector<std::shared_ptr<Sent>> ended;
    {
        Link& link = L();
        std::lock_guard<std::mutex> guard(link.lock);
        for (auto it = link.pending.begin(); it != link.pending.end();) {
            if (ProcessLives(it->second.pid, it->second.start)) {
                ++it;
                continue;
            }
            if (!it->second.file.empty()) ::unlink(it->second.file.c_str());
            ended.push_back(it->second.sent);
            it = link.pending.erase(it);
        }
    }
    if (ended.empty()) return;
    std::lock_guard<std::mutex> guard(GetState().lock);
    for (auto& sent : ended) {
        sent->result = 0;
        sent->done = true;
        if (sent->sender) sent->sender->Wake();
    }
}

void Complete(uint64_t sequence, uint64_t result, std::string answer) {
    Pending done;
    {
        Link& link = L();
        std::lock_guard<std::mutex> guard(link.lock);
        auto it = link.pending.find(sequence);
        if (it == link.pending.end()) return;
        done = std::move(it->second);
        link.pending.erase(it);
    }
    if (!done.file.empty()) ::unlink(done.file.c_str());
    std::lock_guard<std::mutex> guard(GetState().lock);
    done.sent->result = static_cast<LRESULT>(result);
    done.sent->answer = std::move(answer);
    done.sent->done = true;
    if (done.sent->sender) done.sent->sender->Wake();
}

int EnsureSocket(const std::string& runtime);

bool Deliver(pid_t pid, const DeviceMessage& m, bool wait = true) {
    const std::string runtime = DeviceRuntimeDirectory();
    const int fd = EnsureSocket(runtime);
    const std::string path = SocketPath(runtime, pid);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof to.sun_path) return false;
    std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
    const std::vector<uint8_t> bytes = m.Encode();
    for (;;) {
        const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), wait ? 0 : MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (n == static_cast<ssize_t>(bytes.size())) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;   // the receiver has gone, or stopped reading for the send time-out
    }
}

DeviceMessage Head(uint8_t kind, uint32_t target, UINT message, WPARAM wParam, LPARAM lParam) {
    DeviceMessage m;
    m.kind = kind;
    m.sender = static_cast<uint32_t>(::getpid());
    m.target = target;
    m.message = message;
    m.wParam = static_cast<uint64_t>(wParam);
    m.lParam = static_cast<uint64_t>(lParam);
    return m;
}

// A file named in a message: a plain name of the runtime directory only.
bool ReadPayloadFile(const std::string& name, std::string* out) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    const std::string path = DeviceRuntimeDirectory() + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kLargestPayload;
    if (ok) {
        out->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out->size()) {
            const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == out->size();
    }
    ::close(fd);
    ::unlink(path.c_str());
    return ok;
}

// Posts to every top-level window of this process (a broadcast from another program).
void PostToOwnTopLevel(UINT message, WPARAM wParam, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        list = GetState().topLevel;
    }
    for (HWND h : list)
        if (IsLocalWindow(h)) PostMessageW(h, message, wParam, lParam);
}

// Another program took the foreground: our active window and focus go.
void LoseForeground(HWND newForeground) {
    State& s = GetState();
    HWND active, focus;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        active = s.active;
        focus = s.focus;
        s.active = nullptr;
        s.focus = nullptr;
    }
    if (focus && IsLocalWindow(focus)) SendMessageW(focus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(newForeground), 0);
    if (active && IsLocalWindow(active))
        SendMessageW(active, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(newForeground));
}

// ---- Messages whose parameters point at data ---------------------------------
// WM_SETTEXT: the text (UTF-16LE, no terminator) in the payload. WM_GETTEXT:
// wParam the room in characters (cut to kMostText), the reply's payload the
// text. EM_GETSEL: the reply's payload the start and end (u32 each), for the
// sender's DWORDs. WM_GETICON: the reply's payload the icon's width and
// height (u32 each) and its pixels (0xAARRGGBB words, top row first), made
// into an icon of the asking program's own (which it then owns).
// WM_SETTINGCHANGE: for SPI_SETWORKAREA and SPI_SETSIPINFO the rectangle
// lParam points at (left, top, right, bottom as i32), for the others the
// text it points at (UTF-16LE, at most MAX_PATH - 1 characters). Anything
// else travels as it is (numbers only).
constexpr size_t kMostText = 16000;   // characters either way: one datagram
constexpr int kLargestIcon = 64;      // pixels a side: one datagram
constexpr WPARAM kSetWorkArea = 47, kSetSipInfo = 224;

bool IsMarshalled(UINT message) {
    return message == WM_SETTEXT || message == WM_GETTEXT || message == EM_GETSEL || message == WM_GETICON ||
           message == WM_SETTINGCHANGE;
}

// Messages whose lParam (and for EM_GETSEL wParam) points at the sender's
// memory: posted from another program, the number means nothing here (and
// would be written through) and is not passed on.
bool CarriesPointer(UINT message) { return IsMarshalled(message) && message != WM_GETICON; }

bool SettingIsRectangle(uint64_t wParam) { return wParam == kSetWorkArea || wParam == kSetSipInfo; }

std::string TextBytes(const WCHAR* text, size_t n) {
    std::string bytes(n * 2, '\0');
    for (size_t i = 0; i < n; ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

std::u16string BytesText(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return text;
}

// The receiving side: the data to local memory, the message sent, the answer taken.
uint64_t ServeMarshalled(HWND target, const DeviceMessage& m, std::string* answer) {
    switch (m.message) {
    case WM_SETTEXT: {
        if (m.payload.size() % 2 != 0 || m.payload.size() > kMostText * 2) {
            std::fprintf(stderr, "window link: a WM_SETTEXT of %zu bytes from %u dropped\n", m.payload.size(),
                         m.sender);
            return 0;
        }
        const std::u16string text = BytesText(m.payload);
        return static_cast<uint64_t>(
            SendMessageW(target, WM_SETTEXT, static_cast<WPARAM>(m.wParam), reinterpret_cast<LPARAM>(text.c_str())));
    }
    case WM_GETTEXT: {
        const size_t room = std::min<uint64_t>(m.wParam, kMostText);
        if (room == 0) return 0;
        std::u16string buffer(room + 1, u'\0');
        const LRESULT got = SendMessageW(target, WM_GETTEXT, room, reinterpret_cast<LPARAM>(buffer.data()));
        const size_t n = std::min<size_t>(got > 0 ? static_cast<size_t>(got) : 0, room - 1);
        *answer = TextBytes(buffer.data(), n);
        return n;
    }
    case WM_GETICON: {
        const auto icon = reinterpret_cast<HICON>(SendMessageW(target, WM_GETICON, static_cast<WPARAM>(m.wParam), 0));
        int width = 0, height = 0;
        std::vector<DWORD> pixels;
        if (!icon || !GetIconPixels(icon, &width, &height, &pixels) || width > kLargestIcon || height > kLargestIcon)
            return 0;
        answer->resize(8 + pixels.size() * 4);
        auto* out = reinterpret_cast<uint8_t*>(answer->data());
        le::Put32(out, static_cast<uint32_t>(width));
        le::Put32(out + 4, static_cast<uint32_t>(height));
        for (size_t i = 0; i < pixels.size(); ++i) le::Put32(out + 8 + 4 * i, pixels[i]);
        return 1;
    }
    case WM_SETTINGCHANGE: {
        const auto wParam = static_cast<WPARAM>(m.wParam);
        if (m.payload.empty()) return static_cast<uint64_t>(SendMessageW(target, WM_SETTINGCHANGE, wParam, 0));
        if (SettingIsRectangle(m.wParam)) {
            if (m.payload.size() != 16) {
                std::fprintf(stderr, "window link: a WM_SETTINGCHANGE of %zu bytes from %u dropped\n",
                             m.payload.size(), m.sender);
                return 0;
            }
            const auto* b = reinterpret_cast<const uint8_t*>(m.payload.data());
            auto field = [&](int i) { return static_cast<LONG>(static_cast<int32_t>(le::Get32(b + 4 * i))); };
            RECT r{field(0), field(1), field(2), field(3)};
            return static_cast<uint64_t>(SendMessageW(target, WM_SETTINGCHANGE, wParam, reinterpret_cast<LPARAM>(&r)));
        }
        if (m.payload.size() % 2 != 0 || m.payload.size() > (MAX_PATH - 1) * 2) {
            std::fprintf(stderr, "window link: a WM_SETTINGCHANGE of %zu bytes from %u dropped\n", m.payload.size(),
                         m.sender);
            return 0;
        }
        const std::u16string text = BytesText(m.payload);
        return static_cast<uint64_t>(
            SendMessageW(target, WM_SETTINGCHANGE, wParam, reinterpret_cast<LPARAM>(text.c_str())));
    }
    case EM_GETSEL: {
        DWORD start = 0, end = 0;
        const LRESULT r = SendMessageW(target, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        answer->resize(8);
        for (int i = 0; i < 4; ++i) {
            (*answer)[i] = static_cast<char>(start >> (8 * i));
            (*answer)[4 + i] = static_cast<char>(end >> (8 * i));
        }
        return static_cast<uint64_t>(r);
    }
    default: return 0;
    }
}

void Serve(DeviceMessage m) {
    const HWND target = Handle(m.target);
    switch (m.kind) {
    case DeviceMessage::kPost:
        if (IsLocalWindow(target))
            PostMessageW(target, m.message, m.message == EM_GETSEL ? 0 : static_cast<WPARAM>(m.wParam),
                         CarriesPointer(m.message) ? 0 : static_cast<LPARAM>(m.lParam));
        return;
    case DeviceMessage::kPostThread:
        if (OtherProgramOf(m.target) == 0)
            PostThreadMessageW(m.target, m.message, static_cast<WPARAM>(m.wParam), static_cast<LPARAM>(m.lParam));
        return;
    case DeviceMessage::kBroadcast:
        PostToOwnTopLevel(m.message, m.message == EM_GETSEL ? 0 : static_cast<WPARAM>(m.wParam),
                          CarriesPointer(m.message) ? 0 : static_cast<LPARAM>(m.lParam));
        return;
    case DeviceMessage::kReply: Complete(m.sequence, m.value, std::move(m.payload)); return;
    case DeviceMessage::kInput:
        screen::InputFromDisplay(m.message, m.wParam, m.lParam);
        return;
    default: break;
    }
    // The rest may wait for our window procedures: each on its own thread.
    std::thread([m = std::move(m), target]() mutable {
        if (m.kind == DeviceMessage::kForeground) {
            if (IsLocalWindow(target)) SetForegroundWindow(m.flags & DeviceMessage::kWithPopup ? Handle(m.target | 1) : target);
            return;
        }
        if (m.kind == DeviceMessage::kBackground) {
            // Only when the foreground is still elsewhere (we may have taken it back since).
            const HWND now = OtherProgramForeground();
            if (now) LoseForeground(now);
            return;
        }
        uint64_t result = 0;
        std::string answer;
        if (IsLocalWindow(target)) {
            if (m.flags & DeviceMessage::kCopyData) {
                std::string data;
                bool ok = true;
                if (m.flags & DeviceMessage::kPayloadInFile) ok = ReadPayloadFile(m.payload, &data);
                else data = std::move(m.payload);
                if (ok) {
                    COPYDATASTRUCT copy{static_cast<ULONG_PTR>(m.value), static_cast<DWORD>(data.size()),
                                        data.empty() ? nullptr : data.data()};
                    result = static_cast<uint64_t>(SendMessageW(target, WM_COPYDATA, static_cast<WPARAM>(m.wParam),
                                                                m.lParam ? reinterpret_cast<LPARAM>(&copy) : 0));
                }
            } else if (m.flags & DeviceMessage::kMarshalled) {
                result = ServeMarshalled(target, m, &answer);
            } else {
                result = static_cast<uint64_t>(
                    SendMessageW(target, m.message, static_cast<WPARAM>(m.wParam), static_cast<LPARAM>(m.lParam)));
            }
        }
        DeviceMessage reply = Head(DeviceMessage::kReply, 0, 0, 0, 0);
        reply.sequence = m.sequence;
        reply.value = result;
        reply.payload = std::move(answer);
        Deliver(static_cast<pid_t>(m.sender), reply);
    }).detach();
}

void Listen(int fd) {
    std::vector<uint8_t> buffer(DeviceMessage::kHead + kInlinePayload + 1024);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            ExpireEnded();
            continue;
        }
        if (n < 0) return;
        DeviceMessage m;
        if (m.Decode(buffer.data(), static_cast<size_t>(n))) Serve(std::move(m));
        ExpireEnded();
    }
}

// Our socket in a runtime directory, made with its listener on first use.
int EnsureSocket(const std::string& runtime) {
    Link& link = L();
    std::lock_guard<std::mutex> guard(link.lock);
    const std::string path = SocketPath(runtime, ::getpid());
    auto it = link.sockets.find(runtime);
    // A socket whose file has gone (its runtime directory was removed) is
    // left to its listener and a new one is made.
    if (it != link.sockets.end() && ::access(path.c_str(), F_OK) == 0) return it->second;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str());   // left by an ended process with our id
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tick{0, kListenTickMs * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    timeval patience{2, 0};   // a receiver that reads nothing for this long counts as gone
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    link.sockets[runtime] = fd;
    std::thread(Listen, fd).detach();
    return fd;
}

}  // namespace

// ---- Called with State().lock held --------------------------------------------

HWND NewWindowHandleLocked() {
    State& s = GetState();
    for (;;) {
        const uint32_t value = NewDeviceWideId();
        if (!s.windows.count(value)) return Handle(value);
    }
}

void PublishTopLevelLocked(const Window& w, ZMove move) {
    if (w.desktop) return;
    if (w.parent || w.destroying) {
        windowtable::Remove(Value(w.handle));
        return;
    }
    EnsureSocket(DeviceRuntimeDirectory());
    TopLevelEntry e;
    e.handle = Value(w.handle);
    e.thread = w.thread;
    e.owner = Value(w.owner);
    e.style = w.style;
    e.exStyle = w.exStyle;
    e.rect = w.rect;
    if (w.cls) e.className = w.cls->name;
    e.title = w.text;
    uint32_t above = 0, below = 0;
    if (move == ZMove::Between) {
        const auto& list = GetState().topLevel;
        auto it = std::find(list.begin(), list.end(), w.handle);
        if (it != list.end()) {
            if (it != list.begin()) above = Value(*(it - 1));
            if (it + 1 != list.end()) below = Value(*(it + 1));
        }
    }
    windowtable::Publish(e, move, above, below);
}

std::vector<DeviceTopLevel> DeviceTopLevelLocked() {
    const State& s = GetState();
    const pid_t me = ::getpid();
    std::vector<DeviceTopLevel> all;
    size_t nextOwn = 0;
    for (auto& e : windowtable::List()) {
        if (e.pid != me) {
            DeviceTopLevel t;
            t.handle = Handle(e.handle);
            t.entry = std::move(e);
            all.push_back(std::move(t));
            continue;
        }
        // Where the table has one of ours, the next of ours in our own order goes.
        if (!s.windows.count(e.handle) || nextOwn >= s.topLevel.size()) continue;
        all.push_back(DeviceTopLevel{s.topLevel[nextOwn++], true, {}});
    }
    while (nextOwn < s.topLevel.size()) all.push_back(DeviceTopLevel{s.topLevel[nextOwn++], true, {}});
    return all;
}

void WithdrawTopLevelLocked(HWND window) { windowtable::Remove(Value(window)); }

void ClaimForegroundLocked(HWND window) {
    TopLevelEntry previous;
    windowtable::SetForeground(Value(window), &previous);
    if (previous.handle && previous.pid != ::getpid()) {
        DeviceMessage m = Head(DeviceMessage::kBackground, previous.handle, 0, 0, 0);
        Deliver(previous.pid, m);
    }
}

bool StartRemoteSendLocked(const std::shared_ptr<Sent>& sent, pid_t pid, uint64_t startTime) {
    Link& link = L();
    DeviceMessage m = Head(DeviceMessage::kSend, Value(sent->window), sent->message, sent->wParam, sent->lParam);
    m.sequence = link.nextSequence++;
    Pending pending;
    pending.sent = sent;
    pending.pid = pid;
    pending.start = startTime;
    if (sent->message == WM_COPYDATA) {
        m.flags = DeviceMessage::kCopyData;
        if (const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(sent->lParam)) {
            m.value = static_cast<uint64_t>(copy->dwData);
            const size_t size = copy->lpData ? copy->cbData : 0;
            m.payload.assign(static_cast<const char*>(copy->lpData), size);
            if (size > kInlinePayload) {
                // Too large for one datagram: the bytes go in a file the receiver takes.
                const std::string name = "copydata-" + std::to_string(::getpid()) + "-" + std::to_string(m.sequence);
                pending.file = DeviceRuntimeDirectory() + "/" + name;
                const int fd = ::open(pending.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                bool ok = fd >= 0;
                for (size_t done = 0; ok && done < size;) {
                    const ssize_t n = ::write(fd, m.payload.data() + done, size - done);
                    if (n < 0 && errno == EINTR) continue;
                    ok = n > 0;
                    if (ok) done += static_cast<size_t>(n);
                }
                if (fd >= 0) ::close(fd);
                if (!ok) {
                    ::unlink(pending.file.c_str());
                    return false;
                }
                m.flags |= DeviceMessage::kPayloadInFile;
                m.payload = name;
            }
        }
    }
    if (IsMarshalled(sent->message)) {
        m.flags = DeviceMessage::kMarshalled;
        m.lParam = 0;   // a pointer of ours means nothing there
        if (sent->message == WM_SETTEXT) {
            const auto* text = reinterpret_cast<const WCHAR*>(sent->lParam);
            const size_t n = text ? std::char_traits<char16_t>::length(text) : 0;
            if (n > kMostText) return false;
            m.payload = TextBytes(text, n);
        }
        if (sent->message == WM_GETTEXT) m.wParam = std::min<uint64_t>(static_cast<uint64_t>(sent->wParam), kMostText);
        if (sent->message == EM_GETSEL) m.wParam = 0;
        if (sent->message == WM_SETTINGCHANGE && sent->lParam) {
            if (SettingIsRectangle(static_cast<uint64_t>(sent->wParam))) {
                const auto* r = reinterpret_cast<const RECT*>(sent->lParam);
                m.payload.resize(16);
                auto* b = reinterpret_cast<uint8_t*>(m.payload.data());
                le::Put32(b, static_cast<uint32_t>(r->left));
                le::Put32(b + 4, static_cast<uint32_t>(r->top));
                le::Put32(b + 8, static_cast<uint32_t>(r->right));
                le::Put32(b + 12, static_cast<uint32_t>(r->bottom));
            } else {
                const auto* text = reinterpret_cast<const WCHAR*>(sent->lParam);
                const size_t n = std::char_traits<char16_t>::length(text);
                m.payload = TextBytes(text, std::min<size_t>(n, MAX_PATH - 1));
            }
        }
    }
    const std::string file = pending.file;
    {
        std::lock_guard<std::mutex> guard(link.lock);
        link.pending.emplace(m.sequence, std::move(pending));
    }
    if (Deliver(pid, m)) return true;
    std::lock_guard<std::mutex> guard(link.lock);
    link.pending.erase(m.sequence);
    if (!file.empty()) ::unlink(file.c_str());
    return false;
}

void TakeRemoteAnswerLocked(Sent& sent) {
    if (sent.message == WM_GETTEXT) {
        auto* buffer = reinterpret_cast<WCHAR*>(sent.lParam);
        const size_t room = static_cast<size_t>(sent.wParam);
        if (!buffer || room == 0) {
            sent.result = 0;
            return;
        }
        // No more than the reply said, nor than fits with the terminator.
        const std::u16string text = BytesText(sent.answer);
        const size_t n = std::min({text.size(), room - 1, static_cast<size_t>(std::max<LRESULT>(sent.result, 0))});
        std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
        buffer[n] = 0;
        sent.result = static_cast<LRESULT>(n);
    } else if (sent.message == WM_GETICON) {
        // The icon as pixels: an icon of ours, when the answer is whole.
        sent.result = 0;
        const auto* b = reinterpret_cast<const uint8_t*>(sent.answer.data());
        if (sent.answer.size() >= 8) {
            const uint32_t width = le::Get32(b), height = le::Get32(b + 4);
            if (width >= 1 && height >= 1 && width <= kLargestIcon && height <= kLargestIcon &&
                sent.answer.size() == 8 + static_cast<size_t>(width) * height * 4) {
                std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
                for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = le::Get32(b + 8 + 4 * i);
                sent.result = reinterpret_cast<LRESULT>(
                    CreateIconFromPixels(static_cast<int>(width), static_cast<int>(height), pixels.data()));
            }
        }
    } else if (sent.message == EM_GETSEL && sent.answer.size() == 8) {
        const auto* b = reinterpret_cast<const uint8_t*>(sent.answer.data());
        const DWORD start = le::Get32(b), end = le::Get32(b + 4);
        if (auto* p = reinterpret_cast<DWORD*>(sent.wParam)) *p = start;
        if (auto* p = reinterpret_cast<DWORD*>(sent.lParam)) *p = end;
    }
    sent.answer.clear();
}

// ---- Called without it -----------------------------------------------------------

pid_t OtherProgramOf(uintptr_t handleOrThread, uint64_t* startTime) {
    if (handleOrThread == 0 || handleOrThread > UINT32_MAX) return 0;
    return DeviceWideIdOwner(static_cast<uint32_t>(handleOrThread), startTime);
}

bool FindOtherTopLevel(HWND window, TopLevelEntry* entry) {
    TopLevelEntry e;
    const uintptr_t value = reinterpret_cast<uintptr_t>(window);
    if (value == 0 || value > UINT32_MAX || !windowtable::Find(static_cast<uint32_t>(value), &e)) return false;
    if (e.pid == ::getpid()) return false;
    if (entry) *entry = std::move(e);
    return true;
}

BOOL PostToOtherProgram(pid_t pid, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(pid, Head(DeviceMessage::kPost, Value(window), message, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostToOtherThread(pid_t pid, DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(pid, Head(DeviceMessage::kPostThread, thread, message, wParam, lParam)) ? TRUE : FALSE;
}

void BroadcastToOtherPrograms(UINT message, WPARAM wParam, LPARAM lParam) {
    std::vector<pid_t> programs;
    for (const auto& e : windowtable::List())
        if (e.pid != ::getpid() && std::find(programs.begin(), programs.end(), e.pid) == programs.end())
            programs.push_back(e.pid);
    for (pid_t pid : programs) Deliver(pid, Head(DeviceMessage::kBroadcast, 0, message, wParam, lParam));
}

BOOL ForegroundInOtherProgram(HWND window, bool withPopup) {
    TopLevelEntry e;
    if (!FindOtherTopLevel(window, &e)) return FALSE;
    DeviceMessage m = Head(DeviceMessage::kForeground, e.handle, 0, 0, 0);
    if (withPopup) m.flags = DeviceMessage::kWithPopup;
    return Deliver(e.pid, m) ? TRUE : FALSE;
}

bool InputToProgram(pid_t pid, UINT message, uint64_t wParam, uint64_t lParam) {
    DeviceMessage m = Head(DeviceMessage::kInput, 0, message, 0, 0);
    m.wParam = wParam;
    m.lParam = lParam;
    return Deliver(pid, m, false);
}

HWND OtherProgramForeground() {
    const uint32_t foreground = windowtable::Foreground();
    if (!foreground) return nullptr;
    TopLevelEntry e;
    if (!windowtable::Find(foreground, &e) || e.pid == ::getpid()) return nullptr;
    return Handle(foreground);
}

// The "messages" file of the runtime directory: one line per registered
// message, its number in four hexadecimal digits, a blank and its name
// (UTF-8). Names compare ignoring case; numbers run from 0xC000.
UINT DeviceWindowMessage(const std::u16string& name) {
    const std::string path = DeviceRuntimeDirectory() + "/messages";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    UINT found = 0, highest = 0xBFFF;
    size_t at = 0;
    while (!found && at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() < 6 || line[4] != ' ') continue;
        const std::string digits = line.substr(0, 4);
        char* stop = nullptr;
        const unsigned long number = std::strtoul(digits.c_str(), &stop, 16);
        if (!stop || *stop || number < 0xC000 || number > 0xFFFF) continue;
        highest = std::max<UINT>(highest, static_cast<UINT>(number));
        if (_wcsicmp(FromUtf8(line.substr(5)).c_str(), name.c_str()) == 0) found = static_cast<UINT>(number);
    }
    if (!found && highest < 0xFFFF) {
        char number[8];
        std::snprintf(number, sizeof number, "%04X ", highest + 1);
        std::string line = number + ToUtf8(name) + "\n";
        if (!text.empty() && text.back() != '\n') line.insert(line.begin(), '\n');
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (done == line.size()) found = highest + 1;
    }
    ::close(fd);   // releases the lock
    return found;
}

}  // namespace platform::win
