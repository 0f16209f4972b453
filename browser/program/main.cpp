// marovel: the photo browser on the emulated device, in an SDL2 window (the
// mouse is the stylus, the keyboard the device keys, Ctrl+R turns the
// device). With SUITE_HEADLESS=1 in the environment, or when no display can
// be opened, it runs without a window (tests drive it through the device).
//   marovel [PATH]    PATH: a device path to open, e.g. "\My Documents\x.jpg"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/ProgramEntry.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "platform/termination.h"
#include "platform/utf.h"

int main(int argc, char** argv) {
    // The command line as the device would hand it over: the words as given,
    // separated by blanks.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    // SIGTERM (and the like) closes the window: the program ends as after
    // its own Close, from a modal dialog too, and saves what it keeps.
    platform::CloseWindowsOnTermination();
    const std::u16string commandLine = platform::Utf8ToUtf16(line.data(), line.size());
    const char* headless = std::getenv("SUITE_HEADLESS");
    bool windowed = !(headless && std::strcmp(headless, "0") != 0 && *headless);
    if (windowed && !platform::StartSdlPresenter(platform::ScreenWidth() < 480 ? 2 : 1)) {
        std::fprintf(stderr, "marovel: no display to open a window on; running without one\n");
        windowed = false;
    }
    const int result = MarovelMain(GetModuleHandleW(nullptr), commandLine.c_str());
    if (windowed) platform::StopSdlPresenter();
    return result;
}
