/*
 * Runs Linux programs behind the Win32 process calls and lets callers wait for them through
 * handles. CreateProcessW and ShellExecuteExW pack their arguments into a ProcessLaunch and hand
 * it to the current launcher. The built-in launcher finds the executable, splits the arguments,
 * spawns the child and wraps its pid in a ProcessObject. A detached thread waits for the child and
 * records its exit code, which GetExitCodeProcess later reads. That thread and TerminateProcess
 * share the object's fields, so both work under the dispatcher lock.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/windows.h"
#include "platform/wstring.h"

extern char** environ;

namespace {

// A started program. Every field is guarded by the dispatcher lock.
class ProcessObject : public platform::KernelObject {
public:
    explicit ProcessObject(pid_t p) : pid(p) {}
    bool IsWaitable() const override { return true; }
    // Turns true once Reap has stored the exit code and is never reset, so a handle to an ended
    // program stays signalled for later waits.
    bool IsSignaled() const override { return ended; }

    const pid_t pid;
    bool ended = false;          // reaped; the pid may not be signalled any more
    bool terminated = false;     // TerminateProcess asked it to stop
    DWORD terminateCode = 0;
    // Holds STILL_ACTIVE until Reap stores the final code, so GetExitCodeProcess can answer for a
    // running child without asking the system.
    DWORD exitCode = STILL_ACTIVE;
};

// Waits for the child without reaping it, then records the end and reaps it
// under the dispatcher lock, so that TerminateProcess never signals a pid
// that was already handed to another program.
void Reap(std::shared_ptr<ProcessObject> process) {
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, which keeps its pid reserved. The long wait can therefore
    // run without the lock, and only the short waitpid below needs it.
    while (::waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> guard(platform::DispatcherLock());
        // If waitpid fails, status keeps this 0, which decodes as a normal exit with code 0.
        int status = 0;
        while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
        DWORD code;
        // A normal exit gives its own status from 0 to 255. Death by a signal follows the shell's
        // convention of 128 plus the signal number, so signal 9 gives 137.
        if (WIFEXITED(status)) code = static_cast<DWORD>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status)) code = 128u + static_cast<DWORD>(WTERMSIG(status));
        else code = 0;
        // The code passed to TerminateProcess replaces the real status. Otherwise a child stopped
        // by SIGTERM would report 143 instead of the code its caller chose.
        if (process->terminated) code = process->terminateCode;
        process->exitCode = code;
        process->ended = true;
    }
    // Runs after the inner block has released the lock, with ended already set, so a waiter that
    // checks the object again finds it signalled.
    platform::NotifyWaiters();
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool EndsWithExe(const std::u16string& path) {
    // The length test keeps the pointer four characters from the end from falling before the start
    // of a shorter path.
    return path.size() >= 4 && _wcsicmp(path.c_str() + path.size() - 4, u".exe") == 0;
}

// The Linux executable a device program names.
bool FindExecutable(const std::u16string& program, std::string* linuxPath) {
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::string full;
    if (!platform::DevicePathToLinux(program.c_str(), &full)) return false;
    std::vector<std::string> candidates;
    // The name without the suffix is tried first: for tool.exe the candidates are tool and then
    // tool.exe. A program named without .exe has just the one candidate.
    if (EndsWithExe(program)) {
        std::string bare;
        if (platform::DevicePathToLinux(program.substr(0, program.size() - 4).c_str(), &bare))
            candidates.push_back(bare);
    }
    candidates.push_back(full);
    for (const std::string& candidate : candidates) {
        if (!Exists(candidate) || IsDirectory(candidate)) continue;
        // A file that exists but may not be executed ends the search at once with access denied;
        // the next candidate is not tried.
        if (::access(candidate.c_str(), X_OK) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        *linuxPath = candidate;
        return true;
    }
    // Nothing was found, so the error depends on the folder: file not found when the folder
    // exists, path not found when it does not. A path without a slash is judged by the current
    // directory.
    const size_t slash = full.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : full.substr(0, slash);
    SetLastError(IsDirectory(folder) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return false;
}

class RealLauncher : public platform::ProcessLauncher {
public:
    bool Launch(const platform::ProcessLaunch& launch, HANDLE* process, DWORD* processId) override {
        // For a shell launch, only an empty verb or "open" in any case goes on; other verbs fail
        // before the program is looked up.
        if (launch.shellExecute && !launch.verb.empty() && _wcsicmp(launch.verb.c_str(), u"open") != 0) {
            SetLastError(ERROR_NO_ASSOCIATION);
            return false;
        }
        // A web address starts no child here, so success comes with a null handle and id 0.
        // Callers must test the handle before they use or close it.
        if (launch.shellExecute && platform::IsWebAddress(launch.program)) {
            *process = nullptr;
            *processId = 0;
            return platform::OpenWebAddress(launch.program);
        }
        std::string executable;
        if (!FindExecutable(launch.program, &executable)) return false;

        std::vector<std::string> args{executable};
        for (const std::u16string& word : platform::SplitCommandLine(launch.arguments))
            args.push_back(platform::ToUtf8(word));
        std::vector<char*> argv;
        // argv holds pointers into the strings of args, so args must be complete before this loop
        // and stay unchanged until posix_spawn returns. The same holds for env and envp below.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> env;
        // An inherited SUITE_DEVICE_ROOT is dropped, 18 being the length of the name with its
        // equals sign, so the child sees just the one entry appended below with the current root.
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, "SUITE_DEVICE_ROOT=", 18) != 0) env.emplace_back(*e);
        env.push_back("SUITE_DEVICE_ROOT=" + platform::DeviceRoot());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_t pid = 0;
        const int error = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), envp.data());
        if (error != 0) {
            // posix_spawn returns the error number itself, so errno is not consulted. Errors other
            // than ENOEXEC and ENOENT are reported as access denied.
            SetLastError(error == ENOEXEC ? ERROR_BAD_EXE_FORMAT
                         : error == ENOENT ? ERROR_FILE_NOT_FOUND
                                           : ERROR_ACCESS_DENIED);
            return false;
        }
        auto object = std::make_shared<ProcessObject>(pid);
        // The thread holds its own reference to the object, so the child is still reaped after the
        // caller has closed every handle.
        std::thread(Reap, object).detach();
        *process = platform::MakeHandle(object);
        *processId = static_cast<DWORD>(pid);
        return true;
    }
};

RealLauncher g_realLauncher;
std::atomic<platform::ProcessLauncher*> g_launcher{nullptr};

// Null in g_launcher means the built-in launcher, so SetProcessLauncher(nullptr) goes back to it.
platform::ProcessLauncher& Launcher() {
    platform::ProcessLauncher* launcher = g_launcher.load();
    return launcher ? *launcher : g_realLauncher;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

namespace platform {

void SetProcessLauncher(ProcessLauncher* launcher) { g_launcher = launcher; }
ProcessLauncher& SystemProcessLauncher() { return g_realLauncher; }

// Words end at white space outside quotes. A quoted empty string yields an empty word, and a quote
// that is never closed runs to the end of the line.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
    std::vector<std::u16string> words;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && IsSpace(line[i])) ++i;
        if (i >= n) break;
        std::u16string word;
        bool quoted = false;
        while (i < n && (quoted || !IsSpace(line[i]))) {
            if (line[i] == u'\\') {
                size_t slashes = 0;
                while (i < n && line[i] == u'\\') ++slashes, ++i;
                // Backslashes are special only before a quote, where each pair becomes one. An odd
                // one left over makes the quote literal: three backslashes and a quote give one
                // backslash and a quote. After an even number the quote stays unread, and the next
                // pass treats it as a delimiter.
                if (i < n && line[i] == u'"') {
                    word.append(slashes / 2, u'\\');
                    if (slashes % 2) {
                        word += u'"';
                        ++i;
                    }
                } else {
                    word.append(slashes, u'\\');
                }
            } else if (line[i] == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    word += u'"';   // "" inside quotes is one quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace platform

namespace {

// Splits off the program named by the first word of a command line.
void SplitProgram(const std::u16string& line, std::u16string* program, std::u16string* rest) {
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) ++i;
    size_t end;
    // A quoted program ends at the next quote, with no backslash escapes, so paths keep their
    // backslashes. The rest is returned unsplit with its own quotes, for SplitCommandLine to
    // handle later.
    if (i < line.size() && line[i] == u'"') {
        end = line.find(u'"', i + 1);
        if (end == std::u16string::npos) end = line.size();
        *program = line.substr(i + 1, end - i - 1);
        if (end < line.size()) ++end;
    } else {
        end = i;
        while (end < line.size() && !IsSpace(line[end])) ++end;
        *program = line.substr(i, end - i);
    }
    while (end < line.size() && IsSpace(line[end])) ++end;
    *rest = line.substr(end);
}

}  // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION processInformation) {
    platform::ProcessLaunch launch;
    // With an application name the whole command line counts as arguments; its first word is taken
    // as the program only when no name is given.
    if (applicationName) {
        launch.program = applicationName;
        if (commandLine) launch.arguments = commandLine;
    } else if (commandLine) {
        SplitProgram(commandLine, &launch.program, &launch.arguments);
    }
    if (launch.program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE process = nullptr;
    DWORD id = 0;
    if (!Launcher().Launch(launch, &process, &id)) return FALSE;
    if (processInformation) {
        processInformation->hProcess = process;
        // There is no thread object, so hThread becomes a second handle to the process. The caller
        // can then close hProcess and hThread separately, as Win32 code usually does.
        processInformation->hThread = nullptr;
        if (process) DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &processInformation->hThread,
                                     0, FALSE, 0);
        processInformation->dwProcessId = id;
        processInformation->dwThreadId = id;
    } else if (process) {
        // Without a structure to return it in, nobody else would close this handle.
        CloseHandle(process);
    }
    return TRUE;
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::ProcessLaunch launch;
    launch.program = info->lpFile;
    if (info->lpParameters) launch.arguments = info->lpParameters;
    launch.shellExecute = true;
    if (info->lpVerb) launch.verb = info->lpVerb;
    if (info->lpDirectory) launch.directory = info->lpDirectory;
    info->hProcess = nullptr;
    HANDLE process = nullptr;
    DWORD id = 0;
    if (!Launcher().Launch(launch, &process, &id)) {
        // The error is read before anything else can change it and set again before returning.
        // hInstApp gets the old ShellExecute codes, where values up to 32 mean failure, hence 31
        // for other errors and 33 for success.
        const DWORD error = GetLastError();
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(
            error == ERROR_FILE_NOT_FOUND ? 2 : error == ERROR_PATH_NOT_FOUND ? 3 : error == ERROR_ACCESS_DENIED ? 5 : 31));
        SetLastError(error);
        return FALSE;
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(33));
    // The caller owns the process handle only if it asked for it with this flag; otherwise it is
    // closed here, and the program runs on.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = process;
    else if (process) CloseHandle(process);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
    auto process = platform::LookupHandleAs<ProcessObject>(handle);
    if (!process || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    *exitCode = process->exitCode;
    return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
    auto process = platform::LookupHandleAs<ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(platform::DispatcherLock());
    // Once the child is reaped its pid may belong to another program, so no signal is sent. The
    // lock keeps Reap from reaping between this test and the kill.
    if (process->ended) return TRUE;
    // The first call fixes the exit code; later calls only send the signal again. TRUE means the
    // request was made, not that the child has ended, so callers that need the end must wait on
    // the handle.
    if (!process->terminated) {
        process->terminated = true;
        process->terminateCode = exitCode;
    }
    ::kill(process->pid, SIGTERM);
    return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

namespace platform {

void ReportMessageLoopEntered() {
    static std::atomic<bool> reported{false};
    // The exchange lets only the first call go on, even when several threads arrive together or
    // the variable turns out to be unset.
    if (reported.exchange(true)) return;
    const char* text = std::getenv("SUITE_STARTUP_PROBE_FD");
    if (!text || !*text) return;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    // Trailing characters, negative numbers and values above 1048576 are rejected, so "7x" does
    // nothing.
    if (*end || fd < 0 || fd > 1 << 20) return;
    static const char kLine[] = "loop\n";
    // Only a complete write of the five bytes leads to closing the descriptor and asking the
    // message loop to quit.
    if (::write(static_cast<int>(fd), kLine, sizeof kLine - 1) != static_cast<ssize_t>(sizeof kLine - 1)) return;
    ::close(static_cast<int>(fd));
    PostQuitMessage(0);
}

}  // namespace platform
