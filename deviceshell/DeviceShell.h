#pragma once
// The device shell: the program a device starts first. It shows
//  - the home screen ("DesktopExplorerWindow"), the whole screen under every
//    program, plain with the date;
//  - the title bar along the top, above every program and never activated:
//    "Start", the title of the program in front, the clock, and "X", which
//    asks the program in front to close (WM_CLOSE); it steps aside while
//    the program in front covers the whole screen (runs full-screen);
//  - the Start menu ("MSSTARTMENU") under "Start": the home screen, the
//    registered programs (a tap starts one) and the programs showing a
//    window (a tap brings it to the front).
// One shell runs per device: a second one ends at once. A shell started on
// a device display ends when that display does.

#include <string>

#include "deviceshell/StartMenu.h"
#include "platform/windows.h"

namespace deviceshell {

class DeviceShell {
public:
    DeviceShell() = default;
    ~DeviceShell();
    DeviceShell(const DeviceShell&) = delete;
    DeviceShell& operator=(const DeviceShell&) = delete;

    // Makes and shows the windows; false when another shell runs on this
    // device or a window could not be made.
    bool Start();
    void Stop();

    HWND Home() const { return m_home; }
    HWND TitleBar() const { return m_bar; }
    HWND Menu() const { return m_menu; }
    // What the title bar shows now.
    const std::u16string& ShownTitle() const { return m_title; }
    const std::u16string& ShownClock() const { return m_clock; }
    // The Start menu's rows while it is open.
    const StartMenu& MenuEntries() const { return m_entries; }

    // The title bar's parts, in its client coordinates.
    RECT StartButton() const;
    RECT CloseButton() const;
    // A row of the open Start menu, in screen coordinates.
    RECT MenuRow(size_t index) const;

private:
    static LRESULT CALLBACK HomeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void PaintHome(HDC dc) const;
    void PaintBar(HDC dc) const;
    void PaintMenu(HDC dc) const;
    // Reads the program in front and the clock; repaints what changed.
    void Refresh();
    void OpenMenu();
    void CloseMenu();
    void TapBar(int x, int y);
    void TapMenu(int x, int y);
    HWND Front() const;
    bool Own(HWND window) const;

    HWND m_home = nullptr, m_bar = nullptr, m_menu = nullptr;
    HFONT m_font = nullptr, m_large = nullptr;
    int m_unit = 1;          // pixels per device-independent pixel
    int m_barHeight = 26;
    int m_rowHeight = 24;
    std::u16string m_title, m_clock;
    bool m_canClose = false;
    HWND m_front = nullptr;       // the window in front when the menu opened
    StartMenu m_entries;
    int m_pressedRow = -1;
    bool m_started = false;
    bool m_onDisplay = false;     // started while a device display ran
};

}  // namespace deviceshell
