// The device display: composes the programs' screens in the device's
// z-order and routes the pen and the keys (see devicescreen.h).
//
// Its files in the runtime directory: "display.lock" (held locked while a
// display runs, so that a device has one), "display" (one line: pid, start
// time, width, height), "screen" (the composed screen, a shared surface that
// every program of the device may read) and, per program it shows,
// "s<pid>.screen" (made by the program; the display removes those of ended
// programs).
//
// Each round (10 ms of real time, sooner when asked) it reads the window
// table; windows that came, went, moved or changed places and what the
// programs drew since the last round make the round's damage, and only that
// area is composed again: from the top window down, each program's pixels
// of its window copied from its screen where no window above covers them. It never waits for
// a program: a program that hangs shows its last frame, and one that ended
// (even killed) leaves the table and the screen in the next round.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/devicescreen.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/src/SharedSurface.h"
#include "platform/src/devicescreen_internal.h"
#include "platform/src/devicewindows.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/liveprocess.h"
#include "platform/src/windowtable.h"

namespace platform {

namespace {

constexpr auto kRound = std::chrono::milliseconds(10);
constexpr uint32_t kVisible = 0x10000000;   // WS_VISIBLE

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void Grow(RECT& bound, const RECT& r) {
    if (Empty(r)) return;
    if (Empty(bound)) bound = r;
    else UnionRect(&bound, &bound, &r);
}

// One window as the screen shows it.
struct Shown {
    uint32_t handle = 0;
    pid_t pid = 0;
    uint64_t start = 0;
    RECT rect{0, 0, 0, 0};
};

struct Program {
    std::shared_ptr<SharedSurface> surface;
    uint64_t start = 0;
};

struct Display {
    std::mutex lock;
    std::condition_variable cv;
    std::thread thread;
    bool running = false;
    bool stop = false;
    bool hurry = false;
    uint64_t rounds = 0;
    uint64_t frames = 0;
    uint64_t lastComposeNs = 0;
    std::string runtime;
    int lockFd = -1;
    bool window = false;
    std::shared_ptr<SharedSurface> screen;
    std::shared_ptr<gdi::Bitmap> bitmap;     // over the screen's pixels: this process's screen meanwhile
    std::shared_ptr<gdi::Bitmap> previous;   // the one it had before
    // The compose thread's own.
    std::vector<Shown> shown;                // topmost first
    std::map<pid_t, Program> programs;
    bool first = true;
    // Input.
    std::mutex inputLock;
    pid_t pen = 0;                           // the program that has the pen while it is down
    uint64_t penStart = 0;
};

Display& TheDisplay() {
    static auto* d = new Display;   // lives for the whole process
    return *d;
}

std::string DisplayFile(const std::string& runtime) { return runtime + "/display"; }

// The windows the screen shows now, topmost first.
std::vector<Shown> ShownWindows() {
    std::vector<Shown> list;
    const pid_t me = ::getpid();
    for (const TopLevelEntry& e : windowtable::List()) {
        if (e.pid == me || !(e.style & kVisible) || Empty(e.rect)) continue;
        list.push_back(Shown{e.handle, e.pid, e.start, e.rect});
    }
    return list;
}

// What changed between two lists of shown windows: every window that came,
// went, moved or changed its place among the others, where it was and is.
RECT SceneDamage(const std::vector<Shown>& before, const std::vector<Shown>& now) {
    RECT damage{0, 0, 0, 0};
    std::map<uint32_t, size_t> at;
    for (size_t i = 0; i < before.size(); ++i) at[before[i].handle] = i;
    std::vector<bool> kept(before.size(), false);
    for (size_t i = 0; i < now.size(); ++i) {
        auto it = at.find(now[i].handle);
        if (it == at.end()) {
            Grow(damage, now[i].rect);
            continue;
        }
        const Shown& old = before[it->second];
        kept[it->second] = true;
        if (!EqualRect(&old.rect, &now[i].rect) || it->second != i || old.pid != now[i].pid) {
            Grow(damage, old.rect);
            Grow(damage, now[i].rect);
        }
    }
    for (size_t i = 0; i < before.size(); ++i)
        if (!kept[i]) Grow(damage, before[i].rect);
    return damage;
}

// Maps the screen of a program the display shows (again when it was made anew).
Program* ProgramOf(Display& d, pid_t pid, uint64_t start) {
    auto it = d.programs.find(pid);
    if (it != d.programs.end() && it->second.start == start && it->second.surface && it->second.surface->Whole() &&
        !it->second.surface->Replaced())
        return &it->second;
    auto surface = SharedSurface::Open(screen::ProgramSurfacePath(pid));
    if (!surface || surface->Owner() != pid || surface->OwnerStart() != start) {
        if (it != d.programs.end()) d.programs.erase(it);
        return nullptr;
    }
    Program& p = d.programs[pid];
    p.surface = std::move(surface);
    p.start = start;
    return &p;
}

// Copies the part of area that a window covers from its program's screen.
void CopyWindow(const SharedSurface& from, SharedSurface& to, const RECT& window, const RECT& area) {
    RECT r;
    if (!IntersectRect(&r, &window, &area)) return;
    const RECT bounds{0, 0, std::min(from.Width(), to.Width()), std::min(from.Height(), to.Height())};
    if (!IntersectRect(&r, &r, &bounds)) return;
    const size_t bytes = static_cast<size_t>(r.right - r.left) * 2;
    for (LONG y = r.top; y < r.bottom; ++y)
        std::memcpy(to.Row(y) + r.left * 2, from.Row(y) + r.left * 2, bytes);
}

// One round; true when a frame was composed.
bool Compose(Display& d) {
    SharedSurface& screen = *d.screen;
    const RECT whole{0, 0, screen.Width(), screen.Height()};
    std::vector<Shown> now = ShownWindows();
    RECT damage = d.first ? whole : SceneDamage(d.shown, now);
    d.first = false;
    // What the programs drew since the last round.
    for (const Shown& s : now) {
        Program* p = ProgramOf(d, s.pid, s.start);
        RECT drawn;
        if (p && p->surface->TakeDamage(&drawn)) Grow(damage, drawn);
    }
    // Programs without windows on the screen: an ended one's screen goes.
    for (auto it = d.programs.begin(); it != d.programs.end();) {
        const bool showing = std::any_of(now.begin(), now.end(), [&](const Shown& s) { return s.pid == it->first; });
        if (!showing && !ProcessLives(it->first, it->second.start)) {
            ::unlink(it->second.surface->Path().c_str());
            it = d.programs.erase(it);
        } else {
            ++it;
        }
    }
    d.shown = now;
    IntersectRect(&damage, &damage, &whole);
    if (Empty(damage)) return false;
    // From the top window down, each pixel of the damage is written once: a
    // window fills what is left of the area where it lies, and what no
    // window covers is black.
    std::vector<RECT> left{damage}, next;
    for (const Shown& s : now) {
        if (left.empty()) break;
        auto p = d.programs.find(s.pid);
        if (p == d.programs.end() || !p->second.surface) continue;
        next.clear();
        for (const RECT& r : left) {
            RECT part;
            if (!IntersectRect(&part, &r, &s.rect)) {
                next.push_back(r);
                continue;
            }
            const SharedSurface& from = *p->second.surface;
            if (part.right > from.Width() || part.bottom > from.Height()) {   // beyond its screen: black
                const size_t bytes = static_cast<size_t>(part.right - part.left) * 2;
                for (LONG y = part.top; y < part.bottom; ++y) std::memset(screen.Row(y) + part.left * 2, 0, bytes);
            }
            CopyWindow(from, screen, s.rect, part);
            // What of r the window does not cover: above, below, left and right of the part.
            if (r.top < part.top) next.push_back(RECT{r.left, r.top, r.right, part.top});
            if (part.bottom < r.bottom) next.push_back(RECT{r.left, part.bottom, r.right, r.bottom});
            if (r.left < part.left) next.push_back(RECT{r.left, part.top, part.left, part.bottom});
            if (part.right < r.right) next.push_back(RECT{part.right, part.top, r.right, part.bottom});
        }
        left.swap(next);
    }
    for (const RECT& r : left) {
        const size_t bytes = static_cast<size_t>(r.right - r.left) * 2;
        for (LONG y = r.top; y < r.bottom; ++y) std::memset(screen.Row(y) + r.left * 2, 0, bytes);
    }
    // The presenter of this process shows it; other programs see the frame counted.
    if (d.bitmap && d.bitmap->damage) d.bitmap->damage->Add(damage);
    return true;
}

void Run(Display& d) {
    std::unique_lock<std::mutex> lock(d.lock);
    while (!d.stop) {
        d.hurry = false;
        lock.unlock();
        const auto began = std::chrono::steady_clock::now();
        const bool composed = Compose(d);
        const auto took = std::chrono::steady_clock::now() - began;
        lock.lock();
        if (composed) {
            ++d.frames;
            d.lastComposeNs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
        }
        ++d.rounds;
        d.cv.notify_all();
        // Real time: the display is the device's screen, whatever clock the programs run on.
        d.cv.wait_for(lock, kRound, [&] { return d.stop || d.hurry; });
    }
}

// Screens of programs that ended while no display ran.
void RemoveStaleSurfaces(const std::string& runtime) {
    DIR* dir = ::opendir(runtime.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        long long pid = 0;
        char tail[16] = {};
        if (name[0] != 's' || std::sscanf(name + 1, "%lld%15s", &pid, tail) != 2 || std::strcmp(tail, ".screen") != 0)
            continue;
        if (pid > 0 && ProcessStartTime(static_cast<pid_t>(pid)) == 0) ::unlink((runtime + "/" + name).c_str());
    }
    ::closedir(dir);
}

}  // namespace

namespace screen {

std::string ProgramSurfacePath(pid_t pid) {
    return DeviceRuntimeDirectory() + "/s" + std::to_string(pid) + ".screen";
}

bool OtherProcessDisplay(int* width, int* height) {
    const std::string runtime = DeviceRuntimeDirectory();
    const int fd = ::open(DisplayFile(runtime).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char text[128] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    long long pid = 0;
    unsigned long long start = 0;
    int w = 0, h = 0;
    if (std::sscanf(text, "%lld %llu %d %d", &pid, &start, &w, &h) != 4) return false;
    if (pid <= 0 || pid == ::getpid() || w < 16 || h < 16 || w > SharedSurface::kLargest ||
        h > SharedSurface::kLargest)
        return false;
    if (!ProcessLives(static_cast<pid_t>(pid), start)) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

std::shared_ptr<SharedSurface> ComposedScreen() {
    Display& d = TheDisplay();
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (d.running) return d.screen;
    }
    if (!OtherProcessDisplay(nullptr, nullptr)) return nullptr;
    return SharedSurface::Open(DeviceRuntimeDirectory() + "/screen");
}

namespace {

bool IsDisplayProcess() {
    Display& d = TheDisplay();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.running;
}

// The program whose visible window is topmost at a point.
bool ProgramAt(int x, int y, pid_t* pid, uint64_t* start) {
    const POINT point{x, y};
    for (const Shown& s : ShownWindows()) {
        if (!PtInRect(&s.rect, point)) continue;
        *pid = s.pid;
        *start = s.start;
        return true;
    }
    return false;
}

bool ForegroundProgram(pid_t* pid) {
    const uint32_t foreground = windowtable::Foreground();
    TopLevelEntry e;
    if (!foreground || !windowtable::Find(foreground, &e)) return false;
    *pid = e.pid;
    return true;
}

}  // namespace

bool RoutePointer(PointerAction action, int x, int y) {
    if (!IsDisplayProcess()) return false;
    Display& d = TheDisplay();
    pid_t target = 0;
    {
        std::lock_guard<std::mutex> guard(d.inputLock);
        // The program that took the pen keeps it until it lifts, wherever it goes.
        if (action == PointerAction::Down || !d.pen || !ProcessLives(d.pen, d.penStart)) {
            d.pen = 0;
            if (action == PointerAction::Down) ProgramAt(x, y, &d.pen, &d.penStart);
        }
        target = d.pen;
        if (action == PointerAction::Up) d.pen = 0;
    }
    if (!target) return true;
    const UINT message = action == PointerAction::Down ? WM_LBUTTONDOWN
                         : action == PointerAction::Up ? WM_LBUTTONUP : WM_MOUSEMOVE;
    win::InputToProgram(target, message, static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    return true;
}

bool RouteKey(UINT virtualKey, bool down, bool textFollows) {
    if (!IsDisplayProcess()) return false;
    pid_t target = 0;
    // lParam 1: the character comes as WM_CHAR of its own (else the program would type it twice).
    if (ForegroundProgram(&target))
        win::InputToProgram(target, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, textFollows ? 1 : 0);
    return true;
}

bool DisplayWindowClosed() {
    if (!IsDisplayProcess()) return false;
    RequestDeviceDisplayEnd();
    return true;
}

bool RouteChar(WCHAR ch) {
    if (!IsDisplayProcess()) return false;
    pid_t target = 0;
    if (ForegroundProgram(&target)) win::InputToProgram(target, WM_CHAR, ch, 0);
    return true;
}

namespace {

struct InputQueue {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<MSG> items;
    bool started = false;
};

InputQueue& TheInput() {
    static auto* q = new InputQueue;   // its thread lives as long as the process
    return *q;
}

// The display gave this program the stylus until it lifts: the window that
// took it down keeps it, whether or not it has asked for the capture yet
// (its thread may not have seen the press when the moves come).
void InjectFromDisplay(const MSG& m, HWND* held) {
    const int x = static_cast<int>(m.wParam), y = static_cast<int>(m.lParam);
    switch (m.message) {
    case WM_LBUTTONDOWN: *held = InjectPointerHeld(PointerAction::Down, x, y, nullptr); break;
    case WM_MOUSEMOVE: InjectPointerHeld(PointerAction::Move, x, y, *held); break;
    case WM_LBUTTONUP:
        InjectPointerHeld(PointerAction::Up, x, y, *held);
        *held = nullptr;
        break;
    case WM_KEYDOWN: InjectKey(static_cast<UINT>(m.wParam), true, (m.lParam & 1) != 0); break;
    case WM_KEYUP: InjectKey(static_cast<UINT>(m.wParam), false, (m.lParam & 1) != 0); break;
    case WM_CHAR: InjectChar(static_cast<WCHAR>(m.wParam)); break;
    default: break;
    }
}

}  // namespace

void InputFromDisplay(UINT message, uint64_t wParam, uint64_t lParam) {
    constexpr size_t kMostWaiting = 4096;   // a program that takes no input loses the oldest
    const bool pointer = message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONUP;
    if (pointer && (wParam > SharedSurface::kLargest || lParam > SharedSurface::kLargest)) return;
    if (!pointer && message != WM_KEYDOWN && message != WM_KEYUP && message != WM_CHAR) return;
    if (!pointer && wParam > 0xFFFF) return;
    InputQueue& q = TheInput();
    std::lock_guard<std::mutex> guard(q.lock);
    MSG m{};
    m.message = message;
    m.wParam = static_cast<WPARAM>(wParam);
    m.lParam = static_cast<LPARAM>(lParam);
    if (q.items.size() >= kMostWaiting) q.items.pop_front();
    q.items.push_back(m);
    q.cv.notify_all();
    if (q.started) return;
    q.started = true;
    std::thread([&q] {
        std::unique_lock<std::mutex> lock(q.lock);
        HWND held = nullptr;
        for (;;) {
            q.cv.wait(lock, [&] { return !q.items.empty(); });
            const MSG next = q.items.front();
            q.items.pop_front();
            lock.unlock();
            InjectFromDisplay(next, &held);
            lock.lock();
        }
    }).detach();
}

std::shared_ptr<gdi::Bitmap> BitmapOver(const std::shared_ptr<SharedSurface>& surface) {
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = surface->Width();
    info.header.biHeight = surface->Height();   // bottom-up, as the file keeps its rows
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    auto b = gdi::MakeBitmap(reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, surface->Pixels());
    if (!b || b->stride != surface->Stride()) return nullptr;
    b->isDib = false;
    b->pixelOwner = surface;
    b->damage = std::make_shared<gdi::SurfaceDamage>();
    b->damage->shared = surface.get();
    return b;
}

}  // namespace screen

bool StartDeviceDisplay(int width, int height, bool window, int scale) {
    Display& d = TheDisplay();
    std::unique_lock<std::mutex> lock(d.lock);
    if (d.running) return false;
    if (width == 0 && height == 0) {
        width = ScreenWidth();
        height = ScreenHeight();
    }
    if (width < 16 || height < 16 || width > SharedSurface::kLargest || height > SharedSurface::kLargest)
        return false;
    const std::string runtime = DeviceRuntimeDirectory();
    const int fd = ::open((runtime + "/display.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {   // the device has its display
        ::close(fd);
        return false;
    }
    auto screen = SharedSurface::Create(runtime + "/screen", width, height);
    auto bitmap = screen ? screen::BitmapOver(screen) : nullptr;
    if (!bitmap) {
        ::close(fd);
        return false;
    }
    std::memset(screen->Pixels(), 0, static_cast<size_t>(screen->Stride()) * static_cast<size_t>(height));
    d.runtime = runtime;
    d.lockFd = fd;
    d.screen = screen;
    d.bitmap = bitmap;
    d.shown.clear();
    d.programs.clear();
    d.first = true;
    d.stop = false;
    d.rounds = d.frames = 0;
    lock.unlock();
    d.previous = ReplaceScreenSurface(bitmap);
    if (window && !StartSdlPresenter(scale)) {
        ReplaceScreenSurface(d.previous);
        d.previous.reset();
        lock.lock();
        d.screen.reset();
        d.bitmap.reset();
        ::unlink((runtime + "/screen").c_str());
        ::close(fd);
        d.lockFd = -1;
        return false;
    }
    lock.lock();
    d.window = window;
    d.running = true;
    // Programs started from now on find it here and show on it.
    const std::string line = std::to_string(::getpid()) + " " + std::to_string(OwnStartTime()) + " " +
                             std::to_string(width) + " " + std::to_string(height) + "\n";
    const std::string path = DisplayFile(runtime), temporary = path + ".new";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out >= 0) {
        const bool written = ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(out);
        if (written) ::rename(temporary.c_str(), path.c_str());
        else ::unlink(temporary.c_str());
    }
    RemoveStaleSurfaces(runtime);
    d.thread = std::thread([&d] { Run(d); });
    return true;
}

void StopDeviceDisplay() {
    Display& d = TheDisplay();
    bool window = false;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (!d.running) return;
        d.stop = true;
        window = d.window;
    }
    d.cv.notify_all();
    d.thread.join();
    if (window) StopSdlPresenter();
    ReplaceScreenSurface(d.previous);
    std::lock_guard<std::mutex> guard(d.lock);
    d.previous.reset();
    ::unlink(DisplayFile(d.runtime).c_str());
    ::unlink((d.runtime + "/screen").c_str());
    d.screen.reset();
    d.bitmap.reset();
    d.programs.clear();
    d.shown.clear();
    ::close(d.lockFd);   // releases the device's display lock
    d.lockFd = -1;
    d.running = false;
}

bool DeviceDisplayRuns() {
    Display& d = TheDisplay();
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (d.running) return true;
    }
    return screen::OtherProcessDisplay(nullptr, nullptr);
}

void InjectDevicePointer(PointerAction action, int x, int y) { screen::RoutePointer(action, x, y); }
void InjectDeviceKey(UINT virtualKey, bool down, bool textFollows) { screen::RouteKey(virtualKey, down, textFollows); }

namespace {

struct EndRequest {
    std::mutex lock;
    std::condition_variable cv;
    bool requested = false;
};

EndRequest& TheEnd() {
    static auto* e = new EndRequest;   // asked from the presenter's and the signal's threads
    return *e;
}

}  // namespace

void RequestDeviceDisplayEnd() {
    EndRequest& e = TheEnd();
    std::lock_guard<std::mutex> guard(e.lock);
    e.requested = true;
    e.cv.notify_all();
}

void WaitForDeviceDisplayEnd() {
    EndRequest& e = TheEnd();
    std::unique_lock<std::mutex> lock(e.lock);
    e.cv.wait(lock, [&] { return e.requested; });
    e.requested = false;
}
void InjectDeviceChar(WCHAR ch) { screen::RouteChar(ch); }

void ComposeDeviceScreen() {
    Display& d = TheDisplay();
    bool window = false;
    {
        std::unique_lock<std::mutex> lock(d.lock);
        if (!d.running) return;
        // The round under way may have read the table already: wait for the end of the one after it.
        const uint64_t target = d.rounds + 2;
        d.hurry = true;
        d.cv.notify_all();
        d.cv.wait(lock, [&] {
            if (d.rounds < target && !d.stop) d.hurry = true;
            return d.rounds >= target || d.stop;
        });
        window = d.window;
    }
    if (window) PumpSdlPresenter();
}

uint64_t LastComposeNanoseconds() {
    Display& d = TheDisplay();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.lastComposeNs;
}

uint64_t DeviceScreenFrames() {
    Display& d = TheDisplay();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.frames;
}

}  // namespace platform
