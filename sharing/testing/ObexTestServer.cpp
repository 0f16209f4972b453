/*
 * Runs the obex_test program as a child process in a network namespace of its own and relays
 * loopback connections to it. The constructor makes the folder, forks the child, waits until it
 * listens, and only then opens the relay's listener and starts its thread. Any step that fails
 * leaves a text in m_problem and returns early, with the remaining members at their defaults,
 * which is how the destructor knows what there is to undo.
 */
#include "sharing/testing/ObexTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sharingtesting {
namespace {

const char* const kProgram = "/usr/bin/obex_test";

// Whether something listens on TCP port 650 in the process's network namespace.
bool Listening(pid_t pid) {
    for (const char* table : {"tcp", "tcp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        // The first line of the table holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // The kernel prints these fields in hexadecimal: state 0A is LISTEN and 028A is port
            // 650.
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == ":028A") return true;
        }
    }
    return false;
}

// In the child: a network namespace of its own with its loopback up.
bool OwnNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The current flags are read first, so that setting IFF_UP keeps the others.
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
    if (s >= 0) ::close(s);
    return up;
}

// Copies what one side has to the other; false when either side is done.
bool Pass(int from, int to) {
    char buffer[8192];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
        const ssize_t sent = ::send(to, buffer + at, static_cast<size_t>(got - at), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += sent;
    }
    return true;
}

}  // namespace

ObexTestServer::ObexTestServer() {
    if (::access(kProgram, X_OK) != 0) {
        m_problem = "obex_test is not installed (tools/setup installs openobex-apps)";
        return;
    }
    if (::geteuid() != 0) {
        m_problem = "a network namespace for the OBEX server needs root";
        return;
    }
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/suite-obex-XXXXXX";
    if (!::mkdtemp(pattern)) {
        m_problem = "no temporary folder";
        return;
    }
    m_root = pattern;
    m_folder = m_root + "/received";
    ::mkdir(m_folder.c_str(), 0700);
    int pipe[2];
    // With O_CLOEXEC the server does not inherit the pipe's write end; dup2 gives it the read end
    // as standard input without that flag.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        m_problem = "no pipe";
        return;
    }
    const std::string log = m_root + "/obex_test.log";
    m_child = ::fork();
    if (m_child == 0) {
        ::dup2(pipe[0], 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // _exit ends the forked copy without running the test program's exit handlers or flushing
        // its buffers a second time.
        if (!OwnNetwork() || ::chdir(m_folder.c_str()) != 0) ::_exit(126);
        ::execl(kProgram, kProgram, "-i", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[0]);
    m_input = pipe[1];
    // Its interactive command "s" makes it serve; the pipe stays open so that
    // it never reads the end of its input.
    if (m_child < 0 || ::write(m_input, "s\n", 2) != 2) {
        m_problem = "cannot start obex_test";
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(m_child)) {
        // Gives up as soon as the child has exited, and after ten seconds in any case.
        if (::waitpid(m_child, nullptr, WNOHANG) == m_child || std::chrono::steady_clock::now() > end) {
            m_problem = "obex_test did not listen (log: " + log + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The open descriptor is what the relay thread passes to setns to enter the child's namespace.
    m_namespace = ::open(("/proc/" + std::to_string(m_child) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_namespace < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_problem = "no relay to the OBEX server";
        return;
    }
    m_port = ntohs(address.sin_port);
    // Started last, since the thread uses the namespace and the listener at once.
    m_relay = std::thread([this] { Relay(); });
}

// One connection at a time, as the server takes them: the relay thread moves
// into the server's namespace, so the sockets it makes there reach port 650,
// while the listener it was given stays on the test's loopback.
void ObexTestServer::Relay() {
    // setns moves the calling thread alone; the test's other threads stay in their own network.
    if (::setns(m_namespace, CLONE_NEWNET) != 0) return;
    while (!m_stop) {
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0) continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(650);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            bool open = true;
            while (open && !m_stop) {
                pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(both, 2, 20) <= 0) continue;
                // revents is also set on a hang-up. Pass then receives nothing, returns false and
                // ends this connection.
                if (both[0].revents) open = Pass(client, server);
                if (open && both[1].revents) open = Pass(server, client);
            }
        }
        ::close(server);
        ::close(client);
    }
}

ObexTestServer::~ObexTestServer() {
    m_stop = true;
    // The relay must have ended before the descriptors it polls are closed.
    if (m_relay.joinable()) m_relay.join();
    if (m_listener >= 0) ::close(m_listener);
    if (m_namespace >= 0) ::close(m_namespace);
    if (m_child > 0) {
        ::kill(m_child, SIGTERM);
        ::waitpid(m_child, nullptr, 0);
    }
    if (m_input >= 0) ::close(m_input);
    if (!m_root.empty()) {
        std::error_code ec;
        // The overload with an error code does not throw for file system errors, which must not
        // leave a destructor.
        std::filesystem::remove_all(m_root, ec);
    }
}

bool ObexTestServer::Received(const std::string& name, std::string* content) const {
    if (m_folder.empty()) return false;
    // The file may still be growing while the server writes it, so a caller that needs the whole
    // object has to check the length as well.
    std::ifstream in(m_folder + "/" + name, std::ios::binary);
    if (!in) return false;
    *content = std::string(std::istreambuf_iterator<char>(in), {});
    return true;
}

}  // namespace sharingtesting
