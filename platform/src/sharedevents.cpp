// Named events shared between the processes of a device. Each process has
// one datagram socket "p<pid>.sock" in the runtime directory and a listener
// thread; each event has a folder holding its state and one marker file per
// process that holds it. Changes go to the state file and, as a datagram
// ('S' set, 'R' reset, 'P' pulse, then the name), to every other holder.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime.h"
#include "platform/src/sharedevents.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace fs = std::filesystem;

namespace {

std::string Hex64(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string EventFolder(const std::u16string& name) {
    const std::string utf8 = platform::ToUtf8(name);
    return platform::DeviceRuntimeDirectory() + "/event-" + Hex64(Fnv1a(utf8));
}

std::string SocketPath(pid_t pid) {
    return platform::DeviceRuntimeDirectory() + "/p" + std::to_string(pid) + ".sock";
}

// Holds the event folder's lock file for a scope.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        m_fd = ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd);   // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

// The other live holders; markers of ended processes are removed.
std::vector<pid_t> OtherHolders(const std::string& folder) {
    std::vector<pid_t> holders;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("holder-", 0) != 0) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + 7));
        if (pid == ::getpid()) continue;
        if (Alive(pid)) holders.push_back(pid);
        else fs::remove(entry.path(), ec);
    }
    return holders;
}

bool ReadState(const std::string& folder) {
    FILE* f = std::fopen((folder + "/state").c_str(), "rb");
    if (!f) return false;
    const int c = std::fgetc(f);
    std::fclose(f);
    return c == '1';
}

void WriteState(const std::string& folder, bool signaled) {
    if (FILE* f = std::fopen((folder + "/state").c_str(), "wb")) {
        std::fputc(signaled ? '1' : '0', f);
        std::fclose(f);
    }
}

class SharedEvent;

struct Process {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<SharedEvent>> events;
    std::string runtime;   // the runtime directory the socket lives in
    int socket = -1;
};

Process& P() {
    static auto* p = new Process;   // the listener may outlive static destruction
    return *p;
}

class SharedEvent : public platform::EventObject {
public:
    SharedEvent(std::u16string name, std::string folder, bool manualReset, bool initialState)
        : EventObject(manualReset, initialState), m_name(std::move(name)), m_folder(std::move(folder)) {}

    ~SharedEvent() override {
        std::error_code ec;
        FolderLock lock(m_folder);
        fs::remove(m_folder + "/holder-" + std::to_string(::getpid()), ec);
    }

    void Set() override {
        EventObject::Set();
        Publish('S', true);
    }
    void Reset() override {
        EventObject::Reset();
        Publish('R', false);
    }
    void Pulse() override {
        EventObject::Pulse();
        Publish('P', false);
    }

    // A change made by another process.
    void Apply(char op) {
        if (op == 'P') {
            EventObject::Pulse();
            return;
        }
        {
            std::lock_guard<std::mutex> guard(platform::DispatcherLock());
            SetSignaledLocked(op == 'S');
        }
        if (op == 'S') platform::NotifyWaiters();
    }

private:
    void Publish(char op, bool signaled) {
        FolderLock lock(m_folder);
        WriteState(m_folder, signaled);
        const std::string message = op + platform::ToUtf8(m_name);
        const int fd = P().socket;
        for (pid_t pid : OtherHolders(m_folder)) {
            sockaddr_un to{};
            to.sun_family = AF_UNIX;
            const std::string path = SocketPath(pid);
            if (path.size() >= sizeof to.sun_path || fd < 0) continue;
            std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
            ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
        }
    }

    std::u16string m_name;
    std::string m_folder;
};

void Listen(int fd) {
    char buffer[2048];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        platform::ApplySharedEventDatagram(buffer, static_cast<size_t>(n));
    }
}

// The process's socket and listener, made once per runtime directory.
bool EnsureListener(Process& p) {
    const std::string runtime = platform::DeviceRuntimeDirectory();
    if (p.socket >= 0 && p.runtime == runtime) return true;
    const std::string path = runtime + "/p" + std::to_string(::getpid()) + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // A listener of an earlier device root keeps its socket: its events
    // live on with their holders.
    p.socket = fd;
    p.runtime = runtime;
    std::thread(Listen, fd).detach();
    return true;
}

std::shared_ptr<platform::EventObject> MakeSharedEvent(const std::u16string& name, bool manualReset,
                                                       bool initialState, bool* alreadyExisted) {
    Process& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!EnsureListener(p)) return nullptr;
    const std::string folder = EventFolder(name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    bool state = initialState;
    {
        FolderLock lock(folder);
        if (!OtherHolders(folder).empty()) {
            *alreadyExisted = true;
            state = ReadState(folder);
        } else {
            WriteState(folder, initialState);
        }
        std::FILE* marker = std::fopen((folder + "/holder-" + std::to_string(::getpid())).c_str(), "wb");
        if (marker) std::fclose(marker);
    }
    auto event = std::make_shared<SharedEvent>(name, folder, manualReset, state);
    p.events[name] = event;
    return event;
}

struct Installer {
    Installer() { platform::SetNamedEventFactory(MakeSharedEvent); }
};
Installer g_installer;

}  // namespace

// Referenced from the link line so that every program shares its named events.
extern "C" {
int SuiteSharedNamedEventsAnchor = 0;
}

namespace platform {

bool ApplySharedEventDatagram(const char* data, size_t size) {
    // Any other process of the device may send here: only the three changes
    // the holders publish are taken, anything else is dropped.
    if (size < 1 || (data[0] != 'S' && data[0] != 'R' && data[0] != 'P')) return false;
    const std::u16string name = FromUtf8(std::string(data + 1, size - 1));
    std::shared_ptr<SharedEvent> event;
    {
        std::lock_guard<std::mutex> guard(P().lock);
        auto it = P().events.find(name);
        if (it != P().events.end()) event = it->second.lock();
    }
    if (!event) return false;
    event->Apply(data[0]);
    return true;
}

int NamedEventHolders(const std::u16string& name) {
    const std::string folder = EventFolder(name);
    if (!fs::is_directory(folder)) return 0;
    FolderLock lock(folder);
    std::error_code ec;
    const bool self = fs::exists(folder + "/holder-" + std::to_string(::getpid()), ec);
    return static_cast<int>(OtherHolders(folder).size()) + (self ? 1 : 0);
}

}  // namespace platform
