#pragma once
// State of the window system shared by the window, painting, input and
// display code. Everything here is guarded by State().lock; window
// procedures are never called with it held.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/windows.h"

namespace platform::win {

struct ClassEntry {
    WNDCLASSW wc{};
    std::u16string name;
    ATOM atom = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<ClassEntry> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{0, 0, 0, 0};          // in the parent's client coordinates (screen for top-level windows)
    HWND parent = nullptr;          // child windows only
    HWND owner = nullptr;           // top-level windows only
    std::vector<HWND> children;     // z-order, topmost first
    std::u16string text;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::map<int, LONG_PTR> extra;
    DWORD thread = 0;
    bool hasUpdate = false;
    bool erase = false;
    RECT update{0, 0, 0, 0};        // client coordinates
    bool destroying = false;
    bool desktop = false;
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
};

struct Queue;

struct Sent {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<Queue> sender;
    std::string answer;             // what another program's reply carried (text, a selection)
};

struct Queue {
    DWORD thread = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    uint64_t changes = 0;           // bumped on anything that may wake a waiting GetMessageW
    std::condition_variable cv;
    MSG last{};
    BYTE keys[256] = {};            // key state as of the messages this thread has fetched
    void Wake() {
        ++changes;
        cv.notify_all();
    }
};

struct State {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevel;     // z-order, topmost first
    std::map<std::u16string, std::shared_ptr<ClassEntry>> classes;   // by lower-case name
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    ATOM nextAtom = 0xC000;
    HWND desktop = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    POINT cursor{0, 0};
    BYTE keys[256] = {};            // bit 7 down, bit 0 toggled
    std::map<std::u16string, UINT> registeredMessages;
    UINT nextMessage = 0xC000;
    UINT_PTR nextTimerId = 1;
    unsigned beeps = 0;
    HCURSOR cursorHandle = nullptr;
    int cursorShowCount = 0;
};

// The window system's files (windows_state, _classes, _tree, _queue, _paint,
// _input) share what is declared here and nothing else.

// ---- State (windows_state.cpp)
State& GetState();
std::shared_ptr<Window> FindLocked(HWND window);
std::shared_ptr<Queue> QueueForLocked(DWORD thread);
// The calling thread's queue; it goes when the thread ends.
std::shared_ptr<Queue> MyQueueLocked();
// Screen rectangle of a window's client area.
RECT ScreenRectLocked(const Window& w);
// Visible part of the client area on the screen (clipped by the ancestors).
RECT VisibleScreenRectLocked(const Window& w);
bool IsVisibleLocked(const Window& w);
// Marks a screen area as needing paint in every visible window it touches.
void InvalidateScreenAreaLocked(const RECT& screen, HWND except);
void InvalidateAllLocked();
// Adds a client rectangle (all of it when null) to a window's update area.
void InvalidateLocked(Window& w, const RECT* rect, bool erase);
// Invalidates the part of a visible window and its descendants under a screen area.
void InvalidateTreeInScreenLocked(Window& w, const RECT& screen);
void WakeOwnerLocked(const Window& w);
// Where a top-level window goes when it comes to the top of this process's
// order: the very top for a WS_EX_TOPMOST window, else under the topmost ones.
std::vector<HWND>::iterator TopPlaceLocked(State& s, const Window& w);

// ---- Classes (windows_classes.cpp)
std::u16string Lower(const WCHAR* s);
bool IsAtom(LPCWSTR name);
// Finds registered classes and the system controls (made on first use).
std::shared_ptr<ClassEntry> FindClassLocked(LPCWSTR name);
// ---- System controls
LRESULT EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // edit.cpp
LRESULT MenuWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // menus.cpp
LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // dialogs.cpp
LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // controls_static.cpp
LRESULT ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // controls_button.cpp
LRESULT MenuBarWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // menubar.cpp
LRESULT ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // controls_progress.cpp
LRESULT TabWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // controls_tab.cpp
LRESULT ComboWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // controls_combo.cpp
LRESULT ComboListWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // controls_combo.cpp

// ---- Window tree (windows_tree.cpp)
HWND TopLevelOf(HWND window);

// ---- Message queue (windows_queue.cpp)
// Calls a window's procedure on this thread (without the lock).
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PostLocked(HWND window, DWORD thread, UINT message, WPARAM wParam, LPARAM lParam, bool front = false);
// The first window of the thread that needs painting, parents before their
// children and lower windows before the ones above them.
HWND FindPaintLocked(HWND h, DWORD thread, HWND filter);
HWND NextPaintLocked(DWORD thread, HWND filter);

}  // namespace platform::win
