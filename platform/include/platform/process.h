#pragma once
// Starting other programs of the device (CreateProcessW, ShellExecuteExW).
//
// A device program "X.exe" is the Linux executable "X" in the same folder,
// or "X.exe" when only that exists (found regardless of case). It is started
// with the command line split into arguments the usual way (white space
// separates, double quotes group, backslashes escape a quote) and the
// environment with SUITE_DEVICE_ROOT naming the current device root, so the
// child sees the same device. The process handle becomes signalled when the
// child ends; closing it leaves the child running.

#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/threads.h"
#include "platform/types.h"

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Accepted and ignored.
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;     // > 32 on success
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;        // with SEE_MASK_NOCLOSEPROCESS
};
typedef SHELLEXECUTEINFOW* LPSHELLEXECUTEINFOW;

// applicationName: the program's device path, commandLine its arguments;
// with applicationName null, the first word of commandLine names the program.
// Creation flags, inheritance, environment, directory and start-up data are
// accepted and ignored.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// Starts lpFile (a program) with lpParameters; the verb must be null or "open".
// An address (lpFile starting with "http:" or "https:") is opened with the
// host's handler (xdg-open) where the host has a desktop (DISPLAY or
// WAYLAND_DISPLAY set and xdg-open on the PATH); elsewhere it is only
// recorded (platform::RecordedUrls) and the call succeeds as if it opened.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);   // STILL_ACTIVE while running
// Asks the program to stop (SIGTERM); once it has ended its exit code is
// exitCode. Nothing happens to a program that has already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetCurrentProcessId();

inline BOOL CreateProcess(LPCWSTR a, LPWSTR c, LPSECURITY_ATTRIBUTES p, LPSECURITY_ATTRIBUTES t, BOOL i,
                          DWORD f, LPVOID e, LPCWSTR d, LPSTARTUPINFOW s, LPPROCESS_INFORMATION pi) {
    return CreateProcessW(a, c, p, t, i, f, e, d, s, pi);
}
inline BOOL ShellExecuteEx(SHELLEXECUTEINFOW* info) { return ShellExecuteExW(info); }

namespace platform {

// One program start, as CreateProcessW and ShellExecuteExW ask for it.
struct ProcessLaunch {
    std::u16string program;       // the device path of the program
    std::u16string arguments;     // the command line after the program's name
    bool shellExecute = false;
    std::u16string verb;          // ShellExecuteExW only
    std::u16string directory;     // ShellExecuteExW only
};

// Starts programs; tests install their own to record what would be started.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // A process handle (may be null for a recorded start) and its id; false
    // with the last error set when nothing was started.
    virtual bool Launch(const ProcessLaunch& launch, HANDLE* process, DWORD* processId) = 0;
};

// Installs the launcher (null = the real one); the caller keeps ownership.
void SetProcessLauncher(ProcessLauncher* launcher);
// The real launcher.
ProcessLauncher& SystemProcessLauncher();

// Whether text is an address ShellExecuteExW hands to the host ("http:" or
// "https:", any case).
bool IsWebAddress(const std::u16string& text);
// Opens the address on the host or records it (as ShellExecuteExW says);
// false (last error set) when xdg-open could not be started or the record
// not written.
bool OpenWebAddress(const std::u16string& address);
// The addresses recorded on this device, oldest first (one a line in the
// file ".opened-urls" of the device root).
std::vector<std::u16string> RecordedUrls();

// The arguments of a command line, split the usual way.
std::vector<std::u16string> SplitCommandLine(const std::u16string& commandLine);

// The start-up probe of the benchmarks: when SUITE_STARTUP_PROBE_FD names an
// open descriptor, the first call writes "loop\n" to it and posts WM_QUIT to
// the calling thread, so that a program reports the moment it enters its
// message loop and then ends through its own shutdown. Does nothing otherwise.
void ReportMessageLoopEntered();

}  // namespace platform
