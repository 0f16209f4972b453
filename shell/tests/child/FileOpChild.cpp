// The child process of the interruption test: a small server that runs one
// file operation of the engine on a device tree per request, each in a
// process of its own, which the test kills at a random moment.
//   shell_fileop_child DEVICE-ROOT
// Requests come one a line on the standard input:
//   copy|move|replace DESTINATION SOURCE...
// For each, a process is forked (this one stays single-threaded, so that the
// fork is clean) that writes "R<pid>\n" just before its run starts; when it
// has ended, "E<status>\n" follows: its exit code, or 128 + the signal that
// ended it. The storage card "Card" is a volume of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/ShellItem.h"
#include "shell/ShellStartup.h"

namespace {

int RunOne(const char* root, const std::vector<std::string>& words) {
    platform::SetDeviceRoot(root);
    platform::SetStorageCards({u"Card"});
    platform::SetProgramPath(u"\\Program Files\\Marovel\\marovel.exe");
    InitShellHandlers(nullptr, nullptr, nullptr);
    DWORD operation = FILEOP_COPY, flags = FILEOP_FLAG_OPTION;
    if (words[0] == "move") operation = FILEOP_MOVE;
    else if (words[0] == "replace") flags |= FILEOP_FLAG_REPLACE;
    auto item = [](const std::string& path) {
        ShellItem* made = nullptr;
        const std::u16string wide = platform::FromUtf8(path);
        return PathToShellItem(wide.c_str(), &made) == S_OK ? made : nullptr;
    };
    ShellItem* destination = item(words[1]);
    std::vector<ShellItem*> items;
    for (size_t i = 2; i < words.size(); ++i)
        if (ShellItem* made = item(words[i])) items.push_back(made);
    if (!destination || items.size() != words.size() - 2) return 3;
    ShellFileOpRequest request{sizeof request, operation, flags, nullptr, static_cast<DWORD>(items.size()),
                               items.data(), destination, nullptr, 0};
    std::printf("R%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    const DWORD result = ShellFileOperation(&request);
    for (ShellItem* made : items) FreeShellItem(made);
    FreeShellItem(destination);
    ShutdownShell(FALSE);
    return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream split(line);
        std::vector<std::string> words;
        for (std::string word; split >> word;) words.push_back(word);
        if (words.size() < 3) return 2;
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return 5;
        if (child == 0) _exit(RunOne(argv[1], words));
        int status = 0;
        if (waitpid(child, &status, 0) != child) return 6;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::printf("E%d\n", code);
        std::fflush(stdout);
    }
    return 0;
}
