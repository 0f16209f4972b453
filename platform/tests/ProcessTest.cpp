/*
 * Starts programs through the process and shell calls and checks their arguments, exit codes and
 * errors. Most tests put a small shell script on the device, start it by its .exe name, wait for
 * its end and then read the out.txt it left in its own folder. The wait has to come before the
 * read, since the script runs at the same time as the test. One test installs a launcher that
 * records starts instead, and the last checks the splitting of command lines by itself.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "DeviceFixture.h"
#include "platform/threads.h"

namespace {

// A device program that writes its arguments, one a line, and the device root
// it was given into <folder>/out.txt, then exits with the given code.
const char kScript[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/out.txt\"\n"
    ": > \"$out\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
    "printf 'root=%s\\n' \"$SUITE_DEVICE_ROOT\" >> \"$out\"\n"
    "exit ${EXIT_WITH:-7}\n";

class ProcessTest : public DeviceTest {
protected:
    // The mode is set after the file is written. With executable false the file exists but cannot
    // be run, which is the case that must give access denied.
    void Program(const std::string& relative, const std::string& text = kScript, bool executable = true) {
        Put(relative, text);
        ::chmod(L(relative).c_str(), executable ? 0755 : 0644);
    }
    DWORD RunToEnd(HANDLE process) {
        // Five seconds keep a hanging program from blocking the suite. Without the wait the exit
        // code could still read as STILL_ACTIVE.
        EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(process, &code));
        return code;
    }
};

TEST_F(ProcessTest, CreateProcessRunsTheProgramWithSplitArgumentsAndTheDeviceRoot) {
    Program("Program Files/Tool/tool");   // the device's "Tool.exe"
    // An array and not a literal, because CreateProcessW takes a writable line. It splits into
    // five words: one, two words, a"b, an empty one, and x"y, where the doubled quote inside
    // quotes stands for a single one.
    WCHAR line[] = u"one \"two words\" a\\\"b \"\"  \"x\"\"y\"";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(u"\\program files\\TOOL\\Tool.exe", line, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &pi));
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(RunToEnd(pi.hProcess), 7u);
    // The thread handle is signalled once the process has ended, so a wait of zero is enough here.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Get("Program Files/Tool/out.txt"), "one\ntwo words\na\"b\n\nx\"y\nroot=" + m_root + "\n");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, CommandLineAloneNamesTheProgramAndExeFileIsUsedWhenNoBareOneExists) {
    Program("Windows/app.exe");
    WCHAR line[] = u"\"\\Windows\\App.exe\" -x";
    PROCESS_INFORMATION pi{};
    // Without a program path the first word of the line names the program. It is not passed on as
    // an argument, so the script sees -x alone.
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(RunToEnd(pi.hProcess), 7u);
    EXPECT_EQ(Get("Windows/out.txt"), "-x\nroot=" + m_root + "\n");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, MissingOrUnrunnableProgramsFailWithTheMatchingError) {
    // The file is there under its bare name, so plain.exe is found and fails only for want of the
    // execute permission. A missing last part and a missing folder have errors of their own, and a
    // folder is no program.
    Program("Windows/plain", "just text", false);
    struct Case {
        const char16_t* path;
        DWORD error;
    } cases[] = {
        {u"\\Windows\\nothere.exe", ERROR_FILE_NOT_FOUND},
        {u"\\NoFolder\\tool.exe", ERROR_PATH_NOT_FOUND},
        {u"\\Windows\\plain.exe", ERROR_ACCESS_DENIED},
        {u"\\Windows", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION pi{};
        SetLastError(0);
        EXPECT_FALSE(CreateProcessW(c.path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
            << platform::ToUtf8(c.path);
        EXPECT_EQ(GetLastError(), c.error) << platform::ToUtf8(c.path);
    }
}

TEST_F(ProcessTest, ShellExecuteKeepsTheProcessHandleOnlyWhenAsked) {
    Program("Windows/tool");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"open";
    info.lpFile = u"\\Windows\\tool.exe";
    info.lpParameters = u"-p \"q r\"";
    info.nShow = 1;
    ASSERT_TRUE(ShellExecuteExW(&info));
    // By the old convention for this field, values above 32 mean success and values up to 32 mean
    // failure.
    EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(RunToEnd(info.hProcess), 7u);
    EXPECT_EQ(Get("Windows/out.txt"), "-p\nq r\nroot=" + m_root + "\n");
    CloseHandle(info.hProcess);

    // The structure still holds the handle just closed, so the null check below shows that a
    // failing call clears the field.
    info.fMask = 0;
    info.lpFile = u"\\Windows\\missing.exe";
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_LE(reinterpret_cast<intptr_t>(info.hInstApp), 32);
}

TEST_F(ProcessTest, RunningProcessReportsStillActiveUntilTerminated) {
    // exec puts sleep in the place of the shell, so ending the process ends the sleep itself and
    // leaves no child running on.
    Program("Windows/sleeper", "#!/bin/sh\nexec sleep 30\n");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\sleeper.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &pi));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 42));
    // The code given to TerminateProcess becomes the exit code, and the first one stays: the later
    // call with 1 succeeds but changes nothing.
    EXPECT_EQ(RunToEnd(pi.hProcess), 42u);
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 1));   // already ended: nothing happens
    EXPECT_EQ(RunToEnd(pi.hProcess), 42u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Once closed, the handle no longer names a process, so the call must fail even though the
    // variable still holds its value.
    EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
}

// Answers each start with success, a null handle and a fixed id, and keeps a copy of the request
// for the test to look at afterwards.
struct Recorder : platform::ProcessLauncher {
    bool Launch(const platform::ProcessLaunch& launch, HANDLE* process, DWORD* id) override {
        starts.push_back(launch);
        *process = nullptr;
        *id = 1234;
        return true;
    }
    std::vector<platform::ProcessLaunch> starts;
};

TEST_F(ProcessTest, InstalledLauncherRecordsStartsInsteadOfRunningThem) {
    Recorder recorder;
    platform::SetProcessLauncher(&recorder);
    // Neither program exists on the device, so these starts succeed only if the launcher is asked
    // before any file is looked for.
    WCHAR line[] = u"\\Windows\\none.exe -a b";
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(pi.dwProcessId, 1234u);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpFile = u"\\Windows\\other.exe";
    info.lpParameters = u"x";
    info.lpDirectory = u"\\Temp";
    EXPECT_TRUE(ShellExecuteExW(&info));
    // The platform was given the address of a local object, so it must be taken out before the
    // test returns. This comes ahead of the ASSERT below, which could leave the function early.
    platform::SetProcessLauncher(nullptr);

    ASSERT_EQ(recorder.starts.size(), 2u);
    EXPECT_EQ(recorder.starts[0].program, u"\\Windows\\none.exe");
    // The launcher gets the rest of the line as text, not yet split into words.
    EXPECT_EQ(recorder.starts[0].arguments, u"-a b");
    EXPECT_FALSE(recorder.starts[0].shellExecute);
    EXPECT_EQ(recorder.starts[1].program, u"\\Windows\\other.exe");
    EXPECT_EQ(recorder.starts[1].arguments, u"x");
    EXPECT_EQ(recorder.starts[1].directory, u"\\Temp");
    EXPECT_TRUE(recorder.starts[1].shellExecute);
    EXPECT_FALSE(Exists("Windows/out.txt"));
}

// An empty line has no words, while a pair of quotes alone is one empty word. Quotes inside a word
// only protect spaces and do not end it, so ab"cd ef"gh stays a single word.
TEST(CommandLineSplit, FollowsTheUsualQuotingRules) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> words;
    } cases[] = {
        {u"", {}},
        {u"  a   b\t c ", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"a\\\\\"b c\"", {u"a\\b c"}},          // 2n backslashes + quote: n backslashes, quote groups
        {u"a\\\\\\\"b", {u"a\\\"b"}},            // 2n+1: n backslashes and a literal quote
        {u"c:\\dir\\ x", {u"c:\\dir\\", u"x"}},  // backslashes not before a quote stay
        {u"\"\"", {u""}},
        {u"ab\"cd ef\"gh", {u"abcd efgh"}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << platform::ToUtf8(c.line);
}

}  // namespace
