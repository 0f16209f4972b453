// No data is lost when a file operation is interrupted: a child process runs
// copies, moves across volumes and replacing copies and is killed at random
// moments; after each kill every source is intact under its name or complete
// at the destination, every replaced file is intact under its name or, while
// its successor was being written, under a temporary name beside it, and at
// most the one file in progress is incomplete, under a temporary name of its
// own: no final name ever holds a part of a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <cctype>

#include "platform/handles.h"
#include "shell/tests/FileOpFixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Contents that differ from byte to byte and from file to file, so that a
// prefix of one is never taken for another.
std::string Bytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::mt19937 generator(seed);
    for (char& c : out) c = static_cast<char>(generator());
    return out;
}

const std::vector<std::pair<std::string, size_t>> kFiles = {
    {"a.bin", 150000}, {"Sub/b.bin", 60000}, {"Sub/c.bin", 4000},
    {"d.bin", 300},    {"e.bin", 100000},    {"Sub/Deep/f.bin", 20000},
};
const char* const kSelection[] = {"\\Src\\a.bin", "\\Src\\Sub", "\\Src\\d.bin", "\\Src\\e.bin"};

// Copies, moves across volumes, replacing copies, and replacing moves.
enum class Kind { Copy, Move, Replace, MoveReplace };
bool Moves(Kind kind) { return kind == Kind::Move || kind == Kind::MoveReplace; }
bool Replaces(Kind kind) { return kind == Kind::Replace || kind == Kind::MoveReplace; }

struct Outcome {
    bool killed = false;
    int exitCode = -1;
};

class Interrupted : public FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        for (size_t i = 0; i < kFiles.size(); ++i) {
            source[kFiles[i].first] = Bytes(kFiles[i].second, static_cast<unsigned>(i + 1));
            old[kFiles[i].first] = Bytes(kFiles[i].second / 2 + 7, static_cast<unsigned>(i + 100));
        }
    }

    static std::string Destination(Kind kind) { return Moves(kind) ? "Card/Dst" : "Dst"; }

    void Prepare(Kind kind) {
        std::error_code ec;
        fs::remove_all(L("Src"), ec);
        fs::remove_all(L("Dst"), ec);
        fs::remove_all(L("Card"), ec);
        for (const auto& [name, bytes] : source) Put("Src/" + name, bytes);
        fs::create_directories(L(Destination(kind)));
        if (Replaces(kind))
            for (const auto& [name, bytes] : old) Put(Destination(kind) + "/" + name, bytes);
    }

    // The child server (started once per test, ended in TearDown).
    void StartServer() {
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = SHELL_FILEOP_CHILD, root = m_root;
        char* argv[] = {program.data(), root.data(), nullptr};
        ASSERT_EQ(posix_spawn(&m_server, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_requests = in[1];
        m_replies = out[0];
    }
    void TearDown() override {
        if (m_server) {
            ::close(m_requests);
            ::close(m_replies);
            int status = 0;
            ::waitpid(m_server, &status, 0);
        }
        FileOpTest::TearDown();
    }
    // The next line from the server (a minute at most).
    std::string Reply() {
        std::string line;
        for (char c = 0; c != '\n';) {
            pollfd wait{m_replies, POLLIN, 0};
            if (::poll(&wait, 1, 60000) != 1 || ::read(m_replies, &c, 1) != 1) {
                ADD_FAILURE() << "the child server does not answer";
                return line;
            }
            line += c;
        }
        return line;
    }

    // One run of the child: killed after delay unless kill is false.
    Outcome RunChild(Kind kind, std::chrono::microseconds delay, bool kill,
                     std::chrono::microseconds* duration = nullptr) {
        std::string request = kind == Kind::Copy ? "copy" : kind == Kind::Move ? "move" : "replace";
        request += Moves(kind) ? " \\Card\\Dst" : " \\Dst";
        for (const char* s : kSelection) request += std::string(" ") + s;
        request += "\n";
        EXPECT_EQ(::write(m_requests, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        const std::string ready = Reply();
        EXPECT_EQ(ready.substr(0, 1), "R");
        const pid_t child = static_cast<pid_t>(std::atoi(ready.c_str() + 1));
        const auto started = std::chrono::steady_clock::now();
        if (kill && child > 0) {
            timespec pause{static_cast<time_t>(delay.count() / 1000000), static_cast<long>(delay.count() % 1000000) * 1000};
            ::nanosleep(&pause, nullptr);
            ::kill(child, SIGKILL);
        }
        const std::string ended = Reply();
        if (duration)
            *duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_EQ(ended.substr(0, 1), "E");
        const int code = std::atoi(ended.c_str() + 1);
        Outcome outcome;
        outcome.killed = code == 128 + SIGKILL;
        if (code < 128) outcome.exitCode = code;
        return outcome;
    }

    // The file a temporary name "NAME.$HEX" stands beside, or "".
    static std::string TemporaryFor(const std::string& name) {
        const size_t mark = name.rfind(".$");
        if (mark == std::string::npos || mark + 2 == name.size()) return "";
        for (size_t i = mark + 2; i < name.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::islower(static_cast<unsigned char>(name[i])))
                return "";
        return name.substr(0, mark);
    }

    // Every file below the folder, by its path relative to it.
    std::map<std::string, std::string> Files(const std::string& relative) const {
        std::map<std::string, std::string> out;
        if (!fs::exists(L(relative))) return out;
        for (auto& e : fs::recursive_directory_iterator(L(relative)))
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                std::string bytes(static_cast<size_t>(e.file_size()), '\0');
                in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                out[e.path().lexically_relative(L(relative)).generic_string()] = std::move(bytes);
            }
        return out;
    }

    // The checks after one interrupted (or finished) run; a run that was
    // neither killed nor kept from cleaning up leaves no incomplete file.
    void Check(Kind kind, bool finished, int allowedIncomplete = 1) {
        const std::map<std::string, std::string> sources = Files("Src");
        const std::map<std::string, std::string> destinations = Files(Destination(kind));
        int incomplete = 0;
        for (const auto& [name, bytes] : source) {
            SCOPED_TRACE(name);
            const auto atSource = sources.find(name);
            const auto atDestination = destinations.find(name);
            if (!Moves(kind)) {
                ASSERT_NE(atSource, sources.end());
                EXPECT_EQ(atSource->second, bytes);   // copies never touch their sources
            } else if (atSource == sources.end()) {
                // Taken from the source only when complete at the destination.
                ASSERT_NE(atDestination, destinations.end());
                EXPECT_EQ(atDestination->second, bytes);
                continue;
            } else {
                EXPECT_EQ(atSource->second, bytes);
            }
            if (atDestination == destinations.end()) {
                // Absent: not yet copied, or a replaced file moved aside for its successor.
                if (Replaces(kind)) {
                    int aside = 0;
                    for (const auto& [other, content] : destinations)
                        if (TemporaryFor(other) == name && content == old.at(name)) ++aside;
                    EXPECT_EQ(aside, 1) << "a replaced file is neither under its name nor recoverable";
                    ++incomplete;
                }
                continue;
            }
            const std::string& there = atDestination->second;
            if (there == bytes) continue;
            if (Replaces(kind) && there == old.at(name)) continue;
            // The file in progress is written under a temporary name: its
            // final name holds the whole file or nothing.
            ADD_FAILURE() << "an incomplete copy stands under the file's name";
        }
        EXPECT_LE(incomplete, allowedIncomplete);
        // Nothing else at the destination: temporaries hold replaced files,
        // or the beginning of the one file being written.
        int partial = 0;
        for (const auto& [other, content] : destinations) {
            if (source.count(other)) continue;
            const std::string beside = TemporaryFor(other);
            ASSERT_TRUE(source.count(beside)) << other;
            if (Replaces(kind) && content == old.at(beside)) continue;
            const std::string& whole = source.at(beside);
            EXPECT_TRUE(content.size() <= whole.size() && whole.compare(0, content.size(), content) == 0)
                << other << ": a temporary holds neither a replaced file nor a part of the copy";
            ++partial;
        }
        EXPECT_LE(partial, 1);
        if (finished) {
            EXPECT_EQ(incomplete, 0);
            for (const auto& [name, bytes] : source) {
                EXPECT_EQ(destinations.count(name) ? destinations.at(name) : "", bytes) << name;
            }
            EXPECT_EQ(destinations.size(), source.size());   // no temporary left
            if (Moves(kind)) {
                EXPECT_TRUE(sources.empty());
            }
        }
    }

    // One run in this process: the selection moved (or copied) with
    // replacing onto the destination.
    DWORD RunHere(Kind kind) {
        std::vector<ShellItem*> items;
        for (const char* path : kSelection) items.push_back(Item(platform::FromUtf8(path).c_str()));
        const std::u16string destination = Moves(kind) ? u"\\Card\\Dst" : u"\\Dst";
        return Run(Moves(kind) ? FILEOP_MOVE : FILEOP_COPY, items, Item(destination.c_str()),
                   Replaces(kind) ? FILEOP_FLAG_REPLACE | FILEOP_FLAG_OPTION : FILEOP_FLAG_OPTION);
    }

    // Every file and folder of the run, on both sides.
    std::vector<std::u16string> Paths(Kind kind) const {
        std::vector<std::u16string> out = {u"\\Src\\Sub", u"\\Src\\Sub\\Deep", u"\\Card\\Dst\\Sub",
                                           u"\\Card\\Dst\\Sub\\Deep"};
        const std::string to = Moves(kind) ? "\\Card\\Dst\\" : "\\Dst\\";
        for (const auto& [name, bytes] : source) {
            std::string device = name;
            std::replace(device.begin(), device.end(), '/', '\\');
            out.push_back(platform::FromUtf8("\\Src\\" + device));
            out.push_back(platform::FromUtf8(to + device));
        }
        return out;
    }

    std::map<std::string, std::string> source, old;
    pid_t m_server = 0;
    int m_requests = -1;
    int m_replies = -1;
};

TEST_F(Interrupted, RunsKilledAtRandomMomentsLoseNoData) {
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    StartServer();
    int kills = 0;
    for (Kind kind : {Kind::Copy, Kind::Move, Kind::Replace}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Kills are aimed within the span of an uninterrupted run. A run that
        // ends before its kill (the machine got faster) narrows the span to its
        // own length, and each kill widens it a little again, so the kills keep
        // landing all along the runs whatever the load; attempts are bounded by
        // count, not time.
        std::chrono::microseconds span{0};
        for (int i = 0; i < 2; ++i) {
            Prepare(kind);
            std::chrono::microseconds took{0};
            const Outcome whole = RunChild(kind, {}, false, &took);
            ASSERT_EQ(whole.exitCode, 0);
            Check(kind, true);
            span = i == 0 ? took : std::min(span, took);
        }
        int hits = 0;
        for (int attempt = 0; attempt < 2000 && hits < 70; ++attempt) {
            Prepare(kind);
            std::uniform_int_distribution<long> pick(0, std::max<long>(span.count() * 9 / 10, 1));
            std::chrono::microseconds took{0};
            const Outcome outcome = RunChild(kind, std::chrono::microseconds(pick(random)), true, &took);
            if (outcome.killed) {
                ++hits;
                span += span / 10;   // reach for the later parts of a run again
            } else {
                ASSERT_EQ(outcome.exitCode, 0);
                span = took;
            }
            Check(kind, !outcome.killed);
            if (HasFatalFailure() || HasFailure()) return;
        }
        EXPECT_GE(hits, 70);
        kills += hits;
    }
    EXPECT_GE(kills, 210);
}

// Locked files and refused operations at every step of a replacing move:
// each operation the engine uses fails once or for good on each file and
// folder of the run (or on every path), the user going on after each error
// or cancelling at the first. Sources stay unless complete at the
// destination; replaced files are back, or aside when the fault itself kept
// them from being put back.
TEST_F(Interrupted, LockedAndRefusedFilesAtEveryStepKeepTheSources) {
    platform::SetStorageCards({u"Card"});
    const DWORD operations[] = {platform::kFileOpenRead, platform::kFileOpenWrite, platform::kFileRead,
                                platform::kFileWrite,    platform::kFileDelete,    platform::kFileMove,
                                platform::kFileCreateDirectory, platform::kFileRemoveDirectory,
                                platform::kFileSetAttributes};
    std::vector<std::u16string> paths = Paths(Kind::MoveReplace);
    paths.push_back(u"");   // every path
    int runs = 0;
    for (const DWORD operation : operations) {
        for (const std::u16string& path : paths) {
            for (const int count : {1, -1}) {
                for (const bool goOn : {true, false}) {
                    SCOPED_TRACE(platform::ToUtf8(path.c_str()) + " operation " + std::to_string(operation) +
                                 " count " + std::to_string(count) + (goOn ? " going on" : " cancelling"));
                    Prepare(Kind::MoveReplace);
                    boxAnswers.assign(goOn ? 64 : 0, IDYES);
                    boxes.clear();
                    platform::InjectFileFault(operation, path.empty() ? nullptr : path.c_str(),
                                              count == 1 ? ERROR_SHARING_VIOLATION : ERROR_LOCK_VIOLATION, count);
                    const DWORD result = RunHere(Kind::MoveReplace);
                    platform::ClearFileFaults();
                    // Only a fault that also refuses the clean-up (deleting the
                    // part written, renaming the old file back) may leave a part.
                    const bool blocksCleanUp = count < 0 && (operation & (platform::kFileDelete | platform::kFileMove));
                    Check(Kind::MoveReplace, false, blocksCleanUp ? 1 : 0);
                    // A run that told of no failure did all of its work.
                    if (boxes.empty()) {
                        EXPECT_EQ(result, 0u);
                        Check(Kind::MoveReplace, true, 0);
                    }
                    ++runs;
                    if (HasFailure()) return;
                }
            }
        }
    }
    // Files held open by another program without sharing, one at a time.
    for (const std::u16string& path : Paths(Kind::MoveReplace)) {
        if (path.find(u".bin") == std::u16string::npos) continue;
        SCOPED_TRACE(platform::ToUtf8(path.c_str()) + " held open");
        Prepare(Kind::MoveReplace);
        boxAnswers.assign(64, IDYES);
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        boxes.clear();
        const DWORD result = RunHere(Kind::MoveReplace);
        CloseHandle(held);
        Check(Kind::MoveReplace, false, 0);
        if (boxes.empty()) {
            EXPECT_EQ(result, 0u);
            Check(Kind::MoveReplace, true, 0);
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(runs, 300);
}

// The destination volume full at every point of a run (before, inside and
// between its files): what did not fit is not left behind, replaced files
// are back under their names, and sources stay unless complete.
TEST_F(Interrupted, AFullDiskAtEveryStepKeepsTheSources) {
    platform::SetStorageCards({u"Card"});
    ULONGLONG total = 0;
    for (const auto& [name, bytes] : source) total += bytes.size();
    std::vector<ULONGLONG> room = {0, 1, 4095, 4096};
    for (ULONGLONG free = 16384; free < total + 65536; free += 61440) room.push_back(free);
    ULONGLONG running = 0;
    for (const char* path : {"a.bin", "Sub/b.bin", "Sub/c.bin", "Sub/Deep/f.bin", "d.bin", "e.bin"}) {
        running += source.at(path).size();
        room.push_back(running - 1);
        room.push_back(running);
    }
    for (const Kind kind : {Kind::Copy, Kind::Replace, Kind::MoveReplace, Kind::Move}) {
        for (const ULONGLONG free : room) {
            for (const bool goOn : {true, false}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " free " + std::to_string(free) +
                             (goOn ? " going on" : " cancelling"));
                Prepare(kind);
                boxAnswers.assign(goOn ? 64 : 0, IDYES);
                boxes.clear();
                const std::u16string volume = Moves(kind) ? u"\\Card" : u"\\";
                platform::SetVolumeSize(volume.c_str(), total * 4, free);
                const DWORD result = RunHere(kind);
                platform::ClearVolumeSizes();
                Check(kind, false, 0);
                if (boxes.empty()) {
                    EXPECT_EQ(result, 0u);
                    Check(kind, true, 0);
                } else {
                    if (!goOn) {
                        EXPECT_NE(result, 0u);
                    }
                    EXPECT_NE(boxes[0].find(u"not enough space"), std::u16string::npos) << platform::ToUtf8(boxes[0].c_str());
                }
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace
