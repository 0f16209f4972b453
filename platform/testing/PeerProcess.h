#pragma once
// Another program of the test's device, started with its input and output
// on pipes and spoken to line by line (the window peer, or any program that
// answers on its output).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace platform::testing {

// The n-th blank-separated word of a line.
inline std::string Word(const std::string& line, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = line.find(' ', at);
        if (at == std::string::npos) return "";
        ++at;
    }
    return line.substr(at, line.find(' ', at) - at);
}

class PeerProcess {
public:
    // Starts program on the device at root; `ready` is the first line it says
    // (empty: none awaited).
    PeerProcess(const std::string& root, const std::string& program, const std::string& ready = "ready") {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "SUITE_DEVICE_ROOT=", 18) != 0) env.emplace_back(*e);
        env.push_back("SUITE_DEVICE_ROOT=" + root);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (!ready.empty()) {
            EXPECT_EQ(Read(), ready);
        }
    }
    ~PeerProcess() {
        if (m_in >= 0) ::close(m_in);
        if (m_out >= 0) ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    void Tell(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(::write(m_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // The next line that begins with `word`; the lines before it stay for later calls.
    // (An empty line after 20 s without output.)
    std::string Await(const std::string& word) {
        for (size_t i = 0; i < m_skipped.size(); ++i)
            if (Word(m_skipped[i], 0) == word) {
                std::string line = m_skipped[i];
                m_skipped.erase(m_skipped.begin() + static_cast<long>(i));
                return line;
            }
        for (;;) {
            std::string line = Read();
            if (line.empty() || Word(line, 0) == word) return line;
            m_skipped.push_back(line);
        }
    }
    // The lines said so far that begin with `word` (without waiting), taken.
    std::vector<std::string> Taken(const std::string& word) {
        for (;;) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) break;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
        for (size_t nl; (nl = m_buffer.find('\n')) != std::string::npos;) {
            m_skipped.push_back(m_buffer.substr(0, nl));
            m_buffer.erase(0, nl + 1);
        }
        std::vector<std::string> found;
        for (size_t i = 0; i < m_skipped.size();) {
            if (Word(m_skipped[i], 0) == word) {
                found.push_back(m_skipped[i]);
                m_skipped.erase(m_skipped.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        return found;
    }
    // Runs a command; its answer is the line that begins with `answer`.
    std::string Ask(const std::string& command, const std::string& answer) {
        Tell(command);
        return Await(answer);
    }
    // Ends the program at once, as a crash would.
    void Kill() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    std::string Read() {
        for (;;) {
            const size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return "";
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) return "";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_skipped;
};

}  // namespace platform::testing
