#pragma once
// Kills a piece of work at random moments, over and over: each run forks a
// child that does the work and is ended by SIGKILL after a random delay, and
// the test then checks what the child left on disk. The delays are spread
// over the span of an undisturbed run, and the span follows the runs
// actually seen, so that the kills land all along the work whatever the
// machine's load; runs are bounded by count, never by time.
//
// The seed is random unless SUITE_KILL_SEED gives one; every failure names
// the seed, the run and its delay, so that a run can be repeated.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace platform::testing {

class KillRuns {
public:
    struct Run {
        bool killed = false;     // ended by the kill, before the work was done
        int exitCode = -1;       // the work's result when it was not killed
        long delay = -1;         // microseconds after the fork (or Ready); -1 for no kill
        long took = 0;           // microseconds from the fork (or Ready) to the child's end
    };

    KillRuns() {
        const char* given = std::getenv("SUITE_KILL_SEED");
        m_seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
        m_random.seed(m_seed);
    }
    unsigned Seed() const { return m_seed; }

    // With this set, the kills are aimed from the moment the child calls
    // Ready(): what the work does before it (decoding pictures, say) is not
    // what is tested, and the kills land in what is. The child waits in
    // Ready() until this process has seen it and starts the clock, so that
    // however late this process gets the processor back the delay is counted
    // from the start of the work (else a short piece of work could end before
    // any kill was sent).
    void AimFromReady(bool on) { m_fromReady = on; }
    // Each run starts this many children at once (two programs at work on
    // the same files, say), and the kill ends them all.
    void SetChildren(int count) { m_children = count; }
    // In a child: which of them it is, from 0.
    static int Child() { return ChildIndex(); }
    // In the child: the part that is to be killed begins (when this process
    // lets it).
    static void Ready() {
        if (ReadyPipe() >= 0) {
            const char c = 'R';
            while (::write(ReadyPipe(), &c, 1) < 0 && errno == EINTR) {
            }
            ::close(ReadyPipe());
            ReadyPipe() = -1;
        }
        if (GoPipe() >= 0) {
            char c = 0;
            while (::read(GoPipe(), &c, 1) < 0 && errno == EINTR) {
            }
            ::close(GoPipe());
            GoPipe() = -1;
        }
    }

    // One run of work in a child (its return value is the exit code), killed
    // delay microseconds after the fork unless delay is negative.
    Run Once(const std::function<int()>& work, long delay) {
        Run run;
        run.delay = delay;
        // A fork copies only the calling thread. The work uses locks of its
        // own; should another thread of the test process hold one the work
        // needs at the fork, the child would hang: a kill still ends it, and
        // an undisturbed run that does not end within a generous wait fails.
        std::fflush(nullptr);
        int ready[2] = {-1, -1};
        int go[2] = {-1, -1};   // one byte per child lets it past Ready()
        if (m_fromReady) {
            EXPECT_EQ(::pipe(ready), 0);
            EXPECT_EQ(::pipe(go), 0);
        }
        auto started = std::chrono::steady_clock::now();
        std::vector<pid_t> children;
        for (int i = 0; i < m_children; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (ready[0] >= 0) ::close(ready[0]);
                if (go[1] >= 0) ::close(go[1]);
                ReadyPipe() = ready[1];
                GoPipe() = go[0];
                ChildIndex() = i;
                ::signal(SIGPIPE, SIG_IGN);   // a later child's Ready() finds the pipe closed
                ::_exit(work());
            }
            EXPECT_GT(child, 0);
            if (child > 0) children.push_back(child);
        }
        if (ready[1] >= 0) ::close(ready[1]);
        if (ready[0] >= 0) {
            // The first child's Ready(), or the end of them all. A child that
            // hangs before it (see above) would hold this process for ever.
            if (!children.empty() && !Readable(ready[0], 300000)) {
                ADD_FAILURE() << "no child reached Ready() within five minutes";
                for (const pid_t child : children) ::kill(child, SIGKILL);
            }
            char c = 0;
            while (!children.empty() && ::read(ready[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::close(ready[0]);
            // Every child may go on (a later one passes its Ready() at once);
            // this process keeps the reading end open, so the write cannot fail.
            const std::string bytes(children.size(), 'G');
            if (!bytes.empty()) {
                while (::write(go[1], bytes.data(), bytes.size()) < 0 && errno == EINTR) {
                }
            }
            started = std::chrono::steady_clock::now();
        }
        if (delay >= 0 && !children.empty()) {
            timespec pause{static_cast<time_t>(delay / 1000000), (delay % 1000000) * 1000};
            while (::nanosleep(&pause, &pause) != 0) {
            }
            for (const pid_t child : children) ::kill(child, SIGKILL);
        }
        if (go[0] >= 0) ::close(go[0]);
        if (go[1] >= 0) ::close(go[1]);
        bool allEnded = !children.empty();
        run.exitCode = 0;
        for (const pid_t child : children) {
            int status = 0;
            if (delay < 0 && !EndsWithin(child, 300000)) {
                ADD_FAILURE() << "an undisturbed run did not end within five minutes";
                ::kill(child, SIGKILL);
            }
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            // Killed: any child the kill ended before it was done.
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) run.killed = true;
            if (WIFEXITED(status)) {
                if (WEXITSTATUS(status) != 0) run.exitCode = WEXITSTATUS(status);
            } else {
                allEnded = false;
            }
        }
        if (!allEnded && !run.killed) run.exitCode = -1;
        run.took = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
        return run;
    }

    // Runs until kills runs were killed (at most attempts runs): prepare()
    // here before each run, work() in the child, check(run) here after it.
    // Two undisturbed runs come first; each must end with exit code 0. The
    // number of kills is returned; the loop stops at a check's failure.
    int Loop(int kills, const std::function<void()>& prepare, const std::function<int()>& work,
             const std::function<void(const Run&)>& check, int attempts = 0) {
        if (attempts <= 0) attempts = kills * 10;
        long span = 0;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("undisturbed run " + std::to_string(i));
            prepare();
            const Run whole = Once(work, -1);
            EXPECT_EQ(whole.exitCode, 0);
            check(whole);
            if (::testing::Test::HasFailure()) return 0;
            span = i == 0 ? whole.took : std::min(span, whole.took);
            if (std::getenv("SUITE_KILL_VERBOSE")) { std::printf("undisturbed run: %ld us\n", whole.took); std::fflush(stdout); }
        }
        int hits = 0;
        for (int attempt = 0; attempt < attempts && hits < kills; ++attempt) {
            std::uniform_int_distribution<long> pick(0, std::max<long>(span, 1));
            const long delay = pick(m_random);
            SCOPED_TRACE("SUITE_KILL_SEED=" + std::to_string(m_seed) + ", run " + std::to_string(attempt) +
                         ", killed after " + std::to_string(delay) + " us");
            prepare();
            const Run run = Once(work, delay);
            if (run.killed) {
                ++hits;
                span += span / 10;   // reach for the later parts of a run again
            } else {
                EXPECT_EQ(run.exitCode, 0);
                span = run.took;
            }
            ++m_runs;
            check(run);
            if (::testing::Test::HasFailure()) return hits;
        }
        EXPECT_GE(hits, kills) << "too few runs were killed before they ended";
        m_kills += hits;
        return hits;
    }

    // What a check found after a run, counted for the report.
    void Saw(const std::string& state) { ++m_states[state]; }
    const std::map<std::string, int>& States() const { return m_states; }

    // "kills K of R runs; state: n, ...; seed S", printed by the test.
    std::string Report() const {
        std::string out = std::to_string(m_kills) + " kills in " + std::to_string(m_runs) + " runs;";
        for (const auto& [state, count] : m_states) out += " " + state + ": " + std::to_string(count) + ";";
        return out + " seed " + std::to_string(m_seed);
    }

private:
    static int& ReadyPipe() {
        static int fd = -1;
        return fd;
    }
    static int& GoPipe() {
        static int fd = -1;
        return fd;
    }
    static int& ChildIndex() {
        static int index = 0;
        return index;
    }
    // Whether fd has something to read (or its end) within the time.
    static bool Readable(int fd, int milliseconds) {
        pollfd in{fd, POLLIN, 0};
        int got = 0;
        while ((got = ::poll(&in, 1, milliseconds)) < 0 && errno == EINTR) {
        }
        return got == 1;
    }
    // Whether the child ends within the time (it stays to be reaped).
    static bool EndsWithin(pid_t child, int milliseconds) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        if (fd < 0) return true;   // no way to wait with a limit: wait as long as it takes
        pollfd ended{fd, POLLIN, 0};
        int got = 0;
        while ((got = ::poll(&ended, 1, milliseconds)) < 0 && errno == EINTR) {
        }
        ::close(fd);
        return got == 1;
    }

    unsigned m_seed = 0;
    bool m_fromReady = false;
    int m_children = 1;
    std::mt19937 m_random;
    int m_kills = 0;
    int m_runs = 0;
    std::map<std::string, int> m_states;
};

}  // namespace platform::testing
