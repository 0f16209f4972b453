#pragma once
// The framework's demonstration page until the photo browser exists: a main
// frame over the screen showing the "DemoPage" layout of the skin "Demo",
// with labels that take taps, double taps and the focus, a clock driven by
// an element timer and a status line.
#include <utility>
#include <vector>

#include "gui/BindingEntry.h"
#include "gui/ElementFactory.h"
#include "gui/MainFrame.h"
#include "gui/TextElement.h"

class Skin;

namespace guidemo {

constexpr WORD kFirst = 101, kSecond = 102, kThird = 103, kClock = 110, kStatus = 111;
constexpr UINT kClockTimer = 1;
constexpr UINT kClockInterval = 1000;

// A label that frames itself while it has the focus.
class DemoLabel : public TextElement {
public:
    using TextElement::TextElement;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
};

// The clock: counts the seconds of its element timer.
class ClockLabel : public TextElement {
public:
    using TextElement::TextElement;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    int GetTicks() const { return m_ticks; }

private:
    int m_ticks = 0;
};

class DemoFactory : public ElementFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override;
};

// Tells taps and double taps on the rows in the status line.
class DemoFrame : public MainFrame {
public:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Counts the relayouts and keeps the last one's flags.
    void Layout(DWORD flags) override;
    int layouts = 0;
    DWORD lastLayoutFlags = 0;
    // (row id, gesture) of every row command, oldest first.
    std::vector<std::pair<WORD, WORD>> commands;
    TextElement* status = nullptr;
};

class DemoProgram {
public:
    DemoProgram() = default;
    ~DemoProgram();

    // Loads the skin and shows the page in full-screen mode; 0 when the skin
    // or the window could not be made.
    BOOL Start();
    void Stop();

    HWND GetWindow() const { return m_frame ? m_frame->GetHandle() : nullptr; }
    DemoFrame* GetFrame() const { return m_frame; }
    Element* GetPage() const { return m_page; }
    Element* GetBody() const { return m_body; }
    TextElement* Row(WORD id) const;
    ClockLabel* GetClock() const { return m_clock; }
    TextElement* GetStatus() const { return m_frame ? m_frame->status : nullptr; }

    DemoProgram(const DemoProgram&) = delete;
    DemoProgram& operator=(const DemoProgram&) = delete;

private:
    DemoFactory m_factory;
    Skin* m_skin = nullptr;
    DemoFrame* m_frame = nullptr;
    Element* m_page = nullptr;
    Element* m_body = nullptr;
    ClockLabel* m_clock = nullptr;
};

}  // namespace guidemo
